#pragma once
// The one road from the workstation's settings to a print target, for the window's Print and
// Preview and for tagsmith-batch print and preview alike.

#include <optional>
#include <string>
#include <vector>

#include "engine/PrintDispatch.h"
#include "engine/PrintJobs.h"
#include "engine/Status.h"
#include "store/SettingsFiles.h"

namespace tagsmith {

// What the operator chose for one job beside the workstation's settings (tagsmith-batch's
// options); each choice given overrides its setting. The window's jobs choose nothing. Every
// member has an initializer, so that a choice written with designated initializers names only
// what it chooses.
struct TargetChoice {
    std::optional<std::string> printerPort{}; // read as the PrinterPort setting is
    std::optional<std::string> outputFile{};  // a file or device, whatever its name looks like
    bool standardOutput = false;              // the program's standard output
    std::optional<std::string> codePage{};
    std::optional<int> portTimeoutSeconds{}; // checked as the PortTimeout setting is
    std::optional<std::string> printer{};    // as the Printer setting: a CUPS printer or pdf:PATH
};

// Reads the workstation's settings in `files`' folder and makes the target of the path `job`
// takes, `choice` applied. The port is made, not opened: a malformed port setting is refused
// here, so a preview refuses what Print would. `warnings` receives the settings file's warnings
// (unknown keys, malformed lines), also when the target is refused.
Status printTarget(const SettingsFiles& files, const CheckedJob& job, const TargetChoice& choice,
                   PrintTarget& target, std::vector<std::string>& warnings);

} // namespace tagsmith
