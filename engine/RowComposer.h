#pragma once
// One printed text line: the same label line of every label in a row, side by side, each in a
// cell of the label width, the whole cut to the page width. Composition stops as soon as the
// page width is reached, so a row of a huge number of labels costs no more than a page.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/SerialPlan.h"

namespace tagsmith {

enum class PrintPath { Direct, Spooled };

struct RowLayout {
    std::uint64_t across = 1;
    std::uint64_t labelWidth = 80; // characters
    std::uint64_t pageWidth = 80;  // characters
    PrintPath path = PrintPath::Direct;
};

class RowComposer {
public:
    // `line` is one label line (UTF-8); its first '#' stands for the serial number.
    RowComposer(std::string_view line, const RowLayout& layout);

    // Replaces `out` with the row line (UTF-8); reuses its storage.
    void compose(const SerialPlan::Row& row, std::string& out) const;

    // Replaces `out` with the cell text of one position, neither padded nor cut: what a barcode
    // of that label encodes. Empty for a blank position.
    void cellText(const SerialPlan::Row& row, std::uint64_t position, std::string& out) const;

    // False when the line has no '#': then every row whose positions all hold a serial gets
    // the same row line, and a job may reuse it.
    bool dependsOnSerial() const { return hasMark_; }

private:
    // Appends the cell text of a position, at most `budget` characters; returns how many.
    std::uint64_t appendCell(const SerialPlan::Row& row, std::uint64_t position, std::uint64_t budget,
                             std::string& out) const;

    std::string_view beforeMark_;
    std::string_view afterMark_;
    std::size_t beforeCharacters_;
    std::size_t afterCharacters_;
    bool hasMark_;
    RowLayout layout_;
};

} // namespace tagsmith
