#include "store/TextFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/FilePaths.h"
#include "engine/Utf8.h"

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
        if (!utf8::decode(text, i, c))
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

std::string nameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files of a save are NAME.tmp-XXXXXX beside the file (the X from mkostemp).
constexpr const char* kTemporaryInfix = ".tmp-";

std::string notRegularReason(const struct stat& info, int error)
{
    if (error != 0)
        return systemReason(error);
    if (S_ISDIR(info.st_mode))
        return systemReason(EISDIR);
    if (S_ISFIFO(info.st_mode))
        return "it is a FIFO, not a regular file";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return "it is a device, not a regular file";
    return "it is not a regular file";
}

// Removes what a killed save of `target` left behind: temporary files of ours that no save
// holds locked any more.
void removeStaleTemporaries(const std::string& target)
{
    const std::string folder = folderOf(target);
    const std::string prefix = nameOf(target) + kTemporaryInfix;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(listing);
}

// Rewrites a file where it stands. Not atomic: an interruption leaves part of the new text.
Status writeInPlace(const std::string& target, const std::string& path, const std::string& bytes)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return Status::failure("Cannot write " + path + ": " + systemReason(errno));
    Status status = writeAll(fd, bytes, path);
    if (status && (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0))
        status = Status::failure("Cannot write " + path + ": " + systemReason(errno));
    if (::close(fd) != 0 && status)
        status = Status::failure("Cannot write " + path + ": " + systemReason(errno));
    return status;
}

} // namespace

std::string decodeFileText(const std::string& stored)
{
    // A byte order mark, as some Windows editors put at the start, is not text; it goes before
    // the encoding is decided, so that a Windows-1252 byte later in the file cannot turn it into
    // the three characters 'ï»¿' at the start of line 1.
    const std::string_view bytes =
        std::string_view(stored).substr(std::string_view(stored).starts_with("\xEF\xBB\xBF") ? 3 : 0);
    if (isValidUtf8(bytes))
        return std::string(bytes);
    return decodeWindows1252(bytes);
}

std::string decodeWindows1252(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80 || b >= 0xA0)
            utf8::append(out, b);
        else
            utf8::append(out, kHighControls[b - 0x80]);
    }
    return out;
}

Status readFileBytes(const std::string& path, std::string& bytes)
{
    bytes.clear();
    // Without O_NONBLOCK a FIFO would wait for a writer for ever before the check below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Status::failure("Cannot read " + path + ": " + systemReason(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISREG(info.st_mode) || info.st_mode == 0 ? errno : 0;
        ::close(fd);
        return Status::failure("Cannot read " + path + ": " + notRegularReason(info, error));
    }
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
    // A settings or help file shared through a symbolic link stays shared: the link's target is
    // replaced, not the link.
    const std::string target = followLinks(path);
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        return Status::failure("Cannot write " + path + ": " + notRegularReason(old, 0));
    removeStaleTemporaries(target);

    // Keep the permissions of the file being replaced; a new file gets the usual ones.
    mode_t mode = 0666;
    if (replacing) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 3; ++attempt) {
        temporary = target + kTemporaryInfix + "XXXXXX";
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            // A file the user may write in a folder the user may not: no temporary file can
            // stand beside it, so it is rewritten where it is, which is all the system allows.
            if ((errno == EACCES || errno == EPERM) && replacing && ::access(target.c_str(), W_OK) == 0)
                return writeInPlace(target, path, bytes);
            return Status::failure("Cannot write " + path + ": " + systemReason(errno));
        }
        // The lock tells a later save that this temporary file is in use. Another save may have
        // taken it for a stale one and removed it before the lock was taken; then start again.
        ::flock(fd, LOCK_EX);
        struct stat opened {
        }, named{};
        if (::fstat(fd, &opened) != 0 || ::stat(temporary.c_str(), &named) != 0 ||
            opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return Status::failure("Cannot write " + path + ": the temporary file beside it kept disappearing");

    const auto abandon = [&](Status status) {
        ::unlink(temporary.c_str());
        ::close(fd);
        return status;
    };
    if (Status written = writeAll(fd, bytes, path); !written)
        return abandon(written);
    // A file of another user keeps its owner and group where the system lets us (root may give
    // it back; others at least keep the group when they belong to it).
    if (replacing && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Neither: the file becomes ours, as a new file would.
        }
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
        return abandon(Status::failure("Cannot write " + path + ": " + systemReason(errno)));
    // Renamed while still open and locked, so that no other save takes it for a stale one.
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return abandon(Status::failure("Cannot replace " + path + ": " + systemReason(errno)));
    if (::close(fd) != 0)
        return Status::failure("Cannot write " + path + ": " + systemReason(errno));
    // The rename itself reaches the disk only with the folder; a failure here leaves a whole
    // file either way, so it is not reported.
    const int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
