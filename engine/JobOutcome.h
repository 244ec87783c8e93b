#pragma once
// How a print job ended, as every job and the dispatch report it, and as the print journal
// records it: complete, cancelled or failed, how much of the job the printer took, and the
// operator's message.

#include <cstdint>
#include <deque>
#include <string>

#include "engine/Status.h"

namespace tagsmith {

struct JobOutcome {
    enum class End { Complete, Cancelled, Failed };

    End end = End::Complete;
    // Rows of the whole job, and the rows the printer took whole, counted from the first row the
    // job prints.
    std::uint64_t rowsTotal = 0;
    std::uint64_t rowsWhole = 0;
    // Of the row after the whole ones: the bytes the printer took, and how many bytes the row has
    // (0 when the job had not yet made the whole row). Only the direct path cuts a row.
    std::uint64_t partRowBytes = 0;
    std::uint64_t partRowSize = 0;
    // The first and the last serial of the rows taken whole; empty when they hold none.
    std::string firstSerial;
    std::string lastSerial;
    // The first serial of the row taken in part; empty when there is none.
    std::string partRowSerial;
    // Taken means taken by the printer: on a socket what it acknowledged, on a device, file or
    // FIFO what was written. False when nobody knows (a cups:// job that did not complete: CUPS
    // was handed the job and says only whether it completed): then rowsWhole are the rows
    // handed over, each of which may have printed, and no part of a row is counted.
    bool deliveryKnown = true;
    // Empty for a complete job; otherwise what the operator is told.
    std::string message;

    bool complete() const { return end == End::Complete; }
    bool cancelled() const { return end == End::Cancelled; }
    bool failed() const { return end == End::Failed; }
    // Ok when the job completed; otherwise a failure with the message.
    Status status() const { return complete() ? Status{} : Status::failure(message); }

    // A job that failed before its first row: a refused request, a printer that does not open.
    static JobOutcome failure(std::string message);
};

// The direct path's rows as byte offsets into the job's stream: turns the count of bytes the
// printer took into the rows it took whole and the part of the next. Every job that cuts a row
// counts through here, so "whole" means one thing everywhere.
class DeliveredRows {
public:
    // The stream's first row ends after `startBytes` bytes of something else (the control line).
    explicit DeliveredRows(std::uint64_t startBytes = 0) : settledEnd_(startBytes) {}

    // The next row of the stream ends at byte offset `end`.
    void rowEnded(std::uint64_t end) { pending_.push_back(end); }

    // The printer has taken the first `bytes` bytes of the stream (a count that only grows). Rows
    // known to be whole are forgotten, so a job of any length keeps only the rows in flight.
    void delivered(std::uint64_t bytes);

    std::uint64_t rowsWhole() const { return rowsWhole_; }
    std::uint64_t partRowBytes() const { return partRowBytes_; }
    std::uint64_t partRowSize() const { return pending_.empty() ? 0 : pending_.front() - settledEnd_; }

private:
    std::deque<std::uint64_t> pending_; // end offsets of the rows not yet taken whole
    std::uint64_t settledEnd_;          // where the last whole row ends (or the rows start)
    std::uint64_t rowsWhole_ = 0;
    std::uint64_t partRowBytes_ = 0;
};

// "120 rows", "1 row", with the count's thousands grouped.
std::string rowCountText(std::uint64_t rows);

// What the printer took of a direct job that ended early, as a sentence without its full stop:
// "The printer took 345 of 999 rows whole (serials A001 to A345) and 7,788 of the 8,116 bytes of
// the row of A346".
std::string deliveredText(const JobOutcome& outcome);
// What the operator is told of a direct job cancelled with `outcome`'s rows: "Cancelled: the
// printer took 345 of 999 rows whole (serials A001 to A345) and 7,788 of the 8,116 bytes of the
// row of A346."
std::string cancelledMessage(const JobOutcome& outcome);
// The reason a direct job failed, and, when the port was given bytes, what the printer took.
std::string failedMessage(std::string reason, const JobOutcome& outcome, bool started);
// ... and of a spooled job cancelled after drawing `rowsDrawn` rows, whose document was discarded.
std::string discardedMessage(std::uint64_t rowsDrawn, std::uint64_t rowsTotal);

} // namespace tagsmith
