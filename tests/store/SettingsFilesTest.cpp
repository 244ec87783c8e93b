#include "store/SettingsFiles.h"

#include <csignal>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempFolder.h"
#include "tests/TestLocale.h"

namespace tagsmith {
namespace {

using test::TempFolder;

TEST(LabelDetailFile, OldProgramFileIsReadAndRewrittenUnchanged)
{
    // Windows-1252, CR LF, as the old program left it.
    const std::string old = "Gr\xF6\xDF"
                            "e \x80 A\r\nA17001\r\nA17050\r\n10\r\n 0 \r\n";
    TempFolder folder;
    folder.write(kDetailFileName, old);
    SettingsFiles files(folder.path());
    JobSettings settings;
    ASSERT_TRUE(files.readJobSettings(settings));
    EXPECT_EQ(settings.lastLabelId, "Gr\xC3\xB6\xC3\x9F"
                                    "e \xE2\x82\xAC A");
    EXPECT_EQ(settings.firstSerial, "A17001");
    EXPECT_EQ(settings.lastSerial, "A17050");
    EXPECT_EQ(settings.defaultFontSize, "10");
    EXPECT_EQ(settings.printViaSpooler, PrintVia::Direct);

    ASSERT_TRUE(files.writeJobSettings(settings));
    EXPECT_EQ(folder.read(kDetailFileName), old);
}

TEST(LabelDetailFile, WritesFiveLinesWithTheSpoolerFlagBetweenSpaces)
{
    TempFolder folder;
    SettingsFiles files(folder.path());
    JobSettings settings;
    settings.lastLabelId = "";
    settings.firstSerial = " 12 AB001";
    settings.lastSerial = "AB 099 ";
    settings.defaultFontSize = "9.5";
    settings.printViaSpooler = PrintVia::Spooler;
    ASSERT_TRUE(files.writeJobSettings(settings));
    EXPECT_EQ(folder.read(kDetailFileName), "\r\n 12 AB001\r\nAB 099 \r\n9.5\r\n 1 \r\n");

    JobSettings back;
    ASSERT_TRUE(files.readJobSettings(back));
    EXPECT_EQ(back, settings);
}

TEST(LabelDetailFile, SpoolerLineIsReadWithSurroundingSpacesIgnored)
{
    struct Case {
        const char* line;
        int flag;
    };
    // 2 is the greyed box; anything the format does not know leaves the box checked, as the
    // window starts it.
    const Case cases[] = {{" 1 ", 1},
                          {"1", 1},
                          {" 0 ", 0},
                          {"0", 0},
                          {"\t0\t", 0},
                          {" 2 ", 2},
                          {"", 1},
                          {"x", 1},
                          {"-1", 1},
                          {"3", 1},
                          {"01", 1},
                          {"0 0", 1},
                          // Read after conversion to an integer, so every spelling of 0 is 0.
                          {"00", 0},
                          {"+0", 0},
                          {"0.0", 0},
                          {"-0", 0},
                          {" 0. ", 0},
                          {"0.4", 0},
                          {"1.0", 1},
                          {"2.0", 2},
                          {"02", 2},
                          {"2.5", 2},
                          {"0x0", 1}};
    TempFolder folder;
    SettingsFiles files(folder.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("line 5 '") + c.line + "'");
        folder.write(kDetailFileName, std::string("ID\r\n1\r\n9\r\n8\r\n") + c.line + "\r\n");
        JobSettings settings;
        ASSERT_TRUE(files.readJobSettings(settings));
        EXPECT_EQ(static_cast<int>(settings.printViaSpooler), c.flag);
    }
}

TEST(LabelDetailFile, MissingOrShortFileGivesDefaultsForWhatItLacks)
{
    struct Case {
        const char* name;
        const char* content; // nullptr: no file
        JobSettings expected;
    };
    const JobSettings defaults{"", "1", "1", "8", PrintVia::Spooler};
    const Case cases[] = {
        {"missing", nullptr, defaults},
        {"empty", "", defaults},
        {"label id only", "L1\r\n", {"L1", "1", "1", "8", PrintVia::Spooler}},
        {"three lines, lf only", "L1\n5\n7\n", {"L1", "5", "7", "8", PrintVia::Spooler}},
        {"four lines", "L1\r\n5\r\n7\r\n12\r\n", {"L1", "5", "7", "12", PrintVia::Spooler}},
        {"extra lines ignored",
         "L1\r\n5\r\n7\r\n12\r\n0\r\nmore\r\n",
         {"L1", "5", "7", "12", PrintVia::Direct}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.content)
            folder.write(kDetailFileName, c.content);
        SettingsFiles files(folder.path());
        JobSettings settings;
        settings.lastLabelId = "stale";
        ASSERT_TRUE(files.readJobSettings(settings));
        EXPECT_EQ(settings, c.expected);
        EXPECT_EQ(folder.exists(kDetailFileName), c.content != nullptr); // written at the next save only
    }
}

TEST(LabelDetailFile, ValueWithALineBreakIsRefusedAndTheFileKept)
{
    TempFolder folder;
    folder.write(kDetailFileName, "OLD\r\n1\r\n1\r\n8\r\n 1 \r\n");
    SettingsFiles files(folder.path());
    JobSettings settings;
    settings.lastSerial = "1\r\n2";
    const Status status = files.writeJobSettings(settings);
    ASSERT_FALSE(status);
    EXPECT_NE(status.message().find(kDetailFileName), std::string::npos);
    EXPECT_EQ(folder.read(kDetailFileName), "OLD\r\n1\r\n1\r\n8\r\n 1 \r\n");
}

// A save that runs into the file size limit: with SIGXFSZ ignored the write fails with EFBIG and
// must be reported; with the signal's default action the process is killed in the middle of the
// write. Either way the old file must stay whole.
TEST(LabelDetailFile, FailedOrKilledSaveLeavesTheOldFileWhole)
{
    struct Case {
        const char* name;
        bool killed;
    };
    const Case cases[] = {{"write fails", false}, {"process killed", true}};
    const std::string old = "OLD-ID\r\nA001\r\nA099\r\n8\r\n 0 \r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.write(kDetailFileName, old);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, c.killed ? SIG_DFL : SIG_IGN);
            const rlimit limit{16, 16};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            JobSettings settings;
            settings.lastLabelId = std::string(4096, 'N');
            const Status status = SettingsFiles(folder.path()).writeJobSettings(settings);
            const bool namesFile = status.message().find(kDetailFileName) != std::string::npos &&
                                   status.message().find("too large") != std::string::npos;
            ::_exit(!status && namesFile ? 0 : 1);
        }
        int result = 0;
        ASSERT_EQ(::waitpid(child, &result, 0), child);
        if (c.killed) {
            ASSERT_TRUE(WIFSIGNALED(result));
            EXPECT_EQ(WTERMSIG(result), SIGXFSZ);
        } else {
            ASSERT_TRUE(WIFEXITED(result));
            EXPECT_EQ(WEXITSTATUS(result), 0) << "failure not reported with the file and reason";
            EXPECT_EQ(folder.names(), std::vector<std::string>{kDetailFileName});
        }
        EXPECT_EQ(folder.read(kDetailFileName), old);
        JobSettings settings;
        ASSERT_TRUE(SettingsFiles(folder.path()).readJobSettings(settings));
        EXPECT_EQ(settings.lastLabelId, "OLD-ID");
    }
}

