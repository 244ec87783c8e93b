#include "engine/Barcode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <zint.h>

namespace tagsmith {
namespace {

bool sameKey(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// libzint's message without its number: "Error 284: Invalid character …" reads "Invalid character …".
std::string zintReason(const zint_symbol& symbol)
{
    std::string reason = symbol.errtxt;
    if (reason.rfind("Error ", 0) == 0 || reason.rfind("Warning ", 0) == 0) {
        const std::size_t colon = reason.find(": ");
        if (colon != std::string::npos)
            reason.erase(0, colon + 2);
    }
    return reason.empty() ? "libzint gave no reason" : reason;
}

// What libzint would quietly change rather than refuse: Code 39 prints small letters as capitals,
// and the EAN symbology picks EAN-2, EAN-5 or EAN-8 for short numbers and takes add-ons after '+'.
Status checkBeforeZint(Symbology symbology, std::string_view text)
{
    if (symbology == Symbology::Code39) {
        if (std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            return Status::failure("Code 39 has no small letters");
    } else if (symbology == Symbology::Ean13) {
        if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return Status::failure("EAN-13 takes digits only");
        if (text.size() != 12 && text.size() != 13)
            return Status::failure("EAN-13 takes 12 digits, or 13 with the check digit; this is " +
                                   std::to_string(text.size()));
    }
    return {};
}

// libzint's option_3 for a QR Code of mask `mask`, chosen by the caller.
int qrMaskOption(int mask)
{
    return (mask + 1) << 8;
}

// The penalty of a QR Code's modules (one byte each, row by row, `size` across and down) by the
// four rules of ISO/IEC 18004:2015 7.8.3.1: runs of five or more of one colour, 2×2 blocks of one
// colour, finder-like 1:1:3:1:1 patterns beside four light modules (the quiet zone counts as
// light), and the share of dark modules away from half. It runs eight times a symbol, so each
// row and column is read once, as bits sliding through a window of eleven modules.
long qrPenalty(const std::uint8_t* modules, int size)
{
    constexpr unsigned kLightThenFinder = 0b00001011101;
    constexpr unsigned kFinderThenLight = 0b10111010000;
    long penalty = 0;
    for (int direction = 0; direction < 2; ++direction) {
        const std::ptrdiff_t along = direction == 0 ? 1 : size;
        const std::ptrdiff_t across = direction == 0 ? size : 1;
        for (int line = 0; line < size; ++line) {
            const std::uint8_t* module = modules + line * across;
            unsigned window = 0;
            int run = 0;
            std::uint8_t previous = 2;
            // Four light modules of quiet zone past each end close the patterns there.
            for (int i = 0; i < size + 4; ++i) {
                const std::uint8_t value = i < size ? module[i * along] : 0;
                window = ((window << 1) | value) & 0x7FF;
                if (window == kLightThenFinder || window == kFinderThenLight)
                    penalty += 40;
                if (i >= size)
                    continue;
                if (value == previous) {
                    ++run;
                } else {
                    if (run >= 5)
                        penalty += run - 2;
                    run = 1;
                    previous = value;
                }
            }
            if (run >= 5)
                penalty += run - 2;
        }
    }
    long dark = 0;
    for (int row = 0; row < size; ++row) {
        const std::uint8_t* top = modules + row * size;
        const std::uint8_t* bottom = top + size;
        for (int column = 0; column < size; ++column) {
            dark += top[column];
            if (row + 1 < size && column + 1 < size) {
                const int sum = top[column] + top[column + 1] + bottom[column] + bottom[column + 1];
                if (sum == 0 || sum == 4)
                    penalty += 3;
            }
        }
    }
    const long total = static_cast<long>(size) * size;
    penalty += 10 * (std::labs(20 * dark - 10 * total) / total); // each 5 % away from half
    return penalty;
}

// The runs of dark modules of each row, a run stretched over the rows below that repeat it.
void darkRectangles(const std::vector<std::uint8_t>& modules, int columns, int rows,
                    std::vector<BarcodeSymbol::Rect>& dark)
{
    dark.clear();
    std::vector<std::size_t> open; // the rectangles that reach the row above, left to right
    std::vector<std::size_t> reaching;
    for (int row = 0; row < rows; ++row) {
        reaching.clear();
        std::size_t above = 0;
        const std::uint8_t* line = modules.data() + static_cast<std::size_t>(row) * columns;
        for (int column = 0; column < columns;) {
            if (!line[column]) {
                ++column;
                continue;
            }
            const int start = column;
            while (column < columns && line[column])
                ++column;
            const int width = column - start;
            while (above < open.size() && dark[open[above]].x < start)
                ++above;
            if (above < open.size() && dark[open[above]].x == start && dark[open[above]].width == width) {
                ++dark[open[above]].height;
                reaching.push_back(open[above]);
            } else {
                dark.push_back({start, row, width, 1});
                reaching.push_back(dark.size() - 1);
            }
        }
        open.swap(reaching);
    }
}

} // namespace

// A QR Code must carry the mask of the lowest penalty, and libzint finds it by building and
// scoring the whole symbol eight times, which makes a QR Code cost ten times a Data Matrix. Yet a
// mask is an exclusive-or of the data modules, and the format information is a linear code of
// the mask, so a symbol with mask k is the symbol with mask 0 XOR a pattern that depends on the
// symbol's size alone. libzint encodes with mask 0; the patterns of a size come from encoding the
// first text of that size with all eight masks, once per encoder.
struct BarcodeEncoder::QrMasks {
    struct Size {
        int width = 0;
        std::array<std::vector<std::uint8_t>, 8> differences; // from mask 0 to mask k
    };
    std::vector<Size> sizes;
    std::vector<std::uint8_t> candidate;
};

std::optional<Symbology> symbologyFromKey(std::string_view key)
{
    if (key.empty())
        return Symbology::Text;
    for (const SymbologyName& name : kSymbologies) {
        if (sameKey(key, name.key))
            return name.symbology;
    }
    return std::nullopt;
}

const SymbologyName& symbologyName(Symbology symbology)
{
    for (const SymbologyName& name : kSymbologies) {
        if (name.symbology == symbology)
            return name;
    }
    throw std::logic_error("a symbology without a name");
}

std::string symbologyKeys()
{
    std::string keys;
    for (const SymbologyName& name : kSymbologies)
        keys += (keys.empty() ? "" : ", ") + std::string(name.key);
    return keys;
}

bool isTwoDimensional(Symbology symbology)
{
    return symbology == Symbology::QrCode || symbology == Symbology::DataMatrix;
}

BarcodeEncoder::BarcodeEncoder() : zint_(ZBarcode_Create()), qrMasks_(std::make_unique<QrMasks>())
{
    if (!zint_)
        throw std::bad_alloc();
}

BarcodeEncoder::~BarcodeEncoder()
{
    ZBarcode_Delete(zint_);
}

Status BarcodeEncoder::encode(Symbology symbology, std::string_view text, BarcodeSymbol& symbol,
                              Detail detail)
{
    if (Status status = checkBeforeZint(symbology, text); !status)
        return status;
    ZBarcode_Clear(zint_);
    int quietLinear = 10; // Code 128 and Code 39 want ten modules each side
    switch (symbology) {
    case Symbology::Code128:
        zint_->symbology = BARCODE_CODE128;
        break;
    case Symbology::Code39:
        zint_->symbology = BARCODE_CODE39;
        break;
    case Symbology::QrCode:
        zint_->symbology = BARCODE_QRCODE;
        break;
    case Symbology::DataMatrix:
        zint_->symbology = BARCODE_DATAMATRIX;
        break;
    case Symbology::Ean13:
        zint_->symbology = BARCODE_EANX;
        quietLinear = 0;
        break;
    case Symbology::Text:
        throw std::logic_error("text is not a barcode");
    }
    zint_->input_mode = UNICODE_MODE;
    zint_->option_1 = -1;
    zint_->option_2 = 0;
    // A Data Matrix of one serial stays square whatever its length, like its neighbours. A QR
    // Code's mask is chosen here (chooseQrMask); its size does not depend on the mask.
    zint_->option_3 = symbology == Symbology::DataMatrix ? DM_SQUARE
                      : symbology == Symbology::QrCode   ? qrMaskOption(0)
                                                         : 0;
    zint_->scale = 1.0f;
    zint_->whitespace_width = 0;
    zint_->whitespace_height = 0;
    zint_->border_width = 0;
    zint_->output_options =
        BARCODE_NO_QUIET_ZONES; // the quiet zones are kept below, as the printer needs them
    zint_->show_hrt = 0;        // the printer writes the text in the line's font
    if (text.size() > 4096)
        return Status::failure("the text is " + std::to_string(text.size()) +
                               " bytes long; at most 4096 are encoded");
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const auto length = static_cast<int>(text.size());
    const int result = ZBarcode_Encode(zint_, data, length);
    if (result >= ZINT_ERROR)
        return Status::failure(zintReason(*zint_));
    if (zint_->width <= 0 || zint_->rows <= 0)
        return Status::failure("libzint made an empty symbol");

    const bool linear = !isTwoDimensional(symbology);
    symbol.symbology = symbology;
    symbol.columns = zint_->width;
    symbol.rows = linear ? 1 : zint_->rows;
    symbol.dark.clear();
    if (detail == Detail::Modules) {
        readModules(linear);
        if (symbology == Symbology::QrCode)
            chooseQrMask(text);
        darkRectangles(modules_, symbol.columns, symbol.rows, symbol.dark);
        if (symbol.dark.empty())
            return Status::failure("libzint drew no symbol");
    }
    if (symbology == Symbology::Ean13) {
        symbol.quietLeft = 11;
        symbol.quietRight = 7;
    } else {
        symbol.quietLeft = linear ? quietLinear : (symbology == Symbology::QrCode ? 4 : 2);
        symbol.quietRight = symbol.quietLeft;
    }
    symbol.quietVertical = linear ? 0 : symbol.quietLeft;
    symbol.humanReadable = linear ? reinterpret_cast<const char*>(zint_->text) : "";
    if (linear && symbol.humanReadable.empty())
        symbol.humanReadable.assign(text);
    return {};
}

// libzint keeps a symbol as one bit a module, eight modules to a byte, the first in the lowest
// bit. A linear code's bars are its first row.
void BarcodeEncoder::readModules(bool linear)
{
    const int columns = zint_->width;
    const int rows = linear ? 1 : zint_->rows;
    modules_.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            modules_[static_cast<std::size_t>(row) * columns + column] =
                (zint_->encoded_data[row][column >> 3] >> (column & 7)) & 1;
        }
    }
}

void BarcodeEncoder::chooseQrMask(std::string_view text)
{
    const int width = zint_->width;
    auto size = std::find_if(qrMasks_->sizes.begin(), qrMasks_->sizes.end(),
                             [width](const QrMasks::Size& known) { return known.width == width; });
    if (size == qrMasks_->sizes.end()) {
        QrMasks::Size learnt;
        learnt.width = width;
        const std::vector<std::uint8_t> maskZero = modules_;
        const auto* data = reinterpret_cast<const unsigned char*>(text.data());
        for (int mask = 0; mask < 8; ++mask) {
            if (mask > 0) {
                ZBarcode_Clear(zint_);
                zint_->option_3 = qrMaskOption(mask);
                if (ZBarcode_Encode(zint_, data, static_cast<int>(text.size())) >= ZINT_ERROR ||
                    zint_->width != width)
                    throw std::logic_error("libzint encoded a QR Code differently with another mask");
                readModules(false);
                for (std::size_t at = 0; at < modules_.size(); ++at)
                    modules_[at] ^= maskZero[at];
            } else {
                modules_.assign(maskZero.size(), 0);
            }
            learnt.differences[static_cast<std::size_t>(mask)] = modules_;
        }
        modules_ = maskZero;
        qrMasks_->sizes.push_back(std::move(learnt));
        size = qrMasks_->sizes.end() - 1;
    }
    // The lowest penalty wins; of equal ones, the lowest mask.
    std::vector<std::uint8_t>& candidate = qrMasks_->candidate;
    long best = -1;
    for (int mask = 0; mask < 8; ++mask) {
        const std::vector<std::uint8_t>& difference = size->differences[static_cast<std::size_t>(mask)];
        candidate.resize(modules_.size());
        for (std::size_t at = 0; at < modules_.size(); ++at)
            candidate[at] = modules_[at] ^ difference[at];
        const long penalty = qrPenalty(candidate.data(), width);
        if (best < 0 || penalty < best) {
            best = penalty;
            lastQrMask_ = mask;
        }
    }
    const std::vector<std::uint8_t>& chosen = size->differences[static_cast<std::size_t>(lastQrMask_)];
    for (std::size_t at = 0; at < modules_.size(); ++at)
        modules_[at] ^= chosen[at];
}

} // namespace tagsmith
