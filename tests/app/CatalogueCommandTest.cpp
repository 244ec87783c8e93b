// tagsmith-batch list / export / import, run as the operator runs them: a separate process in a
// working folder of its own.

#include <gtest/gtest.h>

#include "store/LabelStore.h"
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

TEST(CatalogueCommands, MissingSettingsFileAndCatalogueAreCreated)
{
    TempFolder folder;
    const Outcome run = batch(folder, {"list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folder.read("LabelsPos.ini"), "Labels.db\r\n");
    LabelStore store;
    ASSERT_TRUE(store.open(folder.file("Labels.db")));
    EXPECT_EQ(store.recordCount(), 0);
}

TEST(CatalogueCommands, ExportImportExportGivesTheSameBytes)
{
    TempFolder folder;
    folder.write("LabelsPos.ini", "shop.db\r\nPrinterPort=out.prn\r\n");
    folder.write("in.csv", kCatalogue);
    Outcome run = batch(folder, {"import", "in.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "in.csv: added 4, replaced 0\n");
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

    LabelStore store;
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
    EXPECT_EQ(run.out, "old.csv: added 2, replaced 0\n");
    EXPECT_EQ(batch(folder, {"export"}).out, kHeader + "PUMP-7,Pump #,,,,,,3,6,26,6,\"27,64\",80,,,,,,\r\n"
                                                       "VALVE,V\xC3\xA4lve #,,,,,,1,6,80,6,,80,,,,,,\r\n");
}

TEST(CatalogueCommands, FailuresAreOneLineExitTwoAndChangeNothing)
{
    TempFolder folder;
    ASSERT_EQ(batch(folder, {"import", "-"}, kCatalogue).exitCode, 0);
    folder.write("bad.csv", kLegacyHeader + "N1,x,,,,,,1,6,80,6,,80\r\n\"N2,unclosed\r\n");
    folder.write("twice.csv", kLegacyHeader + "N1,x,,,,,,1,6,80,6,,80\r\nn1,y,,,,,,1,6,80,6,,80\r\n");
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
        {"repeated id", {"import", "twice.csv"}, "twice.csv line 3: LabelID 'n1' appeared before"},
        {"missing csv", {"import", "none.csv"}, "Cannot read none.csv: No such file or directory"},
        {"not a catalogue",
         {"list", "--database", "notes.txt"},
         "notes.txt is not a Tagsmith label database"},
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

} // namespace
} // namespace tagsmith
