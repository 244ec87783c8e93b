// How a count of delivered bytes becomes whole rows and the part of the next, and how a
// cancelled job's outcome is worded.

#include "engine/JobOutcome.h"

#include <gtest/gtest.h>

namespace tagsmith {
namespace {

// A stream of a 4-byte control line, then rows of 10, 12 and 10 bytes (ending at 14, 26, 36).
TEST(DeliveredRows, CountsTheRowsTakenWholeAndThePartOfTheNext)
{
    struct Case {
        std::uint64_t delivered;
        std::uint64_t rowsWhole;
        std::uint64_t partBytes;
        std::uint64_t partSize;
    };
    const Case cases[] = {
        {0, 0, 0, 10},  {3, 0, 0, 10},  // inside the control line: no row begun
        {4, 0, 0, 10},  {9, 0, 5, 10},  // part of the first row
        {14, 1, 0, 12}, {20, 1, 6, 12}, // the first row whole, then part of the second
        {36, 3, 0, 0},                  // every row made so far, whole
        {40, 3, 4, 0},                  // part of a row not yet made whole: its size is unknown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delivered);
        DeliveredRows rows(4);
        for (const std::uint64_t end : {14, 26, 36})
            rows.rowEnded(end);
        rows.delivered(c.delivered);
        EXPECT_EQ(rows.rowsWhole(), c.rowsWhole);
        EXPECT_EQ(rows.partRowBytes(), c.partBytes);
        EXPECT_EQ(rows.partRowSize(), c.partSize);
    }
}

// Rows end while earlier ones are delivered, as a job streams; counts only grow.
TEST(DeliveredRows, FollowsAStreamAsItIsWritten)
{
    DeliveredRows rows;
    rows.rowEnded(100);
    rows.delivered(50);
    EXPECT_EQ(rows.rowsWhole(), 0u);
    EXPECT_EQ(rows.partRowBytes(), 50u);
    rows.rowEnded(200);
    rows.rowEnded(300);
    rows.delivered(250);
    EXPECT_EQ(rows.rowsWhole(), 2u);
    EXPECT_EQ(rows.partRowBytes(), 50u);
    EXPECT_EQ(rows.partRowSize(), 100u);
    rows.delivered(300);
    EXPECT_EQ(rows.rowsWhole(), 3u);
    EXPECT_EQ(rows.partRowBytes(), 0u);
}

// What the printer took, in the words both front ends show: the rows taken whole with their
// serials, and the bytes of the row taken in part; a spooler queue's rows "may have printed".
TEST(JobOutcome, ACancelledJobSaysWhatThePrinterTook)
{
    struct Case {
        std::uint64_t whole;
        std::uint64_t total;
        const char* first;
        const char* last;
        std::uint64_t partBytes;
        std::uint64_t partSize;
        const char* partSerial;
        bool known;
        const char* message;
    };
    const Case cases[] = {
        {0, 1000, "", "", 0, 0, "", true, "Cancelled: the printer took none of the 1,000 rows whole."},
        {0, 1, "", "", 0, 0, "", true, "Cancelled: the printer took none of the 1 row whole."},
        {345, 999, "A001", "A345", 7788, 8116, "A346", true,
         "Cancelled: the printer took 345 of 999 rows whole (serials A001 to A345) and 7,788 of the 8,116 "
         "bytes of the row of A346."},
        {0, 999, "", "", 12, 50, "A001", true,
         "Cancelled: the printer took none of the 999 rows whole and 12 of the 50 bytes of the row of A001."},
        {120, 1000, "A12001", "A12240", 0, 0, "", true,
         "Cancelled: the printer took 120 of 1,000 rows whole (serials A12001 to A12240)."},
        {1, 5, "K1", "K1", 0, 0, "", true, "Cancelled: the printer took 1 of 5 rows whole (serial K1)."},
        {3, 5, "", "", 0, 0, "", true, "Cancelled: the printer took 3 of 5 rows whole."}, // no serials
        {40, 100, "A001", "A040", 0, 0, "", false,
         "Cancelled: 40 of 100 rows (serials A001 to A040) went to the print scheduler and may have "
         "printed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        JobOutcome outcome;
        outcome.end = JobOutcome::End::Cancelled;
        outcome.rowsWhole = c.whole;
        outcome.rowsTotal = c.total;
        outcome.firstSerial = c.first;
        outcome.lastSerial = c.last;
        outcome.partRowBytes = c.partBytes;
        outcome.partRowSize = c.partSize;
        outcome.partRowSerial = c.partSerial;
        outcome.deliveryKnown = c.known;
        EXPECT_EQ(cancelledMessage(outcome), c.message);
    }
    EXPECT_EQ(discardedMessage(1, 5),
              "Cancelled after 1 of 5 rows; the document was discarded and nothing was printed");
}

} // namespace
} // namespace tagsmith
