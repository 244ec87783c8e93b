/*
 * Turns the workstation's settings and the operator's choices into a PrintTarget, with each choice
 * given overriding its setting. The spooled path needs only a printer. The direct path gets a code
 * page, a port timeout and a port.
 */
#include "store/PrintTargets.h"

#include <unistd.h>

namespace tagsmith {

Status printTarget(const SettingsFiles& files, const CheckedJob& job, const TargetChoice& choice,
                   PrintTarget& target, std::vector<std::string>& warnings)
{
    // Resetting first means that fields a branch never sets hold PrintTarget's defaults, such as
    // the code page on the spooled path.
    target = PrintTarget{};
    WorkstationSettings settings;
    const Status read = files.readWorkstationSettings(settings);
    // Warnings are copied before the read's status is checked, so a refused settings file still
    // hands them back.
    warnings = settings.warnings;
    if (!read)
        return read;

    if (job.path() == PrintPath::Spooled) {
        // Files named in LabelsPos.ini are relative to its folder; the operator's are taken as given.
        target.printer = choice.printer ? *choice.printer : files.resolvePrinter(settings.printer);
        return {};
    }
    target.codePage = choice.codePage ? *choice.codePage : settings.printerCodePage;
    target.portTimeout = std::chrono::seconds(choice.portTimeoutSeconds ? *choice.portTimeoutSeconds
                                                                        : settings.portTimeoutSeconds);
    // Only the direct path reaches here, and the order ranks standard output above an output file,
    // and either above the printer port.
    if (choice.standardOutput) {
        target.port = makeDescriptorPort(STDOUT_FILENO, "standard output");
        return {};
    }
    if (choice.outputFile) {
        target.port = makeFilePort(*choice.outputFile);
        return {};
    }
    return makePrinterPort(choice.printerPort ? *choice.printerPort
                                              : files.resolvePrinterPort(settings.printerPort),
                           target.port);
}

} // namespace tagsmith
