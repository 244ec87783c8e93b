#pragma once
// The system printer as the spooled job sees it. The Qt printer in ui/ implements it; tests
// implement it with a recorder.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Barcode.h"
#include "engine/Records.h"
#include "engine/Status.h"

namespace tagsmith {

// One label's cell of a barcode line, measured in characters of the line's font from the left
// margin, as the cells of a text line are.
struct BarcodeCell {
    const BarcodeSymbol* symbol = nullptr; // null for a blank label
    std::uint64_t startCharacter = 0;
    std::uint64_t characters = 0; // the label width, cut to the page width
};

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
    // Prints one line of barcodes in the current font, each symbol in its cell: a linear code's
    // bars take one line's height with their text in the font under them, a 2-D code makes the
    // line as tall as the symbol.
    virtual Status printBarcodes(const std::vector<BarcodeCell>& cells) = 0;
    // Whether the cell's symbol fits its cell in the current font on this printer, asked before
    // the first page; a failure says by how much it does not.
    virtual Status checkBarcode(const BarcodeCell& cell) = 0;
    // Ends the document; the spooler then prints it.
    virtual Status endDocument() = 0;
    // Discards the document of a cancelled or failed job: nothing of it reaches a printer or
    // a file. Never fails.
    virtual void abortDocument() = 0;
};

} // namespace tagsmith
