#pragma once
// The worked example of the direct path: two across, two label lines, three serials, struck
// twice, one separation line, ESC SI before the first row.

#include "engine/Records.h"

namespace tagsmith::test {

inline PrintRequest workedExample()
{
    PrintRequest request;
    LabelDefinition& d = request.definition;
    d.Lines = {"PART #", "BIN 4", "", "", "", ""};
    d.NumberOfLabelsAcross = "2";
    d.LabelWidth = "10";
    d.CharactersAcross = "80";
    d.PrintHeadPasses = "2";
    d.LabelSeperation = "1";
    d.PrinterControls = "*27*15*";
    request.firstSerial = "A001";
    request.lastSerial = "A003";
    return request;
}

} // namespace tagsmith::test
