#include "ui/PrintProgress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <thread>

#include "engine/Numbers.h"
#include "qtprint/QtText.h"

namespace tagsmith::ui {
namespace {

constexpr qint64 kShowAfterMs = 1000;
constexpr int kTickMs = 50;
// A printer that has taken nothing for this long is said to be waited for.
constexpr std::chrono::milliseconds kWaitingShownAfter{2000};
constexpr int kScale = 1000;

// The progress box opens without taking the keyboard from the window the operator is typing in.
// A platform that activates every window it shows (the offscreen platform, some window managers)
// gets that window activated again, and keys that reach the box meanwhile go on to the field
// they were typed for. The operator's own move to the box comes later, or with a mouse button.
class KeysStayInTheEditor : public QObject {
public:
    KeysStayInTheEditor(QWidget* box, QWidget* window, QWidget* field)
        : QObject(box), window_(window), field_(field)
    {
        shown_.start();
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (shown_.elapsed() > kPlatformActivationMs || !window_)
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::WindowActivate && QGuiApplication::mouseButtons() == Qt::NoButton) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!window_)
                        return;
                    window_->activateWindow();
                    if (field_)
                        field_->setFocus(Qt::ActiveWindowFocusReason);
                },
                Qt::QueuedConnection);
        } else if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && field_) {
            QCoreApplication::sendEvent(field_, event);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr qint64 kPlatformActivationMs = 500;
    QPointer<QWidget> window_;
    QPointer<QWidget> field_;
    QElapsedTimer shown_;
};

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
        if (onTick_)
            onTick_(control_);
        if (!dialog) {
            if (started.elapsed() < kShowAfterMs)
                return;
            dialog = std::make_unique<QProgressDialog>(parent_);
            dialog->setObjectName(QStringLiteral("printProgress"));
            dialog->setWindowTitle(QStringLiteral("Tagsmith"));
            // Not modal: the editor's close box must still reach the editor, which cancels the
            // job. And it opens without taking the keyboard: an operator still typing in the
            // editor would otherwise cancel the job with a space, and type the rest into the box.
            dialog->setWindowModality(Qt::NonModal);
            dialog->setAttribute(Qt::WA_ShowWithoutActivating);
            // Cancel takes no focus, so no typed space presses it; once the operator is in the
            // box, Enter presses it (the default button) and Escape cancels the box.
            // (The box's own button: a second one would leave two Escape shortcuts, and neither
            // would work.)
            for (QPushButton* cancel : dialog->findChildren<QPushButton*>()) {
                cancel->setObjectName(QStringLiteral("cmdCancel"));
                cancel->setFocusPolicy(Qt::NoFocus);
                cancel->setDefault(true);
            }
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            dialog->setMinimumDuration(0);
            dialog->setRange(0, kScale);
            connect(dialog.get(), &QProgressDialog::canceled, this, [this] { control_.requestCancel(); });
            if (QWidget* active = QApplication::activeWindow())
                new KeysStayInTheEditor(dialog.get(), active, QApplication::focusWidget());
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
