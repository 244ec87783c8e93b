#pragma once
// The commands of tagsmith-batch. Each one adds itself to the command line parser and sets
// `action` to what runs once its command line has been parsed.

#include <functional>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "engine/Status.h"
#include "store/LabelStore.h"

namespace tagsmith::batch {

using Action = std::function<int()>;

inline constexpr int kExitFailure = 2;
// `import` or `copy` committed its designs but could not report it on standard output.
inline constexpr int kExitImportedUnreported = 3;
// `check` found something wrong with the catalogue.
inline constexpr int kExitFound = 1;

// Prints "tagsmith-batch: MESSAGE" on stderr and returns the failure exit status.
int fail(const std::string& message);

void addPrintCommand(CLI::App& app, Action& action);
void addPreviewCommand(CLI::App& app, Action& action);
void addCatalogueCommands(CLI::App& app, Action& action);
void addJournalCommand(CLI::App& app, Action& action);

} // namespace tagsmith::batch

namespace tagsmith::batch {

// Opens the catalogue (a file, or a PostgreSQL URI) that --database names or, without it, the one
// that LabelsPos.ini in the current directory names (Labels.db when there is no LabelsPos.ini,
// which is not created). Only a command that writes designs may create a missing catalogue.
Status openCatalogue(const std::string& databaseOption, std::unique_ptr<LabelStore>& store,
                     LabelStore::IfMissing ifMissing = LabelStore::IfMissing::Fail);

// Adds --server-timeout SECONDS to a command that opens a catalogue.
void addServerTimeoutOption(CLI::App& command);
// How catalogues are opened: LabelsPos.ini's ServerTimeout in the current directory, unless
// --server-timeout was given.
Status readCatalogueOptions(CatalogueOptions& options);

} // namespace tagsmith::batch
