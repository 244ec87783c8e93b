#pragma once
// Barcodes of the spooled path: the symbologies a label line can print as, and the symbol of one
// text in modules, encoded by libzint. The engine encodes every serial of a job before the first
// page, so a serial that a symbology cannot hold refuses the job instead of half-printing it; the
// system printer (qtprint/SystemPrinter) draws the modules on whole printer dots.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Status.h"

struct zint_symbol;

namespace tagsmith {

enum class Symbology { Text, Code128, Code39, QrCode, DataMatrix, Ean13 };

struct SymbologyName {
    Symbology symbology;
    const char* key;   // as stored in the catalogue (empty there for text) and given on the command line
    const char* title; // as the operator reads it
};

inline constexpr std::array<SymbologyName, 6> kSymbologies = {{
    {Symbology::Text, "text", "Text"},
    {Symbology::Code128, "code128", "Code 128"},
    {Symbology::Code39, "code39", "Code 39"},
    {Symbology::QrCode, "qr", "QR Code"},
    {Symbology::DataMatrix, "datamatrix", "Data Matrix"},
    {Symbology::Ean13, "ean13", "EAN-13"},
}};

// The symbology of a stored or typed key, letter case ignored; an empty key is text. Nothing for
// a key that names no symbology.
std::optional<Symbology> symbologyFromKey(std::string_view key);
const SymbologyName& symbologyName(Symbology symbology);
// The keys, comma-separated, for messages: "text, code128, …".
std::string symbologyKeys();
bool isTwoDimensional(Symbology symbology);

// One encoded symbol, in modules (the narrowest bar, or one square of a 2-D code).
struct BarcodeSymbol {
    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    Symbology symbology = Symbology::Code128;
    // The symbol without its quiet zones. A linear code has one row: its bars take the height the
    // printer gives them.
    int columns = 0;
    int rows = 0;
    // Light modules a scanner needs around the symbol, left, right, and above and below.
    int quietLeft = 0;
    int quietRight = 0;
    int quietVertical = 0;
    // The dark modules, inside columns × rows: each rectangle a run of dark modules in a row,
    // stretched over the rows below that repeat that run, so that a printer draws a few shapes
    // rather than one square per module.
    std::vector<Rect> dark;
    std::string humanReadable; // printed under a linear code; empty for 2-D codes

    int totalColumns() const { return quietLeft + columns + quietRight; }
    int totalRows() const { return rows + 2 * quietVertical; }
};

// Encodes texts with libzint, reusing one libzint symbol for a whole job.
class BarcodeEncoder {
public:
    BarcodeEncoder();
    ~BarcodeEncoder();
    BarcodeEncoder(const BarcodeEncoder&) = delete;
    BarcodeEncoder& operator=(const BarcodeEncoder&) = delete;

    // What an encoding fills in: the size alone answers whether a text encodes and fits, at a
    // fraction of the cost of the modules that a printer draws.
    enum class Detail { Size, Modules };

    // Encodes `text` (UTF-8) in `symbology`, which must not be Text. A text the symbology cannot
    // hold fails with the reason, libzint's where libzint gives one.
    Status encode(Symbology symbology, std::string_view text, BarcodeSymbol& symbol,
                  Detail detail = Detail::Modules);

    // The mask that the last QR Code encoded with Detail::Modules was given (0 to 7).
    int lastQrMask() const { return lastQrMask_; }

private:
    struct QrMasks;
    void readModules(bool linear);
    void chooseQrMask(std::string_view text);

    struct PatternSize {
        std::string reason; // why the pattern does not encode; empty when it does
        int columns = 0;
        int rows = 0;
    };

    zint_symbol* zint_;
    std::string pattern_;
    std::unordered_map<std::string, PatternSize> patternSizes_; // 2-D codes by pattern of digits
    std::vector<std::uint8_t> modules_; // the last symbol, one byte a module, row by row
    std::unique_ptr<QrMasks> qrMasks_;
    int lastQrMask_ = -1;
};

} // namespace tagsmith
