/*
 * Turns a count into decimal text with its thousands grouped by commas.
 */
#include "engine/JobControl.h"

namespace tagsmith {

std::string groupedCount(std::uint64_t count)
{
    const std::string digits = std::to_string(count);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t at = 0; at < digits.size(); ++at) {
        // For 1234567 (7 digits), a comma goes in where 6 and then 3 digits remain, giving
        // 1,234,567.
        if (at > 0 && (digits.size() - at) % 3 == 0)
            grouped += ',';
        grouped += digits[at];
    }
    return grouped;
}

} // namespace tagsmith
