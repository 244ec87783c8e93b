/*
 * Keeps one shared record of the last non-modal top-level window that took focus. Qt's focus
 * changes feed it, and arrive tells a window whether the operator came to it from another such
 * window.
 */
#include "ui/ProgramWindowTracker.h"

#include <QGuiApplication>
#include <QWindow>

namespace tagsmith::ui {

ProgramWindowTracker& ProgramWindowTracker::instance()
{
    // Parented to the application object, so it is created on the first call and lives as long as
    // that object.
    static auto* tracker = new ProgramWindowTracker(qApp);
    return *tracker;
}

ProgramWindowTracker::ProgramWindowTracker(QObject* parent) : QObject(parent)
{
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &ProgramWindowTracker::noteFocusWindow);
    noteFocusWindow(QGuiApplication::focusWindow());
}

bool ProgramWindowTracker::arrive(QWindow* window)
{
    const bool cameFromElsewhere = last_ != window;
    last_ = window;
    return cameFromElsewhere;
}

void ProgramWindowTracker::noteFocusWindow(QWindow* window)
{
    // A null or modal focus window leaves last_ as it was, so closing a box does not count as
    // arriving.
    if (window == nullptr || window->modality() != Qt::NonModal)
        return;
    // Popups and tooltips are no windows of the program.
    const Qt::WindowType type = window->type();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)
        return;
    last_ = window;
}

} // namespace tagsmith::ui
