/*
 * Builds an outcome for a job that failed early, counts whole and partial rows from byte offsets,
 * and words an outcome for the operator. deliveredText is the shared core: cancelledMessage puts
 * it behind a prefix, and failedMessage adds it to the reason only once the job started.
 */
#include "engine/JobOutcome.h"

#include <cctype>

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
    // A row is whole once the taken bytes reach its end offset. For example, with rows ending at
    // 100 and 200 and 150 bytes taken, one row settles and the second stays pending.
    while (!pending_.empty() && pending_.front() <= bytes) {
        settledEnd_ = pending_.front();
        pending_.pop_front();
        ++rowsWhole_;
    }
    // The bytes past the last whole row belong to the row in progress (150 - 100 = 50). Bytes that
    // have not passed settledEnd_, such as those inside the control line, count as none.
    partRowBytes_ = bytes > settledEnd_ ? bytes - settledEnd_ : 0;
}

std::string rowCountText(std::uint64_t rows)
{
    return groupedCount(rows) + (rows == 1 ? " row" : " rows");
}

std::string deliveredText(const JobOutcome& outcome)
{
    const std::string total = rowCountText(outcome.rowsTotal);
    std::string serials;
    if (!outcome.firstSerial.empty()) {
        serials = outcome.firstSerial == outcome.lastSerial
                      ? " (serial " + outcome.firstSerial + ")"
                      : " (serials " + outcome.firstSerial + " to " + outcome.lastSerial + ")";
    }
    // Here the rows were only handed to the scheduler, so no part of a row is reported.
    if (!outcome.deliveryKnown) {
        if (outcome.rowsWhole == 0)
            return "None of the " + total + " went to the print scheduler";
        return groupedCount(outcome.rowsWhole) + " of " + total + serials +
               " went to the print scheduler and may have printed";
    }
    std::string text = outcome.rowsWhole == 0 ? "The printer took none of the " + total + " whole"
                                              : "The printer took " + groupedCount(outcome.rowsWhole) +
                                                    " of " + total + " whole" + serials;
    if (outcome.partRowBytes > 0) {
        text += " and " + groupedCount(outcome.partRowBytes);
        if (outcome.partRowSize > 0)
            text += " of the " + groupedCount(outcome.partRowSize);
        text += " bytes of the row";
        if (!outcome.partRowSerial.empty())
            text += " of " + outcome.partRowSerial;
    }
    return text;
}

std::string cancelledMessage(const JobOutcome& outcome)
{
    std::string text = deliveredText(outcome);
    // deliveredText never returns an empty string, so text[0] exists. Lowercasing it lets the
    // sentence follow the prefix.
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return "Cancelled: " + text + ".";
}

std::string failedMessage(std::string reason, const JobOutcome& outcome, bool started)
{
    if (!started)
        return reason;
    return reason + ". " + deliveredText(outcome) + ".";
}

std::string discardedMessage(std::uint64_t rowsDrawn, std::uint64_t rowsTotal)
{
    return "Cancelled after " + groupedCount(rowsDrawn) + " of " + rowCountText(rowsTotal) +
           "; the document was discarded and nothing was printed";
}

} // namespace tagsmith
