/*
 * Tests SpooledJob, which prints a PrintRequest through a printer port, here a
 * test::RecordingPrinter that logs each call as text: four calls per font set, "line [...]",
 * "barcodes [...]", "end" and "abort". spooledRequest builds a base job of serials 1 to 3, one
 * label across and one separation line, and each case alters it. Bad requests and unencodable
 * barcodes must fail before any line is sent, while failures and cancels end in "abort". PageFlow
 * and PagedPrinter cover how rows are placed down the pages of a paged printer.
 */
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestPorts.h"
#include "engine/JobControl.h"
#include "engine/PrintJobs.h"

namespace tagsmith {
namespace {

using Calls = std::vector<std::string>;

PrintRequest spooledRequest()
{
    PrintRequest request;
    request.printViaSpooler = PrintVia::Spooler;
    LabelDefinition& d = request.definition;
    d.Lines = {"SN: #", "", "", "", "", ""};
    d.NumberOfLabelsAcross = "1";
    d.LabelWidth = "3";
    d.CharactersAcross = "80";
    d.LabelSeperation = "1";
    d.PrintHeadPasses = "not used here";
    d.PrinterControls = "*999* not used here";
    request.firstSerial = "1";
    request.lastSerial = "3";
    return request;
}

// Builds the four calls the recording printer logs when a font is set: name, weight, slant and
// size. The default expected below is Courier New, regular, upright, "8.25".
Calls fontCalls(const char* name, bool bold, bool italic, const char* size)
{
    return {std::string("name ") + name, bold ? "bold" : "regular", italic ? "italic" : "upright",
            std::string("size ") + size};
}

// Joins several expected call lists, in order, into one.
Calls concat(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(SpooledJob, DrivesThePrinterInTheFixedOrder)
{
    struct Case {
        const char* name;
        void (*change)(PrintRequest&);
        Calls calls;
    };
    const Calls courier = fontCalls("Courier New", false, false, "8.25");
    // Each text line is preceded by its font calls. An empty label line prints nothing, and the
    // only "line []" calls come from LabelSeperation. Three serials give three rows, each followed
    // by one blank line, and "end" closes the document.
    const Case cases[] = {
        {"one across, unpadded rows", [](PrintRequest&) {},
         concat({courier,
                 {"line [SN: 1]", "line []"},
                 courier,
                 {"line [SN: 2]", "line []"},
                 courier,
                 {"line [SN: 3]", "line []", "end"}})},
        {"list mode prints one row",
         [](PrintRequest& r) {
             // List mode gives a single row. The positions are "SN: K1", then a blank cell of six
             // spaces, then "SN: K9" with no padding after it. The fourth entry lies beyond three
             // across.
             r.nonSequential = SerialMode::List;
             r.serialList = {"K1", "", "K9", ""};
             r.definition.NumberOfLabelsAcross = "3";
             r.definition.LabelWidth = "6";
             r.definition.LabelSeperation = "0";
         },
         concat({courier, {"line [SN: K1      SN: K9]", "end"}})},
        {"all lines empty prints only separation",
         [](PrintRequest& r) {
             // With no text lines there are no font calls. Two rows of two separation lines each
             // give four blank lines.
             r.definition.Lines = {};
             r.lastSerial = "2";
             r.definition.LabelSeperation = "2";
         },
         {"line []", "line []", "line []", "line []", "end"}},
        {"each line in its own font",
         [](PrintRequest& r) {
             r.definition.Lines = {"TOP #", "", "BOTTOM", "", "", ""};
             r.lastSerial = "1";
             r.definition.LabelSeperation = "0";
             r.lineFonts[0] = {"Arial", 12.0f, true, false};
             r.lineFonts[2] = {"Courier New", 9.5f, false, true};
         },
         concat({fontCalls("Arial", true, false, "12.0"),
                 {"line [TOP 1]"},
                 fontCalls("Courier New", false, true, "9.50"),
                 {"line [BOTTOM]", "end"}})},
        {"no rows still ends the document", [](PrintRequest& r) { r.lastSerial = "0"; }, {"end"}},
        {"page width cuts the unpadded line",
         [](PrintRequest& r) {
             // "1: SERIAL" is nine characters long. A four-character page keeps "1: S" even though
             // one label across is otherwise unpadded.
             r.definition.Lines[0] = "#: SERIAL";
             r.definition.CharactersAcross = "4";
             r.lastSerial = "1";
             r.definition.LabelSeperation = "0";
         },
         concat({courier, {"line [1: S]", "end"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRequest request = spooledRequest();
        c.change(request);
        test::RecordingPrinter printer;
        const JobOutcome outcome = SpooledJob(printer).run(request);
        ASSERT_TRUE(outcome.complete()) << outcome.message;
        EXPECT_EQ(printer.calls, c.calls);
    }
}

TEST(SpooledJob, RefusesABadRequestBeforeTheFirstLine)
{
    struct Case {
        const char* name;
        void (*change)(PrintRequest&);
        const char* inMessage;
    };
    // Each bad field must be named in the message, and the recording printer must log no call at
    // all.
    const Case cases[] = {
        {"across zero", [](PrintRequest& r) { r.definition.NumberOfLabelsAcross = "0"; },
         "Number of Labels Across"},
        {"width used with several across",
         [](PrintRequest& r) {
             r.definition.NumberOfLabelsAcross = "2";
             r.definition.LabelWidth = "x";
         },
         "Label Width (Characters) 'x'"},
        {"page width", [](PrintRequest& r) { r.definition.CharactersAcross = "-2"; },
         "Page Width (Characters)"},
        {"separation", [](PrintRequest& r) { r.definition.LabelSeperation = ""; },
         "Label Separation (Lines)"},
        {"font size", [](PrintRequest& r) { r.lineFonts[0].size = 0.0f; }, "The font of line 1"},
        {"last serial", [](PrintRequest& r) { r.lastSerial = "3.5"; }, "Last Serial Number '3.5'"},
        // The direct path's row limit holds here too: a billion blank lines is a typing mistake.
        {"separation past the row limit",
         [](PrintRequest& r) { r.definition.LabelSeperation = "1000000000"; },
         "One row of labels would be 2000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRequest request = spooledRequest();
        c.change(request);
        test::RecordingPrinter printer;
        const JobOutcome outcome = SpooledJob(printer).run(request);
        ASSERT_TRUE(outcome.failed());
        EXPECT_NE(outcome.message.find(c.inMessage), std::string::npos) << outcome.message;
        EXPECT_TRUE(printer.calls.empty());
    }
}

TEST(SpooledJob, DrawsEveryLabelOfABarcodeLineInItsCell)
{
    PrintRequest request = spooledRequest();
    LabelDefinition& d = request.definition;
    d.Lines = {"SN #", "BIN", "", "", "", ""};
    d.LineBarcodes = {"CODE128", "", "", "", "", ""}; // keys compare without letter case
    d.NumberOfLabelsAcross = "3";
    d.LabelWidth = "10";
    // Cells start at 0, 10 and 20. The page leaves the third cell only 5 characters, which appears
    // as "@20+5" in the barcode calls.
    d.CharactersAcross = "25"; // the third cell is cut to five characters
    d.LabelSeperation = "0";
    request.lastSerial = "4";
    test::RecordingPrinter printer;
    const JobOutcome outcome = SpooledJob(printer).run(request);
    ASSERT_TRUE(outcome.complete()) << outcome.message;
    // Each of the four serials is checked once, and the first courier call below belongs to that
    // check. In the second row the blank positions draw "-" for the barcode and spaces for "BIN".
    EXPECT_EQ(printer.checked, 4); // every label, before the first page
    const Calls courier = fontCalls("Courier New", false, false, "8.25");
    const Calls expected =
        concat({courier, // the check before the first page
                courier,
                {"barcodes [Code 128 SN 1 @0+10|Code 128 SN 2 @10+10|Code 128 SN 3 @20+5]"},
                courier,
                {"line [BIN       BIN       BIN  ]"},
                courier,
                {"barcodes [Code 128 SN 4 @0+10|- @10+10|- @20+5]"},
                courier,
                {"line [BIN                      ]", "end"}});
    EXPECT_EQ(printer.calls, expected);
}

TEST(SpooledJob, RefusesALabelThatDoesNotEncodeBeforeTheFirstPage)
{
    struct Case {
        const char* name;
        const char* symbology;
        const char* line;
        std::array<std::string, kSerialSlots> serials;
        std::vector<const char*> inMessage;
    };
    const Case cases[] = {
        {"EAN-13 takes digits only",
         "ean13",
         "#",
         {"400638133001", "400638133002", "4006381330AB", ""},
         {"serial '4006381330AB'", "line 2", "EAN-13", "digits only", "Nothing was printed"}},
        {"EAN-13 checks its check digit",
         "ean13",
         "#",
         {"4006381333932", "", "", ""},
         {"serial '4006381333932'", "line 2", "check digit"}},
        {"EAN-13 is twelve or thirteen digits", "ean13", "#", {"7", "", "", ""}, {"serial '7'", "12 digits"}},
        {"Code 39 would print small letters as capitals",
         "code39",
         "SN-#",
         {"A1", "b2", "", ""},
         {"serial 'b2'", "'SN-b2'", "Code 39", "small letters"}},
        {"Code 128 holds Latin-1 only, in libzint's words",
         "code128",
         "#",
         {"K1", "K€", "", ""},
         {"serial 'K€'", "Code 128", "8859-1"}},
        {"a symbology Tagsmith does not know",
         "pdf417",
         "#",
         {"K1", "", "", ""},
         {"Line 2 prints as 'pdf417', which is no barcode", "code128"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRequest request = spooledRequest();
        request.definition.Lines = {"TOP", c.line, "", "", "", ""};
        request.definition.LineBarcodes[1] = c.symbology;
        request.definition.NumberOfLabelsAcross = "3";
        request.definition.LabelWidth = "40";
        request.definition.CharactersAcross = "120";
        request.nonSequential = SerialMode::List;
        request.serialList = c.serials;
        // Two statuses are checked the same way: checkPrintRequest without a printer, and the
        // outcome of a real SpooledJob run. The run must log no line and must not end with "end".
        for (const Status& status : {checkPrintRequest(request), [&request] {
                                         test::RecordingPrinter printer;
                                         const JobOutcome refused = SpooledJob(printer).run(request);
                                         for (const std::string& call : printer.calls)
                                             EXPECT_EQ(call.find("line"), std::string::npos) << call;
                                         EXPECT_TRUE(printer.calls.empty() || printer.calls.back() != "end");
                                         EXPECT_TRUE(refused.failed());
                                         return Status::failure(refused.message);
                                     }()}) {
            ASSERT_FALSE(status.ok());
            for (const char* part : c.inMessage)
                EXPECT_NE(status.message().find(part), std::string::npos) << status.message();
        }
    }

    // A symbol wider than its cell on the printer refuses the job too, with the printer's reason.
    PrintRequest request = spooledRequest();
    // Here the width check needs the printer. The job fails with the printer's "too wide" reason,
    // while checkPrintRequest alone passes.
    request.definition.LineBarcodes[0] = "code128";
    request.definition.LabelWidth = "10";
    test::RecordingPrinter narrow;
    narrow.modulesPerCharacter = 2;
    const JobOutcome outcome = SpooledJob(narrow).run(request);
    ASSERT_TRUE(outcome.failed());
    EXPECT_NE(outcome.message.find("serial '1' cannot print on line 1 as Code 128 ('SN: 1'): too wide"),
              std::string::npos)
        << outcome.message;
    EXPECT_TRUE(checkPrintRequest(request).ok()); // without a printer the width is not known
}

// A failed or cancelled job discards its document: nothing of it may reach a printer.
TEST(SpooledJob, StopsAtAFailingPrinterAndCancelsAtARowEnd)
{
    // The recording printer is set to fail. The job must send "abort" straight after the last line
    // it logged, and rowsWhole stays 0 because the discarded document printed nothing.
    test::RecordingPrinter failing;
    failing.failAtLine = 2;
    const JobOutcome failed = SpooledJob(failing).run(spooledRequest());
    ASSERT_TRUE(failed.failed());
    EXPECT_EQ(failed.rowsWhole, 0u); // a discarded document printed nothing
    EXPECT_NE(failed.message.find("out of paper"), std::string::npos);
    EXPECT_EQ(failing.calls[failing.calls.size() - 2], "line [SN: 2]");
    EXPECT_EQ(failing.calls.back(), "abort");

    test::RecordingPrinter printer;
    // A progress callback that returns false cancels the job. The message reports one of three
    // rows done, and the calls stop after that row's lines with "abort".
    const JobOutcome cancelled =
        SpooledJob(printer).run(spooledRequest(), [](std::uint64_t, std::uint64_t) { return false; });
    ASSERT_TRUE(cancelled.cancelled()) << cancelled.message;
    EXPECT_EQ(cancelled.rowsWhole, 0u);
    EXPECT_EQ(cancelled.message,
              "Cancelled after 1 of 3 rows; the document was discarded and nothing was printed");
    const Calls courier = fontCalls("Courier New", false, false, "8.25");
    EXPECT_EQ(printer.calls, concat({courier, {"line [SN: 1]", "line []", "abort"}}));
}

// All the blank lines of a row belong to that row; a cancel must still be heard among them.
TEST(SpooledJob, ACancelStopsWithinTheSeparationLines)
{
    // Requests a cancel on the 100th printed line. With 100000000 separation lines in the first
    // row, fewer than 200 lines shows that the job checks JobControl between blank lines and not
    // only at row ends.
    class CancellingPrinter : public test::RecordingPrinter {
    public:
        explicit CancellingPrinter(JobControl& control) : control_(control) {}
        Status printLine(const std::string& text) override
        {
            if (++lines == 100)
                control_.requestCancel();
            return RecordingPrinter::printLine(text);
        }
        int lines = 0;

    private:
        JobControl& control_;
    };
    PrintRequest request = spooledRequest();
    request.definition.LabelSeperation = "100000000"; // within the row limit, far too many to wait for
    JobControl control;
    CancellingPrinter printer(control);
    CheckedJob job;
    // checkPrintRequest can also fill a CheckedJob, which is run here with an explicit JobControl
    // so its row counters can be read afterwards.
    ASSERT_TRUE(checkPrintRequest(request, job));
    const JobOutcome outcome = SpooledJob(printer).run(job, control);
    ASSERT_TRUE(outcome.cancelled()) << outcome.message;
    EXPECT_LT(printer.lines, 200);
    EXPECT_EQ(printer.calls.back(), "abort");
    EXPECT_EQ(control.rowsDone(), 1u);
    EXPECT_EQ(control.rowsTotal(), 3u);
}

// Four labels of 40 characters across a page that holds 108: the fourth label would be cut off
// by the page. The job refuses before the first line and says what to change.
TEST(SpooledJob, RefusesALineWiderThanThePage)
{
    PrintRequest request = spooledRequest();
    request.definition.Lines = {"PART #", "", "BIN 4", "", "", ""};
    request.definition.NumberOfLabelsAcross = "4";
    request.definition.LabelWidth = "40";
    request.definition.CharactersAcross = "132";
    request.firstSerial = "A12001";
    request.lastSerial = "A12008";
    test::RecordingPrinter printer;
    printer.fittingCharacters = 108;
    // Four labels of 40 characters make a 160-character row, and the page cuts it to 132. The
    // printer fits only 108 characters, so the job is refused with those figures and nothing is
    // logged.
    const JobOutcome outcome = SpooledJob(printer).run(request);
    ASSERT_TRUE(outcome.failed());
    for (const char* part :
         {"Line 1 of the labels, 'PART A12001", "is 132 characters wide", "only 108 fit",
          "Courier New 8.25 points", "smaller font", "fewer labels across", "another page size"})
        EXPECT_NE(outcome.message.find(part), std::string::npos) << outcome.message;
    EXPECT_TRUE(printer.calls.empty());

    // A page that holds the whole line prints it whole.
    printer.fittingCharacters = 132;
    // With 132 characters fitting, eight serials at four across print as two whole rows.
    const JobOutcome printed = SpooledJob(printer).run(request);
    ASSERT_TRUE(printed.complete()) << printed.message;
    EXPECT_EQ(printed.rowsWhole, 2u);
    EXPECT_EQ(printed.firstSerial, "A12001");
    EXPECT_EQ(printed.lastSerial, "A12008");
    EXPECT_EQ(printer.calls.back(), "end");
}

// Where lines and rows go down the pages of a paged printer.
TEST(PageFlow, KeepsRowsWholeAndDropsBlankLinesAtTheFoot)
{
    // A page 100 dots tall. LineShape is {barcode line, height}, startRow returns true when the
    // row begins a new page, and placeLine returns where the line went.
    PageFlow flow(100);
    const std::vector<LineShape> row = {{false, 30}, {false, 30}};
    EXPECT_FALSE(flow.startRow(row)); // the first row starts the first page
    EXPECT_EQ(flow.placeLine(row[0], false).top, 0);
    EXPECT_EQ(flow.placeLine(row[1], false).top, 30);
    // 60 + 60 does not fit in 100: the next row starts a page of its own, whole.
    EXPECT_TRUE(flow.startRow(row));
    EXPECT_EQ(flow.placeLine(row[0], false).top, 0);
    EXPECT_EQ(flow.placeLine(row[1], false).top, 30);
    // A blank line that fits is placed; the next, past the foot, is dropped, and ends the page
    // for even the smallest row.
    EXPECT_TRUE(flow.placeLine({false, 25}, true).drawn);
    const PageFlow::Placed dropped = flow.placeLine({false, 25}, true);
    EXPECT_FALSE(dropped.drawn);
    EXPECT_FALSE(dropped.newPage);
    EXPECT_TRUE(flow.startRow({{false, 1}}));
    EXPECT_EQ(flow.top(), 0);
    // A row that fits exactly fits; a barcode line starts on a whole dot.
    EXPECT_FALSE(flow.startRow({{false, 0.5}}));
    flow.placeLine({false, 0.5}, false);
    // A barcode line's top is rounded up to a whole dot, so from 0.5 it starts at 1 and ends at 1
    // + 99 = 100. That fits the page exactly.
    EXPECT_EQ(PageFlow::rowBottom({{true, 99}}, 0.5), 100);
    EXPECT_FALSE(flow.startRow({{true, 99}}));
    EXPECT_EQ(flow.placeLine({true, 99}, false).top, 1);
    // From a bottom of 100, any further dot is past the page, so even a one-dot row starts a new
    // page.
    EXPECT_TRUE(flow.startRow({{true, 1}}));
}

// A printer with pages: every text line 10 dots tall, 72 dots to the inch.
class PagedPrinter : public test::RecordingPrinter {
public:
    explicit PagedPrinter(double pageDots) : pageDots_(pageDots) {}
    double textLineHeight() override { return 10; }
    // Page height in dots with 72 dots to the inch, which is what the row-height message converts
    // to millimetres.
    PageHeight pageHeight() override { return {pageDots_, 72}; }
    // Logs each row's line count and its height from a top of 0, as given by PageFlow::rowBottom.
    Status beginRow(const std::vector<LineShape>& lines) override
    {
        calls.push_back("row of " + std::to_string(lines.size()) + " lines, " +
                        std::to_string(static_cast<int>(PageFlow::rowBottom(lines, 0))) + " dots");
        return {};
    }

private:
    double pageDots_;
};

TEST(SpooledJob, TellsThePrinterEachRowBeforeItsFirstLine)
{
    PrintRequest request = spooledRequest();
    request.definition.Lines = {"SN: #", "", "BIN 4", "", "", ""};
    request.lastSerial = "2";
    // Two text lines of 10 dots make each row 20 dots tall, so each 25-dot page holds one row. The
    // separation line is not among the row's shapes.
    PagedPrinter printer(25);
    const JobOutcome outcome = SpooledJob(printer).run(request);
    ASSERT_TRUE(outcome.complete()) << outcome.message;
    Calls rows;
    for (std::size_t at = 0; at < printer.calls.size(); ++at) {
        // The row call is followed by four font calls, so the call five after it is the row's
        // first line.
        if (printer.calls[at].rfind("row of ", 0) == 0)
            rows.push_back(printer.calls[at] + ", then " + printer.calls[at + 5]); // past the fonts
    }
    EXPECT_EQ(rows, (Calls{"row of 2 lines, 20 dots, then line [SN: 1]",
                           "row of 2 lines, 20 dots, then line [SN: 2]"}));
}

// A row is never split across two pages, so a row taller than a page cannot print: it is
// refused before the first page with the row's height and the page's.
TEST(SpooledJob, RefusesARowTallerThanAPage)
{
    PrintRequest request = spooledRequest();
    // Six lines of 10 dots make 60 dots: 60 / 72 inch is about 21.2 mm. The 45-dot page is 45 / 72
    // inch, about 15.9 mm.
    request.definition.Lines = {"SN: #", "A", "B", "C", "D", "E"};
    PagedPrinter printer(45);
    const JobOutcome outcome = SpooledJob(printer).run(request);
    ASSERT_TRUE(outcome.failed());
    EXPECT_NE(outcome.message.find("A row of labels is 21.2 mm tall, but a page holds 15.9 mm"),
              std::string::npos)
        << outcome.message;
    for (const std::string& call : printer.calls) // fonts were measured, nothing printed
        EXPECT_TRUE(call.rfind("line", 0) != 0 && call.rfind("row", 0) != 0 && call != "end") << call;

    // A 60-dot page holds the 60-dot row exactly, so the same request completes.
    PagedPrinter taller(60); // exactly the row
    EXPECT_TRUE(SpooledJob(taller).run(request).complete());
}

} // namespace
} // namespace tagsmith
