// How long the editor window goes without painting while a print job runs: the window asks for
// a repaint every 10 ms and the longest pause between two paints is shown. Three jobs: a printer
// on a loopback port that takes no data (cancelled after 5 s from the progress box), 1,000,000
// labels on the direct path into a file, and 10,000 labels on the spooled path into a PDF.
// The goal is no pause over 100 ms.
//   window_print_bench

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "store/SqliteLabelStore.h"
#include "ui/LabelsWindow.h"

namespace {

// Installed as an event filter, it times the gaps between consecutive Paint events. Paints before
// clock starts are ignored because the clock is still invalid.
struct PaintWatch : QObject {
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longest = 0;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && clock.isValid()) {
            const qint64 now = clock.elapsed();
            // last is -1 until the first timed paint, so that paint only sets the baseline.
            if (last >= 0)
                longest = std::max(longest, now - last);
            last = now;
            ++paints;
        }
        // Returning false lets every paint go on to the widget.
        return false;
    }
};

// Widgets are found by object name, so these names must match the ones the window gives its
// fields.
void setField(tagsmith::ui::LabelsWindow& window, const char* name, const QString& text)
{
    window.findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
}

void run(const char* scenario, const QString& portSetting, bool spooled, const QString& last,
         bool cancelAfter5s)
{
    QTemporaryDir folder;
    QFile position(folder.filePath(QStringLiteral("LabelsPos.ini")));
    position.open(QIODevice::WriteOnly);
    // The settings file has CRLF-separated lines: the catalogue name, then the port, printer and
    // timeout values.
    position.write(QStringLiteral("Labels.db\r\nPrinterPort=%1\r\nPrinter=pdf:out.pdf\r\nPortTimeout=600\r\n")
                       .arg(portSetting)
                       .toUtf8());
    position.close();
    // The catalogue exists, as on a workstation in use: a missing one would be asked about.
    tagsmith::SqliteLabelStore store;
    if (!store.open(folder.filePath(QStringLiteral("Labels.db")).toStdString())) {
        std::printf("%s: cannot create the catalogue\n", scenario);
        return;
    }
    tagsmith::ui::LabelsWindow window(folder.path().toStdString());
    window.show();
    window.activateWindow();
    QElapsedTimer started;
    started.start();
    // Events are pumped for up to 10 s until the window reports its first load, so the fields
    // below are set after that load.
    while (window.startupLoadCount() < 1 && started.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    setField(window, "txtLine(0)", QStringLiteral("SN #"));
    setField(window, "txtLine(1)", QStringLiteral("BIN 4 SHELF 12"));
    setField(window, "txtLabelsAcross", QStringLiteral("1"));
    setField(window, "txtLabelSeparation", QStringLiteral("1"));
    setField(window, "txtLabelWidth", QStringLiteral("40"));
    setField(window, "txtPrintHeadPasses", QStringLiteral("6"));
    setField(window, "txtPageWidth", QStringLiteral("80"));
    setField(window, "txtFirstSerialNumber", QStringLiteral("1"));
    setField(window, "txtLastSerialNumber", last);
    window.findChild<QCheckBox*>(QStringLiteral("ChkPrtViaSpooler"))->setChecked(spooled);

    QWidget* client = window.findChild<QWidget*>(QStringLiteral("clientArea"));
    PaintWatch watch;
    client->installEventFilter(&watch);
    QTimer repaint;
    // A repaint is requested every 10 ms, so a longest gap well above 10 ms means the event loop
    // was held up during the job.
    QObject::connect(&repaint, &QTimer::timeout, client, [client] { client->update(); });
    repaint.start(10);

    QElapsedTimer job;
    QTimer answer;
    // Every 20 ms this polls the active modal widget. It cancels the progress box after 5 s only
    // in the stalled scenario, and it prints and accepts any message box so the run does not wait
    // on it.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* progress = qobject_cast<QProgressDialog*>(modal);
            progress && cancelAfter5s && job.elapsed() > 5000)
            progress->cancel();
        else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            std::printf("  %s: the window said: %s\n", scenario, box->text().toUtf8().constData());
            box->accept();
        }
    });
    answer.start(20);
    watch.clock.start();
    job.start();
    QAction* print = window.findChild<QAction*>(QStringLiteral("mnuPrint"));
    // trigger returns when the print command returns, so took covers the whole job. Timers and
    // paints count only as far as events get processed during it.
    print->trigger();
    const qint64 took = job.elapsed();
    std::printf("%s: job %.2f s, %d paints, longest pause between paints %lld ms\n", scenario,
                static_cast<double>(took) / 1000.0, watch.paints, static_cast<long long>(watch.longest));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication application(argc, argv);

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero, so bind takes a free loopback port, and getsockname reads that port
    // back into address.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::atomic<bool> done{false};
    // The thread accepts one connection and holds it open without reading until done is set, which
    // gives a printer that connects but takes no data.
    std::thread stalled([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        while (!done.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(peer);
    });
    run("stalled printer", QStringLiteral("socket://127.0.0.1:%1").arg(ntohs(address.sin_port)), false,
        QStringLiteral("999999"), true);
    // Set only after the stalled run ends, so the peer is closed and the thread can finish before
    // join.
    done = true;
    stalled.join();
    ::close(listener);
    run("direct, 1,000,000 labels into a file", QStringLiteral("out.prn"), false, QStringLiteral("1000000"),
        false);
    run("spooled, 10,000 labels into a PDF", QStringLiteral("out.prn"), true, QStringLiteral("10000"), false);
    return 0;
}
