#pragma once
// The records every part of Tagsmith passes around. Values are kept as text, exactly as the
// operator typed them; numbers are parsed where they are used (see engine/Numbers.h).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tagsmith {

inline constexpr std::size_t kLineCount = 6;   // label lines per design
inline constexpr std::size_t kSerialSlots = 4; // serial entries of the non-sequential list

// One label design: one row of the table `Labels`. Lines[0] is the column `Line1`.
struct LabelDefinition {
    // Every member has an initializer, so that a design written out with designated initializers
    // names only the columns it fills.
    std::string LabelID{};
    std::array<std::string, kLineCount> Lines{};
    std::string NumberOfLabelsAcross{};
    std::string LabelSeperation{}; // spelled as the table's column
    std::string LabelWidth{};
    std::string PrintHeadPasses{};
    std::string PrinterControls{};
    std::string CharactersAcross{}; // page width in characters
    // How each line prints on the spooled path: empty for text, else the key of a symbology
    // (engine/Barcode.h). LineBarcodes[0] is the column `Line1Barcode`.
    std::array<std::string, kLineCount> LineBarcodes{};

    // A new design started from the one on screen: keeps its lines, how they print, and its printer controls,
    // takes the new-design layout numbers.
    static LabelDefinition newDesign(std::string id, const LabelDefinition& shown);

    friend bool operator==(const LabelDefinition&, const LabelDefinition&) = default;
};

// One column of table `Labels` and the member of LabelDefinition that holds it: a string of its
// own, or entry `line` of one of the per-line arrays.
struct LabelColumn {
    const char* name;
    std::string LabelDefinition::*field = nullptr;
    std::array<std::string, kLineCount> LabelDefinition::*perLine = nullptr;
    std::size_t line = 0;

    std::string& of(LabelDefinition& design) const { return field ? design.*field : (design.*perLine)[line]; }
    const std::string& of(const LabelDefinition& design) const
    {
        return field ? design.*field : (design.*perLine)[line];
    }
};

// The columns of table `Labels`, in the order the catalogue's queries and CSV files use; every
// SQL text and the CSV header are made from this list. The first kLegacyLabelColumnCount are
// those of every catalogue; the barcode columns came later and are added to older catalogues when
// they are opened, and read as text when a CSV file lacks them.
inline constexpr std::size_t kLegacyLabelColumnCount = 13;
inline constexpr std::size_t kLabelColumnCount = 19;
inline constexpr std::array<LabelColumn, kLabelColumnCount> kLabelColumns = {{
    {"LabelID", &LabelDefinition::LabelID},
    {"Line1", nullptr, &LabelDefinition::Lines, 0},
    {"Line2", nullptr, &LabelDefinition::Lines, 1},
    {"Line3", nullptr, &LabelDefinition::Lines, 2},
    {"Line4", nullptr, &LabelDefinition::Lines, 3},
    {"Line5", nullptr, &LabelDefinition::Lines, 4},
    {"Line6", nullptr, &LabelDefinition::Lines, 5},
    {"NumberOfLabelsAcross", &LabelDefinition::NumberOfLabelsAcross},
    {"LabelSeperation", &LabelDefinition::LabelSeperation},
    {"LabelWidth", &LabelDefinition::LabelWidth},
    {"PrintHeadPasses", &LabelDefinition::PrintHeadPasses},
    {"PrinterControls", &LabelDefinition::PrinterControls},
    {"CharactersAcross", &LabelDefinition::CharactersAcross},
    {"Line1Barcode", nullptr, &LabelDefinition::LineBarcodes, 0},
    {"Line2Barcode", nullptr, &LabelDefinition::LineBarcodes, 1},
    {"Line3Barcode", nullptr, &LabelDefinition::LineBarcodes, 2},
    {"Line4Barcode", nullptr, &LabelDefinition::LineBarcodes, 3},
    {"Line5Barcode", nullptr, &LabelDefinition::LineBarcodes, 4},
    {"Line6Barcode", nullptr, &LabelDefinition::LineBarcodes, 5},
}};

// The names of columns [first, last) of kLabelColumns, each written as `before` + name + `after`,
// joined by ", ": the column lists of the catalogue's SQL texts.
std::string labelColumnList(std::string_view before = {}, std::string_view after = {}, std::size_t first = 0,
                            std::size_t last = kLabelColumnCount);

// Layout numbers of a new design.
inline constexpr const char* kNewLabelsAcross = "1";
inline constexpr const char* kNewSeparation = "6";
inline constexpr const char* kNewLabelWidth = "80";
inline constexpr const char* kNewHeadPasses = "6";
inline constexpr const char* kNewPageWidth = "80";

// The "Print Via Spooler" box: unticked for the direct path, ticked for the system printer, or
// greyed, which selects neither (LabelDetail.ini may set it). The values are those the file stores.
enum class PrintVia : int { Direct = 0, Spooler = 1, Greyed = 2 };

// The serials of a job: the run from the first to the last serial, or the list of up to four
// serials typed one by one ("Non Sequential Serial Numbers").
enum class SerialMode : int { Sequential = 0, List = 1 };

// Settings of the workstation rather than of one design (LabelDetail.ini).
struct JobSettings {
    std::string lastLabelId{};
    std::string firstSerial = "1";
    std::string lastSerial = "1";
    std::string defaultFontSize = "8";
    PrintVia printViaSpooler = PrintVia::Spooler;

    friend bool operator==(const JobSettings&, const JobSettings&) = default;
};

// The printer font of one label line, used on the spooled path only.
struct LineFont {
    std::string name = "Courier New";
    float size = 8.25f;
    bool bold = false;
    bool italic = false;

    friend bool operator==(const LineFont&, const LineFont&) = default;
};

// A snapshot of the editor's fields handed to a print job.
struct PrintRequest {
    LabelDefinition definition;
    std::string firstSerial;
    std::string lastSerial;
    SerialMode nonSequential = SerialMode::Sequential;
    std::array<std::string, kSerialSlots> serialList;
    PrintVia printViaSpooler = PrintVia::Direct;
    std::array<LineFont, kLineCount> lineFonts;
};

} // namespace tagsmith
