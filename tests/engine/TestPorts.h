/*
 * MemoryPort stands in for a printer port: it keeps written bytes in a public string and counts
 * open, close and abandon calls. It can also refuse to open, or stop storing once a byte budget is
 * spent. RecordingPrinter turns each LinePrinter call into a text entry in calls, so a test can
 * compare the whole sequence as strings. Its public fields are set before a run to choose which
 * line fails, how many characters fit, and how many modules a character cell holds.
 */
#pragma once
// Printer ports and line printers for tests: a port that keeps what it is given and can be told
// to fail after N bytes, and a line printer that records every call.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/LinePrinter.h"
#include "engine/PrinterPort.h"

namespace tagsmith::test {

class MemoryPort : public PrinterPort {
public:
    explicit MemoryPort(std::size_t failAfter = std::numeric_limits<std::size_t>::max(),
                        bool failOpen = false)
        : failAfter_(failAfter), failOpen_(failOpen)
    {
    }

    Status open() override
    {
        // Counted before the failOpen check, so a refused open still counts.
        ++opened;
        // Only this per-open count resets; bytes keeps what earlier opens received.
        written_ = 0;
        if (failOpen_)
            return Status::failure("Cannot open the printer port 'memory': Device or resource busy");
        return {};
    }
    Status write(const char* data, std::size_t size) override
    {
        // The budget covers all of bytes across opens: with failAfter 5, an 8-byte write stores 5
        // bytes and fails, and every later write stores nothing and fails.
        const std::size_t room = failAfter_ - bytes.size();
        bytes.append(data, std::min(size, room));
        written_ += std::min(size, room);
        if (size > room)
            return Status::failure("Cannot write to the printer port 'memory': No space left on device");
        return {};
    }
    Status close() override
    {
        ++closed;
        return {};
    }
    void abandon() override { ++abandoned; }
    std::string name() const override { return "memory"; }

    std::string bytes;
    int opened = 0;
    int closed = 0;
    int abandoned = 0;

private:
    std::size_t failAfter_;
    bool failOpen_;
};

class RecordingPrinter : public LinePrinter {
public:
    void setFontName(const std::string& name) override { calls.push_back("name " + name); }
    void setFontBold(bool bold) override { calls.push_back(bold ? "bold" : "regular"); }
    void setFontItalic(bool italic) override { calls.push_back(italic ? "italic" : "upright"); }
    void setFontSize(float points) override
    {
        // Keeps the first four characters of std::to_string's six-decimal form, so 8.0 gives
        // "8.00" and 14.5 gives "14.5".
        calls.push_back("size " + std::to_string(points).substr(0, 4));
    }
    Status printLine(const std::string& text) override
    {
        calls.push_back("line [" + text + "]");
        // The line is recorded before the check. failAtLine 0 fails the first call and 2 fails the
        // third, while the default -1 only counts further down.
        if (failAtLine-- == 0)
            return Status::failure("The printer 'recorder' is out of paper");
        return {};
    }
    std::uint64_t charactersThatFit(const std::string& text, const LineFont&) override
    {
        return std::min<std::uint64_t>(text.size(), fittingCharacters);
    }
    // "barcodes [Code 128 SN1 @0+10|-]": each cell's symbology, encoded text, start and width.
    Status printBarcodes(const std::vector<BarcodeCell>& cells) override
    {
        std::string line = "barcodes [";
        for (std::size_t at = 0; at < cells.size(); ++at)
            line += (at ? "|" : "") + describe(cells[at]);
        calls.push_back(line + "]");
        return {};
    }
    Status checkBarcode(const BarcodeCell& cell) override
    {
        ++checked;
        // Cells without a symbol always pass. With one character at 1000 modules, a symbol of 1001
        // columns is refused; checked rises for passes and refusals alike.
        if (cell.symbol &&
            static_cast<std::uint64_t>(cell.symbol->totalColumns()) > cell.characters * modulesPerCharacter)
            return Status::failure("too wide for the recorder");
        return {};
    }
    Status endDocument() override
    {
        calls.push_back("end");
        return {};
    }
    void abortDocument() override { calls.push_back("abort"); }

    static std::string describe(const BarcodeCell& cell)
    {
        // An empty cell shows as a dash with its start and width.
        if (!cell.symbol)
            return "- @" + std::to_string(cell.startCharacter) + "+" + std::to_string(cell.characters);
        return std::string(symbologyName(cell.symbol->symbology).title) + " " + cell.symbol->humanReadable +
               " @" + std::to_string(cell.startCharacter) + "+" + std::to_string(cell.characters);
    }

    std::vector<std::string> calls;
    int failAtLine = -1;
    std::uint64_t fittingCharacters = std::numeric_limits<std::uint64_t>::max(); // page width
    int checked = 0;
    std::uint64_t modulesPerCharacter = 1000; // how many modules the recorder fits in a character
};

} // namespace tagsmith::test
