#include "engine/Barcode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <zint.h>

#include "engine/QrPenalty.h"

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

// The light modules a scanner needs around the symbol.
void setQuietZones(BarcodeSymbol& symbol)
{
    switch (symbol.symbology) {
    case Symbology::Ean13:
        symbol.quietLeft = 11;
        symbol.quietRight = 7;
        break;
    case Symbology::QrCode:
        symbol.quietLeft = symbol.quietRight = 4;
        break;
    case Symbology::DataMatrix:
        symbol.quietLeft = symbol.quietRight = 2;
        break;
    default: // Code 128 and Code 39 want ten modules each side
        symbol.quietLeft = symbol.quietRight = 10;
        break;
    }
    symbol.quietVertical = isTwoDimensional(symbol.symbology) ? symbol.quietLeft : 0;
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
        // The same as rows and columns of bits (qrBitLines), for a symbol small enough.
        std::array<std::vector<std::uint64_t>, 8> rowDifferences;
        std::array<std::vector<std::uint64_t>, 8> columnDifferences;
    };
    std::vector<Size> sizes;
    std::vector<std::uint8_t> candidate;
    std::vector<std::uint64_t> rows, columns, candidateRows, candidateColumns;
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
    if (text.size() > 4096)
        return Status::failure("the text is " + std::to_string(text.size()) +
                               " bytes long; at most 4096 are encoded");
    const bool linear = !isTwoDimensional(symbology);
    symbol.symbology = symbology;
    symbol.dark.clear();
    // libzint chooses a 2-D code's encodation from the classes of its characters (digits, capitals,
    // other bytes), so its size, and whether it encodes at all, never depend on which digits a
    // text holds. The serials of a job differ in their digits only: the check of every label before
    // the first page encodes one text of each pattern of digits.
    const bool patterned = detail == Detail::Size && !linear;
    if (patterned) {
        pattern_.assign(text);
        for (char& c : pattern_) {
            if (c >= '0' && c <= '9')
                c = '0';
        }
        pattern_ += symbology == Symbology::QrCode ? 'Q' : 'D';
        if (const auto known = patternSizes_.find(pattern_); known != patternSizes_.end()) {
            if (!known->second.reason.empty())
                return Status::failure(known->second.reason);
            symbol.columns = known->second.columns;
            symbol.rows = known->second.rows;
            setQuietZones(symbol);
            symbol.humanReadable.clear();
            return {};
        }
        // Serials make few patterns; other texts could make many, and none is worth much memory.
        if (patternSizes_.size() >= 4096)
            patternSizes_.clear();
    }
    ZBarcode_Clear(zint_);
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
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const auto length = static_cast<int>(text.size());
    const int result = ZBarcode_Encode(zint_, data, length);
    std::string reason;
    if (result >= ZINT_ERROR)
        reason = zintReason(*zint_);
    else if (zint_->width <= 0 || zint_->rows <= 0)
        reason = "libzint made an empty symbol";
    if (patterned)
        patternSizes_[pattern_] = {reason, zint_->width, zint_->rows};
    if (!reason.empty())
        return Status::failure(reason);

    symbol.columns = zint_->width;
    symbol.rows = linear ? 1 : zint_->rows;
    if (detail == Detail::Modules) {
        readModules(linear);
        if (symbology == Symbology::QrCode)
            chooseQrMask(text);
        darkRectangles(modules_, symbol.columns, symbol.rows, symbol.dark);
        if (symbol.dark.empty())
            return Status::failure("libzint drew no symbol");
    }
    setQuietZones(symbol);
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
            if (width <= kQrBitLinesMaxSize) {
                auto& rows = learnt.rowDifferences[static_cast<std::size_t>(mask)];
                auto& columns = learnt.columnDifferences[static_cast<std::size_t>(mask)];
                rows.resize(static_cast<std::size_t>(width));
                columns.resize(static_cast<std::size_t>(width));
                qrBitLines(modules_.data(), width, rows.data(), columns.data());
            }
        }
        modules_ = maskZero;
        qrMasks_->sizes.push_back(std::move(learnt));
        size = qrMasks_->sizes.end() - 1;
    }
    // The lowest penalty wins; of equal ones, the lowest mask.
    QrMasks& masks = *qrMasks_;
    const bool asBits = width <= kQrBitLinesMaxSize;
    const auto lines = static_cast<std::size_t>(width);
    if (asBits) {
        masks.rows.resize(lines);
        masks.columns.resize(lines);
        masks.candidateRows.resize(lines);
        masks.candidateColumns.resize(lines);
        qrBitLines(modules_.data(), width, masks.rows.data(), masks.columns.data());
    }
    long best = -1;
    for (int mask = 0; mask < 8; ++mask) {
        const auto at = static_cast<std::size_t>(mask);
        long penalty = 0;
        if (asBits) {
            for (std::size_t line = 0; line < lines; ++line) {
                masks.candidateRows[line] = masks.rows[line] ^ size->rowDifferences[at][line];
                masks.candidateColumns[line] = masks.columns[line] ^ size->columnDifferences[at][line];
            }
            penalty = qrPenaltyOfBitLines(masks.candidateRows.data(), masks.candidateColumns.data(), width);
        } else {
            masks.candidate.resize(modules_.size());
            for (std::size_t module = 0; module < modules_.size(); ++module)
                masks.candidate[module] = modules_[module] ^ size->differences[at][module];
            penalty = qrPenalty(masks.candidate.data(), width);
        }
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
