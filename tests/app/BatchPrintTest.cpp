// tagsmith-batch print, run as the operator runs it: a separate process in a working folder of
// its own, its stream read back from the target.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/JobControl.h"
#include "engine/Numbers.h"
#include "store/SqliteLabelStore.h"
#include "tests/TestLocale.h"
#include "tests/app/BatchRunner.h"
#include "tests/engine/LatePrinter.h"

namespace tagsmith {
namespace {

using test::Outcome;
using test::shellQuoted;
using test::TempFolder;

// tagsmith-batch print with `args`.
Outcome batch(const TempFolder& folder, const std::vector<std::string>& args)
{
    // Every request here goes to the print subcommand.
    std::vector<std::string> command = {"print"};
    command.insert(command.end(), args.begin(), args.end());
    return test::runBatch(folder, command);
}

using Args = std::vector<std::string>;

const Args kWorkedExample = {"--line1",      "PART #", "--line2",      "BIN 4", "--across", "2",
                             "--width",      "10",     "--page-width", "80",    "--passes", "2",
                             "--separation", "1",      "--first",      "A001",  "--last",   "A003",
                             "--controls",   "*27*15*"};

// "*27*15*" becomes the bytes 27 and 15, then CR LF. Each text line is padded to 2 × 10 characters
// and written once per pass, followed by CR. After the two passes comes CR LF. The one separation
// line adds a lone CR LF after each label. A003 sits alone in the last row, padded to the full 20
// characters.
const std::string kWorkedStream = "\x1b\x0f\r\n"
                                  "PART A001 PART A002 \rPART A001 PART A002 \r\r\n"
                                  "BIN 4     BIN 4     \rBIN 4     BIN 4     \r\r\n"
                                  "\r\n"
                                  "PART A003           \rPART A003           \r\r\n"
                                  "BIN 4               \rBIN 4               \r\r\n"
                                  "\r\n";

Args with(Args args, const Args& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(BatchPrint, WritesTheDesignsStream)
{
    struct Case {
        const char* name;
        Args args;
        std::string stream;
    };
    // The cases vary which options are given. Each case prints into out.prn in its own folder, and
    // the whole stream is compared byte for byte.
    const Case cases[] = {
        {"worked example", with(kWorkedExample, {"--output", "out.prn"}), kWorkedStream},
        {"defaults: one across, width 80, six passes, six separation lines",
         {"--line1", "SN #", "--output", "out.prn"},
         [] {
             // With no --first, the serial is 1. "SN 1" is padded to 80 characters with 76 spaces,
             // and the line is struck six times before CR LF. Six separation lines follow.
             const std::string line = "SN 1" + std::string(76, ' ') + "\r";
             std::string s;
             for (int pass = 0; pass < 6; ++pass)
                 s += line;
             return s + "\r\n" + std::string("\r\n\r\n\r\n\r\n\r\n\r\n");
         }()},
        {"missing last serial means the first",
         {"--line1", "#", "--first", "X007", "--passes", "1", "--separation", "0", "--width", "6", "--output",
          "out.prn"},
         "X007  \r\r\n"},
        {"list mode with an empty entry",
         {"--line1", "#", "--serials", "K1,,K9", "--across", "3", "--width", "3", "--passes", "1",
          "--separation", "0", "--output", "out.prn"},
         "K1    K9 \r\r\n"},
        {"code page characters, '?' for what CP1252 lacks",
         {"--line1", "Größe # €", "--line3", "日本", "--width", "10", "--passes", "1", "--separation", "0",
          "--output", "out.prn"},
         "Gr\xf6\xdf"
         "e 1 \x80 \r\r\n??        \r\r\n"},
        {"another code page",
         {"--line1", "ö", "--width", "1", "--passes", "1", "--separation", "0", "--code-page", "CP437",
          "--output", "out.prn"},
         "\x94\r\r\n"},
    };
    // A case must succeed with an empty stderr. Anything on stderr is a fault even when the bytes
    // are right.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const Outcome run = batch(folder, c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(folder.read("out.prn"), c.stream);
    }

    TempFolder folder;
    // "--output -" writes the stream to stdout instead of a file.
    const Outcome run = batch(folder, with(kWorkedExample, {"--output", "-"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kWorkedStream);
}

TEST(BatchPrint, FollowsThePortSettingsOfLabelsPosIni)
{
    TempFolder folder;
    // With no --output or --port, the port and code page come from LabelsPos.ini. CP850 encodes é
    // as 0x82.
    folder.write("LabelsPos.ini", "Labels.db\r\nPrinterPort=port.prn\r\nPrinterCodePage=CP850\r\n");
    const Outcome run =
        batch(folder, {"--line1", "é#", "--width", "2", "--passes", "1", "--separation", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(folder.read("port.prn"), "\x82"
                                       "1\r\r\n");

    // --port overrides the setting; the code page still comes from the settings.
    const Outcome other = batch(folder, {"--line1", "é", "--width", "1", "--passes", "1", "--separation", "0",
                                         "--port", "other.prn"});
    ASSERT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(folder.read("other.prn"), "\x82\r\r\n");
}

TEST(BatchPrint, PrintsAStoredDesignWithOverrides)
{
    TempFolder folder;
    {
        SqliteLabelStore store;
        ASSERT_TRUE(store.open(folder.file("cat.db")));
        LabelDefinition design = LabelDefinition::newDesign("Bin-Tag", {});
        design.Lines[0] = "BIN #";
        design.Lines[1] = "SHELF 4";
        design.LabelWidth = "8";
        design.PrintHeadPasses = "1";
        design.LabelSeperation = "0";
        // "*27*" becomes byte 27, then CR LF, ahead of the first row.
        design.PrinterControls = "*27*";
        store.addNew();
        ASSERT_TRUE(store.writeCurrent(design));
    }
    const Outcome stored =
        batch(folder, {"--label", "bin-tag", "--database", "cat.db", "--first", "7", "--output", "out.prn"});
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
    EXPECT_EQ(folder.read("out.prn"), "\x1b\r\nBIN 7   \r\r\nSHELF 4 \r\r\n");

    // Given empty, --line2 drops the second line and --controls drops the control bytes. Width 5
    // then gives "BIN 1", with serial 1 because no --first is given.
    const Outcome overridden = batch(folder, {"--label", "Bin-Tag", "--database", "cat.db", "--line2", "",
                                              "--controls", "", "--width", "5", "--output", "out.prn"});
    ASSERT_EQ(overridden.exitCode, 0) << overridden.err;
    EXPECT_EQ(folder.read("out.prn"), "BIN 1\r\r\n");

    // out.prn is filled beforehand, so the check can show that a refused job leaves it as it was.
    folder.write("out.prn", "OLD");
    const Outcome unknown = batch(folder, {"--label", "nope", "--database", "cat.db", "--output", "out.prn"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("'nope'"), std::string::npos) << unknown.err;
    EXPECT_EQ(folder.read("out.prn"), "OLD");
}

TEST(BatchPrint, RefusesABadRequestAndLeavesTheTargetAlone)
{
    struct Case {
        const char* name;
        Args args;
        const char* inMessage;
    };
    const Case cases[] = {
        {"across zero", {"--across", "0"}, "Number of Labels Across '0'"},
        {"across not whole", {"--across", "1.5"}, "Number of Labels Across '1.5'"},
        {"width not a number", {"--width", "wide"}, "Label Width (Characters) 'wide' is not a number"},
        {"negative page width", {"--page-width", "-1"}, "Page Width (Characters) '-1' must not be negative"},
        {"passes not a number", {"--passes", "six"}, "Print Head Passes 'six'"},
        {"control code too large", {"--controls", "*27*256*"}, "outside 0 to 255"},
        {"serial with a decimal point", {"--first", "A1.5"}, "First Serial Number 'A1.5'"},
        {"serial beyond 64 bits", {"--last", "99999999999999999999"}, "Last Serial Number"},
        {"five serials", {"--serials", "1,2,3,4,5"}, "at most 4"},
        {"list mode five across", {"--serials", "1,2", "--across", "5"}, "at most 4 labels across"},
        {"serials beside first", {"--serials", "1,2", "--first", "3"}, "cannot be combined"},
        {"unknown code page", {"--code-page", "NO-SUCH-PAGE"}, "'NO-SUCH-PAGE'"},
        {"two targets", {"--port", "x.prn"}, "give one of them"},
        {"unknown option", {"--colour", "red"}, "--colour"},
        {"port timeout zero",
         {"--port-timeout", "0"},
         "--port-timeout '0' must be a whole number of seconds"},
        {"port timeout not a number", {"--port-timeout", "soon"}, "--port-timeout 'soon'"},
        {"a serial the label would cut",
         {"--line2=ASSET NO. #", "--width", "13", "--first", "AT24001", "--last", "AT24003"},
         "Line 2 would print serial AT24001 as 'ASSET NO. AT2' (label width 13). Widen the label, shorten "
         "the line, or use fewer labels across."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.write("out.prn", "OLD");
        // Every case gets a valid "--line1 #" in front and out.prn as its target, so the option
        // under test is the only fault.
        const Outcome run = batch(folder, with(with({"--line1", "#"}, c.args), {"--output", "out.prn"}));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.inMessage), std::string::npos) << run.err;
        // The refusal must be exactly one line of stderr.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(folder.read("out.prn"), "OLD");
    }
}

// A job of more labels than MaxJobLabels (or --max-labels) allows is a typing mistake: refused
// with its size before the first byte, also before a barcode of it is encoded. The limit itself
// is a job like any other.
TEST(BatchPrint, RefusesAJobOfMoreLabelsThanTheLargestBeforeTheFirstByte)
{
    const std::string fivePerJob = "Labels.db\r\nMaxJobLabels=5\r\n";
    struct Case {
        const char* name;
        std::string positionFile; // empty: none
        Args args;
        bool spooled;
        std::string message; // empty: printed
    };
    const Case cases[] = {
        {"a last serial with digits too many",
         "",
         {"--first", "99", "--last", "9223372036854775807"},
         false,
         "tagsmith-batch: The job has 9,223,372,036,854,775,709 labels, more than MaxJobLabels (10,000,000) "
         "allows: check the First and Last Serial Number, or raise MaxJobLabels in LabelsPos.ini\n"},
        {"the same on the system printer, with a barcode",
         "",
         {"--first", "99", "--last", "9223372036854775807", "--barcode1", "code128"},
         true,
         "tagsmith-batch: The job has 9,223,372,036,854,775,709 labels, more than MaxJobLabels (10,000,000) "
         "allows: check the First and Last Serial Number, or raise MaxJobLabels in LabelsPos.ini\n"},
        {"one past the setting",
         fivePerJob,
         {"--first", "1", "--last", "6"},
         false,
         "tagsmith-batch: The job has 6 labels, more than MaxJobLabels (5) allows: check the First and Last "
         "Serial Number, or raise MaxJobLabels in LabelsPos.ini\n"},
        {"the setting itself", fivePerJob, {"--first", "1", "--last", "5"}, false, ""},
        {"--max-labels above the setting",
         fivePerJob,
         {"--first", "1", "--last", "6", "--max-labels", "6"},
         false,
         ""},
        {"--max-labels below the default",
         "",
         {"--first", "A001", "--last", "A003", "--max-labels", "2"},
         false,
         "tagsmith-batch: The job has 3 labels, more than MaxJobLabels (2) allows: check the First and Last "
         "Serial Number, or raise MaxJobLabels in LabelsPos.ini\n"},
        {"--max-labels zero",
         "",
         {"--max-labels", "0"},
         false,
         "tagsmith-batch: --max-labels '0' must be a whole number of labels from 1 to 9223372036854775807\n"},
        {"a setting that is no number",
         "Labels.db\r\nMaxJobLabels=many\r\n",
         {},
         false,
         "line 2: MaxJobLabels 'many' must be a whole number of labels from 1 to 9223372036854775807\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // Cases with an empty positionFile run without a LabelsPos.ini, so the default limit
        // applies.
        if (!c.positionFile.empty())
            folder.write("LabelsPos.ini", c.positionFile);
        folder.write("out.prn", "OLD");
        const Args target = c.spooled ? Args{"--pdf", "out.pdf"} : Args{"--output", "out.prn"};
        const Outcome run = batch(folder, with(with({"--line1", "#"}, c.args), target));
        // Only direct cases succeed here, so out.prn must no longer hold "OLD".
        if (c.message.empty()) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(folder.read("out.prn"), "OLD");
            continue;
        }
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.size() >= c.message.size() &&
                    run.err.compare(run.err.size() - c.message.size(), c.message.size(), c.message) == 0)
            << run.err;
        EXPECT_EQ(folder.read("out.prn"), "OLD");
        EXPECT_FALSE(folder.exists("out.pdf"));
    }
}

TEST(BatchPrint, APortThatFailsIsReportedByName)
{
    struct Case {
        const char* port;
        const char* inMessage;
    };
    const Case cases[] = {
        {"/dev/full", "'/dev/full': No space left on device"},
        {"/nonexistent-folder/lp0", "'/nonexistent-folder/lp0': No such file or directory"},
        {"socket://127.0.0.1:1", "'socket://127.0.0.1:1': Connection refused"},
        {"socket://nowhere", "not of the form socket://HOST:PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        TempFolder folder;
        // 5,000 labels, so the job really writes to the port and meets its error.
        const Outcome run = batch(folder, {"--line1", "#", "--last", "5000", "--port", c.port});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.inMessage), std::string::npos) << run.err;
    }
}

std::string pdfText(const TempFolder& folder, const std::string& name)
{
    // The fonts list is written only when pdftotext succeeded. If either command fails, the marker
    // text returned below matches none of the searches.
    const std::string command = "pdftotext -layout " + shellQuoted(folder.file(name)) + " " +
                                shellQuoted(folder.file(".text")) + " && pdffonts " +
                                shellQuoted(folder.file(name)) + " > " + shellQuoted(folder.file(".fonts"));
    if (std::system(command.c_str()) != 0)
        return "(unreadable PDF)";
    return folder.read(".text");
}

TEST(BatchPrint, PrintsTheSpooledPathIntoAPdf)
{
    TempFolder folder;
    const Outcome run = batch(folder, {"--line1", "SN: #", "--line2", "Größe", "--font2", "Arial,12,bold",
                                       "--last", "2", "--separation", "0", "--pdf", "labels.pdf"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string text = pdfText(folder, "labels.pdf");
    // Separation 0 puts the labels' lines right after one another in the extracted text.
    EXPECT_NE(text.find("SN: 1\nGröße\nSN: 2\nGröße"), std::string::npos) << text;
    const std::string fonts = folder.read(".fonts");
    EXPECT_NE(fonts.find("LiberationMono "), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("LiberationSans-Bold "), std::string::npos) << fonts;

    // --spooler without a target takes the Printer setting of LabelsPos.ini.
    folder.write("LabelsPos.ini", "Labels.db\r\nPrinter=pdf:set.pdf\r\n");
    const Outcome set = batch(folder, {"--line1", "SET #", "--spooler", "--separation", "0"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_NE(pdfText(folder, "set.pdf").find("SET 1"), std::string::npos);
}

// A few hundred four-line labels, two across, in fonts whose rows do not divide the page: every
// page must begin with a row's first line and end with its last, as sheet labels need.
TEST(BatchPrint, KeepsEveryRowOfLabelsOnOnePage)
{
    TempFolder folder;
    // The four lines use fonts of 15, 11, 9 and 13 points, so the row heights do not divide the
    // page evenly.
    const Outcome run = batch(folder, {"--line1",  "FIRST #",  "--line2",   "second #",      "--line3",
                                       "third #",  "--line4",  "LAST #",    "--font1",       "Arial,15,bold",
                                       "--font2",  "Arial,11", "--font3",   "Courier New,9", "--font4",
                                       "Arial,13", "--across", "2",         "--width",       "30",
                                       "--first",  "A10001",   "--last",    "A10360",        "--separation",
                                       "2",        "--pdf",    "labels.pdf"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(std::system(("pdfinfo " + shellQuoted(folder.file("labels.pdf")) + " > " +
                           shellQuoted(folder.file(".info")))
                              .c_str()),
              0);
    const std::string info = folder.read(".info");
    const std::size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    const int pages = std::stoi(info.substr(at + 6));
    // At least five pages, so the page breaks are exercised several times.
    ASSERT_GE(pages, 5);
    int rows = 0;
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const std::string command = "pdftotext -layout -f " + std::to_string(page) + " -l " +
                                    std::to_string(page) + " " + shellQuoted(folder.file("labels.pdf")) +
                                    " " + shellQuoted(folder.file(".page"));
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::vector<std::string> lines;
        std::istringstream text(folder.read(".page"));
        for (std::string line; std::getline(text, line);) {
            // Blank lines are skipped, and leading spaces and form feeds are stripped, because
            // pdftotext separates pages with a form feed.
            if (line.find_first_not_of(" \f") != std::string::npos)
                lines.push_back(line.substr(line.find_first_not_of(" \f")));
        }
        ASSERT_FALSE(lines.empty());
        // Two labels across share each text line, so a page holding only whole rows starts with a
        // FIRST line and ends with a LAST line.
        EXPECT_EQ(lines.front().rfind("FIRST A1", 0), 0u) << lines.front();
        EXPECT_EQ(lines.back().rfind("LAST A1", 0), 0u) << lines.back();
        // Four text lines per row, so a split row would leave a remainder.
        EXPECT_EQ(lines.size() % 4, 0u);
        rows += static_cast<int>(lines.size() / 4);
    }
    // 360 serials, A10001 to A10360, two across make 180 rows over all the pages.
    EXPECT_EQ(rows, 180);
}

TEST(BatchPrint, ABarcodeOptionOverridesHowTheStoredDesignPrints)
{
    TempFolder folder;
    {
        SqliteLabelStore store;
        ASSERT_TRUE(store.open(folder.file("cat.db")));
        LabelDefinition design = LabelDefinition::newDesign("EAN-TAG", {});
        design.Lines[0] = "#";
        design.LineBarcodes[0] = "ean13";
        design.LabelSeperation = "0";
        store.addNew();
        ASSERT_TRUE(store.writeCurrent(design));
    }
    // As stored the line is an EAN-13, which the serial AB001 cannot be: refused, nothing written.
    const Outcome stored =
        batch(folder, {"--label", "ean-tag", "--database", "cat.db", "--first", "AB001", "--pdf", "out.pdf"});
    EXPECT_EQ(stored.exitCode, 2);
    EXPECT_NE(stored.err.find("The serial 'AB001' cannot print on line 1 as EAN-13"), std::string::npos)
        << stored.err;
    EXPECT_FALSE(folder.exists("out.pdf"));

    // --barcode1 text prints the same line as plain text, so AB001 prints.
    const Outcome text = batch(folder, {"--label", "ean-tag", "--database", "cat.db", "--first", "AB001",
                                        "--barcode1", "text", "--pdf", "out.pdf"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(pdfText(folder, "out.pdf").find("AB001"), std::string::npos);
}

TEST(BatchPrint, RefusesABadSpooledRequest)
{
    struct Case {
        const char* name;
        Args args;
        const char* inMessage;
    };
    const Case cases[] = {
        {"missing printer", {"--printer", "no-such-printer"}, "'no-such-printer' does not exist"},
        {"font without size", {"--font1", "Arial", "--pdf", "out.pdf"}, "--font1 'Arial'"},
        {"font size zero", {"--font1", "Arial,0", "--pdf", "out.pdf"}, "above 0"},
        {"font style unknown",
         {"--font1", "Arial,9,wide", "--pdf", "out.pdf"},
         "'wide' is neither bold nor italic"},
        {"direct target beside the spooler",
         {"--spooler", "--output", "out.prn"},
         "belong to the direct path"},
        {"two spooled targets", {"--printer", "p", "--pdf", "out.pdf"}, "give one of them"},
        {"bad layout", {"--across", "0", "--pdf", "out.pdf"}, "Number of Labels Across '0'"},
        {"port timeout beside the spooler",
         {"--port-timeout", "5", "--pdf", "out.pdf"},
         "belong to the direct path"},
        // The row limit of the direct path holds here too; without it this job wrote half a
        // gigabyte of blank pages and went on until the disk was full.
        {"separation past the row limit",
         {"--separation", "1000000000", "--pdf", "out.pdf"},
         "One row of labels would be 2000000"},
        // Four labels of 40 characters cut to 132 do not fit A4 or Letter in Courier New 8.25:
        // the fourth label would be missing from the page.
        {"line wider than the page",
         {"--across", "4", "--width", "40", "--page-width", "132", "--first", "A12001", "--last", "A12008",
          "--pdf", "out.pdf"},
         "is 132 characters wide, but only"},
        {"symbology unknown",
         {"--barcode1", "pdf417", "--pdf", "out.pdf"},
         "--barcode1 'pdf417' is none of text, code128, code39, qr, datamatrix, ean13"},
        // A row is never split across two pages, so one taller than a page cannot print.
        {"row taller than a page",
         {"--line2", "#", "--line3", "#", "--font1", "Arial,250", "--font2", "Arial,250", "--font3",
          "Arial,250", "--pdf", "out.pdf"},
         " tall, but a page holds "},
        {"serial that does not encode",
         {"--barcode1", "ean13", "--first", "AB001", "--last", "AB003", "--pdf", "out.pdf"},
         "The serial 'AB001' cannot print on line 1 as EAN-13 ('AB001'): EAN-13 takes digits only"},
    };
    // Each case prepends "--line1 #", so every case has a line to print and fails only for its own
    // reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const Outcome run = batch(folder, with({"--line1", "#"}, c.args));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.inMessage), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Neither target may exist after a refusal, whichever path the request chose.
        EXPECT_FALSE(folder.exists("out.pdf"));
        EXPECT_FALSE(folder.exists("out.prn"));
        EXPECT_EQ(folder.names().size(), 3u) << "a stray file"; // .stdin, .stdout, .stderr
    }
}

// tagsmith-batch started in the background, so that the test can signal it mid-job.
class RunningBatch {
public:
    // The child enters the folder and sends stdout and stderr to files there before exec. On any
    // failure it leaves with _exit(127), so it never returns into the test's own code.
    RunningBatch(const TempFolder& folder, const Args& args) : folder_(folder)
    {
        // argv[0] is the program's path, followed by "print" and the test's options.
        std::vector<std::string> arguments = {TAGSMITH_BATCH, "print"};
        arguments.insert(arguments.end(), args.begin(), args.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder.path().c_str()) != 0 || !std::freopen(".stdout", "w", stdout) ||
                !std::freopen(".stderr", "w", stderr))
                ::_exit(127);
            // The pointers refer to the child's copy of `arguments`, which stays alive until execv
            // replaces the process.
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(TAGSMITH_BATCH, argv.data());
            ::_exit(127);
        }
    }
    // A test that ends early by ASSERT still kills and reaps the child, so no job goes on running
    // or stays a zombie.
    ~RunningBatch()
    {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void signal(int number) const { ::kill(pid_, number); }
    // The exit status as a shell reports it (128 + N for a program a signal ended).
    Outcome wait()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        Outcome run;
        // For example, SIGINT (2) gives 130 and SIGTERM (15) gives 143.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // The output files are read only after the child has been reaped, so they are complete.
        run.out = folder_.read(".stdout");
        run.err = folder_.read(".stderr");
        test::separateUnrecordedNote(run);
        return run;
    }

private:
    // Only a reference is held, so the TempFolder must outlive this object, as it does when it is
    // declared first.
    const TempFolder& folder_;
    pid_t pid_ = -1;
    bool waited_ = false;
};

// SIGINT and SIGTERM act as Cancel: the job stops at the end of a row, the port gets whole rows
// only, stderr says what the printer took, and the exit status is the shell's for the signal.
TEST(BatchPrint, ASignalCancelsADirectJobAtARowEnd)
{
    struct Case {
        int signal;
        int exitCode;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
        SCOPED_TRACE(c.signal);
        TempFolder folder;
        const std::string pipe = folder.file("printer.fifo");
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        // Width 12, one pass and no separation make each row 15 bytes: 12 characters, CR, then CR
        // LF.
        RunningBatch job(folder, {"--line1", "SN #", "--width", "12", "--passes", "1", "--separation", "0",
                                  "--first", "1", "--last", "9999999", "--port", pipe});
        // A printer that takes its data slowly, so that the job is mid-way when the signal comes.
        const int printer = ::open(pipe.c_str(), O_RDONLY);
        // Opening the FIFO for reading waits until the job opens it for writing.
        ASSERT_GE(printer, 0);
        std::string stream;
        char buffer[4096];
        bool signalled = false;
        // Reading continues until end of file, which comes only when the job closes the port. The
        // bytes the job wrote after the signal are therefore counted too.
        for (;;) {
            const ssize_t got = ::read(printer, buffer, sizeof buffer);
            if (got <= 0)
                break;
            stream.append(buffer, static_cast<std::size_t>(got));
            // The signal is sent once, after 200,000 bytes. The 200 µs pause after every read
            // keeps the printer slower than the job.
            if (!signalled && stream.size() > 200000) {
                job.signal(c.signal);
                signalled = true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::close(printer);
        const Outcome run = job.wait();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        constexpr std::size_t kRowBytes = 12 + 1 + 2;
        // A cancelled direct job must end on a row boundary.
        ASSERT_EQ(stream.size() % kRowBytes, 0u);
        const std::size_t rows = stream.size() / kRowBytes;
        EXPECT_LT(rows, 9999999u);
        // The last row carries the serial equal to the row count. For example, 13400 rows must end
        // with "SN 13400" padded to 12, then CR and CR LF.
        EXPECT_EQ(stream.substr(stream.size() - kRowBytes),
                  ("SN " + std::to_string(rows) + "         ").substr(0, 12) + "\r\r\n");
        // stderr states the serial range that the whole rows hold.
        EXPECT_NE(run.err.find(" rows whole (serials 1 to " + std::to_string(rows) + ").\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.rfind("tagsmith-batch: Cancelled: the printer took ", 0), 0u) << run.err;
    }
}

// SIGINT on a network printer that takes nothing, or takes its data slowly: stderr says what the
// printer took, and what it reads afterwards is exactly that, nothing the kernel still held.
TEST(BatchPrint, ASignalSaysWhatANetworkPrinterTook)
{
    using Reads = test::LatePrinter::Reads;
    for (const Reads reads : {Reads::Nothing, Reads::Slowly}) {
        SCOPED_TRACE(reads == Reads::Nothing ? "takes nothing" : "slow");
        test::LatePrinter printer(reads);
        TempFolder folder;
        RunningBatch job(folder, {"--line1", "SN #", "--width", "40", "--passes", "1", "--separation", "0",
                                  "--first", "1", "--last", "999999", "--port", printer.target()});
        // The signal must come while the printer has taken nothing, or only after it has taken
        // 40,000 bytes.
        while (reads == Reads::Nothing ? !printer.connected() : printer.taken() < 40000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (reads == Reads::Nothing)
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the socket buffers fill
        job.signal(SIGINT);
        const Outcome run = job.wait();
        // Taken after the job has ended, so this is everything the printer received.
        const std::size_t received = printer.received().size();
        EXPECT_EQ(run.exitCode, 130) << run.err;
        // Width 40, one pass and no separation make 43 bytes a row.
        constexpr std::size_t kRowBytes = 40 + 1 + 2;
        const std::size_t rows = received / kRowBytes;
        std::string took = "tagsmith-batch: Cancelled: the printer took " + groupedCount(rows) +
                           " of 999,999 rows whole (serials 1 to " + std::to_string(rows) + ")";
        // A part row is named too. For example, 43,010 bytes received is 1,000 rows whole and 10
        // of the 43 bytes of row 1,001.
        if (received % kRowBytes != 0)
            took += " and " + std::to_string(received % kRowBytes) + " of the 43 bytes of the row of " +
                    std::to_string(rows + 1);
        // Only the sentence and its ".\n" are compared; the hint on how to print the rest follows.
        EXPECT_EQ(run.err.substr(0, took.size() + 2), took + ".\n") << run.err; // then how to print the rest
    }
}

// An interrupted spooled job is discarded: an older PDF of that name stays as it was and no
// temporary file is left beside it.
TEST(BatchPrint, AnInterruptedSpooledJobLeavesTheOlderPdf)
{
    TempFolder folder;
    folder.write("out.pdf", "OLD PDF");
    RunningBatch job(folder, {"--line1", "SN #", "--separation", "0", "--first", "1", "--last", "5000000",
                              "--pdf", "out.pdf"});
    // Signalled once the document is being drawn, into its temporary file.
    const auto drawing = [&folder] {
        // The document is drawn into a temporary file named ".out.pdf." followed by more
        // characters.
        for (const std::string& name : folder.names()) {
            if (name.rfind(".out.pdf.", 0) == 0)
                return true;
        }
        return false;
    };
    // The loop polls at most 600 times, 50 ms apart, which is 30 seconds, for the temporary file
    // to appear.
    for (int wait = 0; wait < 600 && !drawing(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(drawing());
    // A little longer, so the signal arrives while the document is being drawn.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    job.signal(SIGINT);
    const Outcome run = job.wait();
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_NE(run.err.find("the document was discarded and nothing was printed"), std::string::npos)
        << run.err;
    EXPECT_EQ(folder.read("out.pdf"), "OLD PDF");
    std::vector<std::string> names = folder.names();
    std::sort(names.begin(), names.end());
    // RunningBatch makes no .stdin, so these three names mean no temporary file was left behind.
    EXPECT_EQ(names, (std::vector<std::string>{".stderr", ".stdout", "out.pdf"}));
}

// A finished PDF replaces the older one whole.
TEST(BatchPrint, AFinishedPdfReplacesTheOlderOne)
{
    TempFolder folder;
    folder.write("out.pdf", "OLD PDF");
    const Outcome run = batch(folder, {"--line1", "NEW #", "--separation", "0", "--pdf", "out.pdf"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(pdfText(folder, "out.pdf").find("NEW 1"), std::string::npos);
    // The file now starts with "%PDF", so the old content is wholly replaced.
    EXPECT_EQ(folder.read("out.pdf").rfind("%PDF", 0), 0u);
}

// Printers on a loopback port that go away early, or take no data at all: the job fails with
// exit status 2 and names the port, in a few seconds with --port-timeout.
TEST(BatchPrint, APrinterThatDropsOrStallsFailsTheJob)
{
    struct Case {
        const char* name;
        bool reads;
        const char* inMessage;
    };
    for (const Case c :
         {Case{"drops the connection", true, "closed the connection before it took the whole job"},
          Case{"takes no data", false, "took no data for 2 s"}}) {
        SCOPED_TRACE(c.name);
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves port 0, so the kernel picks a free loopback port. getsockname
        // then reads it back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const std::string target = "socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        std::atomic<bool> done{false};
        std::thread printer([&] {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (c.reads) {
                char buffer[100];
                std::size_t got = 0;
                // The dropping printer reads at most 100 bytes and then closes the connection.
                while (got < sizeof buffer) {
                    const ssize_t some = ::read(peer, buffer, sizeof buffer - got);
                    if (some <= 0)
                        break;
                    got += static_cast<std::size_t>(some);
                }
            } else {
                // The stalled printer holds the connection open, reading nothing, until the job
                // has returned.
                while (!done.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::close(peer);
        });
        TempFolder folder;
        // 5,000 bytes for the printer that drops; far more than the socket buffers for the other.
        const Outcome run =
            batch(folder, {"--line1", "SN #", "--width", "40", "--passes", "1", "--separation", "0", "--last",
                           c.reads ? "120" : "400000", "--port", target, "--port-timeout", "2"});
        // done is set before join, otherwise the stalled printer thread would never end.
        done = true;
        printer.join();
        ::close(listener);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("'" + target + "'"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.inMessage), std::string::npos) << run.err;
    }
}

// CLI11 alone would take "--line2=" as "--line2" and make the next argument its value.
TEST(BatchPrint, AnEmptyOptionValueIsEmptyForEveryOption)
{
    struct Case {
        const char* option; // given empty, before the options of `rest`
        Args rest;
        int exitCode;
        const char* outcome; // the stream on success, else a part of the message
    };
    // A valid request, so the empty option under test is its only change.
    const Args line = {"--line1=#", "--width=3", "--passes=1", "--separation=0", "--output=-"};
    const Args noLine = {"--line2=Z", "--width=3", "--passes=1", "--separation=0", "--output=-"};
    const Case cases[] = {
        {"--line1", noLine, 0, "Z  \r\r\n"},
        {"--line2", line, 0, "1  \r\r\n"},
        {"--line3", line, 0, "1  \r\r\n"},
        {"--line4", line, 0, "1  \r\r\n"},
        {"--line5", line, 0, "1  \r\r\n"},
        {"--line6", line, 0, "1  \r\r\n"},
        {"--controls", line, 0, "1  \r\r\n"},
        {"--serials", line, 0, "   \r\r\n"},                   // one entry, empty: a blank label
        {"--last", with(line, {"--first=7"}), 0, "7  \r\r\n"}, // no last serial: the first
        {"--across", line, 2, "Number of Labels Across ''"},
        {"--separation",
         {"--line1=#", "--width=3", "--passes=1", "--output=-"},
         2,
         "Label Separation (Lines) ''"},
        {"--width",
         {"--line1=#", "--passes=1", "--separation=0", "--output=-"},
         2,
         "Label Width (Characters) ''"},
        {"--passes", {"--line1=#", "--width=3", "--separation=0", "--output=-"}, 2, "Print Head Passes ''"},
        {"--page-width", line, 2, "Page Width (Characters) ''"},
        {"--first", line, 2, "First Serial Number ''"},
        {"--output", {"--line1=#"}, 2, "--output needs a file name"},
        {"--port", {"--line1=#"}, 2, "No printer port is set"},
        {"--code-page", line, 2, "Printer code page is empty"},
        {"--label", line, 2, "holds no label ''"},
        {"--printer", {"--line1=#"}, 2, "--printer needs a printer name"},
        {"--pdf", {"--line1=#"}, 2, "--pdf needs a file name"},
        {"--font1", {"--line1=#", "--pdf=out.pdf"}, 2, "--font1 ''"},
        {"--font2", {"--line1=#", "--pdf=out.pdf"}, 2, "--font2 ''"},
        {"--font3", {"--line1=#", "--pdf=out.pdf"}, 2, "--font3 ''"},
        {"--font4", {"--line1=#", "--pdf=out.pdf"}, 2, "--font4 ''"},
        {"--font5", {"--line1=#", "--pdf=out.pdf"}, 2, "--font5 ''"},
        {"--font6", {"--line1=#", "--pdf=out.pdf"}, 2, "--font6 ''"},
        // The catalogue named by LabelsPos.ini, as without the option.
        {"--database", with(line, {"--label=X"}), 2, "Labels.db holds no label 'X'"},
    };
    for (const Case& c : cases) {
        for (const bool separate : {false, true}) {
            // Each option is tried both as "--opt ''" and as "--opt=".
            const Args given = separate ? Args{c.option, ""} : Args{std::string(c.option) + "="};
            SCOPED_TRACE(given[0] + (separate ? " ''" : ""));
            TempFolder folder;
            {
                SqliteLabelStore store; // the catalogue of LabelsPos.ini, for --label and --database
                // Opened in its own block so that Labels.db exists, empty, before the run.
                ASSERT_TRUE(store.open(folder.file("Labels.db")));
            }
            const Outcome run = batch(folder, with(given, c.rest));
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            if (c.exitCode == 0) {
                EXPECT_EQ(run.out, c.outcome);
            } else {
                EXPECT_NE(run.err.find(c.outcome), std::string::npos) << run.err;
                EXPECT_EQ(run.out, "");
            }
            // No option was taken as the value of another.
            EXPECT_EQ(run.err.find("'--"), std::string::npos) << run.err;
        }
    }

    // The catalogue commands' only option.
    TempFolder folder;
    {
        SqliteLabelStore store;
        ASSERT_TRUE(store.open(folder.file("Labels.db")));
    }
    // --database given twice is refused.
    ASSERT_EQ(test::runBatch(folder, {"list", "--database=", "--database=other.db"}).exitCode, 2);
    // An empty --database means the default catalogue, which is empty here, so nothing is listed.
    const Outcome listed = test::runBatch(folder, {"list", "--database="});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, "");
    // Only an option that takes a value is split: a flag given as "--spooler=" stays a flag.
    const Outcome flag = batch(folder, {"--spooler=", "--line1=#", "--pdf=out.pdf"});
    EXPECT_EQ(flag.exitCode, 0) << flag.err;
    // An option's value given separately may itself end in "=".
    const Outcome value =
        batch(folder, {"--line1", "--x=", "--width=4", "--passes=1", "--separation=0", "--output=-"});
    EXPECT_EQ(value.exitCode, 0) << value.err;
    EXPECT_EQ(value.out, "--x=\r\r\n");
}

TEST(BatchPrint, RefusesAnOptionThatIsNotUtf8)
{
    // Each value is invalid UTF-8: 0xE9 and 0xFF cannot start a sequence there, 0xC3 is cut off at
    // the end, and 0xA0 is a continuation byte standing alone.
    const Args cases[] = {
        {"--first", "A\xe9"
                    "001"},
        {"--line1", "caf\xe9 #"},
        {"--controls", "*27*\xff*"},
        {"--serials", "K1,\xc3"},
        {"--font1", "Arial\xa0,9"},
    };
    for (const Args& c : cases) {
        SCOPED_TRACE(c[0]);
        TempFolder folder;
        const Outcome run = batch(folder, with(c, {"--output", "out.prn"}));
        EXPECT_EQ(run.exitCode, 2);
        // The message quotes the option name followed by its value.
        EXPECT_NE(run.err.find(c[0] + " '"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("is not UTF-8"), std::string::npos) << run.err;
        EXPECT_FALSE(folder.exists("out.prn"));
    }
    // A file name is the system's bytes, whatever its encoding.
    TempFolder folder;
    // A file name is not checked as UTF-8.
    const Outcome run = batch(folder, {"--line1", "#", "--output", "out\xe9.prn"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(folder.exists("out\xe9.prn"));
}

// The same request gives the same stream and the same PDF text in the C locale and in
// comma-decimal ones, where the spooled path runs under Qt in the user's locale.
TEST(BatchPrint, PrintsTheSameInEveryLocale)
{
    // Decimal values make a printf or strtod that follows the locale show up as a difference
    // between locales.
    const Args request = {"--line1",      "N#",   "--across",   "2",     "--width", "3.7",
                          "--page-width", "80.4", "--passes",   "1.4",   "--last",  "4",
                          "--separation", "0.6",  "--controls", "*27.6*"};
    // Direct and spooled runs share one folder and one environment. LOCPATH points at the test's
    // own built locales.
    const auto printBoth = [&request](const char* locale, std::string& stream, std::string& text) {
        TempFolder folder;
        std::vector<std::string> environment = {std::string("LC_ALL=") + locale};
        if (std::string(locale) != "C")
            environment.push_back("LOCPATH=" + test::testLocaleFolder());
        std::vector<std::string> direct = {"print"};
        direct.insert(direct.end(), request.begin(), request.end());
        std::vector<std::string> spooled = direct;
        direct.insert(direct.end(), {"--output", "out.prn"});
        spooled.insert(spooled.end(), {"--font1", "Liberation Mono,10.5", "--pdf", "out.pdf"});
        const Outcome first = test::runBatch(folder, direct, {}, environment);
        // An ASSERT here returns only from the lambda, and the test goes on with whatever was
        // read.
        ASSERT_EQ(first.exitCode, 0) << first.err;
        const Outcome second = test::runBatch(folder, spooled, {}, environment);
        ASSERT_EQ(second.exitCode, 0) << second.err;
        stream = folder.read("out.prn");
        text = pdfText(folder, "out.pdf");
    };
    std::string stream;
    std::string text;
    printBoth("C", stream, text);
    // Values are rounded: width 3.7 gives cells of 4, passes 1.4 one pass, separation 0.6 one
    // line, and control 27.6 the byte 28 (0x1c).
    EXPECT_EQ(stream, "\x1c\r\nN1  N2  \r\r\n\r\nN3  N4  \r\r\n\r\n");
    // Cells four characters wide: pdftotext lays them out with three spaces (two at width 3).
    EXPECT_NE(text.find("N1   N2\n"), std::string::npos) << text;
    for (const char* locale : test::kCommaDecimalLocales) {
        SCOPED_TRACE(locale);
        {
            // The block checks only that the locale was built. It is restored before the child
            // processes run.
            const test::ScopedLocale available(locale);
            ASSERT_TRUE(available.active())
                << "test locale missing under '" << test::testLocaleFolder() << "'";
        }
        std::string localStream;
        std::string localText;
        printBoth(locale, localStream, localText);
        // The comma-decimal locale must give the same bytes and the same PDF text as the C locale.
        EXPECT_EQ(localStream, stream);
        EXPECT_EQ(localText, text);
    }
}

} // namespace
} // namespace tagsmith
