#include "ui/HelpWindows.h"

namespace tagsmith::ui {

void showHelpViewer() {}

void showAboutMessage(QWidget* parent)
{
    (void)parent;
}

Status provideDefaultHelpFiles(const std::string& folder)
{
    (void)folder;
    return {};
}

}  // namespace tagsmith::ui
