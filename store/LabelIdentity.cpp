#include "store/LabelIdentity.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace tagsmith {

namespace {

struct Folding {
    char32_t from;
    char32_t to;
};

constexpr Folding kFoldings[] = {
#include "store/CaseFoldingTable.inc"
};

// One UTF-8 sequence at `i`; false (and `i` unmoved) for a byte that does not start a valid one.
bool decode(std::string_view text, std::size_t& i, char32_t& c)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        c = lead;
        ++i;
        return true;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    if (i + length > text.size())
        return false;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    i += length;
    return true;
}

void encode(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

char32_t foldCase(char32_t character)
{
    if (character < 0x80)
        return character >= 'A' && character <= 'Z' ? character + ('a' - 'A') : character;
    const auto* end = std::end(kFoldings);
    const auto* found = std::lower_bound(std::begin(kFoldings), end, character,
                                         [](const Folding& f, char32_t c) { return f.from < c; });
    return found != end && found->from == character ? found->to : character;
}

std::string labelIdKey(std::string_view id)
{
    std::string key;
    key.reserve(id.size());
    for (std::size_t i = 0; i < id.size();) {
        const char byte = id[i];
        if (static_cast<unsigned char>(byte) < 0x80) { // most IDs are ASCII throughout
            key += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : byte;
            ++i;
            continue;
        }
        char32_t c = 0;
        if (decode(id, i, c)) {
            encode(key, foldCase(c));
        } else {
            key += byte;
            ++i;
        }
    }
    return key;
}

bool sameLabelId(std::string_view a, std::string_view b)
{
    return a == b || labelIdKey(a) == labelIdKey(b);
}

std::optional<char32_t> controlCharacterIn(std::string_view id)
{
    for (std::size_t i = 0; i < id.size();) {
        char32_t c = 0;
        if (!decode(id, i, c)) {
            ++i;
            continue;
        }
        if (isControl(c))
            return c;
    }
    return std::nullopt;
}

std::string labelIdProblem(std::string_view id)
{
    const std::optional<char32_t> control = controlCharacterIn(id);
    if (!control)
        return {};
    if (*control == '\r' || *control == '\n')
        return "the LabelID holds a line break";
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*control));
    return std::string("the LabelID holds a control character (") + code + ")";
}

} // namespace tagsmith
