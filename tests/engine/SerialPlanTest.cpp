#include "engine/SerialPlan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tagsmith {
namespace {

constexpr const char* kBlank = "<blank>";

// The plan's rows as texts, a blank position as <blank>.
std::vector<std::vector<std::string>> rowsOf(const SerialPlan& plan)
{
    std::vector<std::vector<std::string>> rows;
    for (std::uint64_t index = 0; index < plan.rowCount(); ++index) {
        const SerialPlan::Row row = plan.row(index);
        std::vector<std::string> positions;
        for (std::uint64_t position = 0; position < plan.across(); ++position) {
            if (!row.holds(position)) {
                positions.push_back(kBlank);
                continue;
            }
            SerialPlan::DigitBuffer digits;
            const SerialPlan::SerialText text = row.serial(position, digits);
            positions.push_back(std::string(text.head) + std::string(text.digits));
        }
        rows.push_back(positions);
    }
    return rows;
}

using Rows = std::vector<std::vector<std::string>>;

TEST(SerialPlan, SequentialRunsRowByRow)
{
    struct Case {
        const char* first;
        const char* last;
        std::uint64_t across;
        Rows rows;
    };
    const Case cases[] = {
        {"A12001", "A12005", 2, {{"A12001", "A12002"}, {"A12003", "A12004"}, {"A12005", kBlank}}},
        {"1", "12", 4, {{"1", "2", "3", "4"}, {"5", "6", "7", "8"}, {"9", "10", "11", "12"}}},
        {"X998", "X003", 1, {}},
        {"Z999", "Z999", 3, {{"Z999", kBlank, kBlank}}},
        // Three characters or fewer: no prefix, no padding, leading zeros dropped.
        {"007", "9", 2, {{"7", "8"}, {"9", kBlank}}},
        // Only the prefix of the first serial counts; the last serial's prefix is ignored.
        {"AB098", "ZZ100", 1, {{"AB098"}, {"AB099"}, {"AB100"}}},
        // A prefixed run may start at zero, shown as three zeros.
        {"A000", "A002", 2, {{"A000", "A001"}, {"A002", kBlank}}},
        // A last serial of three characters or fewer is read whole.
        {"A12007", "9", 1, {{"A12007"}, {"A12008"}, {"A12009"}}},
        // Characters, not bytes: the prefix 'Grö' keeps its umlaut.
        {"Grö001", "Grö002", 2, {{"Grö001", "Grö002"}}},
        {"5", "4", 1, {}},
        {"0", "0", 1, {{"0"}}},
        {" 12", "13 ", 1, {{"12"}, {"13"}}},
        // A plain serial is a number of its own, negative ones included.
        {"-2", "1", 3, {{"-2", "-1", "0"}, {"1", kBlank, kBlank}}},
        {"-99", "-98", 1, {{"-99"}, {"-98"}}},
        {"-1", "-3", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " .. " + c.last + " across " + std::to_string(c.across));
        SerialPlan plan;
        ASSERT_TRUE(SerialPlan::sequential(c.first, c.last, c.across, plan).ok());
        EXPECT_EQ(plan.rowCount(), c.rows.size());
        EXPECT_EQ(rowsOf(plan), c.rows);
    }
}

TEST(SerialPlan, ListModeIsOneRowOfTheTypedEntries)
{
    struct Case {
        std::array<std::string, kSerialSlots> serials;
        std::uint64_t across;
        Rows rows;
    };
    const Case cases[] = {
        {{"K1", "", "K9", ""}, 3, {{"K1", kBlank, "K9"}}},
        {{"007", " x ", "", "Z"}, 4, {{"007", " x ", kBlank, "Z"}}},
        {{"", "", "", ""}, 2, {{kBlank, kBlank}}},
        {{"A", "B", "C", "D"}, 1, {{"A"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.across);
        SerialPlan plan;
        ASSERT_TRUE(SerialPlan::list(c.serials, c.across, plan).ok());
        EXPECT_EQ(rowsOf(plan), c.rows);
    }
}

TEST(SerialPlan, RefusesSerialsOutsideTheFormat)
{
    struct Case {
        const char* first;
        const char* last;
        const char* inMessage;
    };
    const Case cases[] = {
        {"A12.5", "A12009", "First Serial Number 'A12.5'"}, // decimal in the numeric part
        {"1.0", "5", "First Serial Number '1.0'"},
        {"ABCDEF", "ABC010", "First Serial Number 'ABCDEF'"},
        {"", "5", "First Serial Number ''"},
        {"A-12", "A012", "First Serial Number 'A-12' must end in three digits"},
        {"A001", "-5", "Last Serial Number '-5' must not be negative"},
        {"1", "", "Last Serial Number ''"},
        {"1", "X", "Last Serial Number 'X'"},
        {"A12001", "A12x0y", "Last Serial Number 'A12x0y'"},
        {"1", "99999999999999999999", "Last Serial Number '99999999999999999999'"}, // beyond 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " .. " + c.last);
        SerialPlan plan;
        const Status status = SerialPlan::sequential(c.first, c.last, 1, plan);
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.message().find(c.inMessage), std::string::npos) << status.message();
    }

    SerialPlan plan;
    const Status status = SerialPlan::list({"A", "B", "C", "D"}, 5, plan);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find("at most 4"), std::string::npos) << status.message();
}

TEST(SerialPlan, HugeRunsAndRowsAreComputedNotStored)
{
    // A billion labels, and the largest 64-bit run: the row count is arithmetic and the last
    // row is reached directly.
    SerialPlan plan;
    ASSERT_TRUE(SerialPlan::sequential("1", "1000000000", 3, plan).ok());
    EXPECT_EQ(plan.rowCount(), 333333334u);
    const SerialPlan::Row last = plan.row(plan.rowCount() - 1);
    SerialPlan::DigitBuffer digits;
    EXPECT_EQ(last.serial(0, digits).digits, "1000000000");
    EXPECT_FALSE(last.holds(1));

    ASSERT_TRUE(SerialPlan::sequential("0", "9223372036854775807", 4611686018427387904u, plan).ok());
    EXPECT_EQ(plan.rowCount(), 2u);
    EXPECT_EQ(plan.row(1).serial(4611686018427387903u, digits).digits, "9223372036854775807");
    EXPECT_FALSE(plan.row(1).holds(4611686018427387904u));

    // From a negative start the span is wider than the signed range.
    ASSERT_TRUE(SerialPlan::sequential("-99", "9223372036854775807", 9223372036854775808u, plan).ok());
    EXPECT_EQ(plan.rowCount(), 2u);
    EXPECT_EQ(plan.row(0).serial(0, digits).digits, "-99");
    EXPECT_EQ(plan.row(1).serial(98, digits).digits, "9223372036854775807");
    EXPECT_FALSE(plan.row(1).holds(99));

    ASSERT_TRUE(SerialPlan::sequential("1", "2", 9000000000000000000u, plan).ok());
    EXPECT_EQ(plan.rowCount(), 1u);
    EXPECT_TRUE(plan.row(0).holds(1));
    EXPECT_FALSE(plan.row(0).holds(8999999999999999999u));
}

} // namespace
} // namespace tagsmith
