#pragma once
// The one way into printing for both front ends: the window's "Print" and tagsmith-batch print
// hand a checked job, its target and a JobControl to runPrintJob, which picks the path the job
// names, runs it and says how it ended.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/JobControl.h"
#include "engine/JobOutcome.h"
#include "engine/LinePrinter.h"
#include "engine/PrintJobs.h"
#include "engine/PrinterPort.h"
#include "engine/Records.h"
#include "engine/Status.h"
#include "engine/TextEncoder.h"

namespace tagsmith {

// Where a job goes, as the workstation's settings and the operator's choices name it: made by
// printTarget (store/PrintTargets.h), taken by the dispatch and by the previews. Only the part
// of the path the job takes is filled.
struct PrintTarget {
    // Direct path: the port, made but not opened (makePrinterPort, makeFilePort or
    // makeDescriptorPort), the printer's code page, and how long the printer may take no data
    // (PortTimeout).
    std::unique_ptr<PrinterPort> port;
    std::string codePage = kDefaultCodePage;
    std::chrono::milliseconds portTimeout = kDefaultPortTimeout;
    // Spooled path: the Printer setting as the system printer opens it (a CUPS printer, pdf:PATH,
    // or empty for the system's default printer), and what opens it on the thread that runs the
    // job. The engine knows no window system; the front end supplies the opener.
    std::string printer;
    std::function<Status(std::unique_ptr<LinePrinter>& printer)> openPrinter;

    // The printer as the operator named it, for messages: the port's name on the direct path.
    std::string name() const;
};

// Runs the job on the thread that calls it, on the path it names. `control` follows the rows and
// carries the cancel, from any thread or a signal handler. A failed job's message names the port
// or printer and the reason; a cancelled one's says what the printer took ("Cancelled: the
// printer took 120 of 1,000 rows whole (serials A12001 to A12240)."), and so does a failed direct
// job that had started.
JobOutcome runPrintJob(const CheckedJob& job, PrintTarget& target, JobControl& control);

} // namespace tagsmith
