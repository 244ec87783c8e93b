#include "engine/PrintDispatch.h"

#include <cctype>
#include <optional>

#include "engine/Numbers.h"
#include "engine/SerialPlan.h"

namespace tagsmith {
namespace {

std::string serialAt(const SerialPlan::Row& row, std::uint64_t position)
{
    SerialPlan::DigitBuffer digits;
    const SerialPlan::SerialText text = row.serial(position, digits);
    return std::string(text.head) + std::string(text.digits);
}

// The plan of the request, or nothing when it has none (checked before any job runs).
std::optional<SerialPlan> planOf(const PrintRequest& request)
{
    const std::optional<double> acrossNumber = readNumber(request.definition.NumberOfLabelsAcross);
    if (!acrossNumber || *acrossNumber < 1)
        return std::nullopt;
    SerialPlan plan;
    if (!SerialPlan::fromRequest(request, static_cast<std::uint64_t>(roundHalfEven(*acrossNumber)), plan))
        return std::nullopt;
    return plan;
}

// The first (or last) serial that row `index` holds; empty when it holds none. Wide rows are
// looked at from their edge only.
std::string edgeSerial(const SerialPlan& plan, std::uint64_t index, bool first)
{
    const SerialPlan::Row row = plan.row(index);
    for (std::uint64_t step = 0; step < plan.across() && step < 4096; ++step) {
        const std::uint64_t position = first ? step : plan.across() - 1 - step;
        if (row.holds(position))
            return serialAt(row, position);
    }
    return {};
}

// "A12001 to A12240": the first and the last serial of the first `rows` rows, or nothing when
// they hold no serial at all.
std::string serialsOf(const std::optional<SerialPlan>& plan, std::uint64_t rows)
{
    if (!plan || rows == 0 || rows > plan->rowCount())
        return {};
    const std::string first = edgeSerial(*plan, 0, true);
    const std::string last = edgeSerial(*plan, rows - 1, false);
    if (first.empty() || last.empty())
        return {};
    return first == last ? "serial " + first : "serials " + first + " to " + last;
}

std::string rowsText(std::uint64_t rows)
{
    return groupedCount(rows) + (rows == 1 ? " row" : " rows");
}

// What the printer took of a direct job that ended early, as a sentence without its full stop:
// "The printer took 345 of 999 rows whole (serials A001 to A345) and 7,788 of the 8,116 bytes
// of the row of A346". Empty when the port never took a byte.
std::string deliveryText(const PrintRequest& request, const Delivery& delivery, std::uint64_t total)
{
    const std::optional<SerialPlan> plan = planOf(request);
    const auto serials = [&](std::uint64_t rows) {
        const std::string text = serialsOf(plan, rows);
        return text.empty() ? std::string() : " (" + text + ")";
    };
    if (!delivery.known) {
        if (delivery.rowsHanded == 0)
            return {};
        return groupedCount(delivery.rowsHanded) + " of " + rowsText(total) + serials(delivery.rowsHanded) +
               " went to the print scheduler and may have printed";
    }
    if (delivery.rowsWhole == 0 && delivery.partialRowBytes == 0)
        return {};
    std::string text =
        "The printer took " + (delivery.rowsWhole == 0
                                   ? "none of the " + rowsText(total) + " whole"
                                   : groupedCount(delivery.rowsWhole) + " of " + rowsText(total) + " whole" +
                                         serials(delivery.rowsWhole));
    if (delivery.partialRowBytes > 0) {
        text += " and " + groupedCount(delivery.partialRowBytes);
        if (delivery.partialRowSize > 0)
            text += " of the " + groupedCount(delivery.partialRowSize);
        text += " bytes of the row";
        if (plan && delivery.rowsWhole < plan->rowCount()) {
            if (const std::string serial = edgeSerial(*plan, delivery.rowsWhole, true); !serial.empty())
                text += " of " + serial;
        }
    }
    return text;
}

} // namespace

Status runPrintJob(const PrintRequest& request, PrintTarget& target, JobControl& control, JobEnd* end)
{
    if (end)
        *end = JobEnd::Completed;
    if (request.printViaSpooler != 0 && request.printViaSpooler != 1)
        return {}; // the greyed spooler box selects neither path
    if (Status checked = checkPrintRequest(request); !checked)
        return checked;

    JobEnd ended = JobEnd::Completed;
    Status status;
    const bool spooled = request.printViaSpooler == 1;
    if (spooled) {
        if (!target.openPrinter)
            return Status::failure("No system printer is available to this program");
        std::unique_ptr<LinePrinter> printer;
        if (status = target.openPrinter(printer); status)
            status = SpooledJob(*printer).run(request, control, &ended);
        if (!status || ended != JobEnd::Cancelled)
            return status;
        if (end)
            *end = JobEnd::Cancelled;
        return Status::failure("Cancelled after " + groupedCount(control.rowsDone()) + " of " +
                               rowsText(control.rowsTotal()) +
                               "; the document was discarded and nothing was printed");
    }

    if (!target.port)
        return Status::failure("No printer port is set");
    target.port->watch(&control, target.portTimeout);
    DirectPortJob job(*target.port, target.codePage);
    status = job.run(request, control, &ended);
    if (status && ended != JobEnd::Cancelled)
        return status;
    const std::string delivered = deliveryText(request, job.delivery(), control.rowsTotal());
    if (!status)
        return delivered.empty() ? status : Status::failure(status.message() + ". " + delivered + ".");
    if (end)
        *end = JobEnd::Cancelled;
    std::string text =
        delivered.empty() ? "the printer took none of the " + rowsText(control.rowsTotal()) : delivered;
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return Status::failure("Cancelled: " + text + ".");
}

} // namespace tagsmith
