#pragma once
// Encodes UTF-8 text into the printer's single-byte code page (iconv). A character the code page
// lacks prints as '?'. Plain ASCII text skips iconv when the code page keeps ASCII as it is.

#include <memory>
#include <string>
#include <string_view>

#include <iconv.h>

#include "engine/Status.h"

namespace tagsmith {

// The direct path's code page when the workstation's settings name none.
inline constexpr const char* kDefaultCodePage = "CP1252";

class TextEncoder {
public:
    // An unknown code page is an error naming it.
    static Status open(const std::string& codePage, std::unique_ptr<TextEncoder>& encoder);
    ~TextEncoder();
    TextEncoder(const TextEncoder&) = delete;
    TextEncoder& operator=(const TextEncoder&) = delete;

    // The encoded text; valid until the next call.
    std::string_view encode(std::string_view utf8);

private:
    TextEncoder(iconv_t converter, bool asciiKept) : converter_(converter), asciiKept_(asciiKept) {}
    iconv_t converter_;
    bool asciiKept_;
    std::string buffer_;
};

} // namespace tagsmith
