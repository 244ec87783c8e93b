#pragma once
// The two settings files in the working folder: LabelsPos.ini (line 1: the catalogue's file
// name; lines 2 and later: Key=Value settings of this workstation) and LabelDetail.ini (the
// job settings of the last save, five lines).

#include <string>
#include <vector>

#include "engine/PrinterPort.h"
#include "engine/Records.h"
#include "engine/Status.h"
#include "engine/TextEncoder.h"
#include "store/LabelStore.h"

namespace tagsmith {

inline constexpr const char* kPositionFileName = "LabelsPos.ini";
inline constexpr const char* kDetailFileName = "LabelDetail.ini";
inline constexpr const char* kDefaultDatabaseName = "Labels.db";
inline constexpr const char* kDefaultPrinterPort = "/dev/lp0";
// A day: a longer PortTimeout is a typing mistake.
inline constexpr int kMaxPortTimeoutSeconds = 86400;

// A PortTimeout value in whole seconds, 1 to a day; `where` starts the message of a bad one.
Status readPortTimeout(const std::string& text, const std::string& where, int& seconds);

// A ServerTimeout value in whole seconds, 1 to an hour; `where` starts the message of a bad one.
Status readServerTimeout(const std::string& text, const std::string& where, int& seconds);

// The Key=Value settings of this workstation (LabelsPos.ini, lines 2 and later), each with its
// default. A new setting is a member here and a key in readWorkstationSettings; the print
// target's settings reach a job through printTarget (store/PrintTargets.h) only.
struct WorkstationSettings {
    std::string printerPort = kDefaultPrinterPort; // direct path target
    std::string printer;                           // spooled path: CUPS name or pdf:PATH; empty = default
    std::string printerCodePage = kDefaultCodePage;
    // A printer taking no data this long fails the job.
    int portTimeoutSeconds = static_cast<int>(kDefaultPortTimeout.count());
    // A catalogue server answering no request this long fails the command. It belongs to opening
    // the catalogue (catalogueOptions), never to a print target.
    int serverTimeoutSeconds = kDefaultServerTimeoutSeconds;
    std::vector<std::string> warnings; // unknown keys and malformed lines, for stderr
};

class SettingsFiles {
public:
    // Files are looked for in `folder` (the current directory when empty).
    explicit SettingsFiles(std::string folder = {});

    enum class IfPositionFileMissing {
        Create,     // write LabelsPos.ini naming the default database
        UseDefault, // give the default name and create nothing
    };
    // Line 1 of LabelsPos.ini; a missing file gives the default database name and, unless told
    // UseDefault, is created naming it. `created` tells whether the file was created now.
    Status readOrCreateDatabaseName(std::string& name,
                                    IfPositionFileMissing ifMissing = IfPositionFileMissing::Create,
                                    bool* created = nullptr) const;
    Status readWorkstationSettings(WorkstationSettings& settings) const;
    // How this workstation opens its catalogue: ServerTimeout. A missing file gives the defaults.
    Status readCatalogueOptions(CatalogueOptions& options) const;

    // The five lines of LabelDetail.ini; a missing or short file gives the defaults for what
    // it lacks.
    Status readJobSettings(JobSettings& settings) const;
    Status writeJobSettings(const JobSettings& settings) const;

    std::string positionFilePath() const;
    std::string detailFilePath() const;
    // A database name as line 1 gives it, resolved against the folder when it is a relative
    // file name (a server's URI stays as it is).
    std::string resolve(const std::string& name) const;
    // The PrinterPort and Printer settings as the printers open them: files named in
    // LabelsPos.ini are relative to the folder, like the catalogue; socket://, cups:// and
    // printer names stay as they are.
    std::string resolvePrinterPort(const std::string& target) const;
    std::string resolvePrinter(const std::string& target) const;

private:
    std::string folder_;
};

} // namespace tagsmith
