#pragma once
// The private CUPS scheduler that the test fixture starts (tests/cups/cups-server.sh), for the
// cases that print through a scheduler; every other case runs without one.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

namespace tagsmith::test {

// The scheduler's folder, or empty when this run has none.
inline std::string cupsServerFolder()
{
    const char* dir = std::getenv("TAGSMITH_CUPS_DIR");
    return dir && std::getenv("CUPS_SERVER") ? dir : "";
}

// Why the cases that need the scheduler cannot run, or empty when it is there.
inline std::string cupsServerUnavailable()
{
    const std::string dir = cupsServerFolder();
    if (dir.empty())
        return "no private CUPS scheduler: ctest runs the cases that need one with its fixture";
    std::ifstream reason(dir + "/unavailable");
    if (reason)
        return "the private CUPS scheduler did not start: " +
               std::string(std::istreambuf_iterator<char>(reason), std::istreambuf_iterator<char>());
    struct stat info {};
    if (::stat((dir + "/cups.sock").c_str(), &info) != 0)
        return "the private CUPS scheduler is not running in " + dir;
    return {};
}

} // namespace tagsmith::test
