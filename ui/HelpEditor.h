#pragma once
// The help editor `LabelsHelpEdit`: the whole of LabelsHelp.txt in a text box, saved with "Save"
// or the Escape key.

#include <QTime>
#include <cstdint>
#include <functional>

#include "ui/HelpWindowBase.h"

class QPlainTextEdit;
class QPushButton;

namespace tagsmith::ui {

// Larger help files are not opened in the editor.
inline constexpr std::uintmax_t kHelpEditLimitBytes = 65000;

// The time of a save as the caption shows it: 12-hour clock, two digits each, "AM" or "PM"
// ('03:07 PM'; 00:07 is '12:07 AM').
QString savedTimeText(const QTime& time);

class HelpEditor : public HelpWindowBase {
    Q_OBJECT
public:
    explicit HelpEditor(QString folder, QWidget* parent = nullptr);

    // The clock that dates a save in the caption; the time of day unless replaced.
    void setClock(std::function<QTime()> clock);

    // "Save" and Escape: replaces the help file with the text and one CR LF after it.
    void save();

protected:
    void reload() override;

private:
    QPlainTextEdit* text_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* currentFile_ = nullptr;
    std::function<QTime()> clock_;
};

} // namespace tagsmith::ui
