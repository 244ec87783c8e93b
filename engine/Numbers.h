#pragma once
// How Tagsmith reads numbers from text fields.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tagsmith {

// A text reads as a number when it holds an optional sign, decimal digits and at most one
// decimal point, with optional spaces around it. An empty text is not a number.
std::optional<double> readNumber(std::string_view text);

// Rounds to the nearest whole number, halves to even (2.5 -> 2, 3.5 -> 4).
double roundHalfEven(double value);

}  // namespace tagsmith
