#include "engine/ControlCodeString.h"

#include <string>

#include <gtest/gtest.h>

namespace tagsmith {
namespace {

TEST(ControlCodeString, TurnsCodesBetweenAsterisksIntoBytes)
{
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"*", ""},
        {"**", ""},
        {"27", ""}, // no asterisk at all
        {"*27*15*", "\x1b\x0f"},
        {"*27*64*27*77*", "\x1b@\x1bM"},
        {"*27*x*15*", "\x1b\x0f"},  // not a number: skipped
        {"*27**X*15*", "\x1b\x0f"}, // empty piece: skipped
        {"12*27*", "\x1b"},         // text before the first asterisk is ignored
        {"*27*15", "\x1b\x0f"},     // last piece without its asterisk, read as a code
        {"*27* ", "\x1b"},          // ... but only when it is a number
        {"*27*x", "\x1b"},
        {"* 27 *", "\x1b"},
        {"*26.5*27.5*", "\x1a\x1c"}, // halves to even
        {"*0*255*", std::string("\0\xff", 2)},
        {"*-0.4*", std::string("\0", 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string bytes = "stale";
        const Status status = ControlCodeString(c.text).toBytes(bytes);
        ASSERT_TRUE(status.ok()) << status.message();
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(ControlCodeString, RefusesCodesOutsideAByte)
{
    const char* cases[] = {"*256*", "*-1*", "*27*1000*", "*255.5*", "*-0.6*", "*27*300"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        std::string bytes;
        const Status status = ControlCodeString(text).toBytes(bytes);
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.message().find("Printer Controls"), std::string::npos);
        EXPECT_NE(status.message().find("outside 0 to 255"), std::string::npos);
    }
}

} // namespace
} // namespace tagsmith
