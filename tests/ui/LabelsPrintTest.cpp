// Printing from the editor window: the request built from the fields as they stand, the direct
// path into a file port byte for byte, the boxes for jobs that cannot run, cancelling a long job,
// the serial mode switch and the per-line font chooser.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "WindowDriver.h"
#include "tests/TestLocale.h"

using namespace tagsmith;
using tagsmith::test::design;
using tagsmith::test::ModalAnswerer;
using tagsmith::test::WindowSession;

namespace {

// The design of the direct path's worked example.
LabelDefinition partLabel()
{
    return design("PART-BIN", {"PART #", "BIN 4", "", "", "", ""}, "2", "1", "10", "2", "*27*15*", "80");
}

QStringList detail(const QString& id, const QString& first, const QString& last, const QString& spooler)
{
    return {id, first, last, QStringLiteral("8"), spooler};
}

// Reads a named pipe slowly in a thread of its own, as a slow printer takes its data, until the
// writer closes it or the test gives up.
class SlowReader {
public:
    // The open is non-blocking so that it returns at once, before the window under test has opened
    // the pipe for writing; a blocking read-only open of a FIFO would wait for a writer and hang
    // the test here.
    explicit SlowReader(const QString& path)
    {
        descriptor_ = ::open(path.toUtf8().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // The thread starts only after descriptor_ is set. If the open failed, descriptor_ is -1,
        // readAll returns at once and finish reports no end.
        thread_ = std::thread([this] { readAll(); });
    }
    // Joining in the destructor means a failed check that returns early cannot leave the thread
    // running past the end of the test.
    ~SlowReader() { finish(); }

    // Waits for the end of the data; true when the writer closed the pipe.
    bool finish()
    {
        // The descriptor is closed only after the join, so the reading thread never sees it closed
        // or reused while it reads.
        if (thread_.joinable())
            thread_.join();
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = -1;
        return sawEnd_;
    }
    const QByteArray& data() const { return data_; }

private:
    // On a non-blocking FIFO, read gives 0 both before any writer has opened it and after the
    // writer has closed it. writerSeen tells the two apart, so the loop waits through the first
    // and stops at the second.
    void readAll()
    {
        using namespace std::chrono;
        // A bound on the whole read, so a job that never closes its port ends the thread within a
        // minute and finish returns false.
        const auto giveUp = steady_clock::now() + seconds(60);
        char buffer[4096];
        bool writerSeen = false;
        while (descriptor_ >= 0 && steady_clock::now() < giveUp) {
            const ssize_t got = ::read(descriptor_, buffer, sizeof buffer);
            if (got > 0) {
                writerSeen = true;
                data_.append(buffer, got);
            } else if (got == 0 && writerSeen) {
                sawEnd_ = true; // the writer closed its end
                return;
            } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            }
            if (got < 0)
                writerSeen = true; // no data yet, but a writer: without one the read gives 0
            // The pause after each read is what makes the printer slow: at most one 4096-byte
            // chunk per pause, so a long job is still running when the progress box is cancelled.
            std::this_thread::sleep_for(milliseconds(2));
        }
    }

    int descriptor_ = -1;
    std::thread thread_;
    QByteArray data_;
    bool sawEnd_ = false;
};

// The text of a PDF as pdftotext lays it out.
QString pdfText(const QString& path)
{
    // Returns a marker text instead of failing when the tool runs longer than 20 s, so the
    // caller's QVERIFY2 prints it as the reason.
    QProcess convert;
    convert.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
                  {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!convert.waitForFinished(20000))
        return QStringLiteral("(pdftotext did not finish)");
    return QString::fromUtf8(convert.readAllStandardOutput());
}

} // namespace

class LabelsPrintTest : public QObject {
    Q_OBJECT

private:
    // A fresh session per test function and per data row, made by init and ended by cleanup.
    std::unique_ptr<WindowSession> session;
    WindowSession& s() { return *session; }

    // The catalogue and LabelDetail.ini must be written before the session starts, since the
    // window reads them as it starts. The default settings send the direct path into out.prn in
    // the session's folder.
    bool start(const std::vector<LabelDefinition>& designs, const QStringList& detailLines,
               const QStringList& settings = {QStringLiteral("PrinterPort=out.prn")})
    {
        s().writeCatalogue(designs, settings);
        s().writeFile(QStringLiteral("LabelDetail.ini"), detailLines);
        return s().start();
    }
    QCheckBox* box(const QString& name) { return s().find<QCheckBox>(name); }
    void clickListMode()
    {
        // A real mouse click, so the box's click handler runs as it would for the operator, not
        // only its checked state.
        QTest::mouseClick(box(QStringLiteral("chkNonSequentialSerials")), Qt::LeftButton);
    }
    // Gives "Serial 1" to "Serial 4" for each of the four list fields shown. When a field and its
    // caption disagree, it returns a one-entry list that fails any compare and names the fault in
    // the test log.
    QStringList shownSerialFields()
    {
        QStringList shown;
        for (int i = 0; i < 4; ++i) {
            const bool field = s().field(QStringLiteral("txtSerial(%1)").arg(i))->isVisible();
            const bool caption = s().find<QLabel>(QStringLiteral("lblSerial(%1)").arg(i))->isVisible();
            if (field != caption)
                return {QStringLiteral("caption and field differ")};
            if (field)
                shown << QStringLiteral("Serial %1").arg(i + 1);
        }
        return shown;
    }
    // True only when both range fields and both their captions are visible; any one hidden makes
    // it false.
    bool rangeShown()
    {
        const QStringList names = {
            QStringLiteral("txtFirstSerialNumber"), QStringLiteral("txtLastSerialNumber"),
            QStringLiteral("lblFirstSerialNumber"), QStringLiteral("lblLastSerialNumber")};
        int shown = 0;
        for (const QString& name : names)
            shown += s().find<QWidget>(name)->isVisible() ? 1 : 0;
        return shown == 4;
    }

private Q_SLOTS:
    void init() { session = std::make_unique<WindowSession>(); }
    void cleanup() { endSession(session); }

    // --- The direct path ---------------------------------------------------------------------

