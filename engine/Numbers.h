#pragma once
// How Tagsmith reads numbers from text fields.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tagsmith {

// A text reads as a number when it holds an optional sign, decimal digits and at most one
// decimal point, with optional spaces around it. An empty text is not a number.
std::optional<double> readNumber(std::string_view text);

// Rounds to the nearest whole number, halves to even (2.5 -> 2, 3.5 -> 4).
double roundHalfEven(double value);

// A whole number in 64 bits: readNumber's forms without a decimal point. Used for serial
// counters, where "1.0" or a value beyond 64 bits would print something else than was typed.
std::optional<std::int64_t> readWholeNumber(std::string_view text);

// A layout number (label width, page width, head passes, separation): read as readNumber,
// rounded half to even, and refused when it does not fit 64 bits.
std::optional<std::int64_t> readRoundedNumber(std::string_view text);

// A count with its thousands grouped by commas, as messages show them: 1,000,000.
std::string groupedCount(std::uint64_t count);

} // namespace tagsmith
