/*
 * Tests the CSV layer on both sides. Fields are written with csv::quoted and appendRow, csv::parse
 * splits text into rows that keep their starting line numbers, and the catalogue functions write
 * and read label designs under a header row. Cases are tables run under SCOPED_TRACE, so each
 * failure names its case. Malformed or ambiguous input must fail with a message naming the line,
 * and a failed catalogue read must leave the output vector empty.
 */
#include "store/Csv.h"

#include <array>

#include <gtest/gtest.h>

namespace tagsmith {
namespace {

using Fields = std::vector<std::string>;

TEST(CsvWrite, QuotesOnlyFieldsThatNeedItAndDoublesQuotes)
{
    struct Case {
        std::string field;
        std::string written;
    };
    // A field is quoted only when it holds a comma, a quote, a CR or an LF, and each quote inside
    // it is doubled: say "hi" becomes "say ""hi""". Leading spaces and UTF-8 letters stay bare.
    // The literal is split before "e" because a hex escape would otherwise also consume that hex
    // digit.
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {" spaces kept ", " spaces kept "},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"lf\nonly", "\"lf\nonly\""},
        {"cr\ronly", "\"cr\ronly\""},
        {"Gr\xC3\xB6\xC3\x9F"
         "e",
         "Gr\xC3\xB6\xC3\x9F"
         "e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(csv::quoted(c.field), c.written);
    }
    std::string row;
    // appendRow joins the fields with commas, quotes only where needed, and ends the row with
    // CRLF.
    csv::appendRow(row, {"a", "", "b,c"});
    EXPECT_EQ(row, "a,,\"b,c\"\r\n");
}

TEST(CsvRead, ReadsTheRfcForms)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<Fields> rows;
        std::vector<std::size_t> lines;
    };
    const Case cases[] = {
        {"crlf rows", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"lf rows, no final line end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"empty fields", ",a,,\r\n", {{"", "a", "", ""}}, {1}},
        {"quoted comma and doubled quote", "\"a,b\",\"say \"\"hi\"\"\"\r\n", {{"a,b", "say \"hi\""}}, {1}},
        {"line break inside quotes",
         "\"two\r\nlines\",x\r\nnext\r\n",
         {{"two\r\nlines", "x"}, {"next"}},
         {1, 3}},
        {"quoted empty field", "\"\",\"\"\n", {{"", ""}}, {1}},
        {"empty lines skipped", "a\r\n\r\n\nb\r\n", {{"a"}, {"b"}}, {1, 4}},
        {"byte order mark", "\xEF\xBB\xBFLabelID\r\n", {{"LabelID"}}, {1}},
        {"spaces kept", " a , b \r\n", {{" a ", " b "}}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<csv::Row> rows;
        ASSERT_TRUE(csv::parse(c.text, rows));
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(rows[r].fields, c.rows[r]);
            EXPECT_EQ(rows[r].line, c.lines[r]);
        }
    }
}

TEST(CsvRead, MalformedTextNamesTheLine)
{
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"unclosed quote", "a\r\n\"open,\r\nmore\r\n", "line 2: a quoted field is not closed"},
        {"text after closing quote", "a\r\nb\r\n\"x\"y,z\r\n", "line 3: text after the closing quote"},
        {"quote inside a bare field", "a\"b\r\n", "line 1: a quote inside a field"},
        {"bare carriage return", "a\rb\r\n", "line 1: a carriage return"},
        {"line counted through a quoted break", "\"a\nb\"\nx\"y\n", "line 3: a quote inside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<csv::Row> rows;
        const Status status = csv::parse(c.text, rows);
        ASSERT_FALSE(status);
        EXPECT_NE(status.message().find(c.message), std::string::npos) << status.message();
    }
}

// The header of files written before lines could print as barcodes.
const std::string kHeader =
    "LabelID,Line1,Line2,Line3,Line4,Line5,Line6,NumberOfLabelsAcross,LabelSeperation,"
    "LabelWidth,PrintHeadPasses,PrinterControls,CharactersAcross\r\n";

// The expected header is the old header without its CRLF, followed by six barcode columns. "L,1",
// the quote-bearing line and "27,64" are quoted. Reading the text back must give a definition
// equal to the one written.
TEST(CatalogueCsv, WritesTheHeaderAndOneRowPerDesign)
{
    LabelDefinition d;
    d.LabelID = "L,1";
    d.Lines = {"Serial #", "", "\"q\"", "", "", "six"};
    d.NumberOfLabelsAcross = "2";
    d.LabelSeperation = "6";
    d.LabelWidth = "40";
    d.PrintHeadPasses = "3";
    d.PrinterControls = "27,64";
    d.CharactersAcross = "80";
    d.LineBarcodes = {"code128", "", "", "", "", "qr"};
    std::string out;
    csv::appendCatalogueHeader(out);
    csv::appendDesign(out, d);
    // The barcode columns follow the columns older files have.
    EXPECT_EQ(out, kHeader.substr(0, kHeader.size() - 2) +
                       ",Line1Barcode,Line2Barcode,Line3Barcode,Line4Barcode,Line5Barcode,Line6Barcode\r\n"
                       "\"L,1\",Serial #,,\"\"\"q\"\"\",,,six,2,6,40,3,\"27,64\",80,code128,,,,,qr\r\n");

    std::vector<LabelDefinition> back;
    ASSERT_TRUE(csv::parseCatalogue(out, back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], d);
}

