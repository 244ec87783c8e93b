/*
 * Builds a new design from the one on screen, and maps an index of kLabelColumns to the
 * LabelDefinition member holding it: 0 is LabelID, 1–6 the lines, 7–12 layout and printer
 * controls, 13–18 the line barcodes.
 */
#include "engine/Records.h"

#include <utility>

namespace tagsmith {

LabelDefinition LabelDefinition::newDesign(std::string id, const LabelDefinition& shown)
{
    LabelDefinition design;
    design.LabelID = std::move(id);
    design.Lines = shown.Lines;
    design.LineBarcodes = shown.LineBarcodes;
    design.PrinterControls = shown.PrinterControls;
    design.NumberOfLabelsAcross = kNewLabelsAcross;
    design.LabelSeperation = kNewSeparation;
    design.LabelWidth = kNewLabelWidth;
    design.PrintHeadPasses = kNewHeadPasses;
    design.CharactersAcross = kNewPageWidth;
    return design;
}

std::string& LabelDefinition::column(std::size_t index)
{
    // The const overload does the lookup; casting away const on its result is allowed because this
    // object itself is not const.
    return const_cast<std::string&>(static_cast<const LabelDefinition&>(*this).column(index));
}

const std::string& LabelDefinition::column(std::size_t index) const
{
    switch (index) {
    case 0:
        return LabelID;
    case 7:
        return NumberOfLabelsAcross;
    case 8:
        return LabelSeperation;
    case 9:
        return LabelWidth;
    case 10:
        return PrintHeadPasses;
    case 11:
        return PrinterControls;
    case 12:
        return CharactersAcross;
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
        // Index 15 gives LineBarcodes.at(2), the column Line3Barcode.
        return LineBarcodes.at(index - 13);
    default:
        // Index 3 gives Lines.at(2), Line3; any index of 19 or more reaches here and .at throws
        // std::out_of_range.
        return Lines.at(index - 1);
    }
}

} // namespace tagsmith
