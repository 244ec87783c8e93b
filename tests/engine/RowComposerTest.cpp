/*
 * Tests that RowComposer builds one printed row from a SerialPlan row: each position becomes a
 * cell holding the label line with its first '#' replaced by that position's serial, blank
 * positions become spaces, and the row is cut at the page width in characters, not bytes. On the
 * direct path every cell is padded to the label width; on the spooled path a single label across
 * is neither padded nor cut to the label width. Sequential plans check substitution row by row,
 * and a huge across count checks that composing stops once the page is full.
 */
#include "engine/RowComposer.h"

#include <string>

#include <gtest/gtest.h>

namespace tagsmith {
namespace {

// Cells are given as list entries with the line '#', so each cell text is the entry itself.
struct Case {
    const char* name;
    const char* line;
    std::array<std::string, kSerialSlots> cells;
    // Braced as {across, label width, page width, path}, so {2, 10, 80, Direct} is two cells of
    // ten characters on an 80-character page.
    RowLayout layout;
    std::string row;
};

TEST(RowComposer, FitsCellsAndCutsToThePage)
{
    using P = PrintPath;
    // Worked case "spooled three across": with three across, each cell is held to four characters,
    // giving "ABCD", "XY  " and "Z   ", 12 characters in all. The page cut to 10 then leaves
    // "ABCDXY  Z ".
    const Case cases[] = {
        {"two cells padded", "#", {"PART A001", "PART A002"}, {2, 10, 80, P::Direct}, "PART A001 PART A002 "},
        {"last row half blank",
         "#",
         {"PART A003", ""},
         {2, 10, 80, P::Direct},
         "PART A003" + std::string(11, ' ')},
        {"one across padded", "#", {"ABC"}, {1, 40, 80, P::Direct}, "ABC" + std::string(37, ' ')},
        {"spooled one across unpadded", "#", {"LONGER TEXT"}, {1, 5, 80, P::Spooled}, "LONGER TEXT"},
        {"spooled one across cut to page", "#", {"LONGER TEXT"}, {1, 5, 4, P::Spooled}, "LONG"},
        {"spooled blank position", "#", {""}, {1, 5, 80, P::Spooled}, ""},
        {"spooled three across", "#", {"ABCDEF", "XY", "Z"}, {3, 4, 10, P::Spooled}, "ABCDXY  Z "},
        {"page narrower than row", "#", {"ABCDEFGH"}, {1, 8, 3, P::Direct}, "ABC"},
        {"width zero", "#", {"ABC", "DEF"}, {2, 0, 80, P::Direct}, ""},
        {"page zero", "#", {"ABC"}, {1, 10, 0, P::Direct}, ""},
        {"line without mark repeats", "BIN 4", {"A", "B"}, {2, 6, 80, P::Direct}, "BIN 4 BIN 4 "},
        {"blank ignores line", "BIN 4", {"A", ""}, {2, 6, 80, P::Direct}, "BIN 4       "},
        {"second mark stays", "LOT # / #", {"7"}, {1, 12, 80, P::Direct}, "LOT 7 / #   "},
        {"characters not bytes", "Größe #", {"1", "2"}, {2, 8, 80, P::Direct}, "Größe 1 Größe 2 "},
        {"cut inside a wide character", "#", {"ÄÖÜß"}, {1, 2, 80, P::Direct}, "ÄÖ"},
        {"page cut inside a cell", "#", {"AB", "CD"}, {2, 3, 5, P::Direct}, "AB CD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialPlan plan;
        ASSERT_TRUE(SerialPlan::list(c.cells, c.layout.across, plan).ok());
        // Seeded with text so that each case shows compose replaces the row instead of appending
        // to it.
        std::string row = "stale";
        RowComposer(c.line, c.layout).compose(plan.row(0), row);
        EXPECT_EQ(row, c.row);
    }
}

TEST(RowComposer, SubstitutesSequentialSerials)
{
    SerialPlan plan;
    ASSERT_TRUE(SerialPlan::sequential("A001", "A003", 2, plan).ok());
    const RowComposer composer("PART #", {2, 10, 80, PrintPath::Direct});
    std::string row;
    composer.compose(plan.row(0), row);
    EXPECT_EQ(row, "PART A001 PART A002 ");
    composer.compose(plan.row(1), row);
    EXPECT_EQ(row, "PART A003           ");
}

TEST(RowComposer, HugeRowStopsAtThePageWidth)
{
    // 2^62 labels across: composing must stop once the 80 characters of the page are filled.
    SerialPlan plan;
    const std::uint64_t across = std::uint64_t{1} << 62;
    ASSERT_TRUE(SerialPlan::sequential("1", "9000000000000000000", across, plan).ok());
    std::string row;
    // Each cell is 3 characters wide, so 26 whole cells fill 78 characters. The 80-character page
    // then keeps only "27" of the 27th cell "27 ".
    RowComposer("#", {across, 3, 80, PrintPath::Direct}).compose(plan.row(0), row);
    ASSERT_EQ(row.size(), 80u);
    EXPECT_EQ(row.substr(0, 12), "1  2  3  4  ");
    EXPECT_EQ(row.substr(78), "27");
}

} // namespace
} // namespace tagsmith
