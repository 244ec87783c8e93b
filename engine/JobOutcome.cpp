#include "engine/JobOutcome.h"

#include "engine/Numbers.h"

namespace tagsmith {

JobOutcome JobOutcome::failure(std::string message)
{
    JobOutcome outcome;
    outcome.end = End::Failed;
    outcome.message = std::move(message);
    return outcome;
}

void DeliveredRows::delivered(std::uint64_t bytes)
{
    while (!pending_.empty() && pending_.front() <= bytes) {
        settledEnd_ = pending_.front();
        pending_.pop_front();
        ++rowsWhole_;
    }
    partRowBytes_ = bytes > settledEnd_ ? bytes - settledEnd_ : 0;
}

std::string rowCountText(std::uint64_t rows)
{
    return groupedCount(rows) + (rows == 1 ? " row" : " rows");
}

std::string cancelledMessage(const JobOutcome& outcome)
{
    if (outcome.rowsWhole == 0)
        return "Cancelled before the first of " + rowCountText(outcome.rowsTotal) + "; no labels were sent";
    std::string serials;
    if (!outcome.firstSerial.empty()) {
        serials = outcome.firstSerial == outcome.lastSerial
                      ? ", serial " + outcome.firstSerial
                      : ", serials " + outcome.firstSerial + " to " + outcome.lastSerial;
    }
    return "Cancelled after " + groupedCount(outcome.rowsWhole) + " of " + rowCountText(outcome.rowsTotal) +
           serials;
}

std::string discardedMessage(std::uint64_t rowsDrawn, std::uint64_t rowsTotal)
{
    return "Cancelled after " + groupedCount(rowsDrawn) + " of " + rowCountText(rowsTotal) +
           "; the document was discarded and nothing was printed";
}

} // namespace tagsmith
