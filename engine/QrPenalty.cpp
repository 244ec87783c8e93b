#include "engine/QrPenalty.h"

#include <bit>
#include <cstddef>
#include <cstdlib>

namespace tagsmith {
namespace {

// The eleven modules of a finder-like pattern with its light side, first module in bit 0.
constexpr unsigned kLightThenFinder = 0b10111010000; // reads 0000 1011101
constexpr unsigned kFinderThenLight = 0b00001011101; // reads 1011101 0000
constexpr int kPatternLength = 11;
constexpr int kQuiet = 4;

long darkSharePenalty(long dark, long total)
{
    return 10 * (std::labs(20 * dark - 10 * total) / total); // each 5 % away from half
}

std::uint64_t lowBits(int count)
{
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// Runs and finder-like patterns of one line, module i in bit i.
long linePenalty(std::uint64_t line, int size)
{
    // e: module i equals module i + 1; u: modules i to i + 4 are one colour. A run of n ≥ 5
    // costs 3 + (n − 5): one for each of its n − 4 uniform windows, and 2 at its start.
    const std::uint64_t e = ~(line ^ (line >> 1)) & lowBits(size - 1);
    const std::uint64_t u = e & (e >> 1) & (e >> 2) & (e >> 3) & lowBits(size - 4);
    const std::uint64_t starts = u & ~(e << 1);
    long penalty = std::popcount(u) + 2 * std::popcount(starts);

    const std::uint64_t padded = line << kQuiet; // light modules before and after
    const int paddedSize = size + 2 * kQuiet;
    std::uint64_t light = lowBits(paddedSize - kPatternLength + 1);
    std::uint64_t finder = light;
    for (int k = 0; k < kPatternLength; ++k) {
        const std::uint64_t shifted = padded >> k;
        light &= ((kLightThenFinder >> k) & 1) ? shifted : ~shifted;
        finder &= ((kFinderThenLight >> k) & 1) ? shifted : ~shifted;
    }
    return penalty + 40L * (std::popcount(light) + std::popcount(finder));
}

} // namespace

long qrPenalty(const std::uint8_t* modules, int size)
{
    long penalty = 0;
    for (int direction = 0; direction < 2; ++direction) {
        const std::ptrdiff_t along = direction == 0 ? 1 : size;
        const std::ptrdiff_t across = direction == 0 ? size : 1;
        for (int line = 0; line < size; ++line) {
            const std::uint8_t* module = modules + line * across;
            unsigned window = 0; // the last eleven modules, the newest in bit 0; light before the symbol
            int run = 0;
            int previous = -1;
            for (int i = 0; i < size + kQuiet; ++i) {
                const unsigned value = i < size ? module[i * along] : 0;
                window = ((window << 1) | value) & 0x7FF;
                // The window holds the newest module lowest, so a pattern reads backwards here.
                if (window == kFinderThenLight || window == kLightThenFinder)
                    penalty += 40;
                if (i >= size)
                    continue;
                if (static_cast<int>(value) == previous) {
                    ++run;
                    continue;
                }
                if (run >= 5)
                    penalty += run - 2;
                run = 1;
                previous = static_cast<int>(value);
            }
            if (run >= 5)
                penalty += run - 2;
        }
    }
    long dark = 0;
    for (int row = 0; row < size; ++row) {
        const std::uint8_t* top = modules + static_cast<std::ptrdiff_t>(row) * size;
        for (int column = 0; column < size; ++column) {
            dark += top[column];
            if (row + 1 < size && column + 1 < size) {
                const int sum = top[column] + top[column + 1] + top[size + column] + top[size + column + 1];
                if (sum == 0 || sum == 4)
                    penalty += 3;
            }
        }
    }
    return penalty + darkSharePenalty(dark, static_cast<long>(size) * size);
}

void qrBitLines(const std::uint8_t* modules, int size, std::uint64_t* rows, std::uint64_t* columns)
{
    for (int i = 0; i < size; ++i) {
        rows[i] = 0;
        columns[i] = 0;
    }
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            const std::uint64_t dark = modules[static_cast<std::ptrdiff_t>(row) * size + column] & 1;
            rows[row] |= dark << column;
            columns[column] |= dark << row;
        }
    }
}

long qrPenaltyOfBitLines(const std::uint64_t* rows, const std::uint64_t* columns, int size)
{
    long penalty = 0;
    long dark = 0;
    const std::uint64_t pairs = lowBits(size - 1);
    for (int i = 0; i < size; ++i) {
        penalty += linePenalty(rows[i], size) + linePenalty(columns[i], size);
        dark += std::popcount(rows[i]);
        if (i + 1 < size) {
            const std::uint64_t sameBelow = ~(rows[i] ^ rows[i + 1]);
            const std::uint64_t sameRight = ~(rows[i] ^ (rows[i] >> 1));
            penalty += 3L * std::popcount(sameBelow & (sameBelow >> 1) & sameRight & pairs);
        }
    }
    return penalty + darkSharePenalty(dark, static_cast<long>(size) * size);
}

} // namespace tagsmith
