#include "engine/RowComposer.h"

#include <algorithm>
#include <limits>

#include "engine/Utf8.h"

namespace tagsmith {
namespace {

// `characters` is the piece's length in characters; a piece that fits is copied whole.
std::uint64_t appendLimited(std::string_view piece, std::size_t characters, std::uint64_t& budget,
                            std::string& out)
{
    if (budget == 0 || piece.empty())
        return 0;
    if (characters <= budget) {
        out.append(piece);
        budget -= characters;
        return characters;
    }
    const utf8::Prefix taken = utf8::prefix(piece, budget);
    out.append(piece.data(), taken.bytes);
    budget -= taken.characters;
    return taken.characters;
}

} // namespace

RowComposer::RowComposer(std::string_view line, const RowLayout& layout) : layout_(layout)
{
    const std::size_t mark = line.find('#');
    hasMark_ = mark != std::string_view::npos;
    beforeMark_ = hasMark_ ? line.substr(0, mark) : line;
    afterMark_ = hasMark_ ? line.substr(mark + 1) : std::string_view();
    beforeCharacters_ = utf8::countCharacters(beforeMark_);
    afterCharacters_ = utf8::countCharacters(afterMark_);
}

std::uint64_t RowComposer::appendCell(const SerialPlan::Row& row, std::uint64_t position,
                                      std::uint64_t budget, std::string& out) const
{
    if (!row.holds(position))
        return 0; // a blank position yields an empty cell whatever the line holds
    std::uint64_t written = appendLimited(beforeMark_, beforeCharacters_, budget, out);
    if (hasMark_) {
        SerialPlan::DigitBuffer digits;
        const SerialPlan::SerialText serial = row.serial(position, digits);
        written += appendLimited(serial.head, serial.headCharacters, budget, out);
        written += appendLimited(serial.digits, serial.digits.size(), budget, out);
        written += appendLimited(afterMark_, afterCharacters_, budget, out);
    }
    return written;
}

void RowComposer::cellText(const SerialPlan::Row& row, std::uint64_t position, std::string& out) const
{
    out.clear();
    appendCell(row, position, std::numeric_limits<std::uint64_t>::max(), out);
}

void RowComposer::compose(const SerialPlan::Row& row, std::string& out) const
{
    out.clear();
    std::uint64_t room = layout_.pageWidth;
    if (layout_.path == PrintPath::Spooled && layout_.across == 1) {
        // One label across on the system printer: the cell text itself, neither padded nor cut
        // to the label width.
        appendCell(row, 0, room, out);
        return;
    }
    // Every cell is exactly labelWidth wide, so only the cells that reach into the page matter.
    for (std::uint64_t position = 0; position < layout_.across && room > 0 && layout_.labelWidth > 0;
         ++position) {
        const std::uint64_t cell = std::min(layout_.labelWidth, room);
        const std::uint64_t written = appendCell(row, position, cell, out);
        out.append(static_cast<std::size_t>(cell - written), ' ');
        room -= cell;
    }
}

} // namespace tagsmith