    void directPath_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QByteArray>("expected");
        // Serials A001 to A003, two across. The bytes show cells ten characters wide, each label
        // line written twice with a carriage return after each pass, then a carriage return and
        // line feed, and an empty line after each row.
        const QByteArray rowA = "PART A001 PART A002 \rPART A001 PART A002 \r\r\n"
                                "BIN 4     BIN 4     \rBIN 4     BIN 4     \r\r\n"
                                "\r\n";
        // The last row has one label: A003 and then ten spaces for the empty second position, so
        // each line is still twenty characters.
        const QByteArray rowB = "PART A003           \rPART A003           \r\r\n"
                                "BIN 4               \rBIN 4               \r\r\n"
                                "\r\n";
        // Every expected stream starts with the same control line before the first row.
        QTest::newRow("stored design")
            << QStringLiteral("stored") << QByteArray("\x1b\x0f\r\n" + rowA + rowB);
        QByteArray edited = rowA + rowB;
        edited.replace("BIN 4", "BIN 5");
        QTest::newRow("unsaved edits print as shown")
            << QStringLiteral("edited") << QByteArray("\x1b\x0f\r\n" + edited);
        // The printer's code page from LabelsPos.ini: Ö is byte 0x99 in CP850.
        QByteArray encoded = rowA + rowB;
        encoded.replace("BIN 4", "BIN \x99");
        QTest::newRow("code page of the printer")
            << QStringLiteral("code page") << QByteArray("\x1b\x0f\r\n" + encoded);
        // List mode, three across, the middle serial left empty: a blank label of spaces, on
        // every line of the row.
        // A plain serial of three characters or fewer may be negative: the field check and the
        // print agree.
        QTest::newRow("negative plain serials")
            << QStringLiteral("negative")
            << QByteArray("\x1b\x0f\r\n"
                          "PART -2   PART -1   \rPART -2   PART -1   \r\r\n"
                          "BIN 4     BIN 4     \rBIN 4     BIN 4     \r\r\n"
                          "\r\n"
                          "PART 0    PART 1    \rPART 0    PART 1    \r\r\n"
                          "BIN 4     BIN 4     \rBIN 4     BIN 4     \r\r\n"
                          "\r\n");
        // Three cells of ten: K1, ten spaces for the empty txtSerial(1), then K9, on every pass of
        // every line.
        QTest::newRow("list with a blank position")
            << QStringLiteral("list")
            << QByteArray("\x1b\x0f\r\n"
                          "PART K1             PART K9   \rPART K1             PART K9   \r\r\n"
                          "BIN 4               BIN 4     \rBIN 4               BIN 4     \r\r\n"
                          "\r\n");
    }

    void directPath()
    {
        QFETCH(QString, scenario);
        QFETCH(QByteArray, expected);
        // The code page setting is added only for its own row; the others print with the default
        // code page.
        QStringList settings{QStringLiteral("PrinterPort=out.prn")};
        if (scenario == QStringLiteral("code page"))
            settings << QStringLiteral("PrinterCodePage=CP850");
        QVERIFY(start({partLabel()},
                      detail(QStringLiteral("PART-BIN"), QStringLiteral("A001"), QStringLiteral("A003"),
                             QStringLiteral(" 0 ")),
                      settings));
        if (scenario == QStringLiteral("code page")) {
            QVERIFY(s().typeInto(QStringLiteral("txtLine(1)"), QStringLiteral("BIN Ö")));
        } else if (scenario == QStringLiteral("edited")) {
            QVERIFY(s().typeInto(QStringLiteral("txtLine(1)"), QStringLiteral("BIN 5")));
        } else if (scenario == QStringLiteral("negative")) {
            // Tab leaves the field so its check runs: the last serial is then set to the first,
            // -2, which the QTRY_COMPARE waits for before the last serial is typed.
            QVERIFY(s().typeInto(QStringLiteral("txtFirstSerialNumber"), QStringLiteral("-2")));
            QTest::keyClick(s().field(QStringLiteral("txtFirstSerialNumber")), Qt::Key_Tab);
            QTRY_COMPARE(s().text(QStringLiteral("txtLastSerialNumber")), QStringLiteral("-2"));
            QVERIFY(s().typeInto(QStringLiteral("txtLastSerialNumber"), QStringLiteral("1")));
            QTest::keyClick(s().field(QStringLiteral("txtLastSerialNumber")), Qt::Key_Tab);
            // Lets the check on leaving the last field finish before Print reads the fields.
            QTest::qWait(30);
        } else if (scenario == QStringLiteral("list")) {
            s().setText(QStringLiteral("txtLabelsAcross"), QStringLiteral("3"));
            clickListMode();
            QVERIFY(s().typeInto(QStringLiteral("txtSerial(0)"), QStringLiteral("K1")));
            QVERIFY(s().typeInto(QStringLiteral("txtSerial(2)"), QStringLiteral("K9")));
        }
        // Print takes the fields as they stand on screen, including the unsaved edits each
        // scenario typed.
        s().trigger(QStringLiteral("mnuPrint"));
        // Gives the job time to reach the file before its bytes are read.
        QTest::qWait(30);
        QCOMPARE(s().readBytes(QStringLiteral("out.prn")), expected);
        QVERIFY(s().answers().seen().empty()); // nothing is shown before or after a good job
        // Printing does not reload from the files: the count stays at the one load made at
        // start-up.
        QCOMPARE(s().window().startupLoadCount(), 1);
        if (scenario == QStringLiteral("edited"))
            QCOMPARE(s().text(QStringLiteral("txtLine(1)")), QStringLiteral("BIN 5"));
    }

    // The spooler flag " 2 " starts the box greyed, a state that picks neither path, so Print must
    // refuse. Both the port and the PDF are set so that a job on either path would leave a file.
    void greyedSpoolerBoxPrintsNothingAndSaysWhy()
    {
        QVERIFY(start({partLabel()},
                      detail(QStringLiteral("PART-BIN"), QStringLiteral("A001"), QStringLiteral("A003"),
                             QStringLiteral(" 2 ")),
                      {QStringLiteral("PrinterPort=out.prn"), QStringLiteral("Printer=pdf:out.pdf")}));
        QCOMPARE(box(QStringLiteral("ChkPrtViaSpooler"))->checkState(), Qt::PartiallyChecked);
        // The answer must be queued before the trigger, because the box opens inside the Print
        // command.
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuPrint"));
        QTRY_VERIFY(s().answers().allAnswered());
        // Gives a job that wrongly ran time to create its file before the two existence checks.
        QTest::qWait(30);
        QVERIFY(!QFile::exists(s().path(QStringLiteral("out.prn"))));
        QVERIFY(!QFile::exists(s().path(QStringLiteral("out.pdf"))));
        QCOMPARE(s().answers().seen().size(), std::size_t(1));
        QCOMPARE(s().answers().seen()[0].title, QStringLiteral("Tagsmith"));
        QCOMPARE(s().answers().seen()[0].text,
                 QStringLiteral("Choose the print path: tick or untick Print Via Spooler"));
        // A click takes the greyed box to checked, then toggles between the two states.
        box(QStringLiteral("ChkPrtViaSpooler"))->click();
        QCOMPARE(box(QStringLiteral("ChkPrtViaSpooler"))->checkState(), Qt::Checked);
        box(QStringLiteral("ChkPrtViaSpooler"))->click();
        QCOMPARE(box(QStringLiteral("ChkPrtViaSpooler"))->checkState(), Qt::Unchecked);
    }

    // A mistyped key of LabelsPos.ini is told once, when the window starts, as a warning under a
    // heading, with the file, the line and the key; the port it meant to set stays at its default meanwhile.
    void unknownSettingToldOnceAtStartUp()
    {
        // Queued before start, because the warning box opens while the window starts.
        s().answers().expect(ModalAnswerer::pressOk());
        QVERIFY(start({partLabel()},
                      detail(QStringLiteral("PART-BIN"), QStringLiteral("A001"), QStringLiteral("A003"),
                             QStringLiteral(" 0 ")),
                      {QStringLiteral("Printer=pdf:out.pdf"), QStringLiteral("PrinterProt=out.prn")}));
        QTRY_VERIFY(s().answers().allAnswered());
        QCOMPARE(s().answers().seen().size(), std::size_t(1));
        QCOMPARE(s().answers().seen()[0].icon, QMessageBox::Warning);
        QCOMPARE(s().answers().seen()[0].text, QStringLiteral("Unknown settings in LabelsPos.ini"));
        const QString told = s().answers().seen()[0].informative;
        QVERIFY2(told.contains(s().path(QStringLiteral("LabelsPos.ini")) + QStringLiteral(" line 3")),
                 qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("'PrinterProt'")), qPrintable(told));

        // Coming back from another window reloads, but does not tell it again.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        s().window().activateWindow();
        QTRY_COMPARE(s().window().startupLoadCount(), 2);
        // Time for a late box to show before the count of boxes is checked.
        QTest::qWait(30);
        QCOMPARE(s().answers().seen().size(), std::size_t(1));
    }

    // Qt runs the window in the user's locale. A comma-decimal one must not change what a
    // request prints: the same bytes on the direct path and the same text in the PDF.
    void samePrintInEveryLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("C") << QStringLiteral("C");
        // One row for the C locale and one for each comma-decimal locale the test helpers list.
        for (const char* locale : test::kCommaDecimalLocales)
            QTest::newRow(locale) << QString::fromUtf8(locale);
    }

    void samePrintInEveryLocale()
    {
        QFETCH(QString, locale);
        // The locale changes only for the comma rows and is put back when the optional goes out of
        // scope at the end of the row.
        std::optional<test::ScopedLocale> switched;
        if (locale != QStringLiteral("C")) {
            switched.emplace(locale.toUtf8().constData());
            // A locale missing from the system fails the row with the test locale folder in the
            // message, rather than running it in C and passing.
            QVERIFY2(switched->active(), qPrintable(QString::fromStdString(test::testLocaleFolder())));
            // Proves the switch took effect in the C library too, so the rest of the row really
            // runs with a comma decimal point.
            QCOMPARE(test::ScopedLocale::decimalPoint(), ',');
        }
        const LabelDefinition tag =
            design("N-TAG", {"N#", "", "", "", "", ""}, "2", "0.6", "3.7", "1.4", "*27.6*", "80.4");
        QVERIFY(start({tag},
                      {QStringLiteral("N-TAG"), QStringLiteral("1"), QStringLiteral("4"),
                       QStringLiteral("8.25"), QStringLiteral("0")},
                      {QStringLiteral("PrinterPort=out.prn"), QStringLiteral("Printer=pdf:out.pdf")}));
        // The size "8.25" read from LabelDetail.ini reaches every line whole, not cut at the
        // point.
        for (std::size_t i = 0; i < kLineCount; ++i)
            QCOMPARE(s().window().lineFont(i).size, 8.25f);

        s().trigger(QStringLiteral("mnuPrint"));
        QTest::qWait(30);
        // Serials 1 to 4 at two across make two rows, each label "N" with its serial in a cell
        // four characters wide, and an empty line after each row.
        QCOMPARE(s().readBytes(QStringLiteral("out.prn")),
                 QByteArray("\x1c\r\nN1  N2  \r\r\n\r\nN3  N4  \r\r\n\r\n"));

        // The same serials again, on the other path: the print journal asks first.
        box(QStringLiteral("ChkPrtViaSpooler"))->click();
        s().answers().expect(ModalAnswerer::press(QMessageBox::Yes));
        s().trigger(QStringLiteral("mnuPrint"));
        QTest::qWait(30);
        QCOMPARE(s().answers().seen().size(), std::size_t(1));
        QVERIFY(s().answers().seen()[0].text.startsWith(
            QStringLiteral("Serials 1 to 4 of N-TAG were printed on ")));
        // Cells four characters wide: pdftotext lays them out with three spaces (two at width 3).
        const QString text = pdfText(s().path(QStringLiteral("out.pdf")));
        QVERIFY2(text.contains(QStringLiteral("N1   N2\n")), qPrintable(text));

        // Half a label across is refused in every locale.
        s().setText(QStringLiteral("txtLabelsAcross"), QStringLiteral("1.5"));
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuPrint"));
        QTRY_VERIFY(s().answers().allAnswered());
        QVERIFY(s().answers().seen().back().text.contains(QStringLiteral("Number of Labels Across '1.5'")));
    }

    // A job that cannot run shows one box naming the problem and prints nothing.
    void jobsThatCannotRun_data()
    {
        // Each row gives the settings, the spooler flag, the labels-across text and the parts the
        // one box must contain.
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("spooler");
        QTest::addColumn<QString>("across");
        QTest::addColumn<QStringList>("named");
        // An unopenable port is told with its path and the system's error text.
        QTest::newRow("port cannot be opened")
            << QStringList{QStringLiteral("PrinterPort=/nonexistent/lp0")} << QStringLiteral("0")
            << QStringLiteral("2")
            << QStringList{QStringLiteral("/nonexistent/lp0"), QStringLiteral("No such file or directory")};
        QTest::newRow("printer does not exist")
            << QStringList{QStringLiteral("Printer=NoSuchQueue")} << QStringLiteral("1")
            << QStringLiteral("2") << QStringList{QStringLiteral("NoSuchQueue")};
        QTest::newRow("labels across not a number")
            << QStringList{QStringLiteral("PrinterPort=out.prn")} << QStringLiteral("0")
            << QStringLiteral("two") << QStringList{QStringLiteral("two")};
        QTest::newRow("labels across below 1")
            << QStringList{QStringLiteral("PrinterPort=out.prn")} << QStringLiteral("0")
            << QStringLiteral("0") << QStringList{QStringLiteral("0")};
        QTest::newRow("spooled labels across below 1")
            << QStringList{QStringLiteral("Printer=pdf:out.pdf")} << QStringLiteral("1")
            << QStringLiteral("-1") << QStringList{QStringLiteral("-1")};
        // The message tagsmith-batch gives, word for word.
        const QStringList tooMany{QStringLiteral(
            "The job has 3 labels, more than MaxJobLabels (2) allows: check the First and Last "
            "Serial Number, or raise MaxJobLabels in LabelsPos.ini")};
        QTest::newRow("more labels than MaxJobLabels")
            << QStringList{QStringLiteral("PrinterPort=out.prn"), QStringLiteral("MaxJobLabels=2")}
            << QStringLiteral("0") << QStringLiteral("2") << tooMany;
        QTest::newRow("spooled, more labels than MaxJobLabels")
            << QStringList{QStringLiteral("Printer=pdf:out.pdf"), QStringLiteral("MaxJobLabels=2")}
            << QStringLiteral("1") << QStringLiteral("2") << tooMany;
    }

    void jobsThatCannotRun()
    {
        QFETCH(QStringList, settings);
        QFETCH(QString, spooler);
        QFETCH(QString, across);
        QFETCH(QStringList, named);
        QVERIFY(
            start({partLabel()},
                  detail(QStringLiteral("PART-BIN"), QStringLiteral("A001"), QStringLiteral("A003"), spooler),
                  settings));
        // Set directly, without leaving the field, so the value reaches Print unchecked and
        // Print's own check must catch it.
        s().setText(QStringLiteral("txtLabelsAcross"), across); // as typed: no check has run
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuPrint"));
        QTRY_VERIFY(s().answers().allAnswered());
        // Time for a second box or a late file to appear before the counts and files are checked.
        QTest::qWait(30);
        QCOMPARE(s().answers().seen().size(), std::size_t(1));
        QCOMPARE(s().answers().seen()[0].title, QStringLiteral("Tagsmith"));
        for (const QString& part : named)
            QVERIFY2(s().answers().seen()[0].text.contains(part), qPrintable(s().answers().seen()[0].text));
        QVERIFY(s().readBytes(QStringLiteral("out.prn")).isEmpty());
        QVERIFY(!QFile::exists(s().path(QStringLiteral("out.pdf"))));
        // A refused job leaves the field as typed; the box does not correct it.
        QCOMPARE(s().text(QStringLiteral("txtLabelsAcross")), across);
    }

    // Cancel in the progress box of a long job: the job stops at the end of a row, the port is
    // given up with whole rows only, and the operator is told what the printer took.
    void cancelStopsAtTheEndOfARow()
    {
        const QString pipe = s().path(QStringLiteral("slow.prn"));
        // A FIFO stands in as the port, so the SlowReader below takes the data at its own slow
        // pace.
        QCOMPARE(::mkfifo(pipe.toUtf8().constData(), 0600), 0);
        const LabelDefinition counter =
            design("COUNTER", {"SN #", "", "", "", "", ""}, "1", "0", "12", "1", "", "80");
        // Serials 1 to 9,999,999 at one across: far more rows than the slow reader takes before
        // the cancel, so the job is sure to be running when it is cancelled.
        QVERIFY(start({counter},
                      detail(QStringLiteral("COUNTER"), QStringLiteral("1"), QStringLiteral("9999999"),
                             QStringLiteral("0")),
                      {QStringLiteral("PrinterPort=slow.prn")}));
        // Opened after the window starts and before Print, so the reading end of the pipe exists
        // when the job opens the port.
        SlowReader printer(pipe);
        QString progressTitle;
        // The first modal must be the progress box: the handler keeps its title and cancels at
        // once.
        s().answers().expect([&progressTitle](QWidget* modal) {
            auto* progress = qobject_cast<QProgressDialog*>(modal);
            QVERIFY(progress);
            progressTitle = progress->windowTitle();
            progress->cancel();
        });
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuPrint"));
        // Checked at once after the trigger, so the progress box and the message box must both
        // have come and gone by the time it returns.
        QVERIFY(s().answers().allAnswered());
        QCOMPARE(progressTitle, QStringLiteral("Tagsmith"));
        // True only when the reader saw the writer close its end, so the job did not keep the port
        // open after the cancel.
        QVERIFY(printer.finish()); // the port was closed, not left open

        const QByteArray& stream = printer.data();
        constexpr qsizetype kRowBytes = 12 + 1 + 2; // the cell, one head pass, the line end
        QVERIFY(stream.size() > 0);
        // A whole number of 15-byte rows: a cut between rows leaves no part of a row in the
        // stream.
        QCOMPARE(stream.size() % kRowBytes, 0);
        const qsizetype rows = stream.size() / kRowBytes;
        QVERIFY(rows < 9999999);
        // The first, middle and last row each hold their serial, "SN 1" and so on, padded to 12
        // and followed by the pass and the line end, so no row went missing or got out of order.
        for (qsizetype row : {qsizetype(0), rows / 2, rows - 1}) {
            const QByteArray expected =
                QByteArray("SN " + QByteArray::number(row + 1)).leftJustified(12) + "\r\r\n";
            QCOMPARE(stream.mid(row * kRowBytes, kRowBytes), expected);
        }
        QCOMPARE(s().answers().seen().size(), std::size_t(2));
        // The row count is written with English digit grouping and the last serial without: for
        // 1234 rows, "took 1,234 of 9,999,999 rows whole (serials 1 to 1234)."
        const QString rowsSent = QLocale(QLocale::English).toString(rows);
        QCOMPARE(s().answers().seen()[1].text,
                 QStringLiteral("Cancelled: the printer took %1 of 9,999,999 rows whole (serials 1 to %2).")
                     .arg(rowsSent)
                     .arg(rows));
    }

    // Closing the editor during a job: the job is cancelled at a row's end, the operator is told
    // how much was sent, and the editor closes.
    void closingTheEditorCancelsTheJob()
    {
        const QString pipe = s().path(QStringLiteral("slow.prn"));
        // Same slow job as the cancel test: a FIFO port read slowly, so the job is still running
        // when the close comes.
        QCOMPARE(::mkfifo(pipe.toUtf8().constData(), 0600), 0);
        const LabelDefinition counter =
            design("COUNTER", {"SN #", "", "", "", "", ""}, "1", "0", "12", "1", "", "80");
        QVERIFY(start({counter},
                      detail(QStringLiteral("COUNTER"), QStringLiteral("1"), QStringLiteral("9999999"),
                             QStringLiteral("0")),
                      {QStringLiteral("PrinterPort=slow.prn")}));
        SlowReader printer(pipe);
        bool closeRefused = true;
        // The first modal, the progress box, is answered by closing the editor instead of pressing
        // Cancel, while the job runs.
        s().answers().expect([this, &closeRefused](QWidget*) {
            // The close box, as the window system delivers it.
            closeRefused = s().window().close();
        });
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuPrint"));
        QVERIFY(s().answers().allAnswered());
        // close() returns false here: the window stays open until the job has stopped and told the
        // operator.
        QVERIFY(!closeRefused); // the close waits for the job
        QVERIFY(printer.finish());
        QCOMPARE(s().answers().seen().size(), std::size_t(2));
        QVERIFY2(s().answers().seen()[1].text.startsWith(QStringLiteral("Cancelled: the printer took ")),
                 qPrintable(s().answers().seen()[1].text));
        // Once the job has ended and the message is answered, the window has closed.
        QVERIFY(!s().window().isVisible());
    }

    // The progress box opens without taking the keyboard: a typist still in the editor goes on
    // typing there, and a space does not cancel the job. Once in the box, Escape or Enter cancel.
    void progressBoxLeavesTheKeysToTheEditor_data()
    {
        // The key is passed as an int for the data column and cast back to Qt::Key when pressed.
        QTest::addColumn<int>("key");
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("Enter") << int(Qt::Key_Return);
    }

    void progressBoxLeavesTheKeysToTheEditor()
    {
        QFETCH(int, key);
        const QString pipe = s().path(QStringLiteral("slow.prn"));
        QCOMPARE(::mkfifo(pipe.toUtf8().constData(), 0600), 0);
        const LabelDefinition counter =
            design("COUNTER", {"SN #", "", "", "", "", ""}, "1", "0", "12", "1", "", "80");
        QVERIFY(start({counter},
                      detail(QStringLiteral("COUNTER"), QStringLiteral("1"), QStringLiteral("9999999"),
                             QStringLiteral("0")),
                      {QStringLiteral("PrinterPort=slow.prn")}));
        SlowReader printer(pipe);
        // The focus is put in a line field first; the checks below expect it still there after the
        // progress box opens.
        QLineEdit* line = s().field(QStringLiteral("txtLine(2)"));
        line->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(line->hasFocus());
        bool typedIntoEditor = false;
        bool cancelledByTyping = true;
        s().answers().expect([&](QWidget* box) {
            auto* progress = qobject_cast<QProgressDialog*>(box);
            QVERIFY(progress);
            // A failed check ends the job too, rather than waiting for ten million rows.
            const auto stop = qScopeGuard([progress] { progress->cancel(); });
            QTRY_COMPARE(progress->isVisible(), true);
            // Whatever activation the platform gives a window it shows is over.
            QTest::qWait(600);
            QCOMPARE(QApplication::activeWindow(), &s().window());
            QWidget* focus = QApplication::focusWidget();
            QCOMPARE(focus, line);
            QTest::keyClicks(focus, QStringLiteral(" more "));
            QTest::keyClick(focus, Qt::Key_Space);
            // Two spaces at the end: the one in " more " and the separate Space key, both in the
            // field and neither taken by the box.
            typedIntoEditor = line->text().endsWith(QStringLiteral(" more  "));
            // Time for a key that reached the box to cancel before the state is read.
            QTest::qWait(100);
            cancelledByTyping = progress->wasCanceled();
            // The operator moves to the box: a space there presses nothing, the key cancels.
            progress->activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), progress);
            QTest::keyClick(progress, Qt::Key_Space);
            QVERIFY(!progress->wasCanceled());
            QTest::keyClick(progress, Qt::Key(key));
            QVERIFY(progress->wasCanceled());
        });
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuPrint"));
        QVERIFY(s().answers().allAnswered());
        QVERIFY(printer.finish());
        QVERIFY(typedIntoEditor);
        QVERIFY(!cancelledByTyping);
        QCOMPARE(s().answers().seen().size(), std::size_t(2));
        QVERIFY2(s().answers().seen()[1].text.startsWith(QStringLiteral("Cancelled: the printer took ")),
                 qPrintable(s().answers().seen()[1].text));
    }

    // A printer that takes no data: the job blocks in a write on the worker thread while the
    // window goes on painting, the progress box says what it waits for, and its Cancel ends the
    // job long before the port's timeout. The message says what the printer took, and when it
    // reads again it gets exactly that, nothing the kernel still held.
    void cancelWhileThePrinterTakesNoData()
    {
        // A listening TCP socket on the loopback address is the printer. Port 0 in the bind lets
        // the system choose a free port, which getsockname then reads back into the target
        // address.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        QCOMPARE(::listen(listener, 1), 0);
        QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const QString target = QStringLiteral("socket://127.0.0.1:%1").arg(ntohs(address.sin_port));
        std::atomic<bool> released{false};
        qsizetype received = 0;
        // The printer accepts the connection and then reads nothing until released, so the job's
        // writes fill the socket buffers and block. Once released, it counts every byte until the
        // job's end of the connection closes.
        std::thread printer([&] {
            const int peer = ::accept(listener, nullptr, nullptr);
            while (!released.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            char buffer[65536];
            for (ssize_t got; (got = ::read(peer, buffer, sizeof buffer)) > 0;)
                received += got;
            ::close(peer);
        });
        const LabelDefinition counter =
            design("COUNTER", {"SN #", "", "", "", "", ""}, "1", "0", "40", "1", "", "80");
        QVERIFY(start({counter},
                      detail(QStringLiteral("COUNTER"), QStringLiteral("1"), QStringLiteral("999999"),
                             QStringLiteral("0")),
                      {QStringLiteral("PrinterPort=") + target, QStringLiteral("PortTimeout=600")}));

        // Paints of the window while the job runs.
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                paints += event->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } counter_;
        QWidget* client = s().find<QWidget>(QStringLiteral("clientArea"));
        client->installEventFilter(&counter_);
        QTimer repaint;
        connect(&repaint, &QTimer::timeout, client, [client] { client->update(); });
        repaint.start(20);

        QString waitingText;
        int paintsWhileBlocked = 0;
        QElapsedTimer sinceCancel;
        qint64 cancelToMessage = -1;
        QTimer watch;
        // The progress box is polled every 50 ms until its text says it is waiting; then the text
        // and the paints since the box opened are kept, the clock starts and the job is cancelled.
        s().answers().expect([&](QWidget* modal) {
            auto* progress = qobject_cast<QProgressDialog*>(modal);
            QVERIFY(progress);
            const int paintsAtStart = counter_.paints;
            connect(&watch, &QTimer::timeout, progress, [&, progress, paintsAtStart] {
                if (!progress->labelText().contains(QStringLiteral("no data taken for")))
                    return;
                watch.stop();
                waitingText = progress->labelText();
                paintsWhileBlocked = counter_.paints - paintsAtStart;
                sinceCancel.start();
                progress->cancel();
            });
            watch.start(50);
        });
        // The second modal is the message after the cancel: the time since the cancel is taken
        // before pressing OK.
        s().answers().expect([&](QWidget* modal) {
            cancelToMessage = sinceCancel.elapsed();
            ModalAnswerer::pressOk()(modal);
        });
        s().trigger(QStringLiteral("mnuPrint"));
        // The printer reads only once the job is over, so it gets what had left the job before the
        // cancel and nothing more.
        released = true;
        printer.join();
        ::close(listener);

        QVERIFY(s().answers().allAnswered());
        QVERIFY2(waitingText.startsWith(QStringLiteral("Waiting for the printer at ") + target +
                                        QStringLiteral(": no data taken for ")),
                 qPrintable(waitingText));
        // At least ten paints while the job blocked: the window kept painting, so the write did
        // not block the main thread.
        QVERIFY2(paintsWhileBlocked >= 10, qPrintable(QString::number(paintsWhileBlocked)));
        QVERIFY(cancelToMessage >= 0 && cancelToMessage < 10000); // within the grace, not the timeout
        QCOMPARE(s().answers().seen().size(), std::size_t(2));
        // 43-byte rows. The byte count gives whole rows and, for a remainder, a part of the next
        // row: 100 bytes give "took 2 of 999,999 rows whole (serials 1 to 2) and 14 of the 43
        // bytes of the row of 3."
        constexpr qsizetype kRowBytes = 40 + 1 + 2; // the cell, one head pass, the line end
        const qsizetype rows = received / kRowBytes;
        const QLocale english(QLocale::English);
        QString took =
            QStringLiteral("Cancelled: the printer took %1 of 999,999 rows whole (serials 1 to %2)")
                .arg(english.toString(rows))
                .arg(rows);
        if (received % kRowBytes != 0)
            took += QStringLiteral(" and %1 of the 43 bytes of the row of %2")
                        .arg(received % kRowBytes)
                        .arg(rows + 1);
        QCOMPARE(s().answers().seen()[1].text, took + QStringLiteral("."));
        // The window takes commands again.
        QVERIFY(s().find<QMenuBar>(QStringLiteral("menuBar"))->isEnabled());
    }

    // A printer that takes no data fails the job after the PortTimeout of LabelsPos.ini, not
    // after the default minute, and the box says how long it waited.
    void printerTakingNoDataFailsAfterThePortTimeout()
    {
        const QString pipe = s().path(QStringLiteral("stalled.prn"));
        QCOMPARE(::mkfifo(pipe.toUtf8().constData(), 0600), 0);
        // A reader that never reads: the pipe fills and the printer takes nothing more.
        const int reader = ::open(pipe.toUtf8().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        // Closes the reading end on every way out of the test, failed checks included.
        const auto closeReader = qScopeGuard([reader] { ::close(reader); });
        const LabelDefinition counter =
            design("COUNTER", {"SN #", "", "", "", "", ""}, "1", "0", "40", "1", "", "80");
        QVERIFY(start({counter},
                      detail(QStringLiteral("COUNTER"), QStringLiteral("1"), QStringLiteral("999999"),
                             QStringLiteral("0")),
                      {QStringLiteral("PrinterPort=stalled.prn"), QStringLiteral("PortTimeout=3")}));
        // The progress box is left open: the job must end by itself, on the 3 s timeout.
        s().answers().expect([](QWidget* modal) { QVERIFY(qobject_cast<QProgressDialog*>(modal)); });
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuPrint"));

        QVERIFY(s().answers().allAnswered());
        QCOMPARE(s().answers().seen().size(), std::size_t(2));
        const QString& told = s().answers().seen()[1].text;
        // The message names the port by its full path and the timeout from the settings, 3 s.
        QVERIFY2(told.startsWith(QStringLiteral("The printer at '") + pipe +
                                 QStringLiteral("' took no data for 3 s; ")),
                 qPrintable(told));
    }

    // Cancel of a spooled job: nothing reaches the printer, an older PDF of that name stays as
    // it was, no temporary file is left, and the operator is told.
    void cancelledSpooledJobLeavesTheOlderPdf()
    {
        const LabelDefinition counter =
            design("COUNTER", {"SN #", "", "", "", "", ""}, "1", "0", "12", "1", "", "80");
        // Five million serials to a PDF printer, so the document is still being built when the
        // cancel comes.
        QVERIFY(start({counter},
                      detail(QStringLiteral("COUNTER"), QStringLiteral("1"), QStringLiteral("5000000"),
                             QStringLiteral("1")),
                      {QStringLiteral("Printer=pdf:labels.pdf")}));
        // Written after the start, so an older PDF of the job's name is in place when the job
        // runs.
        s().writeFile(QStringLiteral("labels.pdf"), {QStringLiteral("OLD PDF")});
        s().answers().expect([](QWidget* modal) {
            auto* progress = qobject_cast<QProgressDialog*>(modal);
            QVERIFY(progress);
            progress->cancel();
        });
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuPrint"));
        QVERIFY(s().answers().allAnswered());
        QCOMPARE(s().answers().seen().size(), std::size_t(2));
        QVERIFY2(s().answers().seen()[1].text.endsWith(QStringLiteral(
                     " of 5,000,000 rows; the document was discarded and nothing was printed")),
                 qPrintable(s().answers().seen()[1].text));
        // writeFile ends each line with a carriage return and line feed, as the expected bytes
        // show; the same bytes after the job show the older file was never touched.
        QCOMPARE(s().readBytes(QStringLiteral("labels.pdf")), QByteArray("OLD PDF\r\n"));
        // Hidden files are listed too, since the names checked for start with a dot.
        const QStringList left = QDir(s().path(QString())).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : left)
            QVERIFY2(!name.startsWith(QStringLiteral(".labels.pdf.")), qPrintable(name));
    }

    // --- The serial mode switch --------------------------------------------------------------

    void serialModeSwitch_data()
    {
        // Each row gives the labels-across text and the list fields that must show once list mode
        // is on.
        QTest::addColumn<QString>("across");
        QTest::addColumn<QStringList>("shown");
        const QString s1 = QStringLiteral("Serial 1"), s2 = QStringLiteral("Serial 2");
        const QString s3 = QStringLiteral("Serial 3"), s4 = QStringLiteral("Serial 4");
        QTest::newRow("two across") << QStringLiteral("2") << QStringList{s1, s2};
        // Seven across shows four fields, the most there are.
        QTest::newRow("seven across") << QStringLiteral("7") << QStringList{s1, s2, s3, s4};
        QTest::newRow("zero across") << QStringLiteral("0") << QStringList();
        QTest::newRow("not a number") << QStringLiteral("many") << QStringList();
        // 2.5 rounds to 2, so two fields show.
        QTest::newRow("half rounds to even") << QStringLiteral("2.5") << QStringList{s1, s2};
        QTest::newRow("negative") << QStringLiteral("-2") << QStringList();
    }

    void serialModeSwitch()
    {
        QFETCH(QString, across);
        QFETCH(QStringList, shown);
        QVERIFY(start({partLabel()}, detail(QStringLiteral("PART-BIN"), QStringLiteral("A001"),
                                            QStringLiteral("A003"), QStringLiteral("0"))));
        // A serial typed into the first list field before the switch, to check later that it is
        // kept while hidden.
        s().setText(QStringLiteral("txtSerial(0)"), QStringLiteral("K1"));
        s().setText(QStringLiteral("txtLabelsAcross"), across);
        // List mode reads labels across when the box is clicked; the fields shown follow that
        // value.
        clickListMode();
        QCOMPARE(box(QStringLiteral("chkNonSequentialSerials"))->checkState(), Qt::Checked);
        QCOMPARE(shownSerialFields(), shown);
        // In list mode both the range fields and their captions are hidden; one field and one
        // caption are checked here.
        QVERIFY(!s().find<QWidget>(QStringLiteral("txtFirstSerialNumber"))->isVisible());
        QVERIFY(!s().find<QWidget>(QStringLiteral("lblLastSerialNumber"))->isVisible());
        // Changing labels across later shows nothing more until the box is clicked again.
        s().setText(QStringLiteral("txtLabelsAcross"), QStringLiteral("4"));
        QCOMPARE(shownSerialFields(), shown);

        // The second click goes back to range mode: every list field hides and the range shows
        // with the first serial it had before.
        clickListMode();
        QCOMPARE(shownSerialFields(), QStringList());
        QVERIFY(rangeShown());
        QCOMPARE(s().text(QStringLiteral("txtFirstSerialNumber")), QStringLiteral("A001"));
        QCOMPARE(s().text(QStringLiteral("txtSerial(0)")), QStringLiteral("K1")); // kept while hidden
    }

    // --- Per-line fonts ----------------------------------------------------------------------

    void fontChooser()
    {
        // The size 8.25 in LabelDetail.ini is the size every line starts with.
        QVERIFY(start({partLabel()}, {QStringLiteral("PART-BIN"), QStringLiteral("A001"),
                                      QStringLiteral("A003"), QStringLiteral("8.25"), QStringLiteral("0")}));
        QCOMPARE(s().window().lineFont(1).size, 8.25f);

        // Cancel: the line keeps its font and takes the size the chooser was preset with.
        s().answers().expect(ModalAnswerer::pressCancel());
        QTest::mouseClick(s().find<QPushButton>(QStringLiteral("cmdFont(1)")), Qt::LeftButton);
        QTRY_VERIFY(s().answers().allAnswered());
        QCOMPARE(s().answers().seen()[0].kind, QStringLiteral("font"));
        QCOMPARE(s().window().lineFont(1), (LineFont{"Courier New", 8.0f, false, false}));
        QCOMPARE(s().field(QStringLiteral("txtLine(1)"))->toolTip(),
                 QStringLiteral("Printer Font = Courier New Size  8"));

        // Courier New 10 bold: the chooser shows the stand-in that prints it (it lists only
        // fonts that exist); picking that one keeps the name.
        QFont courier(QStringLiteral("Liberation Mono"));
        courier.setPointSize(10);
        courier.setBold(true);
        s().answers().expect(ModalAnswerer::chooseFont(courier));
        QTest::mouseClick(s().find<QPushButton>(QStringLiteral("cmdFont(1)")), Qt::LeftButton);
        QTRY_VERIFY(s().answers().allAnswered());
        QCOMPARE(s().window().lineFont(1), (LineFont{"Courier New", 10.0f, true, false}));
        QCOMPARE(s().field(QStringLiteral("txtLine(1)"))->toolTip(),
                 QStringLiteral("Printer Font = Courier New(Bold) Size  10"));

        // Another family, italic (a face scripts/install-deps.sh installs), and a half point
        // size typed into the chooser, with the point or with a comma.
        QFont serif(QStringLiteral("Liberation Serif"));
        serif.setPointSize(10);
        serif.setItalic(true);
        // Both the point and the comma give the same 10.5 points.
        for (const QString& typed : {QStringLiteral("10.5"), QStringLiteral("10,5")}) {
            s().answers().expect(ModalAnswerer::chooseFontTypingSize(serif, typed));
            QTest::mouseClick(s().find<QPushButton>(QStringLiteral("cmdFont(4)")), Qt::LeftButton);
            QTRY_VERIFY(s().answers().allAnswered());
            QCOMPARE(s().window().lineFont(4), (LineFont{"Liberation Serif", 10.5f, false, true}));
            QCOMPARE(s().field(QStringLiteral("txtLine(4)"))->toolTip(),
                     QStringLiteral("Printer Font = Liberation Serif(Italic) Size  10.5"));
        }
        // The other lines keep theirs; the line fields keep their on-screen font.
        QCOMPARE(s().window().lineFont(0), (LineFont{"Courier New", 8.25f, false, false}));
        QVERIFY(s().field(QStringLiteral("txtLine(4)"))->font().bold());
        QCOMPARE(s().field(QStringLiteral("txtLine(4)"))->font().family(), QStringLiteral("Courier New"));

        // The next start-up load gives every line the default size; names and styles stay.
        s().writeFile(QStringLiteral("LabelDetail.ini"),
                      {QStringLiteral("PART-BIN"), QStringLiteral("A001"), QStringLiteral("A003"),
                       QStringLiteral("12"), QStringLiteral("0")});
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        s().window().activateWindow();
        QTRY_COMPARE(s().window().startupLoadCount(), 2);
        QCOMPARE(s().window().lineFont(1), (LineFont{"Courier New", 12.0f, true, false}));
        QCOMPARE(s().window().lineFont(4).name, std::string("Liberation Serif"));
        QCOMPARE(s().window().lineFont(4).size, 12.0f);
        QCOMPARE(s().field(QStringLiteral("txtLine(1)"))->toolTip(),
                 QStringLiteral("Printer Font = Courier New(Bold) Size 12"));
        QCOMPARE(s().field(QStringLiteral("txtLine(4)"))->toolTip(),
                 QStringLiteral("Printer Font = Liberation Serif(Italic) Size 12"));
    }

    // --- Preview ---------------------------------------------------------------------------

    // Preview shows the job as Print would make it and prints nothing; its Print button prints
    // the same job, on either path.
    void previewThenPrint_data()
    {
        QTest::addColumn<QString>("spooler");
        QTest::addColumn<QString>("target");
        QTest::newRow("direct path") << QStringLiteral(" 0 ") << QStringLiteral("out.prn");
        QTest::newRow("spooled path") << QStringLiteral(" 1 ") << QStringLiteral("out.pdf");
    }

    void previewThenPrint()
    {
        QFETCH(QString, spooler);
        QFETCH(QString, target);
        // Both the port and the PDF printer are set; the spooler flag of each row picks which one
        // Print uses.
        QVERIFY(
            start({partLabel()},
                  detail(QStringLiteral("PART-BIN"), QStringLiteral("A001"), QStringLiteral("A003"), spooler),
                  {QStringLiteral("PrinterPort=out.prn"), QStringLiteral("Printer=pdf:out.pdf")}));
        // Kept to show, after the preview, that the preview stored nothing.
        const QStringList storedDetail = s().readLines(QStringLiteral("LabelDetail.ini"));

        // The menu command stands right after Print, and the menu bar shows every command.
        QMenuBar* bar = s().window().menuBar();
        const QList<QAction*> commands = bar->actions();
        // Preview must come straight after Print among the menu bar's actions.
        const qsizetype print = commands.indexOf(s().find<QAction>(QStringLiteral("mnuPrint")));
        QCOMPARE(commands.value(print + 1), s().find<QAction>(QStringLiteral("mnuPreview")));
        QCOMPARE(commands.value(print + 1)->text(), QStringLiteral("Preview"));
        // Each action lies wholly inside the bar, so none is pushed out of sight.
        for (QAction* command : commands)
            QVERIFY2(bar->rect().contains(bar->actionGeometry(command)), qPrintable(command->text()));

        // An edit not saved is previewed, as Print would print it.
        QVERIFY(s().typeInto(QStringLiteral("txtLine(1)"), QStringLiteral("BIN 5")));
        QString caption;
        bool printedMeanwhile = true;
        // The preview is shown as a modal: it must be one page, with no next page to go to, and
        // nothing printed while it is open; Close ends it.
        s().answers().expect([&](QWidget* modal) {
            QCOMPARE(modal->objectName(), QStringLiteral("Preview"));
            caption = modal->findChild<QLabel*>(QStringLiteral("lblPage"))->text();
            QVERIFY(!modal->findChild<QPushButton*>(QStringLiteral("cmdNextPage"))->isEnabled());
            printedMeanwhile = QFile::exists(s().path(target));
            modal->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
        });
        s().trigger(QStringLiteral("mnuPreview"));
        QTRY_VERIFY(s().answers().allAnswered());
        QCOMPARE(caption, QStringLiteral("Page 1 of 1"));
        QVERIFY(!printedMeanwhile);
        QTest::qWait(30);
        QVERIFY(!QFile::exists(s().path(target)));                                // closed: nothing printed
        QCOMPARE(s().readLines(QStringLiteral("LabelDetail.ini")), storedDetail); // nothing stored
        // Closing the preview does not count as coming back from another window, so it does not
        // reload the files.
        QCOMPARE(s().window().startupLoadCount(), 1); // coming back is no return from another window
        QCOMPARE(s().text(QStringLiteral("txtLine(1)")), QStringLiteral("BIN 5"));

        // The second preview is closed by its Print button, which prints the same job with no
        // further box.
        s().answers().expect(
            [](QWidget* modal) { modal->findChild<QPushButton*>(QStringLiteral("cmdPrint"))->click(); });
        s().trigger(QStringLiteral("mnuPreview"));
        QTRY_VERIFY(s().answers().allAnswered());
        QTest::qWait(30);
        QCOMPARE(s().answers().seen().size(), std::size_t(2)); // the two previews, no message
        QVERIFY(QFile::exists(s().path(target)));
        if (target == QStringLiteral("out.prn")) {
            // The direct path carries the unsaved BIN 5 on both rows, the bytes the same as Print
            // alone makes.
            QCOMPARE(s().readBytes(target), QByteArray("\x1b\x0f\r\n"
                                                       "PART A001 PART A002 \rPART A001 PART A002 \r\r\n"
                                                       "BIN 5     BIN 5     \rBIN 5     BIN 5     \r\r\n"
                                                       "\r\n"
                                                       "PART A003           \rPART A003           \r\r\n"
                                                       "BIN 5               \rBIN 5               \r\r\n"
                                                       "\r\n"));
        }
    }

    // A long job pages by the buttons and by a typed page number; a page past the end is told.
    void previewPagesThroughALongJob()
    {
        LabelDefinition wide = partLabel();
        // Serials up to 1000000 need twelve characters, where the design's cells give ten.
        wide.LabelWidth = "12"; // room for "PART 1000000"
        QVERIFY(start({wide}, detail(QStringLiteral("PART-BIN"), QStringLiteral("1"),
                                     QStringLiteral("1000000"), QStringLiteral("0"))));
        // Two across: 500,000 rows of two lines and a separation line, after the control line.
        QStringList captions;
        QString pastTheEnd;
        // Each step records the caption, or a button state as "1" or "0", in the order the compare
        // below expects.
        s().answers().expect([&](QWidget* modal) {
            const auto caption = [modal] {
                return modal->findChild<QLabel*>(QStringLiteral("lblPage"))->text();
            };
            const auto button = [modal](const char* name) {
                return modal->findChild<QPushButton*>(QString::fromLatin1(name));
            };
            auto* pageField = modal->findChild<QLineEdit*>(QStringLiteral("txtPage"));
            captions << caption();
            button("cmdNextPage")->click();
            captions << caption();
            // The last page, typed and entered: the caption goes to it and the next-page button
            // turns off.
            pageField->setText(QStringLiteral("22728"));
            QTest::keyClick(pageField, Qt::Key_Return);
            captions << caption();
            captions << QString::number(button("cmdNextPage")->isEnabled());
            // The answerer is busy with the preview itself: a second one answers the box inside it.
            ModalAnswerer inside;
            inside.expect(ModalAnswerer::pressOk());
            pageField->setText(QStringLiteral("22729"));
            QTest::keyClick(pageField, Qt::Key_Return);
            // Anything the inner answerer did not expect is added to the text too, so the compare
            // below shows it.
            for (const test::SeenModal& box : inside.seen())
                pastTheEnd += box.text;
            for (const test::SeenModal& box : inside.unexpected())
                pastTheEnd += QStringLiteral(" and unexpected: ") + box.text;
            captions << caption();
            captions << pageField->text(); // the page shown, not the one refused
            // Zooming in makes Fit Page available; pressing it fits the page again and disables
            // it.
            button("cmdZoomIn")->click();
            captions << QString::number(button("cmdFitPage")->isEnabled());
            button("cmdFitPage")->click();
            captions << QString::number(button("cmdFitPage")->isEnabled());
            button("cmdClose")->click();
        });
        s().trigger(QStringLiteral("mnuPreview"));
        QTRY_VERIFY(s().answers().allAnswered());
        // Page 22,729 is refused and the preview stays on 22,728, its field showing the page
        // shown.
        QCOMPARE(captions,
                 (QStringList{QStringLiteral("Page 1 of 22,728"), QStringLiteral("Page 2 of 22,728"),
                              QStringLiteral("Page 22,728 of 22,728"), QStringLiteral("0"),
                              QStringLiteral("Page 22,728 of 22,728"), QStringLiteral("22728"),
                              QStringLiteral("1"), QStringLiteral("0")}));
        QCOMPARE(pastTheEnd, QStringLiteral("Page 22,729 is past the end: the job has 22,728 pages"));
        QVERIFY(!QFile::exists(s().path(QStringLiteral("out.prn"))));
    }

    // What Print refuses, Preview refuses with the same box.
    void previewRefusesWhatPrintRefuses()
    {
        // An unknown code page makes every job on the direct path fail, whatever the fields hold.
        QVERIFY(start({partLabel()},
                      detail(QStringLiteral("PART-BIN"), QStringLiteral("A001"), QStringLiteral("A003"),
                             QStringLiteral("0")),
                      {QStringLiteral("PrinterPort=out.prn"), QStringLiteral("PrinterCodePage=NO-SUCH")}));
        // With 2 across the code page is the only fault; with 0 across the box names the across
        // value instead.
        for (const char* across : {"2", "0"}) {
            s().setText(QStringLiteral("txtLabelsAcross"), QString::fromLatin1(across));
            // The boxes seen are cleared for each value, so each pair compares only its own two
            // boxes.
            s().answers().clearSeen();
            for (const char* command : {"mnuPrint", "mnuPreview"}) {
                s().answers().expect(ModalAnswerer::pressOk());
                s().trigger(QString::fromLatin1(command));
                QTRY_VERIFY(s().answers().allAnswered());
            }
            QCOMPARE(s().answers().seen().size(), std::size_t(2));
            QCOMPARE(s().answers().seen()[1].title, s().answers().seen()[0].title);
            QCOMPARE(s().answers().seen()[1].text, s().answers().seen()[0].text);
            // The first box names "'0'" for 0 across and "NO-SUCH" for 2.
            QVERIFY(
                s().answers().seen()[0].text.contains(QLatin1String(across[0] == '0' ? "'0'" : "NO-SUCH")));
        }
        QVERIFY(s().readBytes(QStringLiteral("out.prn")).isEmpty());
    }

    // --- The spooled path --------------------------------------------------------------------

    void spooledPathIntoPdf()
    {
        // The test needs pdftotext to read back the PDF and fails at once with a hint when the
        // tool is not found.
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        QVERIFY2(!pdftotext.isEmpty(), "pdftotext (poppler-utils, see scripts/install-deps.sh) is missing");
        const LabelDefinition tag =
            design("SN-TAG", {"SN: #", "", "", "", "", ""}, "1", "1", "40", "6", "*27*15*", "80");
        QVERIFY(start(
            {tag},
            detail(QStringLiteral("SN-TAG"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("1")),
            {QStringLiteral("Printer=pdf:labels.pdf")}));
        // The line's font from the chooser reaches the printer.
        QFont serif(QStringLiteral("DejaVu Serif"));
        serif.setPointSize(12);
        s().answers().expect(ModalAnswerer::chooseFont(serif));
        QTest::mouseClick(s().find<QPushButton>(QStringLiteral("cmdFont(0)")), Qt::LeftButton);
        QTRY_VERIFY(s().answers().allAnswered());
        // The chooser's box is cleared so the check after Print sees only boxes the job opened.
        s().answers().clearSeen();

        s().trigger(QStringLiteral("mnuPrint"));
        QTest::qWait(30);
        QVERIFY(s().answers().seen().empty());
        QVERIFY(QFile::exists(s().path(QStringLiteral("labels.pdf"))));
        QProcess fonts;
        fonts.start(QStandardPaths::findExecutable(QStringLiteral("pdffonts")),
                    {s().path(QStringLiteral("labels.pdf"))});
        QVERIFY(fonts.waitForFinished(20000));
        const QString fontList = QString::fromUtf8(fonts.readAllStandardOutput());
        QVERIFY2(fontList.contains(QStringLiteral("DejaVuSerif")), qPrintable(fontList));
        QProcess convert;
        convert.start(pdftotext, {QStringLiteral("-layout"), s().path(QStringLiteral("labels.pdf")),
                                  QStringLiteral("-")});
        QVERIFY(convert.waitForFinished(20000));
        const QString text = QString::fromUtf8(convert.readAllStandardOutput());
        // Each non-empty line trimmed: at one across, serials 1 to 3 read back one to a line, the
        // "#" of the design replaced by each serial.
        QStringList lines;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty())
                lines << line.trimmed();
        }
        QCOMPARE(lines,
                 (QStringList{QStringLiteral("SN: 1"), QStringLiteral("SN: 2"), QStringLiteral("SN: 3")}));
    }

    void printAsBarcodeFromTheFontButton()
    {
        const LabelDefinition tag =
            design("SN-TAG", {"SN-#", "BIN 4", "", "", "", ""}, "1", "1", "20", "6", "", "80");
        LabelDefinition qrTag = design("QR-TAG", {"#", "", "", "", "", ""}, "1", "1", "20", "6", "", "80");
        // The second design's first line prints as a QR code, to check later that loading a design
        // shows it.
        qrTag.LineBarcodes[0] = "qr";
        QVERIFY(start({tag, qrTag},
                      detail(QStringLiteral("SN-TAG"), QStringLiteral("A001"), QStringLiteral("A003"),
                             QStringLiteral("1")),
                      {QStringLiteral("Printer=pdf:labels.pdf")}));
        // Makes a handler for the font chooser: it checks the chooser has the print-as list, that
        // the line now prints as text, that the open list lies inside the dialog, then picks the
        // named choice and accepts or cancels.
        const auto printAs = [](const QString& title, bool accept) {
            return [title, accept](QWidget* modal) {
                auto* choice = modal->findChild<QComboBox*>(QStringLiteral("cboPrintAs"));
                QVERIFY(choice && qobject_cast<QFontDialog*>(modal));
                QCOMPARE(choice->currentText(), QStringLiteral("Text")); // what the line prints as now
                // The list of choices opens within the dialog.
                choice->showPopup();
                QWidget* list = choice->view()->window();
                QTRY_VERIFY(list->isVisible());
                QVERIFY2(modal->frameGeometry().contains(list->frameGeometry()),
                         qPrintable(QStringLiteral("list at %1,%2 %3x%4 beyond its dialog")
                                        .arg(list->x())
                                        .arg(list->y())
                                        .arg(list->width())
                                        .arg(list->height())));
                choice->hidePopup();
                choice->setCurrentIndex(choice->findText(title));
                if (accept)
                    static_cast<QDialog*>(modal)->accept();
                else
                    static_cast<QDialog*>(modal)->reject();
            };
        };
        // Cancelled, the line keeps printing as text.
        s().answers().expect(printAs(QStringLiteral("QR Code"), false));
        QTest::mouseClick(s().find<QPushButton>(QStringLiteral("cmdFont(0)")), Qt::LeftButton);
        QTRY_VERIFY(s().answers().allAnswered());
        // A cancelled chooser leaves the line printing as text: no barcode, and the tooltip
        // without one.
        QCOMPARE(s().window().lineBarcode(0), std::string());
        QCOMPARE(s().field(QStringLiteral("txtLine(0)"))->toolTip(),
                 QStringLiteral("Printer Font = Courier New Size  8"));

        s().answers().expect(printAs(QStringLiteral("Code 128"), true));
        QTest::mouseClick(s().find<QPushButton>(QStringLiteral("cmdFont(0)")), Qt::LeftButton);
        QTRY_VERIFY(s().answers().allAnswered());
        // Accepted, the line prints as Code 128 and the tooltip adds it after the font.
        QCOMPARE(s().window().lineBarcode(0), std::string("code128"));
        QCOMPARE(s().field(QStringLiteral("txtLine(0)"))->toolTip(),
                 QStringLiteral("Printer Font = Courier New Size  8, Code 128"));
        QCOMPARE(s().text(QStringLiteral("txtLine(0)")), QStringLiteral("SN-#")); // the field shows the text
        s().answers().clearSeen();

        s().trigger(QStringLiteral("mnuPrint"));
        QTest::qWait(30);
        QVERIFY(s().answers().seen().empty());
        const QString pdf = s().path(QStringLiteral("labels.pdf"));
        QVERIFY(QFile::exists(pdf));
        QProcess raster;
        // The PDF is drawn at 300 dpi in grey into page.png, one file for the single page, and
        // zbarimg reads every barcode on it.
        raster.start(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
                      QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                      s().path(QStringLiteral("page"))});
        QVERIFY(raster.waitForFinished(60000));
        QProcess scan;
        scan.start(QStringLiteral("zbarimg"),
                   {QStringLiteral("--nodbus"), QStringLiteral("-q"), QStringLiteral("--raw"),
                    s().path(QStringLiteral("page.png"))});
        QVERIFY(scan.waitForFinished(60000));
        QStringList read =
            QString::fromUtf8(scan.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        read.sort(); // the order on paper is the scan test's concern
        // Each label's first line holds "SN-" and its serial, as the design's "SN-#" gives,
        // encoded in the barcode.
        QCOMPARE(read, (QStringList{QStringLiteral("SN-A001"), QStringLiteral("SN-A002"),
                                    QStringLiteral("SN-A003")}));

        // A serial that does not encode refuses the job with a message, and nothing is printed.
        QVERIFY(QFile::remove(pdf));
        s().answers().expect(printAs(QStringLiteral("EAN-13"), true));
        QTest::mouseClick(s().find<QPushButton>(QStringLiteral("cmdFont(1)")), Qt::LeftButton);
        QTRY_VERIFY(s().answers().allAnswered());
        s().answers().clearSeen();
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuPrint"));
        QTRY_VERIFY(s().answers().allAnswered());
        QVERIFY(s().answers().seen()[0].text.contains(QStringLiteral(
            "The serial 'A001' cannot print on line 2 as EAN-13 ('BIN 4'): EAN-13 takes digits only")));
        QVERIFY(!QFile::exists(pdf));

        // Save stores how each line prints with the design.
        s().answers().clearSeen();
        s().trigger(QStringLiteral("mnuSave"));
        QTest::qWait(30);
        QVERIFY(s().answers().seen().empty());
        // Two designs are stored; the one at index 1 holds the edited lines, Code 128 and EAN-13,
        // and the rest as text.
        const std::vector<LabelDefinition> stored = s().storedDesigns();
        QCOMPARE(stored.size(), std::size_t{2});
        QCOMPARE(stored[1].LineBarcodes,
                 (std::array<std::string, kLineCount>{"code128", "ean13", "", "", "", ""}));

        // Loading a design shows how its lines print.
        s().answers().expect(ModalAnswerer::enterText(QStringLiteral("qr-tag")));
        s().trigger(QStringLiteral("mnuAddFind"));
        QTRY_VERIFY(s().answers().allAnswered());
        QCOMPARE(s().window().lineBarcode(0), std::string("qr"));
        QCOMPARE(s().window().lineBarcode(1), std::string());
        QCOMPARE(s().field(QStringLiteral("txtLine(0)"))->toolTip(),
                 QStringLiteral("Printer Font = Courier New Size  8, QR Code"));
        QCOMPARE(s().field(QStringLiteral("txtLine(1)"))->toolTip(),
                 QStringLiteral("Printer Font = Courier New Size  8")); // as text again
        QCOMPARE(s().field(QStringLiteral("txtLine(2)"))->toolTip(),
                 QStringLiteral("Printer Font = Courier New Size 8"));
    }
};

// The moc output is included because the test class is declared with Q_OBJECT in this file.
QTEST_MAIN(LabelsPrintTest)
#include "LabelsPrintTest.moc"
