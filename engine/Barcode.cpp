#include "engine/Barcode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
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

} // namespace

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

BarcodeEncoder::BarcodeEncoder() : zint_(ZBarcode_Create())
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
    // A Data Matrix of one serial stays square whatever its length, like its neighbours.
    zint_->option_3 = symbology == Symbology::DataMatrix ? DM_SQUARE : 0;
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
    const int result = detail == Detail::Modules ? ZBarcode_Encode_and_Buffer_Vector(zint_, data, length, 0)
                                                 : ZBarcode_Encode(zint_, data, length);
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
        if (!zint_->vector || zint_->vector->width <= 0.0f)
            return Status::failure("libzint drew no symbol");
        // libzint draws in units of its own; one module is the symbol's width over its module count.
        const float unit = zint_->vector->width / static_cast<float>(zint_->width);
        const auto modules = [unit](float value) { return static_cast<int>(std::lround(value / unit)); };
        for (const zint_vector_rect* rect = zint_->vector->rectangles; rect; rect = rect->next) {
            const BarcodeSymbol::Rect dark{modules(rect->x), linear ? 0 : modules(rect->y),
                                           modules(rect->width), linear ? 1 : modules(rect->height)};
            if (dark.width > 0 && dark.height > 0)
                symbol.dark.push_back(dark);
        }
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

} // namespace tagsmith
