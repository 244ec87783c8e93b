// tagsmith-batch: the headless front end, for scripts and for checking the engine from outside.

#include <csignal>
#include <iostream>

#include "Version.h"
#include "app/BatchCommands.h"

namespace tagsmith::batch {

int fail(const std::string& message)
{
    std::cerr << "tagsmith-batch: " << message << '\n';
    return kExitFailure;
}

}  // namespace tagsmith::batch

int main(int argc, char** argv)
{
    using namespace tagsmith;
    // A peer that goes away is reported through the failing write, not by a signal.
    std::signal(SIGPIPE, SIG_IGN);

    CLI::App app{"Prints serial-numbered labels and manages the label catalogue without a window.",
                 "tagsmith-batch"};
    app.set_version_flag("--version", std::string("tagsmith-batch ") + version::kText);
    app.require_subcommand(1, 1);

    batch::Action action;
    batch::addPrintCommand(app, action);
    batch::addPreviewCommand(app, action);
    batch::addCatalogueCommands(app, action);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);  // --help, --version
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        return batch::fail(message + " (see tagsmith-batch --help)");
    }
    if (!action)
        return batch::fail("no command given");
    return action();
}
