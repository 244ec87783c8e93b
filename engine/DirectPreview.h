#pragma once
// What the impact printer puts on continuous paper, read from the very byte stream the direct job
// writes: a grid of character cells, each struck as often as the head passed over it, pages of
// 66 lines (11 inches at 6 lines per inch). A page is made when it is asked for, from the rows
// that reach into it, so the first page of a job of a million labels costs what a short job does.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/PrintJobs.h"
#include "engine/Records.h"
#include "engine/Status.h"

namespace tagsmith {

class DirectPreview {
public:
    static constexpr std::uint64_t kLinesPerPage = 66;
    // Cells kept per line; no carriage is wider, and a wider page only shows its left part.
    static constexpr std::uint64_t kMaxColumns = 1024;

    struct Cell {
        char32_t character = U' ';
        std::uint32_t strikes = 0; // 0: nothing printed here
    };

    // A control byte, shown where the printer received it: "ESC", "SI", "@" or "155".
    struct Tag {
        std::uint64_t line; // on the page
        std::uint64_t column;
        std::string text;
    };

    struct Page {
        std::uint64_t index = 0;
        std::uint64_t pageWidth = 0;          // CharactersAcross
        std::vector<std::vector<Cell>> lines; // kLinesPerPage lines
        std::vector<Tag> tags;
        bool cut = false; // some line reached past kMaxColumns
    };

    // The pages of a checked direct job; the code page is checked here.
    static Status open(const CheckedJob& job, std::string codePage, DirectPreview& preview);
    // Checks the request for the direct path first, with the messages of the print.
    static Status open(const PrintRequest& request, std::string codePage, DirectPreview& preview);

    // Lines the job feeds, and pages; nothing when the count does not fit 64 bits.
    std::optional<std::uint64_t> lineCount() const;
    std::optional<std::uint64_t> pageCount() const;

    // Page `index` (from 0), written by the direct job into a port that draws what it receives.
    // A page past the end is an error naming how many pages there are.
    Status page(std::uint64_t index, Page& page) const;

private:
    CheckedJob job_;
    std::string codePage_;
    DirectJobShape shape_;
    // Set when line feeds in the label text make rows differ: the lines of the whole job.
    std::optional<std::uint64_t> streamedLines_;
};

// The name of a control byte as printer manuals write it (ESC, SI, DEL), its character when it
// is a printable one, else its decimal value.
std::string controlByteName(unsigned char byte);

} // namespace tagsmith
