#pragma once
// Widths count characters (code points), not bytes: 'Größe' is 5 wide. These helpers walk
// UTF-8 text without decoding it; a stray byte counts as one character.

#include <cstddef>
#include <cstdint>
#include <cstring>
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

} // namespace tagsmith::utf8
