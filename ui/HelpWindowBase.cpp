/*
 * Provides the two help fonts, a label that reports clicks, and the base window both help windows
 * share. installFontStandIns runs before each font is built and when a window is constructed. tell
 * shows at most one message box at a time. On activation, event queues a single reload through a
 * zero-delay timer.
 */
#include "ui/HelpWindowBase.h"

#include <QDir>
#include <QEvent>
#include <QFont>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

#include "qtprint/Fonts.h"
#include "ui/ProgramWindowTracker.h"

namespace tagsmith::ui {

QFont helpTextFont()
{
    qtprint::installFontStandIns();
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(9.75);
    return font;
}

QFont helpCaptionFont()
{
    qtprint::installFontStandIns();
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}

void ClickableCaption::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // A click counts only when the left button is released inside the caption, so dragging off it
    // cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

HelpWindowBase::HelpWindowBase(QString folder, QWidget* parent) : QWidget(parent), folder_(std::move(folder))
{
    qtprint::installFontStandIns();
    // Called so the tracker exists before this window's first activation event reaches it.
    ProgramWindowTracker::instance();
}

QString HelpWindowBase::helpFilePath() const
{
    return QDir(folder_).filePath(QString::fromUtf8(kHelpFileName));
}

void HelpWindowBase::tell(const QString& message)
{
    // While a box is open, its nested event loop can trigger a reload; a second message arriving
    // then is dropped, not queued.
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
    // reloadQueued_ collapses several activations that arrive before the timer fires into one
    // reload.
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
