// The one road from LabelsPos.ini and the operator's choices to a print target, for both paths.

#include "store/PrintTargets.h"

#include <gtest/gtest.h>

#include "TempFolder.h"

namespace tagsmith {
namespace {

using test::TempFolder;

CheckedJob checkedJob(int spooler)
{
    PrintRequest request;
    request.printViaSpooler = static_cast<PrintVia>(spooler);
    request.definition.Lines = {"SN #", "", "", "", "", ""};
    request.definition.NumberOfLabelsAcross = "1";
    request.definition.LabelWidth = "10";
    request.definition.CharactersAcross = "80";
    request.definition.PrintHeadPasses = "1";
    request.definition.LabelSeperation = "1";
    request.firstSerial = "1";
    request.lastSerial = "2";
    CheckedJob job;
    EXPECT_TRUE(checkPrintRequest(request, job));
    return job;
}

TEST(PrintTarget, TakesTheSettingsWithTheirDefaultsAndTheChoicesOverThem)
{
    struct Case {
        const char* name;
        const char* settings; // LabelsPos.ini after its first line
        int spooler;
        TargetChoice choice;
        std::string port; // the port's name, empty on the spooled path
        std::string codePage;
        int timeoutSeconds;
        std::string printer; // with the folder in place of "@"
    };
    const Case cases[] = {
        {"no settings: the defaults", "", 0, {}, "/dev/lp0", "CP1252", 60, ""},
        {"empty values: the defaults",
         "PrinterPort=\r\nPrinterCodePage=\r\nPortTimeout=\r\n",
         0,
         {},
         "/dev/lp0",
         "CP1252",
         60,
         ""},
        {"settings",
         "PrinterPort=socket://printer:9100\r\nPrinterCodePage=CP850\r\nPortTimeout=5\r\n",
         0,
         {},
         "socket://printer:9100",
         "CP850",
         5,
         ""},
        {"a file of the folder", "PrinterPort=out.prn\r\n", 0, {}, "@/out.prn", "CP1252", 60, ""},
        {"choices over settings", "PrinterPort=out.prn\r\nPrinterCodePage=CP850\r\nPortTimeout=5\r\n", 0,
         TargetChoice{.printerPort = "cups://raw", .codePage = "CP437", .portTimeoutSeconds = 7},
         "cups://raw", "CP437", 7, ""},
        {"an output file, whatever it looks like", "", 0, TargetChoice{.outputFile = "socket://x"},
         "socket://x", "CP1252", 60, ""},
        {"standard output", "", 0, TargetChoice{.standardOutput = true}, "standard output", "CP1252", 60, ""},
        {"spooled: the default printer", "PrinterPort=out.prn\r\n", 1, {}, "", "CP1252", 60, ""},
        {"spooled: a PDF of the folder",
         "Printer=pdf:labels.pdf\r\n",
         1,
         {},
         "",
         "CP1252",
         60,
         "pdf:@/labels.pdf"},
        {"spooled: the operator's printer", "Printer=office\r\n", 1, TargetChoice{.printer = "pdf:x.pdf"}, "",
         "CP1252", 60, "pdf:x.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.write(kPositionFileName, std::string("Labels.db\r\n") + c.settings);
        const auto here = [&folder](std::string text) {
            if (const auto at = text.find('@'); at != std::string::npos)
                text.replace(at, 1, folder.path());
            return text;
        };
        PrintTarget target;
        std::vector<std::string> warnings;
        ASSERT_TRUE(
            printTarget(SettingsFiles(folder.path()), checkedJob(c.spooler), c.choice, target, warnings));
        EXPECT_TRUE(warnings.empty());
        if (c.port.empty()) {
            EXPECT_EQ(target.port, nullptr);
        } else {
            ASSERT_NE(target.port, nullptr);
            EXPECT_EQ(target.port->name(), here(c.port));
            EXPECT_EQ(target.codePage, c.codePage);
            EXPECT_EQ(target.portTimeout, std::chrono::seconds(c.timeoutSeconds));
        }
        EXPECT_EQ(target.printer, here(c.printer));
        EXPECT_EQ(target.name(), c.port.empty() ? target.printer : here(c.port));
    }
}

// A setting Print would refuse is refused when the target is made, on either path, and the
// file's warnings come out all the same.
TEST(PrintTarget, RefusesWhatThePrintWouldAndPassesTheWarningsOn)
{
    TempFolder folder;
    folder.write(kPositionFileName, "Labels.db\r\nColour=red\r\nPrinterPort=socket://printer\r\n");
    PrintTarget target;
    std::vector<std::string> warnings;
    const Status direct = printTarget(SettingsFiles(folder.path()), checkedJob(0), {}, target, warnings);
    ASSERT_FALSE(direct.ok());
    EXPECT_NE(direct.message().find("socket://HOST:PORT"), std::string::npos) << direct.message();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("unknown setting 'Colour'"), std::string::npos) << warnings[0];

    folder.write(kPositionFileName, "Labels.db\r\nPortTimeout=0\r\n");
    for (const int spooler : {0, 1}) {
        SCOPED_TRACE(spooler);
        const Status refused =
            printTarget(SettingsFiles(folder.path()), checkedJob(spooler), {}, target, warnings);
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.message().find("PortTimeout '0'"), std::string::npos) << refused.message();
    }
}

} // namespace
} // namespace tagsmith
