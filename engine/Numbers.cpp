#include "engine/Numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace tagsmith {

std::optional<double> readNumber(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;
    std::string_view body = text.substr(begin, end - begin);
    if (body.empty())
        return std::nullopt;

    std::size_t at = 0;
    if (body[0] == '+' || body[0] == '-')
        ++at;
    bool digits = false;
    bool point = false;
    for (; at < body.size(); ++at) {
        const char c = body[at];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits)
        return std::nullopt;
    // from_chars reads the point as the decimal separator whatever locale the process runs
    // in (Qt sets the user's one, where strtod would stop at the point in 8.25 under de_DE).
    if (body[0] == '+') // from_chars takes a minus sign only
        body.remove_prefix(1);
    double value = 0.0;
    const auto [stop, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large (a non-zero digit before the point) or too small to tell from zero.
        const std::string_view whole = body.substr(0, body.find('.'));
        const bool large = whole.find_first_of("123456789") != std::string_view::npos;
        const double magnitude = large ? HUGE_VAL : 0.0;
        return body[0] == '-' ? -magnitude : magnitude;
    }
    if (error != std::errc() || stop != body.data() + body.size())
        return std::nullopt;
    return value;
}

double roundHalfEven(double value)
{
    return std::nearbyint(value); // the default rounding mode rounds halves to even
}

std::optional<std::int64_t> readWholeNumber(std::string_view text)
{
    if (!readNumber(text) || text.find('.') != std::string_view::npos)
        return std::nullopt;
    std::size_t begin = text.find_first_not_of(' ');
    std::size_t end = text.find_last_not_of(' ') + 1;
    std::string_view body = text.substr(begin, end - begin);
    if (body[0] == '+') // from_chars takes a minus sign only
        body.remove_prefix(1);
    std::int64_t value = 0;
    const auto [at, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error != std::errc() || at != body.data() + body.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> readRoundedNumber(std::string_view text)
{
    // A whole number is taken exactly: through a double, values near 2^63 would round past it.
    if (const std::optional<std::int64_t> whole = readWholeNumber(text))
        return whole;
    const std::optional<double> value = readNumber(text);
    if (!value)
        return std::nullopt;
    const double rounded = roundHalfEven(*value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (!(rounded < kLimit && rounded >= -kLimit))
        return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

std::string groupedCount(std::uint64_t count)
{
    const std::string digits = std::to_string(count);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t at = 0; at < digits.size(); ++at) {
        if (at > 0 && (digits.size() - at) % 3 == 0)
            grouped += ',';
        grouped += digits[at];
    }
    return grouped;
}

} // namespace tagsmith
