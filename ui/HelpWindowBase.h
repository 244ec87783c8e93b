#pragma once
// What the help viewer and the help editor share: the help file's place, the fonts of the two
// windows, and a reload each time the operator comes to the window from another window of the
// program.

#include <QLabel>
#include <QString>
#include <QWidget>

class QEvent;
class QMouseEvent;

namespace tagsmith::ui {

inline constexpr const char* kHelpFileName = "LabelsHelp.txt";

// "Courier" 9.75 point, the font of the help list and the help text box.
QFont helpTextFont();
// "MS Sans Serif" 8.25 point bold, the font of the "Edit Help" caption.
QFont helpCaptionFont();

// A caption that takes a click like a button.
class ClickableCaption : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class HelpWindowBase : public QWidget {
    Q_OBJECT
public:
    // `folder` is the working folder that holds the help file.
    explicit HelpWindowBase(QString folder, QWidget* parent = nullptr);

    QString folder() const { return folder_; }
    QString helpFilePath() const;

protected:
    // Reads the help file again; runs when the window becomes the program's active window.
    virtual void reload() = 0;

    // A message box with an OK button and the program's title.
    void tell(const QString& message);

    bool event(QEvent* event) override;

private:
    QString folder_;
    bool telling_ = false;
    bool reloadQueued_ = false;
};

} // namespace tagsmith::ui
