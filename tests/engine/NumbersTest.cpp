#include "engine/Numbers.h"

#include <gtest/gtest.h>

namespace tagsmith {
namespace {

TEST(ReadNumber, AcceptsThePlainDecimalFormsOnly)
{
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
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

TEST(RoundHalfEven, RoundsHalvesToTheEvenNeighbour)
{
    const std::pair<double, double> cases[] = {{8.25, 8},  {2.5, 2},    {3.5, 4}, {-2.5, -2},
                                               {10.5, 10}, {10.51, 11}, {0.4, 0}};
    for (auto [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(roundHalfEven(in), out);
    }
}

} // namespace
} // namespace tagsmith
