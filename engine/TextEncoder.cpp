#include "engine/TextEncoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/Utf8.h"

namespace tagsmith {
namespace {

const auto kFailed = reinterpret_cast<iconv_t>(-1);

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead)
{
    if (lead >= 0xF0u && lead < 0xF8u)
        return 4;
    if (lead >= 0xE0u)
        return lead < 0xF0u ? 3 : 1;
    if (lead >= 0xC0u)
        return 2;
    return 1;
}

} // namespace

Status TextEncoder::open(const std::string& codePage, std::unique_ptr<TextEncoder>& encoder)
{
    encoder.reset();
    // iconv takes an empty name as the C library locale's character set, which would print
    // every letter beyond ASCII as '?' on one machine and not on another.
    if (codePage.empty())
        return Status::failure("Printer code page is empty; name one, such as CP1252");
    iconv_t converter = iconv_open(codePage.c_str(), "UTF-8");
    if (converter == kFailed) {
        return Status::failure("Printer code page '" + codePage +
                               "' cannot be used: " + std::strerror(errno));
    }
    encoder.reset(new TextEncoder(converter, false));
    // EBCDIC and multi-byte pages do not keep ASCII as it is: only then is iconv needed for it.
    std::string ascii;
    for (char c = ' '; c < 0x7F; ++c)
        ascii.push_back(c);
    ascii += "\r\n";
    encoder->asciiKept_ = encoder->encode(ascii) == ascii;
    return {};
}

TextEncoder::~TextEncoder()
{
    iconv_close(converter_);
}

std::string_view TextEncoder::encode(std::string_view utf8)
{
    if (asciiKept_ && utf8::isAscii(utf8))
        return utf8;
    buffer_.resize(utf8.size() * 4 + 16);
    iconv(converter_, nullptr, nullptr, nullptr, nullptr); // back to the initial shift state
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    std::size_t used = 0;
    while (inLeft > 0) {
        char* out = buffer_.data() + used;
        std::size_t outLeft = buffer_.size() - used;
        const std::size_t result = iconv(converter_, &in, &inLeft, &out, &outLeft);
        used = static_cast<std::size_t>(out - buffer_.data());
        if (result != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG) {
            buffer_.resize(buffer_.size() * 2);
            continue;
        }
        // A character the code page lacks (EILSEQ), or a broken sequence at the end (EINVAL):
        // it prints as '?' and the rest of the line goes on.
        if (used >= buffer_.size())
            buffer_.resize(buffer_.size() * 2);
        buffer_[used++] = '?';
        const std::size_t skip = std::min(inLeft, sequenceLength(static_cast<unsigned char>(*in)));
        in += skip;
        inLeft -= skip;
    }
    // Flush any shift sequence a stateful code page needs at the end of the text.
    for (;;) {
        char* out = buffer_.data() + used;
        std::size_t outLeft = buffer_.size() - used;
        const std::size_t result = iconv(converter_, nullptr, nullptr, &out, &outLeft);
        used = static_cast<std::size_t>(out - buffer_.data());
        if (result != static_cast<std::size_t>(-1) || errno != E2BIG)
            break;
        buffer_.resize(buffer_.size() * 2);
    }
    return std::string_view(buffer_.data(), used);
}

} // namespace tagsmith
