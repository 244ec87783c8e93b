#pragma once
// The help viewer (LabelsHelp) and help editor (LabelsHelpEdit) over LabelsHelp.txt in the
// working folder, and the About message built from Tagsmith.vbp.

class QWidget;

namespace tagsmith::ui {

// The "Help" command: shows the viewer, or brings it to the front when it is open.
void showHelpViewer();

// The "About" command: the message box built from Tagsmith.vbp.
void showAboutMessage(QWidget* parent);

}  // namespace tagsmith::ui
