#pragma once
// Which window of the program the operator was in last, for the windows that read their files
// again when the operator comes to them from another window of the program: the editor window
// (its start-up load) and the help viewer and editor (the help file).

#include <QObject>
#include <QPointer>

class QWindow;

namespace tagsmith::ui {

// A window of the program is a top-level window that is not modal: the editor window (a tool
// window, which keeps out of the task bar), the help windows. Message boxes, the input prompt,
// the font chooser, the print progress and the preview are modal and do not count: closing one
// hands the activation back to the window that opened it, which is no coming from elsewhere (a
// box shown while reloading would otherwise come back for ever, and the help editor's edits would
// be lost behind a failed save's message). Another application does not count either: coming back
// from it to the window the operator left changes nothing.
class ProgramWindowTracker : public QObject {
public:
    static ProgramWindowTracker& instance();

    // Notes `window` as the active one, to be called when it is activated (before Qt reports the
    // new focus window); true when another window of the program was active before it.
    bool arrive(QWindow* window);

private:
    explicit ProgramWindowTracker(QObject* parent);
    void noteFocusWindow(QWindow* window);

    QPointer<QWindow> last_;
};

} // namespace tagsmith::ui
