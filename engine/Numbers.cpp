#include "engine/Numbers.h"

#include <cmath>
#include <cstdlib>
#include <string>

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
    // The accepted forms are a subset of what strtod reads, in the "C" locale's notation.
    const std::string copy(body);
    return std::strtod(copy.c_str(), nullptr);
}

double roundHalfEven(double value)
{
    return std::nearbyint(value);  // the default rounding mode rounds halves to even
}

}  // namespace tagsmith
