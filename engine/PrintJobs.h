#pragma once
// The two print jobs. Both take a checked request, so a bad request prints nothing, and both
// report how they ended in a JobOutcome that names a failing port or printer and the reason.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "engine/JobOutcome.h"
#include "engine/LinePrinter.h"
#include "engine/Records.h"
#include "engine/RowComposer.h"
#include "engine/Status.h"

namespace tagsmith {

class JobControl;
class PrinterPort;

// Told after every printed row; answering false cancels the job at the end of that row (the
// port is closed with whole rows, the spooled document discarded). `rowsTotal` is the number of rows of the
// whole job.
using RowProgress = std::function<bool(std::uint64_t rowsDone, std::uint64_t rowsTotal)>;

// Which rows of the serial plan a job prints: all of them unless told otherwise. A preview prints
// only the rows of the page it shows.
struct RowRange {
    std::uint64_t first = 0;
    std::uint64_t count = std::numeric_limits<std::uint64_t>::max();
};

// Everything a job reads from the request's text fields, read and checked (PrintJobs.cpp).
struct JobLayout;

// A request checked for the path it names, with its layout numbers, serial plan, control codes
// and barcodes read: what the dispatch, the jobs and the previews take. Copies share the layout.
class CheckedJob {
public:
    const PrintRequest& request() const;
    PrintPath path() const;
    // Rows of the whole job.
    std::uint64_t rows() const;
    // The first and the last serial of rows [first, first + count); empty when they hold none.
    void serialsOf(std::uint64_t first, std::uint64_t count, std::string& firstSerial,
                   std::string& lastSerial) const;
    const JobLayout& layout() const { return *layout_; }

private:
    friend Status checkPrintRequest(const PrintRequest& request, CheckedJob& job);
    std::shared_ptr<const JobLayout> layout_;
};

// Checks the request for the path it names (layout numbers, serials, control codes, barcodes)
// without printing: the message names the field and the value when something is wrong. A
// request that names neither path (the greyed spooler box) is refused.
Status checkPrintRequest(const PrintRequest& request, CheckedJob& job);
Status checkPrintRequest(const PrintRequest& request);

// The message of a request that names neither path.
inline constexpr const char* kChoosePrintPathMessage =
    "Choose the print path: tick or untick Print Via Spooler";

// The direct path: control bytes, then every row line struck PrintHeadPasses times, into a
// printer port (engine/PrinterPort.h), text encoded in `codePage` (an iconv name such as CP1252).
class DirectPortJob {
public:
    DirectPortJob(PrinterPort& port, std::string codePage);
    // The control line belongs to the start of the job: it is written only when the range
    // starts at the first row.
    void setRows(RowRange rows) { rows_ = rows; }
    JobOutcome run(const CheckedJob& job, const RowProgress& progress = {});
    // The same, watched through `control`: its row counts follow the job, and its cancel stops
    // the job at the end of a row or of a run of separation lines. At the end its rowsDone()
    // are the rows that the printer took whole.
    JobOutcome run(const CheckedJob& job, JobControl& control);
    // Checks the request first; a refused one is a failed outcome with the refusal's message.
    JobOutcome run(const PrintRequest& request, const RowProgress& progress = {});

private:
    JobOutcome runWatched(const CheckedJob& job, const RowProgress* progress, JobControl* control);

    PrinterPort& port_;
    std::string codePage_;
    RowRange rows_;
};

// Checks a spooled job as its run does before the first line, barcodes measured on `printer`
// included, without printing.
Status checkSpooledJob(const CheckedJob& job, LinePrinter& printer);

// The lines a direct job feeds through the printer, known from the request without writing it:
// the control line (when there are control bytes), then per row one line per non-empty label
// line and the separation lines. Head passes return the carriage without feeding paper.
struct DirectJobShape {
    std::string controls;
    std::uint64_t linesPerRow = 0;
    std::uint64_t rows = 0;
    std::uint64_t pageWidth = 0; // characters
};
DirectJobShape directJobShape(const CheckedJob& job);

// The spooled path: every row line in its line's font on the system printer. Before the first
// line, every row line is measured in its font against the printable width: a line the page
// would cut off refuses the job. A cancelled or failed job discards its document.
class SpooledJob {
public:
    explicit SpooledJob(LinePrinter& printer);
    void setRows(RowRange rows) { rows_ = rows; }
    JobOutcome run(const CheckedJob& job, const RowProgress& progress = {});
    // The same, watched through `control` (see DirectPortJob); the cancel is also heard within
    // a row's separation lines.
    JobOutcome run(const CheckedJob& job, JobControl& control);
    // Checks the request first; a refused one is a failed outcome with the refusal's message.
    JobOutcome run(const PrintRequest& request, const RowProgress& progress = {});

private:
    JobOutcome runWatched(const CheckedJob& job, const RowProgress* progress, JobControl* control);

    LinePrinter& printer_;
    RowRange rows_;
};

} // namespace tagsmith
