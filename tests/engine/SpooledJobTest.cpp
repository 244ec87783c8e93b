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
    request.printViaSpooler = 1;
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

Calls fontCalls(const char* name, bool bold, bool italic, const char* size)
{
    return {std::string("name ") + name, bold ? "bold" : "regular", italic ? "italic" : "upright",
            std::string("size ") + size};
}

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
             r.nonSequential = 1;
             r.serialList = {"K1", "", "K9", ""};
             r.definition.NumberOfLabelsAcross = "3";
             r.definition.LabelWidth = "6";
             r.definition.LabelSeperation = "0";
         },
         concat({courier, {"line [SN: K1      SN: K9]", "end"}})},
        {"all lines empty prints only separation",
         [](PrintRequest& r) {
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
             r.definition.CharactersAcross = "4";
             r.lastSerial = "1";
             r.definition.LabelSeperation = "0";
         },
         concat({courier, {"line [SN: ]", "end"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRequest request = spooledRequest();
        c.change(request);
        test::RecordingPrinter printer;
        const Status status = SpooledJob(printer).run(request);
        ASSERT_TRUE(status.ok()) << status.message();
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
        const Status status = SpooledJob(printer).run(request);
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.message().find(c.inMessage), std::string::npos) << status.message();
        EXPECT_TRUE(printer.calls.empty());
    }
}

// A failed or cancelled job discards its document: nothing of it may reach a printer.
TEST(SpooledJob, StopsAtAFailingPrinterAndCancelsAtARowEnd)
{
    test::RecordingPrinter failing;
    failing.failAtLine = 2;
    const Status status = SpooledJob(failing).run(spooledRequest());
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find("out of paper"), std::string::npos);
    EXPECT_EQ(failing.calls[failing.calls.size() - 2], "line [SN: 2]");
    EXPECT_EQ(failing.calls.back(), "abort");

    test::RecordingPrinter printer;
    JobEnd end = JobEnd::Completed;
    ASSERT_TRUE(SpooledJob(printer).run(
        spooledRequest(), [](std::uint64_t, std::uint64_t) { return false; }, &end));
    EXPECT_EQ(end, JobEnd::Cancelled);
    const Calls courier = fontCalls("Courier New", false, false, "8.25");
    EXPECT_EQ(printer.calls, concat({courier, {"line [SN: 1]", "line []", "abort"}}));
}

// All the blank lines of a row belong to that row; a cancel must still be heard among them.
TEST(SpooledJob, ACancelStopsWithinTheSeparationLines)
{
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
    JobEnd end = JobEnd::Completed;
    ASSERT_TRUE(SpooledJob(printer).run(request, control, &end));
    EXPECT_EQ(end, JobEnd::Cancelled);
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
    const Status status = SpooledJob(printer).run(request);
    ASSERT_FALSE(status.ok());
    for (const char* part :
         {"Line 1 of the labels, 'PART A12001", "is 132 characters wide", "only 108 fit",
          "Courier New 8.25 points", "smaller font", "fewer labels across", "another page size"})
        EXPECT_NE(status.message().find(part), std::string::npos) << status.message();
    EXPECT_TRUE(printer.calls.empty());

    // A page that holds the whole line prints it whole.
    printer.fittingCharacters = 132;
    ASSERT_TRUE(SpooledJob(printer).run(request));
    EXPECT_EQ(printer.calls.back(), "end");
}

} // namespace
} // namespace tagsmith
