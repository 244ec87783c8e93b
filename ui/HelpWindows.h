#pragma once
// The help viewer (LabelsHelp) and help editor (LabelsHelpEdit) over LabelsHelp.txt in the
// working folder, and the About message built from Tagsmith.vbp.

#include <QString>
#include <string>

#include "engine/Status.h"

class QWidget;

namespace tagsmith::ui {

// The "Help" command: shows the viewer of the help file in `folder`, the working folder, or
// brings it to the front when it is open.
void showHelpViewer(const QString& folder);

// The viewer's "Edit Help": shows the help editor, or brings it to the front when it is open.
void showHelpEditor(const QString& folder);

// The "About" command: the message box built from Tagsmith.vbp in `folder`.
void showAboutMessage(QWidget* parent, const QString& folder);

// Puts the default LabelsHelp.txt and Tagsmith.vbp into `folder` when they are missing there
// (a first start); files that exist are left as they are.
Status provideDefaultHelpFiles(const std::string& folder);

} // namespace tagsmith::ui
