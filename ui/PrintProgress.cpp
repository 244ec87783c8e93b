#include "ui/PrintProgress.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <thread>

namespace tagsmith::ui {
namespace {

constexpr qint64 kShowAfterMs = 1000;
constexpr int kTickMs = 50;
// A printer that has taken nothing for this long is said to be waited for.
constexpr std::chrono::milliseconds kWaitingShownAfter{2000};
constexpr int kScale = 1000;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

PrintProgress::PrintProgress(QWidget* parent, std::string targetName)
    : parent_(parent), targetName_(std::move(targetName))
{
}

PrintProgress::~PrintProgress() = default;

void PrintProgress::cancel()
{
    control_.requestCancel();
}

JobOutcome PrintProgress::run(const CheckedJob& job, PrintTarget& target)
{
    running_ = true;
    JobOutcome outcome;
    std::atomic<bool> finished{false};
    QEventLoop loop;
    std::thread worker([&] {
        outcome = runPrintJob(job, target, control_);
        finished.store(true);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    std::unique_ptr<QProgressDialog> dialog;
    QElapsedTimer started;
    started.start();
    QTimer tick;
    tick.setInterval(kTickMs);
    connect(&tick, &QTimer::timeout, this, [&] {
        if (finished.load()) {
            loop.quit();
            return;
        }
        if (!dialog) {
            if (started.elapsed() < kShowAfterMs)
                return;
            dialog = std::make_unique<QProgressDialog>(parent_);
            dialog->setObjectName(QStringLiteral("printProgress"));
            dialog->setWindowTitle(QStringLiteral("Tagsmith"));
            dialog->setWindowModality(Qt::ApplicationModal);
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            dialog->setMinimumDuration(0);
            dialog->setRange(0, kScale);
            connect(dialog.get(), &QProgressDialog::canceled, this, [this] { control_.requestCancel(); });
            dialog->show();
            shown_ = true;
        }
        if (dialog->wasCanceled())
            control_.requestCancel();
        if (control_.cancelRequested()) {
            dialog->setLabelText(QStringLiteral("Cancelling\u2026"));
            return;
        }
        const std::uint64_t done = control_.rowsDone();
        const std::uint64_t total = control_.rowsTotal();
        const auto stalled = control_.portStalledFor();
        if (stalled >= kWaitingShownAfter) {
            dialog->setLabelText(QStringLiteral("Waiting for the printer at %1: no data taken for %2 s")
                                     .arg(qs(targetName_))
                                     .arg(stalled.count() / 1000));
        } else {
            dialog->setLabelText(
                QStringLiteral("Row %1 of %2").arg(qs(groupedCount(done)), qs(groupedCount(total))));
        }
        dialog->setValue(static_cast<int>(total == 0 ? 0 : done * kScale / total));
    });
    tick.start();
    if (!finished.load())
        loop.exec();
    tick.stop();
    worker.join();
    dialog.reset();
    running_ = false;
    return outcome;
}

} // namespace tagsmith::ui
