#include "engine/DirectPreview.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestPorts.h"
#include "WorkedExample.h"
#include "engine/Numbers.h"

namespace tagsmith {
namespace {

using test::workedExample;

// One label across, five lines and six separation lines: eleven lines a label, no controls.
PrintRequest millionLabels()
{
    PrintRequest request;
    LabelDefinition& d = request.definition;
    // Six label lines with the last one empty, so five lines print, as the comment above counts.
    d.Lines = {"ASSET #", "PROPERTY OF", "ACME", "DEPT 4", "CALL 555", ""};
    d.NumberOfLabelsAcross = "1";
    d.LabelWidth = "20";
    d.CharactersAcross = "80";
    d.PrintHeadPasses = "6";
    d.LabelSeperation = "6";
    request.firstSerial = "1";
    // One across and a million serials give a million rows of eleven lines: the 11,000,000 lines
    // checked below.
    request.lastSerial = "1000000";
    return request;
}

// A page line as text, cells never struck shown as spaces, trailing spaces dropped.
std::u32string text(const std::vector<DirectPreview::Cell>& cells)
{
    std::u32string line;
    for (const DirectPreview::Cell& cell : cells)
        line += cell.strikes > 0 ? cell.character : U' ';
    // Dropping trailing spaces lets expectations leave out the padding up to the page width, so a
    // line never struck compares as empty.
    while (!line.empty() && line.back() == U' ')
        line.pop_back();
    return line;
}

// Widens each byte to one code point, which gives the preview's characters for ASCII text.
std::u32string u32(const std::string& ascii)
{
    return std::u32string(ascii.begin(), ascii.end());
}

// Failures here are non-fatal expectations, so the caller goes on with whatever Page comes back.
DirectPreview::Page pageOf(const PrintRequest& request, std::uint64_t index,
                           const std::string& codePage = "CP1252")
{
    DirectPreview preview;
    Status status = DirectPreview::open(request, codePage, preview);
    EXPECT_TRUE(status.ok()) << status.message();
    DirectPreview::Page page;
    status = preview.page(index, page);
    EXPECT_TRUE(status.ok()) << status.message();
    return page;
}

TEST(DirectPreview, ShowsTheWorkedExampleAsThePaperGetsIt)
{
    const DirectPreview::Page page = pageOf(workedExample(), 0);
    ASSERT_EQ(page.lines.size(), 66u);
    EXPECT_EQ(page.pageWidth, 80u);

    // The control line feeds paper but prints nothing: ESC and SI are tags before the first row.
    ASSERT_EQ(page.tags.size(), 2u);
    EXPECT_EQ(page.tags[0].text, "ESC");
    EXPECT_EQ(page.tags[1].text, "SI");
    for (const DirectPreview::Tag& tag : page.tags)
        EXPECT_EQ(tag.line, 0u);

    const std::vector<std::u32string> expected = {
        U"", U"PART A001 PART A002", U"BIN 4     BIN 4", U"", U"PART A003", U"BIN 4", U"",
    };
    // Every line past the seventh must be empty.
    for (std::size_t line = 0; line < page.lines.size(); ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(text(page.lines[line]), line < expected.size() ? expected[line] : U"");
    }
    // Two head passes: every printed character is struck twice.
    for (const DirectPreview::Cell& cell : page.lines[1]) {
        // Spaces are skipped, since cells that were never struck also show as spaces.
        if (cell.character != U' ') {
            EXPECT_EQ(cell.strikes, 2u);
        }
    }
}

TEST(DirectPreview, StrikesFollowTheHeadPasses)
{
    for (const int passes : {1, 3, 6}) {
        SCOPED_TRACE(passes);
        PrintRequest request = workedExample();
        request.definition.PrintHeadPasses = std::to_string(passes);
        const DirectPreview::Page page = pageOf(request, 0);
        // The 'P' of "PART A001", the first printed cell of the first row.
        EXPECT_EQ(page.lines[1][0].character, U'P');
        EXPECT_EQ(page.lines[1][0].strikes, static_cast<std::uint32_t>(passes));
    }
    PrintRequest none = workedExample();
    none.definition.PrintHeadPasses = "0";
    const DirectPreview::Page page = pageOf(none, 0);
    EXPECT_TRUE(page.lines[1].empty()); // a label line is a bare line feed
}

TEST(DirectPreview, ShowsTheQuestionMarkThatPrintsForCharactersTheCodePageLacks)
{
    PrintRequest request = workedExample();
    request.definition.PrinterControls = "";
    request.definition.Lines = {"Größe € #", "", "", "", "", ""};
    request.definition.NumberOfLabelsAcross = "1";
    request.definition.LabelWidth = "20";
    // A single label, with the serial in place of '#'.
    request.lastSerial = "A001";
    // CP437 has ö and ß but no euro sign; CP1252 has all three.
    EXPECT_EQ(text(pageOf(request, 0, "CP437").lines[0]), U"Größe ? A001");
    EXPECT_EQ(text(pageOf(request, 0, "CP1252").lines[0]), U"Größe € A001");
}

TEST(DirectPreview, ControlBytesAreNamedTags)
{
    struct Case {
        const char* controls;
        std::vector<std::string> tags;
    };
    // The numbers between asterisks are bytes: 27, 15, 12, 32 and 127 show by their control names,
    // 64 and 77 as their characters, and 155 as its number.
    const Case cases[] = {
        {"*27*15*", {"ESC", "SI"}},
        {"*27*64*27*77*", {"ESC", "@", "ESC", "M"}},
        {"*12*155*32*127*", {"FF", "155", "SP", "DEL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controls);
        PrintRequest request = workedExample();
        request.definition.PrinterControls = c.controls;
        const DirectPreview::Page page = pageOf(request, 0);
        std::vector<std::string> tags;
        for (const DirectPreview::Tag& tag : page.tags) {
            tags.push_back(tag.text);
            EXPECT_EQ(tag.line, 0u);
        }
        EXPECT_EQ(tags, c.tags);
        EXPECT_EQ(text(page.lines[1]), U"PART A001 PART A002");
    }
}

TEST(DirectPreview, CountsThePagesOfALargeJobFromTheRequest)
{
    DirectPreview preview;
    ASSERT_TRUE(DirectPreview::open(millionLabels(), "CP1252", preview).ok());
    EXPECT_EQ(preview.lineCount(), 11'000'000u);
    // 11,000,000 / 66 = 166,666.67, rounded up to 166,667 pages.
    EXPECT_EQ(preview.pageCount(), 166'667u); // 11,000,000 lines of 66 a page
    // groupedCount puts in the thousands separators used in messages.
    EXPECT_EQ(groupedCount(*preview.pageCount()), "166,667");

    // Page 3 starts at line 132: label 13 starts at line 132 (12 labels of 11 lines before it).
    DirectPreview::Page page;
    ASSERT_TRUE(preview.page(2, page).ok());
    EXPECT_EQ(text(page.lines[0]), U"ASSET 13");
    EXPECT_EQ(text(page.lines[11]), U"ASSET 14");

    // The last page holds the last 44 lines: labels 999,997 to 1,000,000.
    ASSERT_TRUE(preview.page(166'666, page).ok());
    EXPECT_EQ(text(page.lines[0]), U"ASSET 999997");
    EXPECT_EQ(text(page.lines[33]), U"ASSET 1000000");
    // Four lines later comes the fifth label line, "CALL 555".
    EXPECT_EQ(text(page.lines[37]), U"CALL 555");
    EXPECT_EQ(text(page.lines[44]), U"");

    // Index 166,667 is one past the last page; the message counts pages from 1.
    const Status past = preview.page(166'667, page);
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.message(), "Page 166,668 is past the end: the job has 166,667 pages");
}

// Every page holds exactly the lines of the whole stream that fall on it.
void expectPagesOfTheWholeStream(const PrintRequest& request)
{
    // The real job writes into memory, and its bytes are rebuilt into lines as the paper would
    // show them.
    test::MemoryPort port;
    ASSERT_TRUE(DirectPortJob(port, "CP1252").run(request).complete());
    // Starts with one open line, and each LF opens another.
    std::vector<std::string> streamLines{""};
    std::size_t column = 0;
    for (const char byte : port.bytes) {
        if (byte == '\n') {
            streamLines.emplace_back();
        } else if (byte == '\r') {
            column = 0; // the next pass strikes the same characters again
        } else {
            std::string& line = streamLines.back();
            // A CR sends the column back, so each pass overwrites the same cells; writing past a
            // line's end pads it with spaces first.
            if (line.size() <= column)
                line.resize(column + 1, ' ');
            line[column++] = byte;
        }
    }
    // Drops the empty line opened by the final LF, so the count equals the number of lines ended.
    streamLines.pop_back();

    DirectPreview preview;
    ASSERT_TRUE(DirectPreview::open(request, "CP1252", preview).ok());
    ASSERT_EQ(preview.lineCount(), streamLines.size());
    for (std::uint64_t index = 0; index < *preview.pageCount(); ++index) {
        DirectPreview::Page page;
        ASSERT_TRUE(preview.page(index, page).ok());
        for (std::uint64_t line = 0; line < DirectPreview::kLinesPerPage; ++line) {
            const std::uint64_t at = index * DirectPreview::kLinesPerPage + line;
            std::string expected = at < streamLines.size() && at > 0 ? streamLines[at] : "";
            while (!expected.empty() && expected.back() == ' ')
                expected.pop_back();
            SCOPED_TRACE(at);
            EXPECT_EQ(text(page.lines[line]), u32(expected));
        }
    }
    DirectPreview::Page page;
    // An index equal to the page count is one past the end and must be refused.
    EXPECT_FALSE(preview.page(*preview.pageCount(), page).ok());
}

TEST(DirectPreview, PagesHoldTheLinesOfTheWholeStream)
{
    struct Case {
        const char* name;
        void (*change)(PrintRequest&);
    };
    const Case cases[] = {
        {"rows straddle the page ends",
         [](PrintRequest& r) {
             r.lastSerial = "A100";
             // A separation of 3 makes rows of a length that crosses page ends.
             r.definition.LabelSeperation = "3";
         }},
        {"rows longer than a page",
         [](PrintRequest& r) {
             r.lastSerial = "A010";
             // A separation of 100 makes each row longer than a 66-line page.
             r.definition.LabelSeperation = "100";
         }},
        {"a line feed inside a label line",
         [](PrintRequest& r) {
             r.lastSerial = "A100";
             // A LF inside a label line ends a stream line part way through the label.
             r.definition.Lines[1] = "BIN\n4";
         }},
        {"a line feed inside a listed serial",
         [](PrintRequest& r) {
             r.nonSequential = SerialMode::List;
             // A listed serial with a LF in it splits the line that prints it.
             r.serialList = {"K\n1", "K2", "", ""};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRequest request = workedExample();
        c.change(request);
        expectPagesOfTheWholeStream(request);
    }
}

TEST(DirectPreview, AJobWithoutLinesHasNoPages)
{
    PrintRequest request = workedExample();
    // Without controls there is no control line, so an empty run of rows leaves zero lines.
    request.definition.PrinterControls = "";
    request.lastSerial = "A000"; // first above last: no rows
    DirectPreview preview;
    ASSERT_TRUE(DirectPreview::open(request, "CP1252", preview).ok());
    EXPECT_EQ(preview.pageCount(), 0u);
    DirectPreview::Page page;
    // Index 0 is named page 1 in the message.
    EXPECT_EQ(preview.page(0, page).message(), "Page 1 is past the end: the job has 0 pages");
}

TEST(DirectPreview, RefusesWhatThePrintRefuses)
{
    PrintRequest request = workedExample();
    request.definition.NumberOfLabelsAcross = "0";
    DirectPreview preview;
    // open refuses a request with the same message that checkPrintRequest gives.
    EXPECT_EQ(DirectPreview::open(request, "CP1252", preview).message(),
              checkPrintRequest(request).message());
    // An unknown code page name also makes open fail.
    EXPECT_FALSE(DirectPreview::open(workedExample(), "NO-SUCH-PAGE", preview).ok());
}

} // namespace
} // namespace tagsmith
