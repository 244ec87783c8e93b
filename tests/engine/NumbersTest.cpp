/*
 * Tests how the engine reads numbers. readNumber takes only plain decimal text with an optional
 * sign and surrounding spaces. readWholeNumber and readRoundedNumber keep 64-bit integers exact up
 * to their limits. Readings are the same under comma-decimal locales, and roundHalfEven sends ties
 * to the even neighbour. Two tests run a DirectPortJob into a memory port, to show these readings
 * carried through a label definition into the bytes of the stream.
 */
#include "engine/Numbers.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "TestPorts.h"
#include "engine/ControlCodeString.h"
#include "engine/PrintJobs.h"
#include "tests/TestLocale.h"

namespace tagsmith {
namespace {

TEST(ReadNumber, AcceptsThePlainDecimalFormsOnly)
{
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // Spaces may surround the number, but a tab is refused, as are exponents, thousands
    // separators, currency signs, hex and embedded spaces.
    const Case cases[] = {
        {"12", 12.0},
        {" 12 ", 12.0},
        {"-3", -3.0},
        {"+4", 4.0},
        {"12.5", 12.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"007", 7.0},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e3", std::nullopt},
        {"1,000", std::nullopt},
        {"$5", std::nullopt},
        {"A17", std::nullopt},
        {"1 2", std::nullopt},
        {"0x1A", std::nullopt},
        {"\t5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readNumber(c.text), c.expected);
    }
}

TEST(ReadNumber, WholeNumbersAreReadExactlyUpToTheLargest)
{
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    // 2^63 − 1 is read exactly.
    EXPECT_EQ(readWholeNumber("9223372036854775807"), kLargest);
    EXPECT_EQ(readRoundedNumber("9223372036854775807"), kLargest);
    EXPECT_EQ(readRoundedNumber("9223372036854775000"), 9223372036854775000); // a double would round it up
    EXPECT_EQ(readRoundedNumber("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    // One above the int64 maximum gives nullopt rather than wrapping.
    EXPECT_EQ(readRoundedNumber("9223372036854775808"), std::nullopt);
    // 10.6 rounds to 11.
    EXPECT_EQ(readRoundedNumber("10.6"), 11);
    // Text too large for a double reads as HUGE_VAL rather than failing, and text too small reads
    // as 0.
    EXPECT_EQ(readNumber(std::string(400, '9')), HUGE_VAL);
    EXPECT_EQ(readNumber("0." + std::string(400, '0') + "1"), 0.0);

    // Labels across as large as the engine holds is a number, not "must be a whole number".
    PrintRequest request;
    request.definition.Lines = {"#", "", "", "", "", ""};
    // The int64 maximum is accepted as the labels-across count.
    request.definition.NumberOfLabelsAcross = "9223372036854775807";
    request.definition.LabelWidth = "1";
    request.definition.CharactersAcross = "3";
    request.definition.PrintHeadPasses = "1";
    request.definition.LabelSeperation = "0";
    request.firstSerial = "1";
    request.lastSerial = "3"; // a fourth would be cut by the page: refused
    test::MemoryPort port;
    const JobOutcome outcome = DirectPortJob(port, "CP1252").run(request);
    ASSERT_TRUE(outcome.complete()) << outcome.message;
    // The three serials fill one row of three labels, each one character wide, with no control
    // line.
    EXPECT_EQ(port.bytes, "123\r\r\n");
}

// Qt switches a program to the user's locale; under a comma-decimal one strtod stops at the
// point of '8.25'. Every number the engine reads must come out as in the C locale.
TEST(ReadNumber, IsTheSameInCommaDecimalLocales)
{
    PrintRequest request;
    request.definition.Lines = {"N #", "", "", "", "", ""};
    request.definition.NumberOfLabelsAcross = "2.0";
    // 3.7 rounds to a label width of 4, which gives "N 1 " and "N 2 " in the stream below.
    request.definition.LabelWidth = "3.7";
    request.definition.CharactersAcross = "79.5";
    request.definition.PrintHeadPasses = "1.4";
    // 0.6 rounds to one separation line, the final "\r\n" of the stream.
    request.definition.LabelSeperation = "0.6";
    // 27.6 rounds to byte 28, which shows as \x1c at the start of the stream.
    request.definition.PrinterControls = "*27.6*15*";
    request.firstSerial = "1";
    request.lastSerial = "2";
    const auto directStream = [&request] {
        test::MemoryPort port;
        const JobOutcome outcome = DirectPortJob(port, "CP1252").run(request);
        EXPECT_TRUE(outcome.complete()) << outcome.message;
        return port.bytes;
    };
    const std::string inC = directStream();
    ASSERT_EQ(inC, "\x1c\x0f\r\nN 1 N 2 \r\r\n\r\n");

    for (const char* locale : test::kCommaDecimalLocales) {
        SCOPED_TRACE(locale);
        // Switches the process locale for this scope, so strtod would stop at the '.' in "8.25".
        test::ScopedLocale switched(locale);
        ASSERT_TRUE(switched.active()) << "test locale missing under '" << test::testLocaleFolder() << "'";
        ASSERT_EQ(test::ScopedLocale::decimalPoint(), ',');
        EXPECT_EQ(readNumber("8.25"), 8.25);
        EXPECT_EQ(readNumber("-0.5"), -0.5);
        // A comma still does not count as a decimal mark.
        EXPECT_EQ(readNumber("1,5"), std::nullopt);
        EXPECT_EQ(readRoundedNumber("10.6"), 11);
        std::string bytes;
        ASSERT_TRUE(ControlCodeString("*27.6*").toBytes(bytes).ok());
        EXPECT_EQ(bytes, "\x1c");
        EXPECT_EQ(directStream(), inC);
        PrintRequest half = request;
        half.definition.NumberOfLabelsAcross = "1.5";
        // A fractional labels-across count is still refused under this locale.
        EXPECT_FALSE(checkPrintRequest(half).ok());
    }
}

TEST(RoundHalfEven, RoundsHalvesToTheEvenNeighbour)
{
    // 8.25 is not a tie and rounds down; 10.51 is just above a tie and rounds up.
    const std::pair<double, double> cases[] = {{8.25, 8},  {2.5, 2},    {3.5, 4}, {-2.5, -2},
                                               {10.5, 10}, {10.51, 11}, {0.4, 0}};
    for (auto [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(roundHalfEven(in), out);
    }
}

} // namespace
} // namespace tagsmith
