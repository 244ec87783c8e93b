#pragma once
// The system printer as the spooled job sees it. The Qt printer in ui/ implements it; tests
// implement it with a recorder.

#include <cmath>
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

// One line of a row of labels as the page sees it: how tall it is, in the printer's dots, and
// whether it is a line of barcodes, whose bars start on a whole dot.
struct LineShape {
    bool barcode = false;
    double height = 0;
};

// The printable height of a page in the printer's dots, and how many dots make an inch; a
// printer without pages has a height of 0.
struct PageHeight {
    double dots = 0;
    double dotsPerInch = 0;
};

// Where lines and rows go down the pages: the one rule a paged printer follows and a preview
// counts its pages by. A row of labels is never split across two pages: it starts on a new page
// when it does not fit in what is left of this one. Blank lines that run past the foot of a
// page are dropped rather than carried to the top of the next, which would move every row there
// down (on sheet labels, off its labels).
class PageFlow {
public:
    explicit PageFlow(double pageHeight = 0) : pageHeight_(pageHeight) {}

    // Where a line starts after `top`.
    static double lineTop(bool barcode, double top) { return barcode ? std::ceil(top) : top; }
    // Where a row of these lines ends when it starts at `top`.
    static double rowBottom(const std::vector<LineShape>& lines, double top)
    {
        for (const LineShape& line : lines)
            top = lineTop(line.barcode, top) + line.height;
        return top;
    }

    // Before the first line of a row: true when the row starts a new page.
    bool startRow(const std::vector<LineShape>& lines)
    {
        if (top_ > 0 && (ended_ || rowBottom(lines, top_) > pageHeight_))
            return breakPage();
        return false;
    }

    struct Placed {
        bool newPage = false;
        bool drawn = true; // false for a blank line dropped at the foot of a page
        double top = 0;    // where the line starts
    };
    // A line; the lines of a started row fit. A line outside a row that does not fit starts a
    // new page; a line taller than a page still gets a page of its own.
    Placed placeLine(const LineShape& line, bool blank)
    {
        Placed placed;
        double start = lineTop(line.barcode, top_);
        if (top_ > 0 && (ended_ || start + line.height > pageHeight_)) {
            if (blank) {
                ended_ = true;
                placed.drawn = false;
                placed.top = top_;
                return placed;
            }
            placed.newPage = breakPage();
            start = 0;
        }
        placed.top = start;
        top_ = start + line.height;
        return placed;
    }

    double top() const { return top_; }
    double pageHeight() const { return pageHeight_; }

private:
    bool breakPage()
    {
        top_ = 0;
        ended_ = false;
        return true;
    }

    double pageHeight_;
    double top_ = 0;
    bool ended_ = false;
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
    // Rows of labels are kept whole on a page. In the printer's dots: a text line in the current
    // font, a line of these barcodes in the current font, and the printable height of a page. A
    // printer without pages measures nothing and keeps no rows.
    virtual double textLineHeight() { return 0; }
    virtual double barcodeLineHeight(const std::vector<BarcodeCell>& /*cells*/) { return 0; }
    virtual PageHeight pageHeight() { return {}; }
    // Before the first line of a row of labels, the lines it prints: the row starts on a new page
    // unless all of them fit in what is left of this one (PageFlow). An empty line that does not
    // fit at the foot of a page is dropped.
    virtual Status beginRow(const std::vector<LineShape>& /*lines*/) { return {}; }
    // Ends the document; the spooler then prints it.
    virtual Status endDocument() = 0;
    // Discards the document of a cancelled or failed job: nothing of it reaches a printer or
    // a file. Never fails.
    virtual void abortDocument() = 0;
};

} // namespace tagsmith
