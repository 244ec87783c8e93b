// The print journal in the editor window: the box that asks before serials print again, and
// "Print the Rest" after a cancelled job.

#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "WindowDriver.h"
#include "store/PrintJournal.h"

using namespace tagsmith;
using tagsmith::test::design;
using tagsmith::test::ModalAnswerer;
using tagsmith::test::WindowSession;

namespace {

// Reads a named pipe in a thread of its own until the writer closes it: slowly, as a slow
// printer takes its data, or as fast as it comes.
class PipeReader {
public:
    PipeReader(const QString& path, bool slow) : slow_(slow)
    {
        descriptor_ = ::open(path.toUtf8().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        thread_ = std::thread([this] { readAll(); });
    }
    ~PipeReader() { finish(); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    const QByteArray& finish()
    {
        if (thread_.joinable())
            thread_.join();
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = -1;
        return data_;
    }

private:
    void readAll()
    {
        using namespace std::chrono;
        const auto giveUp = steady_clock::now() + seconds(60);
        char buffer[65536];
        bool writerSeen = false;
        while (descriptor_ >= 0 && steady_clock::now() < giveUp) {
            const ssize_t got = ::read(descriptor_, buffer, slow_ ? 4096 : sizeof buffer);
            if (got > 0) {
                writerSeen = true;
                data_.append(buffer, got);
            } else if (got == 0 && writerSeen) {
                return; // the writer closed its end
            } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            }
            if (got < 0)
                writerSeen = true;
            if (slow_ || got <= 0)
                std::this_thread::sleep_for(milliseconds(2));
        }
    }

    bool slow_;
    int descriptor_ = -1;
    std::thread thread_;
    QByteArray data_;
};

std::vector<JournalEntry> journalOf(const WindowSession& s)
{
    std::vector<JournalEntry> entries;
    auto store = LabelStore::forName(s.path(QStringLiteral("Labels.db")).toStdString());
    if (!store->open(s.path(QStringLiteral("Labels.db")).toStdString()))
        return entries;
    (void)listJournal(*store, {}, [&](const JournalEntry& e) {
        entries.push_back(e);
        return Status{};
    });
    return entries;
}

} // namespace

class PrintJournalWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowSession> session;
    WindowSession& s() { return *session; }

    bool start(const LabelDefinition& label, const QString& first, const QString& last, const QString& port)
    {
        s().writeCatalogue({label}, {QStringLiteral("PrinterPort=") + port});
        s().writeFile(QStringLiteral("LabelDetail.ini"), {QString::fromStdString(label.LabelID), first, last,
                                                          QStringLiteral("8"), QStringLiteral("0")});
        return s().start();
    }

private Q_SLOTS:
    void init() { session = std::make_unique<WindowSession>(); }
    void cleanup() { tagsmith::test::endSession(session); }

    // Serials printed before: Yes prints them again and marks the job a reprint, No prints
    // nothing.
    void duplicateSerialsAreAskedFor_data()
    {
        QTest::addColumn<bool>("again");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }
    void duplicateSerialsAreAskedFor()
    {
        QFETCH(bool, again);
        QVERIFY(start(design("TAG", {"SN #", "", "", "", "", ""}, "2", "0", "8", "1", "", "40"),
                      QStringLiteral("A001"), QStringLiteral("A004"), QStringLiteral("out.prn")));
        s().trigger(QStringLiteral("mnuPrint"));
        QTRY_COMPARE(journalOf(s()).size(), std::size_t(1));
        QVERIFY(QFile::remove(s().path(QStringLiteral("out.prn"))));

        // Another letter case of the Label ID is the same design.
        s().setText(QStringLiteral("txtLabelID"), QStringLiteral("tag"));
        s().setText(QStringLiteral("txtFirstSerialNumber"), QStringLiteral("A003"));
        s().setText(QStringLiteral("txtLastSerialNumber"), QStringLiteral("A006"));
        s().answers().expect(ModalAnswerer::press(again ? QMessageBox::Yes : QMessageBox::No));
        s().trigger(QStringLiteral("mnuPrint"));
        QTRY_VERIFY(s().answers().allAnswered());
        QCOMPARE(s().answers().seen().size(), std::size_t(1));
        const QString question = s().answers().seen()[0].text;
        QVERIFY2(question.startsWith(QStringLiteral("Serials A003 to A004 of tag were printed on ")),
                 qPrintable(question));
        QVERIFY2(question.endsWith(QStringLiteral(" (job 1, complete). Print them again?")),
                 qPrintable(question));

        if (again) {
            QTRY_COMPARE(journalOf(s()).size(), std::size_t(2));
            const JournalEntry reprint = journalOf(s())[1];
            QVERIFY(reprint.reprint);
            QTRY_COMPARE(journalOf(s())[1].outcome, JournalOutcome::Complete);
            QVERIFY(s().readBytes(QStringLiteral("out.prn")).contains("SN A006"));
        } else {
            QTest::qWait(100);
            QCOMPARE(journalOf(s()).size(), std::size_t(1));
            QVERIFY(!QFile::exists(s().path(QStringLiteral("out.prn"))));
        }
    }

