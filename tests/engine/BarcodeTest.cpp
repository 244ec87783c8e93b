// The modules the encoder hands the printer against libzint's own symbol of the same text: the
// rectangles cover exactly its dark modules, and a QR Code is libzint's symbol with the mask the
// encoder chose (the mask is chosen outside libzint, from differences learnt once per size).

#include "engine/Barcode.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zint.h>

namespace tagsmith {
namespace {

using Grid = std::vector<std::vector<int>>;

// libzint's symbol of `text`, one int a module; `qrMask` -1 lets libzint choose a QR Code's mask.
Grid zintModules(Symbology symbology, const std::string& text, int qrMask = -1)
{
    zint_symbol* symbol = ZBarcode_Create();
    symbol->symbology = symbology == Symbology::QrCode       ? BARCODE_QRCODE
                        : symbology == Symbology::DataMatrix ? BARCODE_DATAMATRIX
                        : symbology == Symbology::Code39     ? BARCODE_CODE39
                        : symbology == Symbology::Ean13      ? BARCODE_EANX
                                                             : BARCODE_CODE128;
    symbol->input_mode = UNICODE_MODE;
    symbol->option_1 = -1;
    symbol->option_3 = symbology == Symbology::DataMatrix ? DM_SQUARE : qrMask >= 0 ? (qrMask + 1) << 8 : 0;
    symbol->output_options = BARCODE_NO_QUIET_ZONES;
    EXPECT_LT(ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(text.data()),
                              static_cast<int>(text.size())),
              ZINT_ERROR)
        << symbol->errtxt;
    const int rows = isTwoDimensional(symbology) ? symbol->rows : 1;
    Grid grid(static_cast<std::size_t>(rows), std::vector<int>(static_cast<std::size_t>(symbol->width)));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < symbol->width; ++column)
            grid[row][column] = (symbol->encoded_data[row][column >> 3] >> (column & 7)) & 1;
    }
    ZBarcode_Delete(symbol);
    return grid;
}

// The encoder's rectangles painted into a grid; a module painted twice counts 2.
Grid painted(const BarcodeSymbol& symbol)
{
    Grid grid(static_cast<std::size_t>(symbol.rows),
              std::vector<int>(static_cast<std::size_t>(symbol.columns)));
    for (const BarcodeSymbol::Rect& rect : symbol.dark) {
        for (int row = rect.y; row < rect.y + rect.height; ++row) {
            for (int column = rect.x; column < rect.x + rect.width; ++column)
                ++grid.at(row).at(column);
        }
    }
    return grid;
}

struct Case {
    Symbology symbology;
    std::string text;
};

TEST(BarcodeEncoderTest, ModulesAreLibzintsSymbolInAFewRectangles)
{
    const std::vector<Case> cases = {
        {Symbology::Code128, "SERIAL 1234"},
        {Symbology::Code39, "BIN-4"},
        {Symbology::Ean13, "400638133393"},
        {Symbology::DataMatrix, "A12001"},
        {Symbology::DataMatrix, "SERIAL 100000 LOT 2026-12"},
        // QR Codes of several sizes, twice each size (the second uses what the first learnt), and
        // one past version 7, which carries version information.
        {Symbology::QrCode, "1"},
        {Symbology::QrCode, "SERIAL 37"},
        {Symbology::QrCode, "SERIAL 74"},
        {Symbology::QrCode, "Größe 12"},
        {Symbology::QrCode, "https://example.com/item/12345?lot=2026-12"},
        {Symbology::QrCode, "https://example.com/item/67890?lot=2026-11"},
        {Symbology::QrCode, std::string(300, 'A') + "42"},
        {Symbology::QrCode, std::string(300, 'B') + "43"},
    };
    BarcodeEncoder encoder;
    int distinctMasks = 0;
    std::vector<bool> seen(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(symbologyName(c.symbology).key) + " " + c.text);
        BarcodeSymbol symbol;
        ASSERT_TRUE(encoder.encode(c.symbology, c.text, symbol));
        const int mask = c.symbology == Symbology::QrCode ? encoder.lastQrMask() : -1;
        const Grid expected = zintModules(c.symbology, c.text, mask);
        EXPECT_EQ(painted(symbol), expected);
        if (isTwoDimensional(c.symbology)) {
            // Merged runs: fewer shapes than dark modules.
            int dark = 0;
            for (const auto& row : expected)
                for (const int module : row)
                    dark += module;
            EXPECT_LT(symbol.dark.size(), static_cast<std::size_t>(dark));
        }
        if (mask >= 0 && !seen[mask]) {
            seen[mask] = true;
            ++distinctMasks;
        }

        BarcodeSymbol sized;
        ASSERT_TRUE(encoder.encode(c.symbology, c.text, sized, BarcodeEncoder::Detail::Size));
        EXPECT_EQ(sized.columns, symbol.columns);
        EXPECT_EQ(sized.rows, symbol.rows);
    }
    // The mask is chosen, not fixed.
    EXPECT_GT(distinctMasks, 1);
}

} // namespace
} // namespace tagsmith
