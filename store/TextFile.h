#pragma once
// Reading and writing Tagsmith's small text files (LabelsPos.ini, LabelDetail.ini,
// LabelsHelp.txt, Tagsmith.vbp).
//
// A file is read as UTF-8 when it is valid UTF-8 and as Windows-1252 otherwise, with CR LF or
// bare LF line ends. It is written in Windows-1252 with CR LF when every character fits, else in
// UTF-8 with CR LF, and replaced atomically: a temporary file beside it is written, flushed and
// renamed over it, so a failed save leaves the old file whole.

#include <string>
#include <string_view>
#include <vector>

#include "engine/Status.h"

namespace tagsmith {

struct TextFileContent {
    bool exists = false;
    std::vector<std::string> lines; // UTF-8, without line ends
    std::size_t sizeInBytes = 0;    // size of the file as stored
};

// Reads a whole file. A missing file gives exists = false and no error; a file that exists but
// cannot be read is an error naming the file and the system's reason.
Status readTextFile(const std::string& path, TextFileContent& content);

// Decodes raw file bytes into UTF-8 (UTF-8 when valid, else Windows-1252); a leading UTF-8
// byte order mark is dropped in either case.
std::string decodeFileText(const std::string& bytes);

// The other half of that decision (the first is isValidUtf8, engine/Utf8.h), for text read a
// piece at a time.
std::string decodeWindows1252(std::string_view bytes);

// Replaces the file with `text` (UTF-8, lines separated by "\r\n" already), encoded as
// described above. Returns an error naming the file and the reason; the old file stays whole.
Status writeTextFileAtomically(const std::string& path, const std::string& text);

// Joins the lines, each followed by CR LF, and writes them as above.
Status writeTextLinesAtomically(const std::string& path, const std::vector<std::string>& lines);

// The same atomic replace for bytes that are written as they stand (no re-encoding).
Status writeFileAtomically(const std::string& path, const std::string& bytes);

// The whole file as stored; a missing file is an error here.
Status readFileBytes(const std::string& path, std::string& bytes);

} // namespace tagsmith
