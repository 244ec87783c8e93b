#include "engine/Records.h"

#include <utility>

namespace tagsmith {

LabelDefinition LabelDefinition::newDesign(std::string id, const LabelDefinition& shown)
{
    LabelDefinition design;
    design.LabelID = std::move(id);
    design.Lines = shown.Lines;
    design.PrinterControls = shown.PrinterControls;
    design.NumberOfLabelsAcross = kNewLabelsAcross;
    design.LabelSeperation = kNewSeparation;
    design.LabelWidth = kNewLabelWidth;
    design.PrintHeadPasses = kNewHeadPasses;
    design.CharactersAcross = kNewPageWidth;
    return design;
}

} // namespace tagsmith
