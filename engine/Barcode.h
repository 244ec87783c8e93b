#pragma once
// Barcodes of the spooled path: the symbologies a label line can print as, and the symbol of one
// text in modules, encoded by libzint. The engine encodes every serial of a job before the first
// page, so a serial that a symbology cannot hold refuses the job instead of half-printing it; the
// system printer (qtprint/SystemPrinter) draws the modules on whole printer dots.

#include <array>
#include <optional>
#include <string>
#include <string_view>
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
    std::vector<Rect> dark;    // the dark modules, inside columns × rows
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
    // tenth of the cost of the modules that a printer draws.
    enum class Detail { Size, Modules };

    // Encodes `text` (UTF-8) in `symbology`, which must not be Text. A text the symbology cannot
    // hold fails with the reason, libzint's where libzint gives one.
    Status encode(Symbology symbology, std::string_view text, BarcodeSymbol& symbol,
                  Detail detail = Detail::Modules);

private:
    zint_symbol* zint_;
};

} // namespace tagsmith
