// tagsmith-batch print, run as the operator runs it: a separate process in a working folder of
// its own, its stream read back from the target.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/SqliteLabelStore.h"
#include "tests/TestLocale.h"
#include "tests/app/BatchRunner.h"

namespace tagsmith {
namespace {

using test::Outcome;
using test::shellQuoted;
using test::TempFolder;

// tagsmith-batch print with `args`.
Outcome batch(const TempFolder& folder, const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"print"};
    command.insert(command.end(), args.begin(), args.end());
    return test::runBatch(folder, command);
}

using Args = std::vector<std::string>;

const Args kWorkedExample = {"--line1",      "PART #", "--line2",      "BIN 4", "--across", "2",
                             "--width",      "10",     "--page-width", "80",    "--passes", "2",
                             "--separation", "1",      "--first",      "A001",  "--last",   "A003",
                             "--controls",   "*27*15*"};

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
    const Case cases[] = {
        {"worked example", with(kWorkedExample, {"--output", "out.prn"}), kWorkedStream},
        {"defaults: one across, width 80, six passes, six separation lines",
         {"--line1", "SN #", "--output", "out.prn"},
         [] {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const Outcome run = batch(folder, c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(folder.read("out.prn"), c.stream);
    }

    TempFolder folder;
    const Outcome run = batch(folder, with(kWorkedExample, {"--output", "-"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kWorkedStream);
}

TEST(BatchPrint, FollowsThePortSettingsOfLabelsPosIni)
{
    TempFolder folder;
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
        design.PrinterControls = "*27*";
        store.addNew();
        ASSERT_TRUE(store.writeCurrent(design));
    }
    const Outcome stored =
        batch(folder, {"--label", "bin-tag", "--database", "cat.db", "--first", "7", "--output", "out.prn"});
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
    EXPECT_EQ(folder.read("out.prn"), "\x1b\r\nBIN 7   \r\r\nSHELF 4 \r\r\n");

    const Outcome overridden = batch(folder, {"--label", "Bin-Tag", "--database", "cat.db", "--line2", "",
                                              "--controls", "", "--width", "5", "--output", "out.prn"});
    ASSERT_EQ(overridden.exitCode, 0) << overridden.err;
    EXPECT_EQ(folder.read("out.prn"), "BIN 1\r\r\n");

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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.write("out.prn", "OLD");
        const Outcome run = batch(folder, with(with({"--line1", "#"}, c.args), {"--output", "out.prn"}));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.inMessage), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(folder.read("out.prn"), "OLD");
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
        const Outcome run = batch(folder, {"--line1", "#", "--last", "5000", "--port", c.port});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.inMessage), std::string::npos) << run.err;
    }
}

std::string pdfText(const TempFolder& folder, const std::string& name)
{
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
        {"symbology unknown",
         {"--barcode1", "pdf417", "--pdf", "out.pdf"},
         "--barcode1 'pdf417' is none of text, code128, code39, qr, datamatrix, ean13"},
        {"serial that does not encode",
         {"--barcode1", "ean13", "--first", "AB001", "--last", "AB003", "--pdf", "out.pdf"},
         "The serial 'AB001' cannot print on line 1 as EAN-13 ('AB001'): EAN-13 takes digits only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const Outcome run = batch(folder, with({"--line1", "#"}, c.args));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.inMessage), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(folder.exists("out.pdf"));
        EXPECT_FALSE(folder.exists("out.prn"));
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
            const Args given = separate ? Args{c.option, ""} : Args{std::string(c.option) + "="};
            SCOPED_TRACE(given[0] + (separate ? " ''" : ""));
            TempFolder folder;
            {
                SqliteLabelStore store; // the catalogue of LabelsPos.ini, for --label and --database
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
    ASSERT_EQ(test::runBatch(folder, {"list", "--database=", "--database=other.db"}).exitCode, 2);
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
        EXPECT_NE(run.err.find(c[0] + " '"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("is not UTF-8"), std::string::npos) << run.err;
        EXPECT_FALSE(folder.exists("out.prn"));
    }
    // A file name is the system's bytes, whatever its encoding.
    TempFolder folder;
    const Outcome run = batch(folder, {"--line1", "#", "--output", "out\xe9.prn"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(folder.exists("out\xe9.prn"));
}

// The same request gives the same stream and the same PDF text in the C locale and in
// comma-decimal ones, where the spooled path runs under Qt in the user's locale.
TEST(BatchPrint, PrintsTheSameInEveryLocale)
{
    const Args request = {"--line1",      "N#",   "--across",   "2",     "--width", "3.7",
                          "--page-width", "80.4", "--passes",   "1.4",   "--last",  "4",
                          "--separation", "0.6",  "--controls", "*27.6*"};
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
        ASSERT_EQ(first.exitCode, 0) << first.err;
        const Outcome second = test::runBatch(folder, spooled, {}, environment);
        ASSERT_EQ(second.exitCode, 0) << second.err;
        stream = folder.read("out.prn");
        text = pdfText(folder, "out.pdf");
    };
    std::string stream;
    std::string text;
    printBoth("C", stream, text);
    EXPECT_EQ(stream, "\x1c\r\nN1  N2  \r\r\n\r\nN3  N4  \r\r\n\r\n");
    // Cells four characters wide: pdftotext lays them out with three spaces (two at width 3).
    EXPECT_NE(text.find("N1   N2\n"), std::string::npos) << text;
    for (const char* locale : test::kCommaDecimalLocales) {
        SCOPED_TRACE(locale);
        {
            const test::ScopedLocale available(locale);
            ASSERT_TRUE(available.active())
                << "test locale missing under '" << test::testLocaleFolder() << "'";
        }
        std::string localStream;
        std::string localText;
        printBoth(locale, localStream, localText);
        EXPECT_EQ(localStream, stream);
        EXPECT_EQ(localText, text);
    }
}

} // namespace
} // namespace tagsmith
