#pragma once
// The help viewer `LabelsHelp`: lists LabelsHelp.txt line by line and leads to the help editor.

#include "ui/HelpWindowBase.h"

class QListWidget;

namespace tagsmith::ui {

class HelpViewer : public HelpWindowBase {
    Q_OBJECT
public:
    explicit HelpViewer(QString folder, QWidget* parent = nullptr);

Q_SIGNALS:
    // The operator clicked "Edit Help".
    void editHelpRequested();

protected:
    void reload() override;

private:
    QListWidget* list_ = nullptr;
};

} // namespace tagsmith::ui
