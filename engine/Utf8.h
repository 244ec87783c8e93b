#pragma once
// Widths count characters (code points), not bytes: 'Größe' is 5 wide. These helpers walk
// UTF-8 text without decoding it; a stray byte counts as one character.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tagsmith::utf8 {

inline bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

inline std::size_t countCharacters(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += isContinuation(c) ? 0 : 1;
    return count;
}

// The byte length of the first `characters` characters of `text` (all of it when shorter),
// and how many characters that is.
struct Prefix {
    std::size_t bytes;
    std::uint64_t characters;
};

inline Prefix prefix(std::string_view text, std::uint64_t characters)
{
    std::uint64_t seen = 0;
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        if (!isContinuation(text[at])) {
            if (seen == characters)
                break;
            ++seen;
        }
    }
    return {at, seen};
}

// Eight bytes at a time: every row line of a job passes through here.
inline bool isAscii(std::string_view text)
{
    const char* at = text.data();
    std::size_t left = text.size();
    std::uint64_t seen = 0;
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        seen |= word;
    }
    for (; left > 0; ++at, --left)
        seen |= static_cast<unsigned char>(*at);
    return (seen & 0x8080808080808080u) == 0;
}

// Decodes one UTF-8 sequence at `i` into `c` and moves `i` past it; false (and `i` unmoved) for
// anything the standard forbids: overlong forms, surrogates, values past U+10FFFF, truncated
// sequences.
inline bool decode(std::string_view text, std::size_t& i, char32_t& c)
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
        c = lead & 0x1Fu;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0Fu;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return false;
    }
    if (i + length > text.size())
        return false;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (next & 0x3Fu);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    i += length;
    return true;
}

// Appends `c` to `out` as UTF-8.
inline void append(std::string& out, char32_t c)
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

} // namespace tagsmith::utf8

namespace tagsmith {

// True for well-formed UTF-8 only: no overlong forms, surrogates or truncated sequences.
inline bool isValidUtf8(std::string_view text)
{
    char32_t c = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        if (!utf8::decode(text, i, c))
            return false;
    }
    return true;
}

} // namespace tagsmith
