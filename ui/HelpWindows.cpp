#include "ui/HelpWindows.h"

namespace tagsmith::ui {

void showHelpViewer() {}

void showAboutMessage(QWidget* parent)
{
    (void)parent;
}

}  // namespace tagsmith::ui
