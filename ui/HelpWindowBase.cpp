#include "ui/HelpWindowBase.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFont>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "ui/Fonts.h"

namespace tagsmith::ui {

namespace {

// Remembers the program's window that was active last, leaving out modal dialogs. A window of
// the program counts as activated only when the operator comes to it from another of its
// windows: closing a message box, the input prompt or the font chooser hands the activation back
// to the window that opened it, and coming back from another application changes nothing, so
// neither reloads (a message box shown while reloading would otherwise come back for ever, and
// the edits in the help editor would be lost behind a failed save's message).
class ProgramWindowTracker : public QObject {
public:
    static ProgramWindowTracker& instance()
    {
        static auto* tracker = new ProgramWindowTracker(qApp);
        return *tracker;
    }

    // Notes `window` as the active one; true when another window of the program was active before.
    bool arrive(QWindow* window)
    {
        const bool cameFromElsewhere = last_ != window;
        last_ = window;
        return cameFromElsewhere;
    }

private:
    explicit ProgramWindowTracker(QObject* parent) : QObject(parent)
    {
        connect(qApp, &QGuiApplication::focusWindowChanged, this, &ProgramWindowTracker::noteFocusWindow);
        noteFocusWindow(QGuiApplication::focusWindow());
    }

    void noteFocusWindow(QWindow* window)
    {
        if (window == nullptr || window->modality() != Qt::NonModal)
            return;
        // The editor window is a tool window (it keeps out of the task bar), so Qt::Tool counts
        // as a window of the program; popups and tooltips do not.
        const Qt::WindowType type = window->type();
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)
            return;
        last_ = window;
    }

    QPointer<QWindow> last_;
};

} // namespace

QFont helpTextFont()
{
    installFontStandIns();
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(9.75);
    return font;
}

QFont helpCaptionFont()
{
    installFontStandIns();
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}

void ClickableCaption::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

HelpWindowBase::HelpWindowBase(QString folder, QWidget* parent) : QWidget(parent), folder_(std::move(folder))
{
    installFontStandIns();
    ProgramWindowTracker::instance();
}

QString HelpWindowBase::helpFilePath() const
{
    return QDir(folder_).filePath(QString::fromUtf8(kHelpFileName));
}

void HelpWindowBase::tell(const QString& message)
{
    if (telling_)
        return;
    telling_ = true;
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tagsmith"), message, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    telling_ = false;
}

bool HelpWindowBase::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && ProgramWindowTracker::instance().arrive(windowHandle()) &&
        !reloadQueued_) {
        // A message box must not open while the platform is still switching the active window.
        reloadQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            reloadQueued_ = false;
            reload();
        });
    }
    return QWidget::event(event);
}

} // namespace tagsmith::ui