    // A cancelled job offers "Print the Rest", which prints from the serial after the last row the
    // printer took: the two jobs together print every row once.
    void printTheRestAfterCancel()
    {
        const QString pipe = s().path(QStringLiteral("slow.prn"));
        QCOMPARE(::mkfifo(pipe.toUtf8().constData(), 0600), 0);
        // Rows of about 8 KB (40 passes of a 200-character line): the slow printer takes a few
        // hundred of the 999 in the second before the progress box can cancel.
        QVERIFY(start(design("TAG", {"SN #", "", "", "", "", ""}, "1", "0", "200", "40", "", "200"),
                      QStringLiteral("A001"), QStringLiteral("A999"), QStringLiteral("slow.prn")));
        auto slow = std::make_unique<PipeReader>(pipe, true);
        std::unique_ptr<PipeReader> fast;
        s().answers().expect([](QWidget* modal) {
            auto* progress = qobject_cast<QProgressDialog*>(modal);
            QVERIFY(progress);
            progress->cancel();
        });
        QString cancelled;
        s().answers().expect([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            cancelled = box->text();
            auto* printRest = box->findChild<QPushButton*>(QStringLiteral("cmdPrintTheRest"));
            QVERIFY(printRest);
            slow->finish();
            fast = std::make_unique<PipeReader>(pipe, false);
            printRest->click();
        });
        s().trigger(QStringLiteral("mnuPrint"));
        QTRY_VERIFY(s().answers().allAnswered());
        QVERIFY2(cancelled.startsWith(QStringLiteral("Cancelled")), qPrintable(cancelled));
        QTRY_COMPARE(journalOf(s()).size(), std::size_t(2));
        QTRY_COMPARE(journalOf(s())[1].outcome, JournalOutcome::Complete);
        const QByteArray first = slow->finish();
        const QByteArray rest = fast->finish();

        const std::vector<JournalEntry> journal = journalOf(s());
        QCOMPARE(journal[0].outcome, JournalOutcome::Cancelled);
        const std::int64_t taken = journal[0].rowsDelivered;
        QVERIFY(taken > 0 && taken < 999);
        const QByteArray next =
            QByteArray(QByteArray("SN A") + QByteArray::number(taken + 1).rightJustified(3, '0'));
        QCOMPARE(QString::fromStdString(journal[1].firstSerial), QString::fromLatin1(next.mid(3)));
        QVERIFY(!journal[1].reprint);
        // The printer got the rows of the first job whole, then the rest from the next serial.
        QVERIFY(first.endsWith("\r\n"));
        QVERIFY(first.contains(
            QByteArray(QByteArray("SN A") + QByteArray::number(taken).rightJustified(3, '0'))));
        QVERIFY(!first.contains(next));
        QVERIFY(rest.startsWith(next));
        QVERIFY(rest.contains("SN A999"));
    }
};

QTEST_MAIN(PrintJournalWindowTest)
#include "PrintJournalWindowTest.moc"
