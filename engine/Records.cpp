#include "engine/Records.h"

#include <utility>

namespace tagsmith {

LabelDefinition LabelDefinition::newDesign(std::string id, const LabelDefinition& shown)
{
    return LabelDefinition{
        .LabelID = std::move(id),
        .Lines = shown.Lines,
        .NumberOfLabelsAcross = kNewLabelsAcross,
        .LabelSeperation = kNewSeparation,
        .LabelWidth = kNewLabelWidth,
        .PrintHeadPasses = kNewHeadPasses,
        .PrinterControls = shown.PrinterControls,
        .CharactersAcross = kNewPageWidth,
        .LineBarcodes = shown.LineBarcodes,
    };
}

std::string labelColumnList(std::string_view before, std::string_view after, std::size_t first,
                            std::size_t last)
{
    std::string list;
    for (std::size_t c = first; c < last; ++c) {
        if (c > first)
            list += ", ";
        list.append(before).append(kLabelColumns[c].name).append(after);
    }
    return list;
}

} // namespace tagsmith
