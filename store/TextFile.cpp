#include "store/TextFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tagsmith {

namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves undefined map to the C1
// control with the same number, so that every byte of an old file survives a read and a write.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string systemReason(int error)
{
    return std::strerror(error);
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `i`; false for anything the standard forbids (overlong forms,
// surrogates, values past U+10FFFF, truncated sequences).
bool nextUtf8(std::string_view text, std::size_t& i, char32_t& c)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        c = lead;
        ++i;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    if (i + length > text.size())
        return false;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    i += length;
    return true;
}

bool hasNonAscii(const std::string& bytes)
{
    for (const char ch : bytes) {
        if (static_cast<unsigned char>(ch) >= 0x80)
            return true;
    }
    return false;
}

// Encodes UTF-8 text as Windows-1252; false when a character has no byte in that code page
// (or the text is not valid UTF-8, which is then written as it stands).
bool encodeWindows1252(const std::string& text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    char32_t c = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!nextUtf8(text, i, c))
            return false;
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        bool found = false;
        for (std::size_t k = 0; k < 32; ++k) {
            if (kHighControls[k] == c) {
                out += static_cast<char>(0x80 + k);
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

// The bytes a text is stored as. Windows-1252 keeps old files readable by the old program; but
// when those bytes would happen to form valid UTF-8 ('Ã©' is C3 A9, which reads back as 'é'),
// the reader could not tell them apart, so such a text is stored as UTF-8 instead.
std::string encodeForFile(const std::string& text)
{
    std::string singleByte;
    if (encodeWindows1252(text, singleByte)) {
        if (!hasNonAscii(singleByte) || !isValidUtf8(singleByte))
            return singleByte;
    }
    return text;
}

Status writeAll(int fd, const std::string& bytes, const std::string& path)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Status::failure("Cannot write " + path + ": " + systemReason(errno));
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    char32_t c = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!nextUtf8(text, i, c))
            return false;
    }
    return true;
}

std::string decodeFileText(const std::string& stored)
{
    // A byte order mark, as some Windows editors put at the start, is not text; it goes before
    // the encoding is decided, so that a Windows-1252 byte later in the file cannot turn it into
    // the three characters 'ï»¿' at the start of line 1.
    const std::string_view bytes =
        std::string_view(stored).substr(std::string_view(stored).starts_with("\xEF\xBB\xBF") ? 3 : 0);
    if (isValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80 || b >= 0xA0)
            appendUtf8(out, b);
        else
            appendUtf8(out, kHighControls[b - 0x80]);
    }
    return out;
}

Status readFileBytes(const std::string& path, std::string& bytes)
{
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Status::failure("Cannot read " + path + ": " + systemReason(errno));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return Status::failure("Cannot read " + path + ": " + systemReason(error));
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {};
}

Status readTextFile(const std::string& path, TextFileContent& content)
{
    content = {};
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT)
        return {};
    std::string bytes;
    if (Status read = readFileBytes(path, bytes); !read)
        return read;
    content.exists = true;
    content.sizeInBytes = bytes.size();
    const std::string text = decodeFileText(bytes);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool lastLine = end == std::string::npos;
        if (lastLine)
            end = text.size();
        std::size_t lineEnd = end;
        if (!lastLine && lineEnd > start && text[lineEnd - 1] == '\r')
            --lineEnd;
        content.lines.push_back(text.substr(start, lineEnd - start));
        start = end + 1;
    }
    return {};
}

Status writeTextFileAtomically(const std::string& path, const std::string& text)
{
    return writeFileAtomically(path, encodeForFile(text));
}

Status writeFileAtomically(const std::string& path, const std::string& bytes)
{
    // Keep the permissions of the file being replaced; a new file gets the usual ones.
    mode_t mode = 0666;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    std::string temporary = path + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Status::failure("Cannot write " + path + ": " + systemReason(errno));

    const auto abandon = [&](Status status) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return status;
    };
    if (Status written = writeAll(fd, bytes, path); !written)
        return abandon(written);
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
        return abandon(Status::failure("Cannot write " + path + ": " + systemReason(errno)));
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Status::failure("Cannot write " + path + ": " + systemReason(error));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Status::failure("Cannot replace " + path + ": " + systemReason(error));
    }
    // The rename itself reaches the disk only with the folder; a failure here leaves a whole
    // file either way, so it is not reported.
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

Status writeTextLinesAtomically(const std::string& path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return writeTextFileAtomically(path, text);
}

} // namespace tagsmith
