#pragma once
// The one way into printing for both front ends: the window's "Print" and tagsmith-batch print
// hand a request, its target and a JobControl to runPrintJob, which picks the path the request
// names, runs the job and says how it ended.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/JobControl.h"
#include "engine/LinePrinter.h"
#include "engine/PrintJobs.h"
#include "engine/PrinterPort.h"
#include "engine/Records.h"
#include "engine/Status.h"

namespace tagsmith {

// Where a job goes. Only the part of the path the request names is used.
struct PrintTarget {
    // Direct path: the port (makePrinterPort, makeFilePort or makeDescriptorPort), the printer's
    // code page, and how long the printer may take no data (PortTimeout).
    std::unique_ptr<PrinterPort> port;
    std::string codePage = "CP1252";
    std::chrono::milliseconds portTimeout = kDefaultPortTimeout;
    // Spooled path: opens the system printer or PDF file, on the thread that runs the job. The
    // engine knows no window system; the front end supplies it.
    std::function<Status(std::unique_ptr<LinePrinter>& printer)> openPrinter;
};

// Runs the job on the thread that calls it: the direct path when the request's spooler flag is
// 0, the system printer when it is 1, nothing when it is 2. `control` follows the rows and
// carries the cancel, from any thread or a signal handler.
// A completed job is ok. A failed one names the port or printer and the reason. A cancelled one
// is not ok either: its message says how much was sent ("Cancelled after 120 of 1,000 rows,
// serials A12001 to A12240"), and `end` tells it apart from a failure.
Status runPrintJob(const PrintRequest& request, PrintTarget& target, JobControl& control,
                   JobEnd* end = nullptr);

} // namespace tagsmith
