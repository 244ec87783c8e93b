/*
 * Turns a design's printer controls into bytes: each piece after an asterisk is read by
 * readNumber, rounded half to even and appended, so '*27*15*' gives bytes 27 and 15.
 */
#include "engine/ControlCodeString.h"

#include "engine/Numbers.h"

namespace tagsmith {

Status ControlCodeString::toBytes(std::string& bytes) const
{
    bytes.clear();
    std::string_view rest = text_;
    for (std::size_t mark = rest.find('*'); mark != std::string_view::npos; mark = rest.find('*')) {
        rest.remove_prefix(mark + 1);
        if (rest.empty())
            break;
        const std::string_view piece = rest.substr(0, rest.find('*'));
        const std::optional<double> value = readNumber(piece);
        if (!value)
            continue;
        const double code = roundHalfEven(*value);
        // The negated test also refuses NaN; 255.4 rounds to 255 and is kept, 255.6 rounds to 256
        // and fails.
        if (!(code >= 0.0 && code <= 255.0)) {
            return Status::failure("Printer Controls '" + std::string(text_) + "': the code '" +
                                   std::string(piece) + "' is outside 0 to 255");
        }
        bytes.push_back(static_cast<char>(static_cast<unsigned char>(code)));
    }
    return {};
}

} // namespace tagsmith
