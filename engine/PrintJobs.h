#pragma once
// The two print jobs. Both check the whole request before the first byte or line goes out, so a
// bad request prints nothing, and both report a failing port or printer by name and reason.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "engine/LinePrinter.h"
#include "engine/Records.h"
#include "engine/Status.h"

namespace tagsmith {

class JobControl;
class PrinterPort;

// Told after every printed row; answering false cancels the job at the end of that row (the
// port is closed with whole rows, the spooled document discarded). `rowsTotal` is the number of rows of the
// whole job.
using RowProgress = std::function<bool(std::uint64_t rowsDone, std::uint64_t rowsTotal)>;

// How a job ended when it did not fail.
enum class JobEnd { Completed, Cancelled };

// Which rows of the serial plan a job prints: all of them unless told otherwise. A preview prints
// only the rows of the page it shows.
struct RowRange {
    std::uint64_t first = 0;
    std::uint64_t count = std::numeric_limits<std::uint64_t>::max();
};

// What the printer took of a direct job. A file, device or FIFO took what was written; a network
// printer what it acknowledged; a job ended early discards the rest (PrinterPort::abandon).
struct Delivery {
    std::uint64_t rowsWhole = 0;       // rows the printer took whole, from the first of the job
    std::uint64_t partialRowBytes = 0; // bytes it took of the row after them
    std::uint64_t partialRowSize = 0;  // bytes of that row in all (0 when it was never composed)
    // False for a spooler queue (cups://), which prints later what it was handed: then the rows
    // handed over may have printed, and the two counts above say nothing.
    bool known = true;
    std::uint64_t rowsHanded = 0; // rows whose last byte went to the port
};

// Checks the request for the path it names (layout numbers, serials, control codes) without
// printing: the message names the field and the value when something is wrong.
Status checkPrintRequest(const PrintRequest& request);

// The direct path: control bytes, then every row line struck PrintHeadPasses times, into a
// printer port (engine/PrinterPort.h), text encoded in `codePage` (an iconv name such as CP1252).
class DirectPortJob {
public:
    DirectPortJob(PrinterPort& port, std::string codePage);
    // The control line belongs to the start of the job: it is written only when the range
    // starts at the first row.
    void setRows(RowRange rows) { rows_ = rows; }
    Status run(const PrintRequest& request, const RowProgress& progress = {}, JobEnd* end = nullptr);
    // The same, watched through `control`: its row counts follow the job, and its cancel stops
    // the job at the end of a row or of a run of separation lines. At the end its rowsDone()
    // are the rows that the printer took whole (delivery()).
    Status run(const PrintRequest& request, JobControl& control, JobEnd* end = nullptr);
    // What the printer took of the last run, whatever its end.
    const Delivery& delivery() const { return delivery_; }

private:
    Status runWatched(const PrintRequest& request, const RowProgress* progress, JobControl* control,
                      JobEnd* end);

    PrinterPort& port_;
    std::string codePage_;
    RowRange rows_;
    Delivery delivery_;
};

// Checks a spooled job as its run does before the first line, barcodes measured on `printer`
// included, without printing.
Status checkSpooledJob(const PrintRequest& request, LinePrinter& printer);

// The lines a direct job feeds through the printer, known from the request without writing it:
// the control line (when there are control bytes), then per row one line per non-empty label
// line and the separation lines. Head passes return the carriage without feeding paper.
struct DirectJobShape {
    std::string controls;
    std::uint64_t linesPerRow = 0;
    std::uint64_t rows = 0;
    std::uint64_t pageWidth = 0; // characters
};
Status directJobShape(const PrintRequest& request, DirectJobShape& shape);

// The spooled path: every row line in its line's font on the system printer. Before the first
// line, every row line is measured in its font against the printable width: a line the page
// would cut off refuses the job. A cancelled or failed job discards its document.
class SpooledJob {
public:
    explicit SpooledJob(LinePrinter& printer);
    void setRows(RowRange rows) { rows_ = rows; }
    Status run(const PrintRequest& request, const RowProgress& progress = {}, JobEnd* end = nullptr);
    // The same, watched through `control` (see DirectPortJob); the cancel is also heard within
    // a row's separation lines.
    Status run(const PrintRequest& request, JobControl& control, JobEnd* end = nullptr);

private:
    Status runWatched(const PrintRequest& request, const RowProgress* progress, JobControl* control,
                      JobEnd* end);

    LinePrinter& printer_;
    RowRange rows_;
};

} // namespace tagsmith
