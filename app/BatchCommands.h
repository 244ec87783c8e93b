#pragma once
// The commands of tagsmith-batch. Each one adds itself to the command line parser and sets
// `action` to what runs once its command line has been parsed.

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace tagsmith::batch {

using Action = std::function<int()>;

inline constexpr int kExitFailure = 2;

// Prints "tagsmith-batch: MESSAGE" on stderr and returns the failure exit status.
int fail(const std::string& message);

void addPrintCommand(CLI::App& app, Action& action);
void addCatalogueCommands(CLI::App& app, Action& action);

}  // namespace tagsmith::batch
