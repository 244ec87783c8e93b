/*
 * Decides when two Label IDs name the same design and what a design must hold to be stored. Each
 * character is mapped by foldCase: ASCII directly, every other character through a binary search
 * of the folding table. labelIdKey builds the comparison key from those folded characters.
 * sameLabelId compares keys, and labelIdProblem and designProblem turn a control character, an
 * empty ID or a NUL into a message.
 */
#include "store/LabelIdentity.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "engine/Utf8.h"

namespace tagsmith {

namespace {

struct Folding {
    char32_t from;
    char32_t to;
};

// foldCase searches this with lower_bound, so the entries must be sorted by `from`, ascending,
// with no `from` repeated.
constexpr Folding kFoldings[] = {
#include "store/CaseFoldingTable.inc"
};

// C0 controls, DEL and the C1 range: U+0009 and U+0085 count, U+00A0 does not.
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
    // A character absent from the table folds to itself.
    return found != end && found->from == character ? found->to : character;
}

std::string labelIdKey(std::string_view id)
{
    std::string key;
    key.reserve(id.size());
    // The loop relies on utf8::decode moving `i` past the character when it succeeds; on failure
    // it does not move, so the single byte is copied and skipped here.
    for (std::size_t i = 0; i < id.size();) {
        const char byte = id[i];
        if (static_cast<unsigned char>(byte) < 0x80) { // most IDs are ASCII throughout
            key += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : byte;
            ++i;
            continue;
        }
        char32_t c = 0;
        if (utf8::decode(id, i, c)) {
            utf8::append(key, foldCase(c));
        } else {
            // An undecodable byte stays as it is, so 'K\xC4' and 'k\xC4' share a key while the
            // byte itself is never folded.
            key += byte;
            ++i;
        }
    }
    return key;
}

bool sameLabelId(std::string_view a, std::string_view b)
{
    // Equal strings skip building two keys.
    return a == b || labelIdKey(a) == labelIdKey(b);
}

std::optional<char32_t> controlCharacterIn(std::string_view id)
{
    for (std::size_t i = 0; i < id.size();) {
        char32_t c = 0;
        // Bytes that are not UTF-8 are passed over and never reported as control characters.
        if (!utf8::decode(id, i, c)) {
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
    // The buffer holds the longest case, "U+10FFFF" plus its NUL; a tab gives "U+0009".
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*control));
    return std::string("the LabelID holds a control character (") + code + ")";
}

std::string designProblem(const LabelDefinition& design)
{
    if (design.LabelID.empty())
        return "the LabelID is empty";
    if (std::string problem = labelIdProblem(design.LabelID); !problem.empty())
        return problem;
    // Columns are tried in kLabelColumns order and only the first one holding a NUL is named.
    for (const LabelColumn& column : kLabelColumns) {
        if (column.of(design).find('\0') != std::string::npos)
            return std::string(column.name) + " of '" + design.LabelID + "' holds a NUL character";
    }
    return {};
}

} // namespace tagsmith