// What `mdb-export DATABASE Labels` writes from an old Access catalogue: LF line ends, every
// text value quoted, columns in the table's order, and columns we do not keep.
TEST(CatalogueCsv, ReadsAnAccessExportWithOtherColumnOrderAndExtraColumns)
{
    // The export has the columns in a different order, plus ID and Created columns that are
    // ignored. The LabelID bytes F6 DF are not UTF-8, and the test expects them converted to UTF-8
    // ö and ß. The literals are split before "e" so the hex escape stops.
    const std::string text =
        "ID,CharactersAcross,LabelID,Line1,Line2,Line3,Line4,Line5,Line6,NumberOfLabelsAcross,"
        "LabelSeperation,LabelWidth,PrintHeadPasses,PrinterControls,Created\n"
        "1,\"80\",\"Gr\xF6\xDF"
        "e\",\"Serial #\",\"\",,\"\",\"\",\"\",\"1\",\"6\",\"80\",\"6\",\"27,15\","
        "\"01/02/99 00:00:00\"\n";
    std::vector<LabelDefinition> designs;
    ASSERT_TRUE(csv::parseCatalogue(text, designs)); // not UTF-8: read as Windows-1252
    ASSERT_EQ(designs.size(), 1u);
    EXPECT_EQ(designs[0].LabelID, "Gr\xC3\xB6\xC3\x9F"
                                  "e");
    EXPECT_EQ(designs[0].Lines[0], "Serial #");
    EXPECT_EQ(designs[0].CharactersAcross, "80");
    EXPECT_EQ(designs[0].PrinterControls, "27,15");
    EXPECT_EQ(designs[0].LineBarcodes, (std::array<std::string, kLineCount>{})); // every line text
}

// Each row is a LabelID followed by the twelve old columns and then the barcode values. Header
// names match in any letter case. A value of "Text" reads as empty, meaning the line prints as
// text, and EAN13 reads as "ean13". An unknown symbology on the second data row fails the whole
// file, even though the first row was valid.
TEST(CatalogueCsv, ReadsTheBarcodeColumnsThatAreThere)
{
    const std::string row = ",,,,,,,1,6,80,6,,80";
    struct Case {
        const char* name;
        std::string text;
        std::array<std::string, kLineCount> barcodes;
        const char* message; // empty when the file reads
    };
    const Case cases[] = {
        {"some columns, keys in any letter case",
         kHeader.substr(0, kHeader.size() - 2) + ",Line5Barcode,line2barcode\r\nA" + row + ",Text,EAN13\r\n",
         {"", "ean13", "", "", "", ""},
         ""},
        {"a symbology the program does not know",
         kHeader.substr(0, kHeader.size() - 2) + ",Line2Barcode\r\nA" + row + ",code128\r\nB" + row +
             ",pdf417\r\n",
         {},
         "line 3: Line2Barcode 'pdf417' is none of text, code128, code39, qr, datamatrix, ean13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LabelDefinition> designs;
        const Status status = csv::parseCatalogue(c.text, designs);
        // An empty message marks a case that must read successfully.
        if (*c.message) {
            ASSERT_FALSE(status);
            EXPECT_EQ(status.message(), c.message);
            EXPECT_TRUE(designs.empty());
            continue;
        }
        ASSERT_TRUE(status) << status.message();
        ASSERT_EQ(designs.size(), 1u);
        EXPECT_EQ(designs[0].LineBarcodes, c.barcodes);
    }
}

// Each case must fail with its message and yield no designs. For example, "B,1,2" has 3 fields
// against the header's 13. A row starting with a comma has an empty LabelID. IDs are compared
// across letter case, including Ω and ω. The "column twice" case puts "labelid" before the
// header's own LabelID. 5<<20 is 5 MiB of x in an unclosed quoted field, which must be reported as
// a row longer than 4 MiB rather than as the unclosed quote.
TEST(CatalogueCsv, RefusesAFileThatWouldImportWrongly)
{
    const std::string row = ",,,,,,,1,6,80,6,,80\r\n";
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"empty file", "", "line 1: the header row is missing"},
        {"missing column", "LabelID,Line1\r\nA,x\r\n", "line 1: the header has no column Line2"},
        {"column twice", "labelid," + kHeader, "line 1: column LabelID appears twice"},
        {"short row", kHeader + "A" + row + "B,1,2\r\n", "line 3: 3 fields where the header has 13"},
        {"empty id", kHeader + "A" + row + row, "line 3: the LabelID is empty"},
        {"same id in other letters", kHeader + "Abc" + row + "X" + row + "aBC" + row,
         "line 4: LabelID 'aBC' appeared before, on line 2"},
        {"same id in other letters beyond ascii", kHeader + "\xCE\xA9x" + row + "\xCF\x89X" + row,
         "line 3: LabelID '\xCF\x89X' appeared before, on line 2"},
        {"line break in the id", kHeader + "\"A\nB\"" + row, "line 2: the LabelID holds a line break"},
        {"control character in the id", kHeader + "A\x7F" + row,
         "line 2: the LabelID holds a control character (U+007F)"},
        {"row far too long", kHeader + "A,\"" + std::string(5 << 20, 'x'), "line 2: a row longer than 4 MiB"},
        {"malformed quoting", kHeader + "\"A" + row, "line 2: a quoted field is not closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LabelDefinition> designs;
        const Status status = csv::parseCatalogue(c.text, designs);
        ASSERT_FALSE(status);
        EXPECT_NE(status.message().find(c.message), std::string::npos) << status.message();
        EXPECT_TRUE(designs.empty());
    }
}

} // namespace
} // namespace tagsmith
