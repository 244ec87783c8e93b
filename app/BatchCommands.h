#pragma once
// The commands of tagsmith-batch. Each one adds itself to the command line parser and sets
// `action` to what runs once its command line has been parsed.

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "engine/Status.h"

namespace tagsmith::batch {

using Action = std::function<int()>;

inline constexpr int kExitFailure = 2;

// Prints "tagsmith-batch: MESSAGE" on stderr and returns the failure exit status.
int fail(const std::string& message);

void addPrintCommand(CLI::App& app, Action& action);
void addPreviewCommand(CLI::App& app, Action& action);
void addCatalogueCommands(CLI::App& app, Action& action);

}  // namespace tagsmith::batch

namespace tagsmith {
class LabelStore;
struct PortSettings;
}

namespace tagsmith::batch {

// Opens the catalogue that --database names or, without it, the one that LabelsPos.ini in the
// current directory names (creating the file and the catalogue when they are missing).
Status openCatalogue(const std::string& databaseOption, LabelStore& store);

// The Key=Value settings of LabelsPos.ini in the current directory; warnings go to stderr.
Status readPortSettings(PortSettings& settings);

}  // namespace tagsmith::batch
