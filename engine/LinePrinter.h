#pragma once
// The system printer as the spooled job sees it. The Qt printer in ui/ implements it; tests
// implement it with a recorder.

#include <string>

#include "engine/Status.h"

namespace tagsmith {

class LinePrinter {
public:
    virtual ~LinePrinter() = default;

    virtual void setFontName(const std::string& name) = 0;
    virtual void setFontBold(bool bold) = 0;
    virtual void setFontItalic(bool italic) = 0;
    virtual void setFontSize(float points) = 0;
    // Prints one line (UTF-8) and moves to the next; the first line begins the document.
    virtual Status printLine(const std::string& text) = 0;
    // Ends the document; the spooler then prints it.
    virtual Status endDocument() = 0;
};

} // namespace tagsmith
