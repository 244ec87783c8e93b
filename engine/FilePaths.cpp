/*
 * Resolves a path through its chain of symbolic links with lstat and readlink, returning the first
 * path that is no link or cannot be read.
 */
#include "engine/FilePaths.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tagsmith {

std::string followLinks(const std::string& path)
{
    std::string current = path;
    // At most 40 hops, so a loop ends wherever the last hop reached.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        // A reported size of zero falls back to 255; the extra byte reveals a truncated read.
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size())
            return current;
        link.resize(static_cast<std::size_t>(n));
        if (link.front() == '/') {
            current = link;
        } else {
            // A relative target counts from the link's folder: "a/b" pointing to "c" gives "a/c".
            const auto slash = current.rfind('/');
            const std::string folder = slash == std::string::npos ? std::string(".")
                                       : slash == 0               ? std::string("/")
                                                                  : current.substr(0, slash);
            current = folder + "/" + link;
        }
    }
    return current;
}

} // namespace tagsmith