TEST(LabelsPosFile, MissingFileIsCreatedNamingTheDefaultDatabase)
{
    TempFolder folder;
    SettingsFiles files(folder.path());
    std::string name;
    ASSERT_TRUE(files.readOrCreateDatabaseName(name));
    EXPECT_EQ(name, "Labels.db");
    EXPECT_EQ(folder.read(kPositionFileName), "Labels.db\r\n");
    EXPECT_EQ(files.resolve(name), folder.file("Labels.db"));
}

TEST(LabelsPosFile, ServerUriIsTheNameButNeverWithAPassword)
{
    struct Case {
        const char* line1;
        const char* refusal; // nullptr: read as the name
    };
    const Case cases[] = {
        {"postgresql://db.example.com/labels?sslmode=require", nullptr},
        {"postgresql://labeller:s3cret@db.example.com/labels", "password file"},
        {"postgres://db.example.com/labels?password=s3cret", "password file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line1);
        TempFolder folder;
        folder.write(kPositionFileName, std::string(c.line1) + "\r\n");
        std::string name;
        const Status status = SettingsFiles(folder.path()).readOrCreateDatabaseName(name);
        if (!c.refusal) {
            ASSERT_TRUE(status) << status.message();
            EXPECT_EQ(name, c.line1);
            continue;
        }
        ASSERT_FALSE(status);
        EXPECT_NE(status.message().find(kPositionFileName), std::string::npos) << status.message();
        EXPECT_NE(status.message().find(c.refusal), std::string::npos) << status.message();
        EXPECT_EQ(status.message().find("s3cret"), std::string::npos) << status.message();
        EXPECT_EQ(name, "");
    }
}

TEST(LabelsPosFile, FirstLineIsTheDatabaseNameAndTheFileIsNeverRewritten)
{
    const std::string old = "../shared/B\xFC"
                            "ro.db\r\nPrinterPort=socket://printer:9100\r\n";
    TempFolder folder;
    folder.write(kPositionFileName, old);
    SettingsFiles files(folder.path());
    std::string name;
    ASSERT_TRUE(files.readOrCreateDatabaseName(name));
    EXPECT_EQ(name, "../shared/B\xC3\xBCro.db");
    WorkstationSettings ports;
    ASSERT_TRUE(files.readWorkstationSettings(ports));
    EXPECT_EQ(folder.read(kPositionFileName), old);
}

// A Windows path from the old program's file would otherwise become a new, empty catalogue.
TEST(LabelsPosFile, FirstLineWithoutAUsableDatabaseNameIsAnError)
{
    for (const char* content : {"", "\r\n", "   \r\nPrinter=x\r\n", "C:\\Labels\\Labels.mdb\r\n",
                                "d:/labels.mdb\r\n", "\\\\server\\share\\Labels.mdb\r\n"}) {
        SCOPED_TRACE(content);
        TempFolder folder;
        folder.write(kPositionFileName, content);
        std::string name;
        const Status status = SettingsFiles(folder.path()).readOrCreateDatabaseName(name);
        ASSERT_FALSE(status);
        EXPECT_NE(status.message().find(folder.file(kPositionFileName)), std::string::npos);
    }
}

TEST(LabelsPosFile, KeyValueLinesGiveThePortSettings)
{
    TempFolder folder;
    folder.write(kPositionFileName, "Labels.db\r\n"
                                    "PrinterPort = socket://10.0.0.5:9100\r\n"
                                    "\r\n"
                                    "printer=pdf:/tmp/out file.pdf\r\n"
                                    "PrinterCodePage=CP850\r\n"
                                    "PortTimeout= 15\r\n"
                                    "Colour=red\r\n"
                                    "just text\r\n");
    WorkstationSettings settings;
    ASSERT_TRUE(SettingsFiles(folder.path()).readWorkstationSettings(settings));
    EXPECT_EQ(settings.printerPort, "socket://10.0.0.5:9100");
    EXPECT_EQ(settings.printer, "pdf:/tmp/out file.pdf");
    EXPECT_EQ(settings.printerCodePage, "CP850");
    EXPECT_EQ(settings.portTimeoutSeconds, 15);
    ASSERT_EQ(settings.warnings.size(), 2u);
    EXPECT_NE(settings.warnings[0].find("line 7: unknown setting 'Colour'"), std::string::npos);
    EXPECT_NE(settings.warnings[1].find("line 8:"), std::string::npos);
}

// A PortTimeout that is not a whole number of seconds from 1 to a day is refused with the line
// and the value: a job must not wait for ever, nor give up at once, because of a typing mistake.
TEST(LabelsPosFile, ABadPortTimeoutIsRefusedByLine)
{
    for (const char* value : {"0", "-5", "1.5", "soon", "86401"}) {
        SCOPED_TRACE(value);
        TempFolder folder;
        folder.write(kPositionFileName, std::string("Labels.db\r\nPortTimeout=") + value + "\r\n");
        WorkstationSettings settings;
        const Status status = SettingsFiles(folder.path()).readWorkstationSettings(settings);
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.message().find("line 2: PortTimeout '" + std::string(value) + "'"),
                  std::string::npos)
            << status.message();
    }
}

