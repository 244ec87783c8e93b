#pragma once
// The About message: its caption and text, built from the lines of Tagsmith.vbp.

#include <string>
#include <vector>

namespace tagsmith::ui {

inline constexpr const char* kProjectFileName = "Tagsmith.vbp";

struct AboutText {
    std::string title; // "This Software " + the whole last line holding "Title"; empty without one
    std::string body;  // each line holding a version key, followed by LF CR, once per key it holds
};

// Builds the message from the project file's lines, copied as they stand: the keys are matched
// as substrings, letter case counting, and the body keeps the order of the file.
AboutText buildAboutText(const std::vector<std::string>& projectLines);

// Project lines made from the version compiled into the program, for a working folder that has
// no Tagsmith.vbp.
std::vector<std::string> builtInProjectLines();

} // namespace tagsmith::ui
