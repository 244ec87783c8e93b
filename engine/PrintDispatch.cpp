#include "engine/PrintDispatch.h"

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

// "serials A12001 to A12240": the first and the last label of the rows sent, or nothing when
// they hold no serial at all.
std::string serialsOf(const PrintRequest& request, std::uint64_t rowsSent)
{
    const std::optional<double> acrossNumber = readNumber(request.definition.NumberOfLabelsAcross);
    if (!acrossNumber || *acrossNumber < 1)
        return {};
    SerialPlan plan;
    if (!SerialPlan::fromRequest(request, static_cast<std::uint64_t>(roundHalfEven(*acrossNumber)), plan) ||
        rowsSent == 0 || rowsSent > plan.rowCount())
        return {};
    std::string first;
    std::string last;
    const SerialPlan::Row firstRow = plan.row(0);
    for (std::uint64_t position = 0; position < plan.across() && position < 4096 && first.empty();
         ++position) {
        if (firstRow.holds(position))
            first = serialAt(firstRow, position);
    }
    const SerialPlan::Row lastRow = plan.row(rowsSent - 1);
    for (std::uint64_t position = plan.across(); position > 0 && last.empty();) {
        --position;
        if (lastRow.holds(position))
            last = serialAt(lastRow, position);
        if (plan.across() - position >= 4096)
            break;
    }
    if (first.empty() || last.empty())
        return {};
    return first == last ? ", serial " + first : ", serials " + first + " to " + last;
}

std::string rowsText(std::uint64_t rows)
{
    return groupedCount(rows) + (rows == 1 ? " row" : " rows");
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
    } else {
        if (!target.port)
            return Status::failure("No printer port is set");
        target.port->watch(&control, target.portTimeout);
        status = DirectPortJob(*target.port, target.codePage).run(request, control, &ended);
    }
    if (!status || ended != JobEnd::Cancelled)
        return status;

    if (end)
        *end = JobEnd::Cancelled;
    const std::uint64_t sent = control.rowsDone();
    const std::uint64_t total = control.rowsTotal();
    if (spooled) {
        return Status::failure("Cancelled after " + groupedCount(sent) + " of " + rowsText(total) +
                               "; the document was discarded and nothing was printed");
    }
    if (sent == 0)
        return Status::failure("Cancelled before the first of " + rowsText(total) + "; no labels were sent");
    return Status::failure("Cancelled after " + groupedCount(sent) + " of " + rowsText(total) +
                           serialsOf(request, sent));
}

} // namespace tagsmith
