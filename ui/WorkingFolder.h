#pragma once
// The working folder of the window program: the settings files, the catalogue and the help
// files live there. A first start fills a new folder so that a newcomer sees real designs.

#include <string>
#include <vector>

#include "engine/Records.h"
#include "engine/Status.h"

namespace tagsmith::ui {

// What preparing a folder did, for tests and for the program's first-start note.
struct FolderPreparation {
    bool createdPositionFile = false; // LabelsPos.ini was missing and names Labels.db now
    bool seededCatalogue = false;     // Labels.db was new and holds the sample designs
    bool createdDetailFile = false;   // LabelDetail.ini was missing and names a sample
};

// The sample designs of a first start: a bin label, an asset tag with prefixed serials and
// printer controls, and a cable tag.
std::vector<LabelDefinition> sampleDesigns();

// The job settings that go with the samples: the asset tag and its first twelve serials.
JobSettings sampleJobSettings();

// Prepares `folder` (an existing directory; the current one when empty). When LabelsPos.ini is
// missing it is created naming Labels.db; when that catalogue is then created new it receives
// the sample designs, and a missing LabelDetail.ini names one of them. The default help files
// are provided in any case. Files that exist are never changed.
Status prepareWorkingFolder(const std::string& folder, FolderPreparation* done = nullptr);

} // namespace tagsmith::ui
