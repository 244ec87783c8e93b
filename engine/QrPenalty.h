#pragma once
// The penalty by which a QR Code's mask is chosen (ISO/IEC 18004:2015 7.8.3.1): runs of five or
// more modules of one colour, 2×2 blocks of one colour, finder-like 1:1:3:1:1 patterns beside four
// light modules (the quiet zone counts as light), and the share of dark modules away from half.
// The mask is chosen for every label of a job, eight penalties a symbol, so symbols up to
// kQrBitLinesMaxSize modules across are scored a whole row or column at a time, as bits.

#include <cstdint>

namespace tagsmith {

// Modules are one byte each (1 dark), row by row, `size` across and down.
long qrPenalty(const std::uint8_t* modules, int size);

inline constexpr int kQrBitLinesMaxSize = 56; // four light modules each side fit 64 bits

// The rows and the columns of a symbol as bits, module i of a line in bit i.
void qrBitLines(const std::uint8_t* modules, int size, std::uint64_t* rows, std::uint64_t* columns);
// The same penalty as qrPenalty, from the rows and columns of qrBitLines.
long qrPenaltyOfBitLines(const std::uint64_t* rows, const std::uint64_t* columns, int size);

} // namespace tagsmith
