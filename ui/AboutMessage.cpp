/*
 * Builds the About box's caption and text from the project file's lines, and supplies such lines
 * from the compiled-in version when the working folder has none. Both sources go through
 * buildAboutText in the same way.
 */
#include "ui/AboutMessage.h"

#include <array>
#include <string_view>

#include "Version.h"

namespace tagsmith::ui {

namespace {

// The order in which a line holding several keys is appended.
constexpr std::array<std::string_view, 10> kBodyKeys = {
    "VersionComments",
    "VersionCompanyName",
    "MajorVer",
    "MinorVer",
    "RevisionVer",
    "VersionDescription",
    "VersionLegalCopyright",
    "VersionLegalTrademarks",
    "VersionProductName",
    "VersionFileDescription",
};

} // namespace

// A later line holding "Title" replaces the title from an earlier one. A line is appended once for
// each key it contains, so "MajorVer=1 MinorVer=2" appears twice in the body.
AboutText buildAboutText(const std::vector<std::string>& projectLines)
{
    AboutText about;
    for (const std::string& line : projectLines) {
        if (line.find("Title") != std::string::npos)
            about.title = "This Software " + line;
        for (const std::string_view key : kBodyKeys) {
            if (line.find(key) != std::string::npos) {
                about.body += line;
                about.body += "\n\r";
            }
        }
    }
    return about;
}

std::vector<std::string> builtInProjectLines()
{
    // String values are wrapped in double quotes while the version numbers stay bare; the Title
    // line holds none of the body keys, so it sets only the caption.
    const auto quoted = [](const char* value) { return "\"" + std::string(value) + "\""; };
    return {
        std::string("Title=") + quoted(version::kName),
        "MajorVer=" + std::to_string(version::kMajor),
        "MinorVer=" + std::to_string(version::kMinor),
        "RevisionVer=" + std::to_string(version::kRevision),
        std::string("VersionComments=") + quoted(version::kDescription),
        std::string("VersionLegalCopyright=") + quoted(version::kCopyright),
        std::string("VersionProductName=") + quoted(version::kName),
    };
}

} // namespace tagsmith::ui
