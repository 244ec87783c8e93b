#include "ui/WorkingFolder.h"

#include <filesystem>
#include <system_error>

#include "store/SettingsFiles.h"
#include "store/SqliteLabelStore.h"
#include "store/TextFile.h"
#include "ui/HelpWindows.h"

namespace tagsmith::ui {
namespace {

LabelDefinition design(std::string id, std::array<std::string, kLineCount> lines, std::string across,
                       std::string separation, std::string width, std::string passes, std::string controls,
                       std::string pageWidth)
{
    LabelDefinition definition;
    definition.LabelID = std::move(id);
    definition.Lines = std::move(lines);
    definition.NumberOfLabelsAcross = std::move(across);
    definition.LabelSeperation = std::move(separation);
    definition.LabelWidth = std::move(width);
    definition.PrintHeadPasses = std::move(passes);
    definition.PrinterControls = std::move(controls);
    definition.CharactersAcross = std::move(pageWidth);
    return definition;
}

} // namespace

std::vector<LabelDefinition> sampleDesigns()
{
    return {
        // Shelf bins, three across; ESC M selects 12 characters per inch on an impact printer.
        design("BIN-SHELF", {"BIN #", "AISLE 4  RACK B", "", "", "", ""}, "3", "2", "26", "2", "*27*77*",
               "80"),
        // Asset tags with prefixed serials (AT24001 ...), struck three times for dark print;
        // SI selects condensed print.
        design("ASSET-TAG",
               {"PROPERTY OF", "HARBOUR FREIGHT LTD", "", "ASSET NO. #", "IT SERVICE DESK X2207", ""}, "2",
               "3", "40", "3", "*27*15*", "80"),
        design("CABLE-TAG", {"CABLE #", "PATCH PANEL 2 / SW-3", "", "", "", ""}, "4", "1", "20", "1", "",
               "80"),
    };
}

JobSettings sampleJobSettings()
{
    JobSettings job;
    job.lastLabelId = "ASSET-TAG";
    job.firstSerial = "AT24001";
    job.lastSerial = "AT24012";
    job.defaultFontSize = "8";
    job.printViaSpooler = 1;
    return job;
}

Status prepareWorkingFolder(const std::string& folder, FolderPreparation* done)
{
    FolderPreparation preparation;
    const SettingsFiles settings(folder);
    std::error_code error;
    if (!std::filesystem::exists(settings.positionFilePath(), error)) {
        if (error)
            return Status::failure("Cannot look for " + settings.positionFilePath() + ": " + error.message());
        if (Status status = writeTextLinesAtomically(settings.positionFilePath(), {kDefaultDatabaseName});
            !status)
            return status;
        preparation.createdPositionFile = true;

        const std::string catalogue = settings.resolve(kDefaultDatabaseName);
        if (!std::filesystem::exists(catalogue, error) && !error) {
            SqliteLabelStore store;
            LabelStore::ImportCounts counts;
            Status status = store.open(catalogue);
            if (status)
                status = store.importDesigns(sampleDesigns(), counts);
            store.close();
            if (!status)
                return status;
            preparation.seededCatalogue = true;

            TextFileContent detail;
            if (status = readTextFile(settings.detailFilePath(), detail); !status)
                return status;
            if (!detail.exists) {
                if (status = settings.writeJobSettings(sampleJobSettings()); !status)
                    return status;
                preparation.createdDetailFile = true;
            }
        }
    }
    if (done)
        *done = preparation;
    return provideDefaultHelpFiles(folder);
}

} // namespace tagsmith::ui