// ServerTimeout is a setting of the workstation that opening the catalogue takes, 1 to 3600
// seconds; a value outside is refused with its line.
TEST(LabelsPosFile, ServerTimeoutIsACatalogueOptionFromOneSecondToAnHour)
{
    struct Case {
        const char* line; // line 3 of the file; empty: no such line
        int seconds;      // 0: refused
    };
    const Case cases[] = {
        {"", kDefaultServerTimeoutSeconds},
        {"ServerTimeout=5", 5},
        {"servertimeout = 3600", 3600},
        {"ServerTimeout=", kDefaultServerTimeoutSeconds},
        {"ServerTimeout=0", 0},
        {"ServerTimeout=3601", 0},
        {"ServerTimeout=2.5", 0},
        {"ServerTimeout=soon", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TempFolder folder;
        folder.write(kPositionFileName, std::string("Labels.db\r\nPortTimeout=9\r\n") + c.line + "\r\n");
        WorkstationSettings settings;
        const Status read = SettingsFiles(folder.path()).readWorkstationSettings(settings);
        CatalogueOptions options;
        const Status status = SettingsFiles(folder.path()).readCatalogueOptions(options);
        if (c.seconds == 0) {
            ASSERT_FALSE(status);
            EXPECT_NE(status.message().find("line 3: ServerTimeout '"), std::string::npos)
                << status.message();
            EXPECT_FALSE(read);
        } else {
            ASSERT_TRUE(status) << status.message();
            EXPECT_EQ(options.serverTimeoutSeconds, c.seconds);
            ASSERT_TRUE(read) << read.message();
            EXPECT_TRUE(settings.warnings.empty());
            EXPECT_EQ(settings.portTimeoutSeconds, 9);
        }
    }
}

// The ends of the range are settings, not mistakes: a second, and a whole day.
TEST(LabelsPosFile, PortTimeoutTakesBothEndsOfItsRange)
{
    for (const int seconds : {1, 86400}) {
        SCOPED_TRACE(seconds);
        TempFolder folder;
        folder.write(kPositionFileName, "Labels.db\r\nPortTimeout=" + std::to_string(seconds) + "\r\n");
        WorkstationSettings settings;
        const Status status = SettingsFiles(folder.path()).readWorkstationSettings(settings);
        ASSERT_TRUE(status.ok()) << status.message();
        EXPECT_EQ(settings.portTimeoutSeconds, seconds);
    }
}

// Files that LabelsPos.ini names are in the working folder, as the catalogue is; other targets
// stay as written.
TEST(LabelsPosFile, PrinterTargetsAreResolvedAgainstTheFolder)
{
    const SettingsFiles files("/work/folder");
    struct Case {
        std::string setting;
        std::string port;
        std::string printer;
    };
    const Case cases[] = {
        {"out.prn", "/work/folder/out.prn", "out.prn"},
        {"/dev/usb/lp0", "/dev/usb/lp0", "/dev/usb/lp0"},
        {"socket://192.0.2.10:9100", "socket://192.0.2.10:9100", "socket://192.0.2.10:9100"},
        {"cups://rawq", "cups://rawq", "cups://rawq"},
        {"pdf:labels.pdf", "/work/folder/pdf:labels.pdf", "pdf:/work/folder/labels.pdf"},
        {"pdf:/tmp/labels.pdf", "/work/folder/pdf:/tmp/labels.pdf", "pdf:/tmp/labels.pdf"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(files.resolvePrinterPort(c.setting), c.port);
        EXPECT_EQ(files.resolvePrinter(c.setting), c.printer);
    }
    // Without a folder the current directory is meant, as in tagsmith-batch.
    EXPECT_EQ(SettingsFiles().resolvePrinterPort("out.prn"), "out.prn");
    EXPECT_EQ(SettingsFiles().resolvePrinter("pdf:labels.pdf"), "pdf:labels.pdf");
}

// Qt runs the window in the user's locale; under tr_TR the C library's 'I' is no capital 'i'.
TEST(LabelsPosFile, KeysMatchWithoutRegardToCaseInEveryLocale)
{
    TempFolder folder;
    folder.write(kPositionFileName, "Labels.db\r\nPRINTERPORT=out.prn\r\nPRINTER=pdf:out.pdf\r\n"
                                    "printercodepage=CP437\r\n");
    for (const char* locale : {"C", test::kCommaDecimalLocales[0], test::kCommaDecimalLocales[1]}) {
        SCOPED_TRACE(locale);
        const test::ScopedLocale switched(locale);
        ASSERT_TRUE(switched.active());
        WorkstationSettings settings;
        ASSERT_TRUE(SettingsFiles(folder.path()).readWorkstationSettings(settings));
        EXPECT_EQ(settings.printerPort, "out.prn");
        EXPECT_EQ(settings.printer, "pdf:out.pdf");
        EXPECT_EQ(settings.printerCodePage, "CP437");
        EXPECT_TRUE(settings.warnings.empty());
    }
}

TEST(LabelsPosFile, DefaultsWhenTheKeysOrTheFileAreMissing)
{
    for (const char* content :
         {static_cast<const char*>(nullptr), "Labels.db\r\n", "Labels.db\r\nPrinterPort=\r\n"}) {
        SCOPED_TRACE(content ? content : "no file");
        TempFolder folder;
        if (content)
            folder.write(kPositionFileName, content);
        WorkstationSettings settings;
        settings.printer = "stale";
        ASSERT_TRUE(SettingsFiles(folder.path()).readWorkstationSettings(settings));
        EXPECT_EQ(settings.printerPort, "/dev/lp0");
        EXPECT_EQ(settings.printer, "");
        EXPECT_EQ(settings.printerCodePage, "CP1252");
        EXPECT_EQ(settings.portTimeoutSeconds, 60);
        EXPECT_TRUE(settings.warnings.empty());
    }
}

TEST(SettingsFilesPaths, RelativeNamesAreFoundInTheFolder)
{
    EXPECT_EQ(SettingsFiles("/data/shop").resolve("Labels.db"), "/data/shop/Labels.db");
    EXPECT_EQ(SettingsFiles("/data/shop").resolve("/srv/Labels.db"), "/srv/Labels.db");
    EXPECT_EQ(SettingsFiles().resolve("Labels.db"), "Labels.db");
    // A catalogue server's URI is not a file in the folder.
    EXPECT_EQ(SettingsFiles("/data/shop").resolve("postgresql://db.example.com/labels"),
              "postgresql://db.example.com/labels");
    EXPECT_EQ(SettingsFiles("/data/shop").resolve("postgres:///labels?host=/run/postgresql"),
              "postgres:///labels?host=/run/postgresql");
    EXPECT_EQ(SettingsFiles().detailFilePath(), "LabelDetail.ini");
}

} // namespace
} // namespace tagsmith
