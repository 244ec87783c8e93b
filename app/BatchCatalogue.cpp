#include "app/BatchCommands.h"

namespace tagsmith::batch {

void addCatalogueCommands(CLI::App& app, Action& action)
{
    (void)app;
    (void)action;
}

}  // namespace tagsmith::batch
