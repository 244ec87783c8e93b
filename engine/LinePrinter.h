#pragma once
// The system printer as the spooled job sees it. The Qt printer in ui/ implements it; tests
// implement it with a recorder.

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "engine/Status.h"

namespace tagsmith {

class LinePrinter {
public:
    virtual ~LinePrinter() = default;

    virtual void setFontName(const std::string& name) = 0;
    virtual void setFontBold(bool bold) = 0;
    virtual void setFontItalic(bool italic) = 0;
    virtual void setFontSize(float points) = 0;
    // How many characters of `text` (UTF-8), from its start, fit across the printable width of
    // the page in `font`. Asked before the first line, so a line that the page would cut off is
    // refused instead of printed short.
    virtual std::uint64_t charactersThatFit(const std::string& text, const LineFont& font) = 0;
    // Prints one line (UTF-8) and moves to the next; the first line begins the document.
    virtual Status printLine(const std::string& text) = 0;
    // Ends the document; the spooler then prints it.
    virtual Status endDocument() = 0;
    // Discards the document of a cancelled or failed job: nothing of it reaches a printer or
    // a file. Never fails.
    virtual void abortDocument() = 0;
};

} // namespace tagsmith
