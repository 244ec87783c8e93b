// The system printer behind the spooled job, against real peers: a PDF file read back with
// pdftotext and pdffonts, and the PDF queue of the private CUPS scheduler (tests/cups).
#include "qtprint/SystemPrinter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cerrno>
#include <cstring>

#include <sys/mount.h>

#include "engine/PrintJobs.h"
#include "tests/cups/CupsTestServer.h"

using namespace tagsmith;

namespace {

// Returns the tool's standard output, or an empty string when the tool does not finish within 30
// seconds or exits with a nonzero code. A tool that fails or is missing therefore shows up as a
// failed comparison of empty results, not as an error of its own.
QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text lines of a PDF, blank lines and page breaks left out, trailing spaces cut.
QStringList pdfLines(const QString& path)
{
    // pdftotext with -layout writes the text to standard output ("-") and puts a form feed between
    // pages. Splitting on both newline and form feed makes a page break look the same as an
    // ordinary line end. For example, "SN: 1   \f" becomes "SN: 1".
    QStringList lines;
    const QString text =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    for (QString line : text.split(QRegularExpression(QStringLiteral("[\\n\\f]")))) {
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

// pdffonts prints a table. The first word of each row after the two heading rows is the font name.
// The empty string after the final newline, and any row that starts with a space, give an empty
// name and are skipped. Sorting makes the comparison independent of the order in which the fonts
// appear in the file; for example, "ABCDEF+LiberationMono-Bold" yields "LiberationMono-Bold".
QStringList pdfFonts(const QString& path)
{
    QStringList fonts;
    const QStringList rows = runTool(QStringLiteral("pdffonts"), {path}).split(QLatin1Char('\n'));
    for (qsizetype row = 2; row < rows.size(); ++row) { // after the heading and its rule
        const QString name = rows[row].section(QLatin1Char(' '), 0, 0);
        if (!name.isEmpty())
            fonts << name.section(QLatin1Char('+'), -1); // subset tags look like ABCDEF+Name
    }
    fonts.sort();
    return fonts;
}

// Returns -1 when pdfinfo fails or prints no "Pages:" line, so a check such as ">= 2" fails
// instead of passing on a missing file.
int pdfPages(const QString& path)
{
    const QString info = runTool(QStringLiteral("pdfinfo"), {path});
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Builds a spooled request with one label across, 80 wide, and serials from "1" to last. Each
// given line goes to the definition line of the same index, so callers pass no more lines than the
// definition holds. The tests expect each "#" to print as the serial, so "SN: #" prints as "SN:
// 1".
PrintRequest spooledRequest(const QStringList& lines, const QString& last)
{
    PrintRequest request;
    request.printViaSpooler = PrintVia::Spooler;
    for (qsizetype line = 0; line < lines.size(); ++line)
        request.definition.Lines[static_cast<std::size_t>(line)] = lines[line].toStdString();
    request.definition.NumberOfLabelsAcross = "1";
    request.definition.LabelWidth = "80";
    request.definition.CharactersAcross = "80";
    request.definition.LabelSeperation = "1";
    request.firstSerial = "1";
    request.lastSerial = last.toStdString();
    return request;
}

// A target of "pdf:<path>" names a PDF file, and any other text names a printer. When open fails,
// its status is returned and no job runs; otherwise the result is the status of a spooled job run
// over the opened printer.
Status printInto(const std::string& target, const PrintRequest& request)
{
    std::unique_ptr<qtprint::SystemPrinter> printer;
    if (Status opened = qtprint::SystemPrinter::open(target, printer); !opened)
        return opened;
    return SpooledJob(*printer).run(request).status();
}

} // namespace

class SystemPrinterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void printsEveryLineInItsFont_data();
    void printsEveryLineInItsFont();
    void startsANewPageWhenTheNextLineDoesNotFit();
    void refusesAPrinterThatDoesNotExist();
    void reportsAPdfFileThatCannotBeWritten();
    void reportsAFullDiskAndKeepsTheOldPdf();
    void writesAPdfNamedThroughALinkAtTheLinksTarget_data();
    void writesAPdfNamedThroughALinkAtTheLinksTarget();
    void printsThroughTheSchedulersPdfQueue();
};

void SystemPrinterTest::printsEveryLineInItsFont_data()
{
    QTest::addColumn<LineFont>("first");
    QTest::addColumn<LineFont>("second");
    QTest::addColumn<QStringList>("fonts");

    QTest::newRow("default Courier New")
        << LineFont{} << LineFont{} << QStringList{QStringLiteral("LiberationMono")};
    QTest::newRow("bold and italic") << LineFont{"Courier New", 10.0f, true, false}
                                     << LineFont{"Courier New", 8.25f, false, true}
                                     << QStringList{QStringLiteral("LiberationMono-Bold"),
                                                    QStringLiteral("LiberationMono-Italic")};
    QTest::newRow("Arial beside Courier New")
        << LineFont{"Arial", 14.0f, false, false} << LineFont{"Courier New", 8.25f, true, true}
        << QStringList{QStringLiteral("LiberationMono-BoldItalic"), QStringLiteral("LiberationSans")};
}

void SystemPrinterTest::printsEveryLineInItsFont()
{
    QFETCH(LineFont, first);
    QFETCH(LineFont, second);
    QFETCH(QStringList, fonts);
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("labels.pdf"));

    PrintRequest request =
        spooledRequest({QStringLiteral("SN: #"), QString(), QStringLiteral("Größe #")}, QStringLiteral("3"));
    request.lineFonts[0] = first;
    request.lineFonts[2] = second;
    const Status status = printInto("pdf:" + pdf.toStdString(), request);
    QVERIFY2(status.ok(), status.message().c_str());

    QCOMPARE(pdfLines(pdf),
             (QStringList{QStringLiteral("SN: 1"), QStringLiteral("Größe 1"), QStringLiteral("SN: 2"),
                          QStringLiteral("Größe 2"), QStringLiteral("SN: 3"), QStringLiteral("Größe 3")}));
    QCOMPARE(pdfFonts(pdf), fonts);
}

// Separation 0 prints the 150 labels one line each, with no spacing lines between them. The
// expected list is "LABEL 1" through "LABEL 150" in order, so a line dropped or repeated at a page
// break fails the comparison.
void SystemPrinterTest::startsANewPageWhenTheNextLineDoesNotFit()
{
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("long.pdf"));
    PrintRequest request = spooledRequest({QStringLiteral("LABEL #")}, QStringLiteral("150"));
    request.definition.LabelSeperation = "0";
    request.lineFonts[0].size = 12.0f;
    const Status status = printInto("pdf:" + pdf.toStdString(), request);
    QVERIFY2(status.ok(), status.message().c_str());

