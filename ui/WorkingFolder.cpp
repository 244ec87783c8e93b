/*
 * Fills a working folder on first start. When the position file is missing it writes one naming
 * the default catalogue, and if that catalogue is absent it opens a SQLite store, imports the
 * sample designs and closes it. A missing detail file then receives the sample job settings. The
 * default help files are provided last on every call.
 */
#include "ui/WorkingFolder.h"

#include <filesystem>
#include <system_error>

#include "store/SettingsFiles.h"
#include "store/SqliteLabelStore.h"
#include "store/TextFile.h"
#include "ui/HelpWindows.h"

namespace tagsmith::ui {
std::vector<LabelDefinition> sampleDesigns()
{
    return {
        // Shelf bins, three across; ESC M selects 12 characters per inch on an impact printer.
        {
            .LabelID = "BIN-SHELF",
            .Lines = {"BIN #", "AISLE 4  RACK B", "", "", "", ""},
            .NumberOfLabelsAcross = "3",
            .LabelSeperation = "2",
            .LabelWidth = "26",
            .PrintHeadPasses = "2",
            .PrinterControls = "*27*77*",
            .CharactersAcross = "80",
        },
        // Asset tags with prefixed serials (AT24001 ...), struck three times for dark print;
        // SI selects condensed print.
        {
            .LabelID = "ASSET-TAG",
            .Lines = {"PROPERTY OF", "HARBOUR FREIGHT LTD", "", "ASSET NO. #", "IT SERVICE DESK X2207", ""},
            .NumberOfLabelsAcross = "2",
            .LabelSeperation = "3",
            .LabelWidth = "40",
            .PrintHeadPasses = "3",
            .PrinterControls = "*27*15*",
            .CharactersAcross = "80",
        },
        {
            .LabelID = "CABLE-TAG",
            .Lines = {"CABLE #", "PATCH PANEL 2 / SW-3", "", "", "", ""},
            .NumberOfLabelsAcross = "4",
            .LabelSeperation = "1",
            .LabelWidth = "20",
            .PrintHeadPasses = "1",
            .CharactersAcross = "80",
        },
    };
}

JobSettings sampleJobSettings()
{
    return JobSettings{
        .lastLabelId = "ASSET-TAG",
        .firstSerial = "AT24001",
        .lastSerial = "AT24012",
        .defaultFontSize = "8",
        .printViaSpooler = PrintVia::Spooler,
    };
}

Status prepareWorkingFolder(const std::string& folder, FolderPreparation* done)
{
    FolderPreparation preparation;
    const SettingsFiles settings(folder);
    std::error_code error;
    // The error_code overload returns false and sets `error` when the check itself fails, so a
    // failed check is told apart from a missing file.
    if (!std::filesystem::exists(settings.positionFilePath(), error)) {
        if (error)
            return Status::failure("Cannot look for " + settings.positionFilePath() + ": " + error.message());
        // The position file is written before seeding, so if seeding fails, the next call finds it
        // and skips the whole seeding branch.
        if (Status status = writeTextLinesAtomically(settings.positionFilePath(), {kDefaultDatabaseName});
            !status)
            return status;
        preparation.createdPositionFile = true;

        const std::string catalogue = settings.resolve(kDefaultDatabaseName);
        // Seeds only when the catalogue is known to be absent; an error while checking skips
        // seeding without returning a failure.
        if (!std::filesystem::exists(catalogue, error) && !error) {
            SqliteLabelStore store;
            LabelStore::ImportCounts counts;
            Status status = store.open(catalogue);
            if (status)
                status = store.importDesigns(sampleDesigns(), counts);
            // Closes whether the open or the import failed, then returns the first failure.
            store.close();
            if (!status)
                return status;
            preparation.seededCatalogue = true;

            TextFileContent detail;
            // The detail file is only looked at after a fresh seed; a missing file shows as
            // `exists == false`, not as a failure.
            if (status = readTextFile(settings.detailFilePath(), detail); !status)
                return status;
            if (!detail.exists) {
                if (status = settings.writeJobSettings(sampleJobSettings()); !status)
                    return status;
                preparation.createdDetailFile = true;
            }
        }
    }
    // Any early return leaves `*done` unchanged; the flags are copied only once this point is
    // reached.
    if (done)
        *done = preparation;
    // The result of providing the help files becomes the result of the call.
    return provideDefaultHelpFiles(folder);
}

} // namespace tagsmith::ui
