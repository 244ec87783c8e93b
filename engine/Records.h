#pragma once
// The records every part of Tagsmith passes around. Values are kept as text, exactly as the
// operator typed them; numbers are parsed where they are used (see engine/Numbers.h).

#include <array>
#include <cstddef>
#include <string>

namespace tagsmith {

inline constexpr std::size_t kLineCount = 6;   // label lines per design
inline constexpr std::size_t kSerialSlots = 4; // serial entries of the non-sequential list

// One label design: one row of the table `Labels`. Lines[0] is the column `Line1`.
struct LabelDefinition {
    std::string LabelID;
    std::array<std::string, kLineCount> Lines;
    std::string NumberOfLabelsAcross;
    std::string LabelSeperation; // spelled as the table's column
    std::string LabelWidth;
    std::string PrintHeadPasses;
    std::string PrinterControls;
    std::string CharactersAcross; // page width in characters
    // How each line prints on the spooled path: empty for text, else the key of a symbology
    // (engine/Barcode.h). LineBarcodes[0] is the column `Line1Barcode`.
    std::array<std::string, kLineCount> LineBarcodes;

    // A new design started from the one on screen: keeps its lines, how they print, and its printer controls,
    // takes the new-design layout numbers.
    static LabelDefinition newDesign(std::string id, const LabelDefinition& shown);

    // The value of column `index` of kLabelColumns.
    std::string& column(std::size_t index);
    const std::string& column(std::size_t index) const;

    friend bool operator==(const LabelDefinition&, const LabelDefinition&) = default;
};

// The columns of table `Labels`, in the order the catalogue's queries and CSV files use. The
// first kLegacyLabelColumnCount are those of every catalogue; the barcode columns came later and
// are added to older catalogues when they are opened, and read as text when a CSV file lacks them.
inline constexpr std::size_t kLegacyLabelColumnCount = 13;
inline constexpr std::size_t kLabelColumnCount = 19;
inline constexpr std::array<const char*, kLabelColumnCount> kLabelColumns = {"LabelID",
                                                                             "Line1",
                                                                             "Line2",
                                                                             "Line3",
                                                                             "Line4",
                                                                             "Line5",
                                                                             "Line6",
                                                                             "NumberOfLabelsAcross",
                                                                             "LabelSeperation",
                                                                             "LabelWidth",
                                                                             "PrintHeadPasses",
                                                                             "PrinterControls",
                                                                             "CharactersAcross",
                                                                             "Line1Barcode",
                                                                             "Line2Barcode",
                                                                             "Line3Barcode",
                                                                             "Line4Barcode",
                                                                             "Line5Barcode",
                                                                             "Line6Barcode"};

// Layout numbers of a new design.
inline constexpr const char* kNewLabelsAcross = "1";
inline constexpr const char* kNewSeparation = "6";
inline constexpr const char* kNewLabelWidth = "80";
inline constexpr const char* kNewHeadPasses = "6";
inline constexpr const char* kNewPageWidth = "80";

// Settings of the workstation rather than of one design (LabelDetail.ini).
struct JobSettings {
    std::string lastLabelId;
    std::string firstSerial = "1";
    std::string lastSerial = "1";
    std::string defaultFontSize = "8";
    int printViaSpooler = 1; // 0 direct path, 1 spooler, 2 greyed (prints nothing)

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
    int nonSequential = 0; // 0 sequential run, 1 list of up to four serials
    std::array<std::string, kSerialSlots> serialList;
    int printViaSpooler = 0;
    std::array<LineFont, kLineCount> lineFonts;
};

} // namespace tagsmith