    // 150 lines of 12 points do not fit one page; none is lost or out of order across the break.
    QVERIFY(pdfPages(pdf) >= 2);
    QStringList expected;
    for (int label = 1; label <= 150; ++label)
        expected << QStringLiteral("LABEL %1").arg(label);
    QCOMPARE(pdfLines(pdf), expected);
    QCOMPARE(pdfFonts(pdf), QStringList{QStringLiteral("LiberationMono")});
}

// A failed open must leave the pointer null as well as return a message naming the printer.
void SystemPrinterTest::refusesAPrinterThatDoesNotExist()
{
    std::unique_ptr<qtprint::SystemPrinter> printer;
    const Status status = qtprint::SystemPrinter::open("no-such-printer", printer);
    QVERIFY(!status.ok());
    QVERIFY(!printer);
    QVERIFY2(status.message().find("'no-such-printer' does not exist") != std::string::npos,
             status.message().c_str());
}

// The message must name the path together with the system's reason for the failure.
void SystemPrinterTest::reportsAPdfFileThatCannotBeWritten()
{
    const Status status = printInto("pdf:/nonexistent-folder/labels.pdf",
                                    spooledRequest({QStringLiteral("#")}, QStringLiteral("1")));
    QVERIFY(!status.ok());
    QVERIFY2(status.message().find("'/nonexistent-folder/labels.pdf': No such file or directory") !=
                 std::string::npos,
             status.message().c_str());
}

// Mounting tmpfs needs privileges, so the test skips when the mount is refused and reports
// strerror(errno). The mount is size=8k, and the old file writes 3 bytes before the print.
void SystemPrinterTest::reportsAFullDiskAndKeepsTheOldPdf()
{
    // A file system of two pages, one of them taken by the old PDF: the new document does not fit.
    QTemporaryDir folder;
    const QByteArray mountPoint = QFile::encodeName(folder.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=8k") != 0)
        QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here: ") +
                         QString::fromLocal8Bit(std::strerror(errno))));
    // Declared after the folder, so it is destroyed first. The lazy detach (MNT_DETACH) therefore
    // runs before QTemporaryDir removes the folder, even while files on the mount are still open.
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{mountPoint};
    const QString pdf = folder.filePath(QStringLiteral("labels.pdf"));
    {
        QFile old(pdf);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QCOMPARE(old.write("old"), qint64(3));
    }

    const Status status = printInto("pdf:" + pdf.toStdString(),
                                    spooledRequest({QStringLiteral("LABEL #")}, QStringLiteral("150")));
    // After the failure, the old three bytes must be intact and labels.pdf must be the only file,
    // hidden ones included, so nothing half-written is left beside it.
    QVERIFY(!status.ok());
    QVERIFY2(status.message().find("Cannot write the PDF file '" + pdf.toStdString() +
                                   "': No space left on device") != std::string::npos,
             status.message().c_str());
    QFile old(pdf);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("labels.pdf")});
}

