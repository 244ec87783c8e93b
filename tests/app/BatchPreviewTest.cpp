// tagsmith-batch preview, run as the operator runs it. The page it writes is read back with a
// text reader (tesseract), so what is checked is what the page shows, not how it was drawn.

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/BatchRunner.h"

namespace tagsmith {
namespace {

using test::Outcome;
using test::shellQuoted;
using test::TempFolder;
using Args = std::vector<std::string>;

// Runs tagsmith-batch with the subcommand first and then its options.
Outcome run(const TempFolder& folder, const std::string& command, const Args& args)
{
    Args all = {command};
    all.insert(all.end(), args.begin(), args.end());
    return test::runBatch(folder, all);
}

// `args` is taken by value, so the caller's list is left as it was.
Args with(Args args, const Args& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// `args` with the value of `option` changed.
Args changed(Args args, const std::string& option, const std::string& value)
{
    // Replaces the value following every separate occurrence of `option`. The bound at + 1 < size
    // leaves a final option without a value alone, and the "--option=value" spelling is not
    // matched.
    for (std::size_t at = 0; at + 1 < args.size(); ++at) {
        if (args[at] == option)
            args[at + 1] = value;
    }
    return args;
}

// This is the same request as kWorkedExample in BatchPrintTest.cpp, whose byte stream is spelled
// out there.
const Args kWorkedExample = {"--line1",      "PART #", "--line2",      "BIN 4", "--across", "2",
                             "--width",      "10",     "--page-width", "80",    "--passes", "2",
                             "--separation", "1",      "--first",      "A001",  "--last",   "A003",
                             "--controls",   "*27*15*"};

// Twelve serials, AT24001 to AT24012, of three lines each, each line in its own font.
const Args kThreeFonts = {"--line1",      "ASSET #",
                          "--line2",      "PROPERTY OF ACME",
                          "--line3",      "CALL 555 0100",
                          "--font1",      "Arial,14,bold",
                          "--font2",      "Times New Roman,10,italic",
                          "--font3",      "Courier New,9",
                          "--first",      "AT24001",
                          "--last",       "AT24012",
                          "--separation", "2"};

// Five lines and six separation lines a label: 11 lines, 6 labels to a 66-line page.
const Args kMillion = {"--line1", "ASSET #", "--line2",       "PROPERTY OF", "--line3", "ACME",   "--line4",
                       "DEPT 4",  "--line5", "CALL 555 0100", "--first",     "1",       "--last", "1000000"};

// The text lines tesseract reads from a PNG, spaces runs collapsed, empty lines left out.
std::vector<std::string> readBack(const TempFolder& folder, const std::string& png)
{
    // tesseract adds ".txt" to the output base, so the text lands in ocr.txt. "--psm 6" reads the
    // page as one uniform block of text.
    const std::string command = "tesseract " + shellQuoted(folder.file(png)) + " " +
                                shellQuoted(folder.file("ocr")) + " --psm 6 > /dev/null 2>&1";
    // This is EXPECT rather than ASSERT because the helper returns a value.
    EXPECT_EQ(std::system(command.c_str()), 0) << "tesseract (Debian's tesseract-ocr) did not read " << png;
    std::vector<std::string> lines;
    std::istringstream text(folder.read("ocr.txt"));
    for (std::string line; std::getline(text, line);) {
        std::string collapsed;
        for (const char c : line) {
            // A space is dropped at the start of the line or right after another space. For
            // example, "  A   B " becomes "A B " here, and "A B" after the trim below.
            if (c == ' ' && (collapsed.empty() || collapsed.back() == ' '))
                continue;
            collapsed += c;
        }
        while (!collapsed.empty() && collapsed.back() == ' ')
            collapsed.pop_back();
        if (!collapsed.empty())
            lines.push_back(collapsed);
    }
    return lines;
}

// True when `wanted` appears in `read` in this order, other lines allowed in between.
::testing::AssertionResult inOrder(const std::vector<std::string>& read,
                                   const std::vector<std::string>& wanted)
{
    // Greedy ordered matching: each line read can satisfy at most one wanted line. Wanted lines
    // that repeat need as many matching lines read.
    std::size_t at = 0;
    for (const std::string& line : read) {
        if (at < wanted.size() && line == wanted[at])
            ++at;
    }
    // An empty `wanted` always succeeds.
    if (at == wanted.size())
        return ::testing::AssertionSuccess();
    std::string shown;
    for (const std::string& line : read)
        shown += "\n  " + line;
    // `at` is below wanted.size() here, so wanted[at] is the first line that was not found.
    return ::testing::AssertionFailure() << "'" << wanted[at] << "' (line " << at + 1
                                         << " of those wanted) not found in order in:" << shown;
}

TEST(BatchPreview, ShowsTheWorkedExampleAsTheImpactPrinterPrintsIt)
{
    TempFolder folder;
    // Preview draws the requested page into a PNG and prints the job's page count on stdout.
    const Outcome preview =
        run(folder, "preview", with(kWorkedExample, {"--png", "page.png", "--dpi", "300"}));
    ASSERT_EQ(preview.exitCode, 0) << preview.err;
    EXPECT_EQ(preview.out, "1\n");
    // The two head passes strike the same place, so each text line appears once. The ten-character
    // cells collapse to single spaces once read back.
    EXPECT_TRUE(
        inOrder(readBack(folder, "page.png"), {"PART A001 PART A002", "BIN 4 BIN 4", "PART A003", "BIN 4"}));
}

TEST(BatchPreview, ShowsAThreeFontSpooledJobAndPrintsNothing)
{
    TempFolder folder;
    // --pdf names the spooled target, but a preview writes only the PNG.
    const Outcome preview = run(
        folder, "preview", with(kThreeFonts, {"--pdf", "labels.pdf", "--png", "page.png", "--dpi", "300"}));
    ASSERT_EQ(preview.exitCode, 0) << preview.err;
    EXPECT_EQ(preview.out, "1\n");
    EXPECT_FALSE(folder.exists("labels.pdf")); // a preview prints nothing
    std::vector<std::string> wanted;
    for (int serial = 1; serial <= 12; ++serial) {
        // The serials keep the width of the first one. For example, serial 7 reads "AT24007" and
        // serial 12 reads "AT24012".
        wanted.push_back("ASSET AT240" + std::string(serial < 10 ? "0" : "") + std::to_string(serial));
        wanted.push_back("PROPERTY OF ACME");
        wanted.push_back("CALL 555 0100");
    }
    EXPECT_TRUE(inOrder(readBack(folder, "page.png"), wanted));
}

TEST(BatchPreview, ShowsBarcodesThatScan)
{
    TempFolder folder;
    const Outcome preview = run(folder, "preview",
                                {"--pdf", "labels.pdf", "--line1", "AT#", "--barcode1", "code128", "--font1",
                                 "Courier New,10", "--width", "40", "--first", "AT24001", "--last", "AT24003",
                                 "--png", "page.png", "--dpi", "300"});
    ASSERT_EQ(preview.exitCode, 0) << preview.err;
    // "-q --raw" makes zbarimg print only the decoded values, one per line.
    const std::string scan = "zbarimg -q --raw " + shellQuoted(folder.file("page.png")) + " > " +
                             shellQuoted(folder.file("scan.txt")) + " 2> /dev/null";
    ASSERT_EQ(std::system(scan.c_str()), 0) << "zbarimg (Debian's zbar-tools) found no barcode";
    std::vector<std::string> scanned;
    std::istringstream text(folder.read("scan.txt"));
    for (std::string line; std::getline(text, line);)
        scanned.push_back(line);
    // The order in which zbarimg finds the barcodes is not fixed, so both sides are compared
    // sorted.
    std::sort(scanned.begin(), scanned.end());
    EXPECT_EQ(scanned, (std::vector<std::string>{"ATAT24001", "ATAT24002", "ATAT24003"}));
}

TEST(BatchPreview, CountsThePagesThePrintProduces)
{
    // The spooled job's pages as the PDF printer makes them, several pages with three fonts.
    TempFolder folder;
    // 150 labels of three lines each, enough for several pages.
    const Args longer = changed(kThreeFonts, "--last", "AT24150");
    const Outcome print = run(folder, "print", with(longer, {"--pdf", "labels.pdf"}));
    ASSERT_EQ(print.exitCode, 0) << print.err;
    const std::string info =
        "pdfinfo " + shellQuoted(folder.file("labels.pdf")) + " > " + shellQuoted(folder.file("info.txt"));
    ASSERT_EQ(std::system(info.c_str()), 0);
    const std::string pdfInfo = folder.read("info.txt");
    const std::size_t pages = pdfInfo.find("Pages:");
    ASSERT_NE(pages, std::string::npos);
    // Six is the length of "Pages:". stoi skips the spaces that follow it.
    const std::string printed = std::to_string(std::stoi(pdfInfo.substr(pages + 6)));

    const Outcome preview = run(folder, "preview", with(longer, {"--pdf", "other.pdf"}));
    ASSERT_EQ(preview.exitCode, 0) << preview.err;
    // The page count printed by preview must equal the pages of the real PDF.
    EXPECT_EQ(preview.out, printed + "\n");
    // Guards that the comparison covers a job of more than one page.
    EXPECT_NE(printed, "1");
}

TEST(BatchPreview, PagesThroughAMillionLabelsFromTheRequest)
{
    TempFolder folder;
    const Outcome preview =
        run(folder, "preview", with(kMillion, {"--page", "3", "--png", "page3.png", "--dpi", "300"}));
    ASSERT_EQ(preview.exitCode, 0) << preview.err;
    // 1,000,000 labels × 11 lines = 11,000,000 lines. Divided by 66 lines a page, that is
    // 166,666.7, so the last page is partly filled.
    EXPECT_EQ(preview.out, "166667\n"); // 11,000,000 lines of 66 a page
    // Page 3 starts with label 13: twelve labels of eleven lines fill the first two pages.
    EXPECT_TRUE(inOrder(readBack(folder, "page3.png"),
                        {"ASSET 13", "PROPERTY OF", "ACME", "DEPT 4", "CALL 555 0100", "ASSET 14"}));

    // The last page must render too. No --dpi is given, so the default resolution is used.
    const Outcome last = run(folder, "preview", with(kMillion, {"--page", "166667", "--png", "last.png"}));
    EXPECT_EQ(last.exitCode, 0) << last.err;
    EXPECT_TRUE(folder.exists("last.png"));
}

TEST(BatchPreview, RefusesAPagePastTheEndAndBadOptions)
{
    struct Case {
        const char* name;
        Args args;
        std::string message;
    };
    // Each case must fail with exit status 2 and exactly this message, print nothing on stdout,
    // and write no PNG. "--first 5 --last 4" gives no labels and so zero pages.
    const Case cases[] = {
        {"page past the end", with(kMillion, {"--page", "166668"}),
         "tagsmith-batch: Page 166,668 is past the end: the job has 166,667 pages\n"},
        {"a job without lines has no pages",
         {"--line1", "X", "--first", "5", "--last", "4"},
         "tagsmith-batch: Page 1 is past the end: the job has 0 pages\n"},
        {"page 0", with(kWorkedExample, {"--page", "0"}),
         "tagsmith-batch: --page '0' must be a whole number from 1 to 9223372036854775807\n"},
        {"dpi not a number", with(kWorkedExample, {"--dpi", "fine"}),
         "tagsmith-batch: --dpi 'fine' must be a whole number from 10 to 1200\n"},
        {"what print refuses", changed(kWorkedExample, "--across", "0"),
         "tagsmith-batch: Number of Labels Across '0' must be a whole number of 1 or more\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // Each case runs in a new folder, so a PNG left by an earlier case cannot hide a failure.
        const Outcome preview = run(folder, "preview", with(c.args, {"--png", "page.png"}));
        EXPECT_EQ(preview.exitCode, 2);
        EXPECT_EQ(preview.err, c.message);
        EXPECT_EQ(preview.out, "");
        EXPECT_FALSE(folder.exists("page.png"));
    }
    // Print refuses the same requests with the same words: a layout number, and a spooled line
    // wider than the page.
    const Args wide = {"--pdf", "labels.pdf", "--line1", std::string(150, 'W'), "--page-width", "200"};
    {
        TempFolder folder;
        const Outcome print = run(folder, "print", wide);
        // Print and preview run on one request in one folder, so their messages must match word
        // for word.
        const Outcome preview = run(folder, "preview", with(wide, {"--png", "page.png"}));
        EXPECT_EQ(preview.exitCode, 2);
        EXPECT_NE(print.err.find("150 characters wide"), std::string::npos) << print.err;
        EXPECT_EQ(preview.err, print.err);
        EXPECT_FALSE(folder.exists("page.png"));
    }
    // An empty image name, in either spelling, would write nothing and still succeed.
    for (const Args& empty : {Args{"--png", ""}, Args{"--png="}}) {
        TempFolder folder;
        // Both spellings, "--png ''" and "--png=", must be refused.
        const Outcome preview = run(folder, "preview", with(kWorkedExample, empty));
        EXPECT_EQ(preview.exitCode, 2);
        EXPECT_EQ(preview.err, "tagsmith-batch: --png needs a file name\n");
        EXPECT_EQ(preview.out, "");
    }
    TempFolder folder;
    const Outcome unwritable =
        run(folder, "preview", with(kWorkedExample, {"--png", "no/such/folder/page.png"}));
    EXPECT_EQ(unwritable.exitCode, 2);
    EXPECT_EQ(
        unwritable.err,
        "tagsmith-batch: Cannot write the PNG file 'no/such/folder/page.png': No such file or directory\n");
    // cases[4] is the "across 0" case, so print must refuse it with the preview's exact words.
    EXPECT_EQ(
        run(folder, "print", with(changed(kWorkedExample, "--across", "0"), {"--output", "out.prn"})).err,
        cases[4].message);
}

} // namespace
} // namespace tagsmith
