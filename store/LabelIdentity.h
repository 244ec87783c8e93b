#pragma once
// When two Label IDs name the same label design. The rule is Unicode simple case folding of every
// character, the same in every locale: 'Äpfel-Kiste' and 'äpfel-kiste', or 'ΩMEGA-7' and
// 'ωmega-7', are one design, and 'I'/'i' stay a pair under a Turkish locale too. Every store (the
// SQLite catalogue, a database server) and the editor window ask these functions, so they agree.
//
// Simple folding maps one character to one character: 'Σ', 'σ' and 'ς' are one letter, 'ẞ' is 'ß',
// but 'ß' is not 'ss' and 'İ' (I with dot above) stays apart from 'i' and 'I'.

#include <optional>
#include <string>
#include <string_view>

#include "engine/Records.h"
#include "engine/Status.h"

namespace tagsmith {

// The simple case folding of one character (itself when it has none).
char32_t foldCase(char32_t character);

// The key a Label ID is stored and compared under: every character case-folded, in UTF-8. Bytes
// that are not UTF-8 are kept as they are.
std::string labelIdKey(std::string_view id);

bool sameLabelId(std::string_view a, std::string_view b);

// The first control character (U+0000..U+001F, U+007F..U+009F) of an ID, if any. Such a
// character cannot be typed or seen, so two IDs that differ only there would look like one.
std::optional<char32_t> controlCharacterIn(std::string_view id);

// Why `id` cannot be a Label ID ("the LabelID holds a line break", "... a control character
// (U+0000)"), or empty when it can. An empty ID is the caller's to judge.
std::string labelIdProblem(std::string_view id);

// Why `design` cannot be stored in a catalogue ("the LabelID is empty", a problem of its ID as
// above, "Line2 of 'A' holds a NUL character"), or empty when it can. A NUL would end the line at
// the printer and cannot be held by a catalogue server, so neither kind of catalogue keeps one.
std::string designProblem(const LabelDefinition& design);

} // namespace tagsmith