// '@' is replaced with the test folder's path, making that link absolute. The third row chains
// labels.pdf to second.pdf to shared/labels.pdf, with each relative link resolved from the folder
// that holds it.
void SystemPrinterTest::writesAPdfNamedThroughALinkAtTheLinksTarget_data()
{
    // The link's text, as given; the file it finally names, from the test's folder.
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("targetExists");

    QTest::newRow("relative, to an older PDF")
        << QStringLiteral("shared/labels.pdf") << QStringLiteral("shared/labels.pdf") << true;
    QTest::newRow("absolute, to a PDF not made yet")
        << QStringLiteral("@/shared/new.pdf") << QStringLiteral("shared/new.pdf") << false;
    QTest::newRow("through a second link")
        << QStringLiteral("second.pdf") << QStringLiteral("shared/labels.pdf") << true;
}

// Set-up: shared/labels.pdf holds "old", second.pdf links to it, and labels.pdf links to the row's
// link text. After printing, labels.pdf must still point where it did. The shared folder must hold
// one file when the target replaced the old PDF, or two when new.pdf was created beside it. The
// top folder must hold only the two links; QDir::System also lists broken links.
void SystemPrinterTest::writesAPdfNamedThroughALinkAtTheLinksTarget()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(bool, targetExists);
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("shared")));
    const QString sharedPdf = folder.filePath(QStringLiteral("shared/labels.pdf"));
    {
        QFile old(sharedPdf);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QCOMPARE(old.write("old"), qint64(3));
    }
    QVERIFY(QFile::link(QStringLiteral("shared/labels.pdf"), folder.filePath(QStringLiteral("second.pdf"))));
    link.replace(QLatin1Char('@'), folder.path());
    const QString pdf = folder.filePath(QStringLiteral("labels.pdf"));
    QVERIFY(QFile::link(link, pdf));
    QCOMPARE(QFileInfo::exists(folder.filePath(target)), targetExists);

    const Status status = printInto("pdf:" + pdf.toStdString(),
                                    spooledRequest({QStringLiteral("LINK #")}, QStringLiteral("2")));
    QVERIFY2(status.ok(), status.message().c_str());

    // The links stay links; the file they name holds the document, and nothing else was left.
    QCOMPARE(QFileInfo(pdf).symLinkTarget(), QDir(folder.path()).absoluteFilePath(link));
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("second.pdf"))).isSymLink());
    QCOMPARE(pdfLines(folder.filePath(target)),
             (QStringList{QStringLiteral("LINK 1"), QStringLiteral("LINK 2")}));
    QCOMPARE(QDir(folder.filePath(QStringLiteral("shared"))).entryList(QDir::Files | QDir::Hidden).size(),
             targetExists ? 1 : 2);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

void SystemPrinterTest::printsThroughTheSchedulersPdfQueue()
{
    if (const std::string unavailable = test::cupsServerUnavailable(); !unavailable.empty())
        QSKIP(unavailable.c_str());
    const QString folder = QString::fromStdString(test::cupsServerFolder());
    const QString output = QDir(folder).filePath(QStringLiteral("out/q.pdf"));
    QFile::remove(output);

    // An empty Printer setting means the default printer, which the scheduler says is pdfq.
    for (const std::string target : {"pdfq", ""}) {
        // Removed before each run so the poll below cannot read the PDF left by the previous
        // target.
        QFile::remove(output);
        const Status status =
            printInto(target, spooledRequest({QStringLiteral("QUEUE #")}, QStringLiteral("2")));
        QVERIFY2(status.ok(), status.message().c_str());
        QStringList lines;
        QElapsedTimer waited;
        waited.start();
        // The scheduler writes the file after the job is accepted. pdfLines stays empty while the
        // file is missing, so the loop polls every 100 ms for up to 30 seconds.
        while ((lines = pdfLines(output)).isEmpty() && waited.elapsed() < 30000)
            QThread::msleep(100);
        QCOMPARE(lines, (QStringList{QStringLiteral("QUEUE 1"), QStringLiteral("QUEUE 2")}));
    }
}

// QTEST_MAIN supplies main(), and the moc include is needed because a Q_OBJECT class is defined in
// this .cpp file.
QTEST_MAIN(SystemPrinterTest)
#include "SystemPrinterTest.moc"
