/*
 * Drives label print jobs into an in-memory port and checks the exact bytes an impact printer
 * would receive, plus the refusals, port failures, progress reports and cancellation around those
 * bytes. Each case starts from the shared worked example and changes a few fields through a plain
 * function pointer, so the expectation is read against one known layout. The same request is also
 * switched to the spooled path where both paths must agree on a refusal. The last test goes
 * through runPrintJob with a PrintTarget and JobControl, checking what a cancelled job reports on
 * each path.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestPorts.h"
#include "WorkedExample.h"
#include "engine/PrintDispatch.h"
#include "engine/PrintJobs.h"

namespace tagsmith {
namespace {

using test::MemoryPort;

using test::workedExample;

// Runs one direct job on a fresh port and returns what reached it; every caller expects the job to
// complete and the port to be closed exactly once, so a job that stops early also fails here.
// CP1252 is the default code page because most expected streams are written with its bytes.
std::string directStream(const PrintRequest& request, const std::string& codePage = "CP1252")
{
    MemoryPort port;
    const JobOutcome outcome = DirectPortJob(port, codePage).run(request);
    EXPECT_TRUE(outcome.complete()) << outcome.message;
    EXPECT_EQ(port.closed, 1);
    return port.bytes;
}

// The stream with each run of more than three empty lines shown as its count, so that a
// mismatch in long separations reads as two numbers.
std::string withLineEndRunsCounted(const std::string& stream)
{
    std::string shown;
    // Runs of three or fewer are copied byte by byte: after a '\r' is copied the next position is
    // its '\n', which matches nothing, so the rest of a short run is counted afresh from the next
    // '\r'. For example, four "\r\n" followed by "X" shows as "[4 line ends]X".
    std::size_t at = 0;
    while (at < stream.size()) {
        std::size_t lineEnds = 0;
        // Each match guarantees two more bytes exist, so the position passed to compare never goes
        // past the end; at the end it compares an empty piece and stops.
        while (stream.compare(at + 2 * lineEnds, 2, "\r\n") == 0)
            ++lineEnds;
        if (lineEnds > 3) {
            shown += "[" + std::to_string(lineEnds) + " line ends]";
            at += 2 * lineEnds;
        } else {
            shown += stream[at++];
        }
    }
    return shown;
}

TEST(DirectPortJob, WritesTheWorkedExampleByteForByte)
{
    // As the stream shows, the control codes go first on a line of their own, each label line is
    // struck twice with a bare '\r' between passes, labels are padded to 10 characters, two sit in
    // a row, and one blank line separates rows. The second row holds only A003, so its blank
    // second label is padded too.
    const std::string expected = "\x1b\x0f\r\n"
                                 "PART A001 PART A002 \rPART A001 PART A002 \r\r\n"
                                 "BIN 4     BIN 4     \rBIN 4     BIN 4     \r\r\n"
                                 "\r\n"
                                 "PART A003           \rPART A003           \r\r\n"
                                 "BIN 4               \rBIN 4               \r\r\n"
                                 "\r\n";
    EXPECT_EQ(directStream(workedExample()), expected);
}

TEST(DirectPortJob, PrintsBarcodeLinesAsText)
{
    // The impact printer has no barcodes: a line chosen to print as one strikes its text, even
    // a text that the symbology could not hold.
    PrintRequest request = workedExample();
    // ean13 cannot hold "PART A001", yet the stream must equal the plain worked example's.
    request.definition.LineBarcodes = {"ean13", "qr", "", "", "", ""};
    EXPECT_EQ(directStream(request), directStream(workedExample()));
}

TEST(DirectPortJob, EdgeCasesOfTheStream)
{
    struct Case {
        const char* name;
        void (*change)(PrintRequest&);
        std::string stream;
    };
    const Case cases[] = {
        {"no controls: no leading line end",
         [](PrintRequest& r) {
             // Without control codes the stream begins straight with the first label line.
             r.definition.PrinterControls = "";
             r.lastSerial = "A001";
             r.definition.Lines[1] = "";
         },
         "PART A001 " + std::string(10, ' ') + "\rPART A001 " + std::string(10, ' ') + "\r\r\n\r\n"},
        {"all lines empty: only separation",
         [](PrintRequest& r) {
             // With no label lines only the separation prints: 2 rows times 2 lines gives the 4
             // line ends after the control line.
             r.definition.Lines = {};
             r.definition.LabelSeperation = "2";
         },
         "\x1b\x0f\r\n\r\n\r\n\r\n\r\n"},
        {"one head pass",
         [](PrintRequest& r) {
             r.definition.PrintHeadPasses = "1";
             r.definition.Lines[1] = "";
             r.lastSerial = "A002";
             r.definition.PrinterControls = "";
         },
         "PART A001 PART A002 \r\r\n\r\n"},
        {"no head passes: a bare line end per label line",
         [](PrintRequest& r) {
             // 2 label lines plus 1 separation line, times 2 rows, gives 6 bare line ends.
             r.definition.PrintHeadPasses = "0";
             r.definition.PrinterControls = "";
         },
         "\r\n\r\n\r\n\r\n\r\n\r\n"},
        {"negative passes and separation count as none",
         [](PrintRequest& r) {
             // With passes and separation both treated as none, only 2 label lines times 2 rows
             // remain: 4 line ends.
             r.definition.PrintHeadPasses = "-3";
             r.definition.LabelSeperation = "-1";
             r.definition.PrinterControls = "";
         },
         "\r\n\r\n\r\n\r\n"},
        {"no separation",
         [](PrintRequest& r) {
             r.definition.LabelSeperation = "0";
             r.definition.PrintHeadPasses = "1";
             r.definition.Lines[1] = "";
             r.definition.PrinterControls = "";
         },
         "PART A001 PART A002 \r\r\nPART A003           \r\r\n"},
        {"first above last: only the control line", [](PrintRequest& r) { r.lastSerial = "A000"; },
         "\x1b\x0f\r\n"},
        {"list mode: one row of typed entries",
         [](PrintRequest& r) {
             r.nonSequential = SerialMode::List;
             // Three across takes the first three entries; the empty entry leaves a whole blank
             // label, spaces on every line, and "IGNORED" is past the row. The last label is
             // padded only to its own width of 8, making a 24-character line.
             r.serialList = {"K1", "", "K9", "IGNORED"};
             r.definition.NumberOfLabelsAcross = "3";
             r.definition.LabelWidth = "8";
             r.definition.PrintHeadPasses = "1";
             r.definition.LabelSeperation = "0";
             r.definition.PrinterControls = "";
         },
         "PART K1         PART K9 \r\r\nBIN 4           BIN 4   \r\r\n"},
        {"layout numbers round half to even, '2.0' across is 2",
         [](PrintRequest& r) {
             // Width 10.5 rounds to 10, page 12.5 to 12, passes 1.5 to 2 and separation 0.5 to 0.
             // The 20-character row is cut to 12: the label plus two spaces of the blank one.
             r.definition.NumberOfLabelsAcross = "2.0";
             r.definition.LabelWidth = "10.5";
             r.definition.CharactersAcross = "12.5";
             r.definition.PrintHeadPasses = "1.5";
             r.definition.LabelSeperation = "0.5";
             r.definition.PrinterControls = "";
             r.lastSerial = "A001"; // the page cuts the blank second label, not a serial
             r.definition.Lines[1] = "";
         },
         "PART A001   \rPART A001   \r\r\n"},
        {"code page characters and a character it lacks",
         [](PrintRequest& r) {
             // In CP1252 'ö' is 0xF6, 'ß' 0xDF and '€' 0x80; each of the two unmapped characters
             // becomes '?', and the line is then padded to 10.
             r.definition = {};
             r.definition.Lines = {"Größe # €", "日本", "", "", "", ""};
             r.definition.NumberOfLabelsAcross = "1";
             r.definition.LabelWidth = "10";
             r.definition.CharactersAcross = "10";
             r.definition.PrintHeadPasses = "1";
             r.definition.LabelSeperation = "0";
             r.firstSerial = "7";
             r.lastSerial = "7";
         },
         "Gr\xf6\xdf"
         "e 7 \x80 \r\r\n??" +
             std::string(8, ' ') + "\r\r\n"},
        // Four bytes in UTF-8, one character on the page: one '?', and the cell keeps its width.
        {"a four-byte character the code page lacks",
         [](PrintRequest& r) {
             // "A?B A001" is exactly the 8-character label, so no padding follows.
             r.definition.Lines = {"A\U0001F600B #", "", "", "", "", ""};
             r.definition.NumberOfLabelsAcross = "1";
             r.definition.LabelWidth = "8";
             r.definition.PrintHeadPasses = "1";
             r.definition.LabelSeperation = "0";
             r.definition.PrinterControls = "";
             r.lastSerial = "A001";
         },
         "A?B A001\r\r\n"},
        // The separation lines go out in blocks: two whole blocks and a remainder, after each
        // row, so continuous stock does not drift.
        {"separation over several blocks of lines",
         [](PrintRequest& r) {
             r.definition.LabelSeperation = "1025";
             r.definition.PrintHeadPasses = "1";
             r.definition.Lines[1] = "";
             r.definition.PrinterControls = "";
         },
         [] {
             std::string separation;
             for (int line = 0; line < 1025; ++line)
                 separation += "\r\n";
             return "PART A001 PART A002 \r\r\n" + separation + "PART A003           \r\r\n" + separation;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRequest request = workedExample();
        c.change(request);
        // Both sides go through the counter, so a wrong number of separation lines shows as two
        // counts instead of thousands of line ends.
        EXPECT_EQ(withLineEndRunsCounted(directStream(request)), withLineEndRunsCounted(c.stream));
    }
}

TEST(DirectPortJob, EncodesInTheChosenCodePage)
{
    PrintRequest request;
    request.definition.Lines = {"Größe ½ é", "", "", "", "", ""};
    request.definition.NumberOfLabelsAcross = "1";
    request.definition.LabelWidth = "9";
    request.definition.CharactersAcross = "80";
    request.definition.PrintHeadPasses = "1";
    request.definition.LabelSeperation = "0";
    request.firstSerial = request.lastSerial = "1";
    // CP437 and CP850 give the same bytes here: 'ö' 0x94, 'ß' 0xE1, '½' 0xAB, 'é' 0x82. "Größe ½
    // é" is 9 characters, so the width of 9 adds no padding.
    EXPECT_EQ(directStream(request, "CP437"), "Gr\x94\xe1"
                                              "e \xab \x82\r\r\n");
    EXPECT_EQ(directStream(request, "CP850"), "Gr\x94\xe1"
                                              "e \xab \x82\r\r\n");
    // ASCII has none of the four, so each becomes one '?'.
    EXPECT_EQ(directStream(request, "ASCII"), "Gr??e ? ?\r\r\n");

    // A character past the first eight bytes, where the plain-ASCII check reads word by word.
    request.definition.Lines[0] = "ABCDEFGHIJKLMNOPQé";
    // Widened to the 18 characters of the new line so nothing is cut or padded.
    request.definition.LabelWidth = "18";
    EXPECT_EQ(directStream(request, "CP1252"), "ABCDEFGHIJKLMNOPQ\xe9\r\r\n");
}

TEST(DirectPortJob, RefusesABadRequestBeforeOpeningThePort)
{
    struct Case {
        const char* name;
        void (*change)(PrintRequest&);
        const char* inMessage;
    };
    // Each case names a fragment the message must contain; the request check and the job must both
    // refuse, and the port must never open.
    const Case cases[] = {
        {"across zero", [](PrintRequest& r) { r.definition.NumberOfLabelsAcross = "0"; },
         "Number of Labels Across '0'"},
        {"across not whole", [](PrintRequest& r) { r.definition.NumberOfLabelsAcross = "1.5"; },
         "Number of Labels Across '1.5'"},
        {"across not a number", [](PrintRequest& r) { r.definition.NumberOfLabelsAcross = "two"; },
         "Number of Labels Across 'two'"},
        {"width not a number", [](PrintRequest& r) { r.definition.LabelWidth = "ten"; },
         "Label Width (Characters) 'ten' is not a number"},
        {"width negative", [](PrintRequest& r) { r.definition.LabelWidth = "-1"; },
         "Label Width (Characters) '-1' must not be negative"},
        {"page negative", [](PrintRequest& r) { r.definition.CharactersAcross = "-0.6"; },
         "Page Width (Characters) '-0.6' must not be negative"},
        {"page empty", [](PrintRequest& r) { r.definition.CharactersAcross = ""; },
         "Page Width (Characters) '' is not a number"},
        {"passes not a number", [](PrintRequest& r) { r.definition.PrintHeadPasses = "6x"; },
         "Print Head Passes '6x'"},
        {"separation not a number", [](PrintRequest& r) { r.definition.LabelSeperation = "a"; },
         "Label Separation (Lines) 'a'"},
        {"separation beyond 64 bits",
         [](PrintRequest& r) { r.definition.LabelSeperation = "99999999999999999999"; }, "is too large"},
        {"control code above a byte", [](PrintRequest& r) { r.definition.PrinterControls = "*27*256*"; },
         "the code '256' is outside 0 to 255"},
        {"serial with decimals", [](PrintRequest& r) { r.firstSerial = "A1.5"; },
         "First Serial Number 'A1.5'"},
        {"list mode more than four across",
         [](PrintRequest& r) {
             r.nonSequential = SerialMode::List;
             r.definition.NumberOfLabelsAcross = "5";
         },
         "at most 4 labels across"},
        {"head passes that would never finish a row",
         [](PrintRequest& r) { r.definition.PrintHeadPasses = "1000000000000"; },
         "One row of labels would be"},
        {"separation that would never finish a row",
         [](PrintRequest& r) { r.definition.LabelSeperation = "9000000000000000000"; },
         "One row of labels would be"},
        {"more labels than the largest job, a typing mistake",
         [](PrintRequest& r) {
             r.definition.LabelWidth = "30"; // room for the longest serial
             r.firstSerial = "99";
             // 9,223,372,036,854,775,807 minus 99 plus 1 gives the 9,223,372,036,854,775,709
             // labels the message names.
             r.lastSerial = "9223372036854775807";
         },
         "The job has 9,223,372,036,854,775,709 labels, more than MaxJobLabels (10,000,000) allows"},
        {"a line wider than any printer",
         [](PrintRequest& r) {
             // Across times label width is 10^12 characters, which the message calls wider than
             // any printer.
             r.definition.NumberOfLabelsAcross = "1000000";
             r.definition.LabelWidth = "1000000";
             r.definition.CharactersAcross = "100000000000";
         },
         "A printed line would be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRequest request = workedExample();
        c.change(request);
        EXPECT_FALSE(checkPrintRequest(request).ok());
        MemoryPort port;
        const JobOutcome outcome = DirectPortJob(port, "CP1252").run(request);
        ASSERT_TRUE(outcome.failed());
        EXPECT_NE(outcome.message.find(c.inMessage), std::string::npos) << outcome.message;
        EXPECT_EQ(port.opened, 0);
        EXPECT_TRUE(port.bytes.empty());
    }

    MemoryPort port;
    // An unknown code page is also refused before the port opens.
    const JobOutcome outcome = DirectPortJob(port, "NO-SUCH-PAGE").run(workedExample());
    ASSERT_TRUE(outcome.failed());
    EXPECT_NE(outcome.message.find("'NO-SUCH-PAGE'"), std::string::npos) << outcome.message;
    EXPECT_EQ(port.opened, 0);
}

// A cut to the label width or the page width may take text around a serial, never a character of
// the serial itself: the label would show another number. Both paths refuse such a job before the
// first byte or line, naming the line, the first serial cut, what would print and what to change.
TEST(DirectPortJob, ACutThatWouldTakePartOfASerialIsRefusedOnBothPaths)
{
    struct Case {
        const char* name;
        void (*change)(PrintRequest&);
        // When non-null, the direct refusal's message must start with this text.
        const char* message;    // nullptr: the job prints
        bool spooledRefusesToo; // one label across is not cut to the label width there
    };
    // Each case also runs on the spooled path, with the same request switched to the spooler after
    // the direct run.
    const Case cases[] = {
        {"a prefixed serial cut by the label width",
         [](PrintRequest& r) {
             r.definition.Lines = {"", "", "", "ASSET NO. #", "", ""};
             r.definition.NumberOfLabelsAcross = "1";
             // "ASSET NO. " takes 10 of the 13 characters, leaving 3 for "AT24001".
             r.definition.LabelWidth = "13";
             r.firstSerial = "AT24001";
             r.lastSerial = "AT24010";
         },
         "Line 4 would print serial AT24001 as 'ASSET NO. AT2' (label width 13). Widen the label, shorten "
         "the line, or use fewer labels across.",
         false},
        {"a plain run whose serials outgrow the label, found without walking the run",
         [](PrintRequest& r) {
             // The same 10-character prefix leaves 3 digits, so 1000 is the first serial cut. The
             // run has 9×10^18 serials, so the check must find this from the serial lengths, not
             // label by label.
             r.definition.Lines = {"ASSET NO. #", "", "", "", "", ""};
             r.definition.NumberOfLabelsAcross = "1";
             r.definition.LabelWidth = "13";
             r.firstSerial = "1";
             r.lastSerial = "9000000000000000000";
         },
         "Line 1 would print serial 1000 as 'ASSET NO. 100' (label width 13). Widen the label, shorten the "
         "line, or use fewer labels across.",
         false},
        {"a negative run is longest at its start",
         [](PrintRequest& r) {
             r.definition.Lines = {"", "N #", "", "", "", ""};
             r.definition.LabelWidth = "4";
             // "N -99" is 5 characters for a width of 4; from -99 up to 5 no serial is longer, so
             // the first one is the one cut.
             r.firstSerial = "-99";
             r.lastSerial = "5";
         },
         "Line 2 would print serial -99 as 'N -9' (label width 4)", true},
        {"the page width leaves the third label no room",
         [](PrintRequest& r) {
             // Three labels of 10 need 30 characters; a page of 25 leaves the third label only
             // columns 20 to 24, "PART ".
             r.definition.NumberOfLabelsAcross = "3";
             r.definition.CharactersAcross = "25";
             r.lastSerial = "A009";
         },
         "Line 1 would print serial A003 as 'PART ' (page width 25). Widen the page, shorten the line, or "
         "use "
         "fewer labels across.",
         true},
        {"a listed serial longer than its label",
         [](PrintRequest& r) {
             r.nonSequential = SerialMode::List;
             // "PART LONGSERIAL" is 15 characters; the label of 8 keeps "PART LON".
             r.serialList = {"K1", "", "LONGSERIAL", ""};
             r.definition.NumberOfLabelsAcross = "3";
             r.definition.LabelWidth = "8";
         },
         "Line 1 would print serial LONGSERIAL as 'PART LON' (label width 8)", true},
        {"text after the serial may be cut",
         [](PrintRequest& r) { r.definition.Lines[0] = "PART # OF THE BIN"; }, nullptr, true},
        {"a blank label past the page may be cut",
         [](PrintRequest& r) {
             // A page of 12 cuts into the second label, which is blank because only A001 prints.
             r.definition.CharactersAcross = "12";
             r.lastSerial = "A001";
         },
         nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRequest request = workedExample();
        c.change(request);
        MemoryPort port;
        const Status direct = DirectPortJob(port, "CP1252").run(request).status();
        test::RecordingPrinter printer;
        request.printViaSpooler = PrintVia::Spooler;
        if (!c.message) {
            EXPECT_TRUE(direct.ok()) << direct.message();
            EXPECT_TRUE(SpooledJob(printer).run(request).complete());
            continue;
        }
        ASSERT_FALSE(direct.ok());
        // rfind with position 0 tests for a prefix: it can only match at the start.
        EXPECT_EQ(direct.message().rfind(c.message, 0), 0u) << direct.message();
        EXPECT_EQ(port.opened, 0);
        if (!c.spooledRefusesToo)
            continue; // the spooled path would print those labels whole
        const Status spooled = SpooledJob(printer).run(request).status();
        ASSERT_FALSE(spooled.ok());
        // Both paths must word the refusal identically, and nothing may reach the system printer.
        EXPECT_EQ(spooled.message(), direct.message());
        EXPECT_TRUE(printer.calls.empty());
    }
}

TEST(DirectPortJob, ListModeDoesNotNeedTheSequentialSerials)
{
    PrintRequest request = workedExample();
    request.nonSequential = SerialMode::List;
    request.firstSerial = "not a number";
    // Only the list entries are printed here, so a first serial that is not a number must not fail
    // the check.
    request.serialList = {"Q1", "Q2", "", ""};
    EXPECT_TRUE(checkPrintRequest(request).ok());
}

TEST(DirectPortJob, APortFailingPartWayFailsTheJob)
{
    PrintRequest request = workedExample();
    request.lastSerial = "A999";
    // A999 makes 999 labels in 500 rows; the failure points range from the first write to deep
    // into the job, and each must fail it, give the port up and never close it.
    for (const std::size_t failAfter : {std::size_t{0}, std::size_t{100}, std::size_t{20000}}) {
        SCOPED_TRACE(failAfter);
        MemoryPort port(failAfter);
        const JobOutcome outcome = DirectPortJob(port, "CP1252").run(request);
        ASSERT_TRUE(outcome.failed());
        EXPECT_NE(outcome.message.find("'memory'"), std::string::npos);
        EXPECT_NE(outcome.message.find("No space left on device"), std::string::npos);
        EXPECT_EQ(port.abandoned, 1);
        EXPECT_EQ(port.closed, 0);
    }

    // This port reports the device as busy, and that reason must reach the job's message.
    MemoryPort busy(0, true);
    const JobOutcome outcome = DirectPortJob(busy, "CP1252").run(request);
    ASSERT_TRUE(outcome.failed());
    EXPECT_NE(outcome.message.find("Device or resource busy"), std::string::npos);
}

TEST(DirectPortJob, ProgressIsToldPerRowAndCanCancel)
{
    PrintRequest request = workedExample();
    // 10 labels two across make 5 rows.
    request.lastSerial = "A010"; // 5 rows
    std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
    MemoryPort port;
    const JobOutcome outcome =
        DirectPortJob(port, "CP1252").run(request, [&](std::uint64_t done, std::uint64_t total) {
            told.emplace_back(done, total);
            // Returns true after row 1 and false after row 2, so the job stops with two whole rows
            // and the callback is called twice.
            return done < 2;
        });
    ASSERT_TRUE(outcome.cancelled()) << outcome.message;
    EXPECT_EQ(outcome.rowsWhole, 2u);
    EXPECT_EQ(told, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 5}, {2, 5}}));
    // A cancelled job gives the port up (nothing more goes out), with whole rows only.
    EXPECT_EQ(port.abandoned, 1);
    // Two whole rows are exactly the stream of A001 to A004.
    EXPECT_EQ(port.bytes, directStream([] {
                  PrintRequest r = workedExample();
                  r.lastSerial = "A004";
                  return r;
              }()));
}

// The dispatch both front ends use: a cancelled job is not reported as a success, and says
// how much went out, on either path.
TEST(PrintDispatch, ACancelledJobSaysHowMuchWasSent)
{
    struct Case {
        const char* name;
        int spooler;
        const char* lastSerial;
        std::string message;
    };
    const Case cases[] = {
        {"direct", 0, "A010", "Cancelled: the printer took 1 of 5 rows whole (serials A001 to A002)."},
        {"direct, a thousand rows", 0, "A999",
         "Cancelled: the printer took 1 of 500 rows whole (serials A001 to A002)."},
        {"spooled", 1, "A010",
         "Cancelled after 1 of 5 rows; the document was discarded and nothing was printed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRequest request = workedExample();
        request.lastSerial = c.lastSerial;
        // 0 is cast to the direct path and 1 to the spooled path.
        request.printViaSpooler = static_cast<PrintVia>(c.spooler);
        auto port = std::make_unique<MemoryPort>();
        MemoryPort& memory = *port;
        // What the system printer was told, kept when the job lets go of it.
        class KeptPrinter : public test::RecordingPrinter {
        public:
            explicit KeptPrinter(std::vector<std::string>& kept) : kept_(kept) {}
            ~KeptPrinter() override { kept_ = calls; }

        private:
            std::vector<std::string>& kept_;
        };
        std::vector<std::string> drawn;
        PrintTarget target;
        target.port = std::move(port);
        // Each job that opens the system printer gets one that records into drawn.
        target.openPrinter = [&drawn](std::unique_ptr<LinePrinter>& printer) {
            printer = std::make_unique<KeptPrinter>(drawn);
            return Status{};
        };
        JobControl control;
        control.requestCancel(); // heard at the end of the first row
        CheckedJob job;
        ASSERT_TRUE(checkPrintRequest(request, job));
        const JobOutcome outcome = runPrintJob(job, target, control);
        ASSERT_TRUE(outcome.cancelled());
        EXPECT_EQ(outcome.message, c.message);
        // A999 gives 999 labels, two across: 500 rows, the last with one label.
        EXPECT_EQ(outcome.rowsTotal, c.lastSerial == std::string("A999") ? 500u : 5u);
        EXPECT_EQ(outcome.partRowBytes, 0u);
        if (c.spooler == 0) {
            PrintRequest firstRow = workedExample();
            firstRow.lastSerial = "A002";
            // The port holds exactly the first row, A001 and A002, with no part of the second.
            EXPECT_EQ(memory.bytes, directStream(firstRow)); // whole rows only
            EXPECT_EQ(memory.abandoned, 1);                  // given up: nothing more goes out
            EXPECT_EQ(outcome.rowsWhole, 1u);
            EXPECT_EQ(outcome.firstSerial, "A001");
            EXPECT_EQ(outcome.lastSerial, "A002");
        } else {
            EXPECT_EQ(outcome.rowsWhole, 0u); // a discarded document printed nothing
            // The spooled path never opens the direct port.
            EXPECT_EQ(memory.opened, 0);
            ASSERT_FALSE(drawn.empty());
            EXPECT_EQ(drawn.back(), "abort"); // discarded, never ended
            // An aborted document was never finished, so no "end" may appear among the calls.
            EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "end"), 0);
        }
    }
}

} // namespace
} // namespace tagsmith
