#pragma once
// Paths of the files the program replaces: settings, help text, catalogues and PDF documents.

#include <string>

namespace tagsmith {

// The file a path finally names, through any symbolic links (relative ones count from the
// link's folder). A missing last target is where a new file will be created; a loop of links
// gives the path where it stopped, and the write there fails with the system's reason.
//
// A file shared through a symbolic link stays shared when it is replaced: the new file is
// written beside the link's target and renamed over it, not over the link.
std::string followLinks(const std::string& path);

} // namespace tagsmith
