// The modules the encoder hands the printer against libzint's own symbol of the same text: the
// rectangles cover exactly its dark modules, and a QR Code is libzint's symbol with the mask the
// encoder chose (the mask is chosen outside libzint, from differences learnt once per size).

#include "engine/Barcode.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zint.h>

#include "engine/QrPenalty.h"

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

// The check before the first page encodes one text of each pattern of digits: the size it gives
// for every serial is the size of that serial's own symbol, and a pattern that does not encode
// refuses every text of it.
TEST(BarcodeEncoderTest, SizesByPatternOfDigitsAreTheSymbolsSizes)
{
    const std::vector<Case> cases = {
        {Symbology::QrCode, "SERIAL #"},    {Symbology::QrCode, "#"},
        {Symbology::QrCode, "A#-LOT 2026"}, {Symbology::QrCode, "Größe #"},
        {Symbology::DataMatrix, "AT#"},     {Symbology::DataMatrix, "SERIAL # lot"},
    };
    BarcodeEncoder sizes;
    BarcodeEncoder modules;
    for (const Case& c : cases) {
        for (const int serial : {1, 9, 10, 99, 100, 123, 999, 1000, 4711, 99999, 100000}) {
            std::string text = c.text;
            text.replace(text.find('#'), 1, std::to_string(serial));
            SCOPED_TRACE(std::string(symbologyName(c.symbology).key) + " " + text);
            BarcodeSymbol sized;
            BarcodeSymbol drawn;
            ASSERT_TRUE(sizes.encode(c.symbology, text, sized, BarcodeEncoder::Detail::Size));
            ASSERT_TRUE(modules.encode(c.symbology, text, drawn));
            EXPECT_EQ(sized.columns, drawn.columns);
            EXPECT_EQ(sized.rows, drawn.rows);
            EXPECT_EQ(sized.quietLeft, drawn.quietLeft);
            EXPECT_EQ(sized.quietVertical, drawn.quietVertical);
        }
    }
    BarcodeSymbol symbol;
    const std::string tooLong(3500, '9'); // Data Matrix holds 3,116 digits
    for (int round = 0; round < 2; ++round) {
        const Status refused =
            sizes.encode(Symbology::DataMatrix, tooLong, symbol, BarcodeEncoder::Detail::Size);
        EXPECT_FALSE(refused);
        EXPECT_FALSE(refused.message().empty());
    }
}

// The mask penalty, worked by hand for plain symbols, and the same from rows and columns of bits
// as from modules, on random symbols of every size the bits take.
TEST(QrPenaltyTest, RulesAndBitLinesAgree)
{
    const auto bitPenalty = [](const std::vector<std::uint8_t>& modules, int size) {
        std::vector<std::uint64_t> rows(static_cast<std::size_t>(size)), columns(rows.size());
        qrBitLines(modules.data(), size, rows.data(), columns.data());
        return qrPenaltyOfBitLines(rows.data(), columns.data(), size);
    };
    // All light, 21 across: 42 runs of 21 (19 each), 400 blocks (3 each), no dark (100).
    const std::vector<std::uint8_t> light(21 * 21, 0);
    EXPECT_EQ(qrPenalty(light.data(), 21), 42 * 19 + 400 * 3 + 100);
    EXPECT_EQ(bitPenalty(light, 21), qrPenalty(light.data(), 21));
    // A checkerboard: no run, no block, half dark (21 × 21 is odd: 220 of 441 light, under 5 % off).
    std::vector<std::uint8_t> board(21 * 21);
    for (std::size_t at = 0; at < board.size(); ++at)
        board[at] = static_cast<std::uint8_t>(((at / 21) + (at % 21)) % 2);
    EXPECT_EQ(qrPenalty(board.data(), 21), 0);
    // One row 1011101 between light: finder-like with light before it and with light after it.
    std::vector<std::uint8_t> finder(21 * 21, 0);
    for (const int column : {7, 9, 10, 11, 13})
        finder[10 * 21 + column] = 1;
    EXPECT_EQ(bitPenalty(finder, 21), qrPenalty(finder.data(), 21));
    std::vector<std::uint8_t> noPattern = finder;
    noPattern[10 * 21 + 9] = 0; // 1001101: no longer finder-like
    // 80 for the patterns, less what the light module costs: column 9 one light run of 21 (19)
    // instead of two of 10 (8 each), and two more light 2×2 blocks (6).
    EXPECT_EQ(qrPenalty(finder.data(), 21) - qrPenalty(noPattern.data(), 21), 80 - 3 - 6);

    std::mt19937 random(21);
    for (int size = 21; size <= kQrBitLinesMaxSize; ++size) {
        SCOPED_TRACE("size " + std::to_string(size));
        for (int round = 0; round < 20; ++round) {
            std::vector<std::uint8_t> modules(static_cast<std::size_t>(size * size));
            // Some symbols mostly light, so long runs and patterns beside light occur.
            const unsigned darkOneIn = round % 2 == 0 ? 2 : 5;
            for (std::uint8_t& module : modules)
                module = random() % darkOneIn == 0 ? 1 : 0;
            ASSERT_EQ(bitPenalty(modules, size), qrPenalty(modules.data(), size));
        }
    }
}

} // namespace
} // namespace tagsmith
