// tagsmith-batch list / export / import, run as the operator runs them: a separate process in a
// working folder of its own.

#include <algorithm>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/SqliteLabelStore.h"
#include "tests/app/BatchRunner.h"

namespace tagsmith {
namespace {

using test::Outcome;
using test::TempFolder;

Outcome batch(const TempFolder& folder, const std::vector<std::string>& args, const std::string& input = {})
{
    return test::runBatch(folder, args, input);
}

// The header of files written before lines could print as barcodes: they still import, as text.
const std::string kLegacyHeader =
    "LabelID,Line1,Line2,Line3,Line4,Line5,Line6,NumberOfLabelsAcross,LabelSeperation,"
    "LabelWidth,PrintHeadPasses,PrinterControls,CharactersAcross\r\n";
const std::string kHeader =
    kLegacyHeader.substr(0, kLegacyHeader.size() - 2) +
    ",Line1Barcode,Line2Barcode,Line3Barcode,Line4Barcode,Line5Barcode,Line6Barcode\r\n";

// Quoting, non-ASCII text, a line break inside a field, a hostile ID and lines printing as
// barcodes, in LabelID order as export writes them.
const std::string kCatalogue = kHeader +
                               "\"A,1\",\"say \"\"hi\"\"\",,,,,,1,6,80,6,\"27,64\",80,,,,,,\r\n"
                               "b-Gr\xC3\xB6\xC3\x9F"
                               "e,\xE2\x82\xAC #,\"two\r\nlines\",,,,,2,6,40,3,,80,code128,qr,,,,\r\n"
                               "C,x,,,,,,1,0,80,1,,132,,,,,,datamatrix\r\n"
                               "x' OR '1'='1,hostile,,,,,,1,6,80,6,,80,,,ean13,code39,,\r\n";

// A command that only reads never creates a catalogue (nor LabelsPos.ini): a mistyped name or
// an unmounted share is told, not papered over with an empty catalogue.
TEST(CatalogueCommands, ReadingCommandsOnAMissingCatalogueFailAndCreateNothing)
{
    TempFolder folder;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"list, no LabelsPos.ini", {"list"}, "The catalogue Labels.db does not exist"},
        {"export --database",
         {"export", "--database", "typo.db", "out.csv"},
         "The catalogue typo.db does not exist"},
        {"print --label",
         {"print", "--label", "A", "--database", "typo.db", "--output", "out.prn"},
         "The catalogue typo.db does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = batch(folder, c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, std::string("tagsmith-batch: ") + c.message + "\n");
        EXPECT_EQ(folder.names().size(), 3u) << "only .stdin, .stdout and .stderr";
    }
    folder.write("LabelsPos.ini", "typo.db\r\n");
    const Outcome run = batch(folder, {"list"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "tagsmith-batch: The catalogue typo.db does not exist\n");
    EXPECT_FALSE(folder.exists("typo.db"));
}

TEST(CatalogueCommands, ExportImportExportGivesTheSameBytes)
{
    TempFolder folder;
    folder.write("LabelsPos.ini", "shop.db\r\nPrinterPort=out.prn\r\n");
    folder.write("in.csv", kCatalogue);
    Outcome run = batch(folder, {"import", "in.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "in.csv: added 4, replaced 0 (new catalogue shop.db)\n");
    EXPECT_TRUE(folder.exists("shop.db")); // the catalogue LabelsPos.ini names

    run = batch(folder, {"export", "out.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(folder.read("out.csv"), kCatalogue);
    EXPECT_EQ(batch(folder, {"export"}).out, kCatalogue);
    EXPECT_EQ(batch(folder, {"export", "-"}).out, kCatalogue);

    run = batch(folder, {"import", "--database", "copy.db", "out.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = batch(folder, {"export", "--database", "copy.db", "copy.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(folder.read("copy.csv"), kCatalogue);
}

TEST(CatalogueCommands, ImportAddsAndReplacesAndListShowsLabelIdOrder)
{
    TempFolder folder;
    ASSERT_EQ(batch(folder, {"import", "-"}, kCatalogue).exitCode, 0);
    const std::string update = kLegacyHeader + "c,replaced,,,,,,1,6,80,6,,80\r\n"
                                               "aa,new,,,,,,1,6,80,6,,80\r\n";
    const Outcome run = batch(folder, {"import", "-"}, update);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "standard input: added 1, replaced 1\n");
    EXPECT_EQ(batch(folder, {"list"}).out, "A,1\naa\nb-Gr\xC3\xB6\xC3\x9F"
                                           "e\nc\nx' OR '1'='1\n");

    SqliteLabelStore store;
    ASSERT_TRUE(store.open(folder.file("Labels.db")));
    ASSERT_TRUE(store.seek("C"));
    EXPECT_EQ(store.current().Lines[0], "replaced");
    EXPECT_EQ(store.current().LabelID, "c");
    EXPECT_EQ(store.current().LineBarcodes[5], ""); // replaced from a file without barcode columns
}

// mdb-export DATABASE Labels: LF line ends, every text value quoted, an extra column.
TEST(CatalogueCommands, ImportsAnAccessExport)
{
    TempFolder folder;
    folder.write(
        "old.csv",
        "LabelID,Line1,Line2,Line3,Line4,Line5,Line6,NumberOfLabelsAcross,LabelSeperation,LabelWidth,"
        "PrintHeadPasses,PrinterControls,CharactersAcross,Counter\n"
        "\"PUMP-7\",\"Pump #\",\"\",\"\",\"\",\"\",\"\",\"3\",\"6\",\"26\",\"6\",\"27,64\",\"80\",17\n"
        "\"VALVE\",\"V\xE4lve #\",\"\",\"\",\"\",\"\",\"\",\"1\",\"6\",\"80\",\"6\",\"\",\"80\",18\n");
    const Outcome run = batch(folder, {"import", "old.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "old.csv: added 2, replaced 0 (new catalogue Labels.db)\n");
    EXPECT_EQ(batch(folder, {"export"}).out, kHeader + "PUMP-7,Pump #,,,,,,3,6,26,6,\"27,64\",80,,,,,,\r\n"
                                                       "VALVE,V\xC3\xA4lve #,,,,,,1,6,80,6,,80,,,,,,\r\n");
}

TEST(CatalogueCommands, FailuresAreOneLineExitTwoAndChangeNothing)
{
    TempFolder folder;
    ASSERT_EQ(batch(folder, {"import", "-"}, kCatalogue).exitCode, 0);
    folder.write("bad.csv", kLegacyHeader + "N1,x,,,,,,1,6,80,6,,80\r\n\"N2,unclosed\r\n");
    folder.write("twice.csv", kLegacyHeader + "N1,x,,,,,,1,6,80,6,,80\r\nn1,y,,,,,,1,6,80,6,,80\r\n");
    // Two IDs that differ only past a NUL byte were once merged into one design.
    folder.write("nul.csv",
                 kLegacyHeader + std::string("A\0x,1,,,,,,1,6,80,6,,80\r\nA\0y,2,,,,,,1,6,80,6,,80\r\n", 48));
    folder.write("greek.csv",
                 kLegacyHeader +
                     "\xCE\xA9MEGA-7,x,,,,,,1,6,80,6,,80\r\n\xCF\x89mega-7,y,,,,,,1,6,80,6,,80\r\n");
    folder.write("notes.txt", "not a database\r\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"malformed csv",
         {"import", "bad.csv"},
         "bad.csv line 3: a quoted field is not closed; nothing imported"},
        {"repeated id", {"import", "twice.csv"}, "twice.csv line 3: LabelID 'n1' appeared before, on line 2"},
        {"repeated id in other letters",
         {"import", "greek.csv"},
         "greek.csv line 3: LabelID '\xCF\x89mega-7' appeared before, on line 2; nothing imported"},
        {"control character in an id",
         {"import", "nul.csv"},
         "nul.csv line 2: the LabelID holds a control character (U+0000); nothing imported"},
        {"missing csv", {"import", "none.csv"}, "Cannot read none.csv: No such file or directory"},
        {"not a catalogue", {"list", "--database", "notes.txt"}, "notes.txt is not a Tagsmith catalogue"},
        {"export into a missing folder", {"export", "no/out.csv"}, "Cannot write no/out.csv: No such file"},
        {"unknown option", {"list", "--colour"}, "--colour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = batch(folder, c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("tagsmith-batch: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
        EXPECT_EQ(batch(folder, {"export"}).out, kCatalogue);
    }
    EXPECT_EQ(folder.read("notes.txt"), "not a database\r\n");
}

TEST(CatalogueCommands, ImportIntoANewCatalogueThatFailsLeavesNothingBehind)
{
    TempFolder folder;
    folder.write("bad.csv", kLegacyHeader + "N1,x,,,,,,1,6,80,6,,80\r\n\"N2,unclosed\r\n");
    const Outcome run = batch(folder, {"import", "--database", "new.db", "bad.csv"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_FALSE(folder.exists("new.db"));
    EXPECT_FALSE(folder.exists("new.db-journal"));
}

// The exit status says what happened to the catalogue, also when the report cannot be written.
TEST(CatalogueCommands, ImportThatCannotReportSaysItImported)
{
    TempFolder folder;
    folder.write("in.csv", kCatalogue);
    const std::string command = "cd " + test::shellQuoted(folder.path()) + " && " +
                                test::shellQuoted(TAGSMITH_BATCH) + " import in.csv > /dev/full 2> .stderr";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_NE(folder.read(".stderr").find(
                  "in.csv is imported (added 4, replaced 0), but the report cannot be written"),
              std::string::npos)
        << folder.read(".stderr");
    EXPECT_EQ(batch(folder, {"export"}).out, kCatalogue);
}

// A file that is not UTF-8 throughout is Windows-1252 throughout, even when its first rows
// happen to be valid UTF-8; a pipe cannot be read twice, so there the mix is refused.
TEST(CatalogueCommands, ImportReadsAFileOfMixedBytesAsWindows1252)
{
    TempFolder folder;
    const std::string mixed =
        kLegacyHeader + "\xC3\xA9t\xC3\xA9,x,,,,,,1,6,80,6,,80\r\nB,\xE9,,,,,,1,6,80,6,,80\r\n";
    folder.write("mixed.csv", mixed);
    Outcome run = batch(folder, {"import", "mixed.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(batch(folder, {"list"}).out, "B\n\xC3\x83\xC2\xA9t\xC3\x83\xC2\xA9\n");

    const std::string command = "cd " + test::shellQuoted(folder.path()) + " && cat mixed.csv | " +
                                test::shellQuoted(TAGSMITH_BATCH) + " import --database pipe.db - 2> .stderr";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    EXPECT_NE(folder.read(".stderr").find(
                  "standard input line 3: a character that is not UTF-8, after UTF-8 text on line 2"),
              std::string::npos)
        << folder.read(".stderr");
    EXPECT_FALSE(folder.exists("pipe.db"));
}

// A new catalogue appears whole or not at all: import and copy into a file that does not exist,
// killed with SIGKILL at several moments, leave either no catalogue or every design.
TEST(CatalogueCommands, ANewCatalogueKilledMidwayIsWholeOrAbsent)
{
    TempFolder folder;
    constexpr int kDesigns = 20000;
    std::string csv = kHeader;
    for (int i = 0; i < kDesigns; ++i)
        csv += "ID-" + std::to_string(i) + ",line #,,,,,,1,6,80,6,,80,,,,,,\r\n";
    folder.write("big.csv", csv);
    ASSERT_EQ(batch(folder, {"import", "--database", "source.db", "big.csv"}).exitCode, 0);

    struct Command {
        const char* name;
        std::vector<std::string> args; // TARGET stands for the new catalogue
    };
    const Command commands[] = {
        {"import", {"import", "--database", "TARGET", "big.csv"}},
        {"copy", {"copy", "--from", "source.db", "--to", "TARGET"}},
    };
    int run = 0;
    for (const auto& command : commands) {
        for (const int delayMs : {0, 5, 20, 50, 100, 200, 400}) {
            SCOPED_TRACE(std::string(command.name) + " killed after " + std::to_string(delayMs) + " ms");
            const std::string target = "new-" + std::to_string(++run) + ".db";
            std::vector<std::string> args = {TAGSMITH_BATCH};
            for (const auto& arg : command.args)
                args.push_back(arg == "TARGET" ? target : arg);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (::chdir(folder.path().c_str()) != 0)
                    ::_exit(127);
                const int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
                std::vector<char*> argv;
                for (auto& arg : args)
                    argv.push_back(arg.data());
                argv.push_back(nullptr);
                ::execv(argv[0], argv.data());
                ::_exit(127);
            }
            ::usleep(static_cast<useconds_t>(delayMs) * 1000);
            ::kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);

            const Outcome listed = batch(folder, {"list", "--database", target});
            if (listed.exitCode == 0) {
                EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), kDesigns);
            } else {
                EXPECT_EQ(listed.err, "tagsmith-batch: The catalogue " + target + " does not exist\n");
                EXPECT_FALSE(folder.exists(target));
            }
        }
    }
}

// check names what another program spoilt, exit status 1, and --repair puts right the keys.
TEST(CatalogueCommands, CheckNamesEachFindingAndRepairsKeys)
{
    TempFolder folder;
    folder.write("in.csv", kCatalogue);
    ASSERT_EQ(batch(folder, {"import", "--database", "shop.db", "in.csv"}).exitCode, 0);
    Outcome run = batch(folder, {"check", "--database", "shop.db"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "shop.db: all well\n");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(folder.file("shop.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "UPDATE Labels SET LabelKey = '' WHERE LabelID = 'C'", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    run = batch(folder, {"check", "--database", "shop.db"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "The design 'C' has the LabelKey '' instead of 'c'\nshop.db: 1 finding\n");
    run = batch(folder, {"check", "--repair", "--database", "shop.db"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(
        run.out,
        "The design 'C' has the LabelKey '' instead of 'c' (repaired)\nshop.db: 1 finding, 1 repaired\n");
    run = batch(folder, {"check", "--database", "shop.db"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(batch(folder, {"print", "--label", "c", "--database", "shop.db", "--output", "-"}).exitCode, 0);

    run = batch(folder, {"check", "--database", "typo.db"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_FALSE(folder.exists("typo.db"));
}

} // namespace
} // namespace tagsmith
