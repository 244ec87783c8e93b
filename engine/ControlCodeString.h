#pragma once
// The printer controls of a design: decimal byte values between asterisks, such as '*27*15*'
// for ESC SI, sent to the printer before the first label on the direct path.

#include <string>
#include <string_view>

#include "engine/Status.h"

namespace tagsmith {

class ControlCodeString {
public:
    explicit ControlCodeString(std::string_view text) : text_(text) {}

    // The bytes the text stands for. Text before the first asterisk, empty pieces and pieces
    // that are not numbers are skipped. A last piece without its closing asterisk ('*27*15') is
    // still read as a code when it is a number: an operator who forgot the asterisk means it.
    // A code outside 0 to 255 (after rounding half to even) is an error naming it.
    Status toBytes(std::string& bytes) const;

private:
    std::string_view text_;
};

} // namespace tagsmith
