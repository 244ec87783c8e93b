#include "engine/PrintJobs.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include "engine/Barcode.h"
#include "engine/ControlCodeString.h"
#include "engine/JobControl.h"
#include "engine/Numbers.h"
#include "engine/PrinterPort.h"
#include "engine/RowComposer.h"
#include "engine/SerialPlan.h"
#include "engine/TextEncoder.h"
#include "engine/Utf8.h"

namespace tagsmith {

// Everything a job needs, read from the request's text fields and checked.
struct JobLayout {
    PrintRequest request;
    RowLayout row;
    SerialPlan plan;
    std::int64_t headPasses = 0;
    std::int64_t separation = 0;
    std::string controls;
    // How each line prints on the spooled path; the direct path prints every line as text.
    std::array<Symbology, kLineCount> symbologies{};
    bool anyBarcode = false;
};

namespace {

// A printed line this long is a typing mistake in the layout numbers, not a label; refusing it
// keeps one row from exhausting memory.
constexpr std::uint64_t kMaxLineCharacters = 1u << 20;

// One row of labels, at most, measured as the direct stream would carry it (on the system printer
// a line counts once, with its line end); beyond it the layout numbers are typing mistakes. The
// same limit holds on both paths, so neither takes a request the other refuses as a mistake.
constexpr std::uint64_t kMaxRowBytes = std::uint64_t{1} << 30;

// After a cancel, a printer that is taking data gets this long to finish the row in progress.
constexpr std::chrono::milliseconds kRowInProgressGrace{1000};

// The spooled path listens for a cancel this often within a run of separation lines.
constexpr std::int64_t kSeparationLinesPerCheck = 64;

// Strokes of a constant label line are kept for reuse up to this size.
constexpr std::uint64_t kMaxCachedStrokes = 1u << 16;

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

Status readAcross(const std::string& text, std::uint64_t& across)
{
    // A whole number is taken exactly; through a double, values near 2^63 would round past it.
    if (const std::optional<std::int64_t> whole = readWholeNumber(text); whole && *whole >= 1) {
        across = static_cast<std::uint64_t>(*whole);
        return {};
    }
    const std::optional<double> value = readNumber(text);
    // "1.0" counts as 1; "1.5" or 0 labels across would never advance through the serials.
    if (!value || *value != roundHalfEven(*value) || *value < 1.0) {
        return Status::failure("Number of Labels Across " + quoted(text) +
                               " must be a whole number of 1 or more");
    }
    if (*value >= 9223372036854775808.0)
        return Status::failure("Number of Labels Across " + quoted(text) + " is too large");
    across = static_cast<std::uint64_t>(*value);
    return {};
}

Status readLayoutNumber(const char* field, const std::string& text, bool negativeAllowed,
                        std::int64_t& number)
{
    const std::optional<std::int64_t> value = readRoundedNumber(text);
    if (!value) {
        if (readNumber(text))
            return Status::failure(std::string(field) + " " + quoted(text) + " is too large");
        return Status::failure(std::string(field) + " " + quoted(text) + " is not a number");
    }
    if (!negativeAllowed && *value < 0)
        return Status::failure(std::string(field) + " " + quoted(text) + " must not be negative");
    number = *value;
    return {};
}

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b)
{
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

// A label that shows part of its serial shows another number ('ASSET NO. 1000000' cut to
// 'ASSET NO. 100'): the cut of a cell to the label width, or of the row to the page width, may
// take text around the serial, never a character of the serial itself. Only the longest serials
// of the run can be cut, so the cost does not grow with the job.
Status checkSerialsFit(const LabelDefinition& design, const JobLayout& job)
{
    const RowLayout& row = job.row;
    // The room each position of a row leaves its cell, in at most three runs of positions.
    struct Room {
        std::uint64_t first;
        std::uint64_t last;
        std::uint64_t characters;
        bool byPage; // the page width cuts it, not the label width
    };
    std::vector<Room> rooms;
    if (row.path == PrintPath::Spooled && row.across == 1) {
        rooms.push_back({0, 0, row.pageWidth, true});
    } else if (row.labelWidth == 0) {
        rooms.push_back({0, row.across - 1, 0, false});
    } else {
        const std::uint64_t whole = row.pageWidth / row.labelWidth; // cells the page holds whole
        if (whole > 0)
            rooms.push_back({0, std::min(whole, row.across) - 1, row.labelWidth, false});
        if (whole < row.across) {
            rooms.push_back({whole, whole, row.pageWidth - whole * row.labelWidth, true});
            if (whole + 1 < row.across)
                rooms.push_back({whole + 1, row.across - 1, 0, true});
        }
    }
    for (std::size_t line = 0; line < kLineCount; ++line) {
        const std::string& text = design.Lines[line];
        const std::size_t mark = text.find('#');
        // A barcode encodes the whole cell text; only text is cut.
        if (mark == std::string::npos || job.symbologies[line] != Symbology::Text)
            continue;
        const std::uint64_t before = utf8::countCharacters(std::string_view(text).substr(0, mark));
        std::optional<std::uint64_t> cut;
        const Room* cutRoom = nullptr;
        for (const Room& room : rooms) {
            const std::uint64_t serialRoom = room.characters > before ? room.characters - before : 0;
            const std::optional<std::uint64_t> index =
                job.plan.firstLongerThan(serialRoom, room.first, room.last);
            if (index && (!cut || *index < *cut)) {
                cut = index;
                cutRoom = &room;
            }
        }
        if (!cut)
            continue;
        SerialPlan::DigitBuffer digits;
        const SerialPlan::SerialText serial =
            job.plan.row(*cut / row.across).serial(*cut % row.across, digits);
        const std::string serialText = std::string(serial.head) + std::string(serial.digits);
        const std::string cell = text.substr(0, mark) + serialText + text.substr(mark + 1);
        const std::string printed = cell.substr(0, utf8::prefix(cell, cutRoom->characters).bytes);
        return Status::failure(
            "Line " + std::to_string(line + 1) + " would print serial " + serialText + " as " +
            quoted(printed) +
            (cutRoom->byPage ? " (page width " + std::to_string(row.pageWidth) + "). Widen the page"
                             : " (label width " + std::to_string(row.labelWidth) + "). Widen the label") +
            ", shorten the line, or use fewer labels across.");
    }
    return {};
}

Status prepareJob(const PrintRequest& request, PrintPath path, JobLayout& job)
{
    const LabelDefinition& design = request.definition;
    job.row.path = path;
    if (Status status = readAcross(design.NumberOfLabelsAcross, job.row.across); !status)
        return status;

    job.symbologies.fill(Symbology::Text);
    if (path == PrintPath::Spooled) {
        for (std::size_t line = 0; line < kLineCount; ++line) {
            if (design.Lines[line].empty())
                continue;
            const std::optional<Symbology> symbology = symbologyFromKey(design.LineBarcodes[line]);
            if (!symbology) {
                return Status::failure("Line " + std::to_string(line + 1) + " prints as " +
                                       quoted(design.LineBarcodes[line]) + ", which is no barcode (" +
                                       symbologyKeys() + ")");
            }
            job.symbologies[line] = *symbology;
            job.anyBarcode = job.anyBarcode || *symbology != Symbology::Text;
        }
    }

    std::int64_t number = 0;
    // On the system printer one label across is printed as it is, so the label width is unused;
    // a barcode is drawn in the label's cell, which the label width gives.
    const bool widthUsed = path == PrintPath::Direct || job.row.across != 1 || job.anyBarcode;
    if (widthUsed) {
        if (Status status = readLayoutNumber("Label Width (Characters)", design.LabelWidth, false, number);
            !status)
            return status;
        job.row.labelWidth = static_cast<std::uint64_t>(number);
    }
    if (Status status = readLayoutNumber("Page Width (Characters)", design.CharactersAcross, false, number);
        !status)
        return status;
    job.row.pageWidth = static_cast<std::uint64_t>(number);
    if (Status status =
            readLayoutNumber("Label Separation (Lines)", design.LabelSeperation, true, job.separation);
        !status)
        return status;

    if (widthUsed) {
        const std::uint64_t lineWidth =
            std::min(saturatingProduct(job.row.across, job.row.labelWidth), job.row.pageWidth);
        if (lineWidth > kMaxLineCharacters) {
            return Status::failure("A printed line would be " + std::to_string(lineWidth) +
                                   " characters wide (labels across times label width, cut to the page "
                                   "width); at most " +
                                   std::to_string(kMaxLineCharacters) + " can be printed");
        }
    }

    if (path == PrintPath::Direct) {
        if (Status status =
                readLayoutNumber("Print Head Passes", design.PrintHeadPasses, true, job.headPasses);
            !status)
            return status;
        if (Status status = ControlCodeString(design.PrinterControls).toBytes(job.controls); !status)
            return status;
    } else {
        for (std::size_t line = 0; line < kLineCount; ++line) {
            const LineFont& font = request.lineFonts[line];
            if (!design.Lines[line].empty() && !(std::isfinite(font.size) && font.size > 0.0f)) {
                return Status::failure("The font of line " + std::to_string(line + 1) + " has the size " +
                                       std::to_string(font.size) + "; a size above 0 points is needed");
            }
        }
    }

    // A job is cancelled between rows (and within separation lines), so one row must stay a size
    // a printer gets through.
    std::uint64_t lines = 0;
    for (const std::string& line : design.Lines)
        lines += line.empty() ? 0 : 1;
    const std::uint64_t lineBytes =
        (widthUsed ? std::min(saturatingProduct(job.row.across, job.row.labelWidth), job.row.pageWidth)
                   : job.row.pageWidth) +
        1;
    const auto passes = path == PrintPath::Direct
                            ? static_cast<std::uint64_t>(std::max<std::int64_t>(job.headPasses, 0))
                            : std::uint64_t{1};
    const auto separation = static_cast<std::uint64_t>(std::max<std::int64_t>(job.separation, 0));
    const std::uint64_t rowBytes =
        saturatingSum(saturatingProduct(lines, saturatingSum(saturatingProduct(passes, lineBytes), 2)),
                      saturatingProduct(separation, 2));
    if (rowBytes > kMaxRowBytes) {
        const std::string fields = path == PrintPath::Direct
                                       ? "Print Head Passes '" + design.PrintHeadPasses +
                                             "', Label Separation (Lines) '" + design.LabelSeperation + "'"
                                       : "Label Separation (Lines) '" + design.LabelSeperation + "'";
        return Status::failure("One row of labels would be " + std::to_string(rowBytes) + " bytes (" +
                               fields + "); at most " + std::to_string(kMaxRowBytes) + " can be printed");
    }
    if (Status status = SerialPlan::fromRequest(request, job.row.across, job.plan); !status)
        return status;
    return checkSerialsFit(design, job);
}

// Collects the stream in a large buffer and hands it to the port in big writes, and follows
// the bytes the printer took (PrinterPort::delivered) through the rows' end offsets.
class PortWriter {
public:
    // `control` (may be null) is told the rows known to be taken, from `firstRow` on.
    PortWriter(PrinterPort& port, JobControl* control, std::uint64_t firstRow)
        : port_(port), buffer_(new char[kCapacity]), control_(control), firstRow_(firstRow)
    {
    }

    void put(std::string_view bytes)
    {
        if (!status_)
            return;
        if (bytes.size() > kCapacity - used_) {
            flush();
            if (!status_)
                return;
            if (bytes.size() >= kCapacity) {
                pass(bytes.data(), bytes.size());
                return;
            }
        }
        std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }

    // `unit` written `times` times (a row line struck once per head pass).
    void putRepeated(std::string_view unit, std::int64_t times)
    {
        while (times > 0 && status_) {
            std::size_t fit = (kCapacity - used_) / unit.size();
            if (fit == 0) {
                flush();
                if (!status_)
                    return;
                fit = kCapacity / unit.size();
                if (fit == 0) {
                    pass(unit.data(), unit.size());
                    --times;
                    continue;
                }
            }
            const auto count =
                static_cast<std::size_t>(std::min<std::int64_t>(times, static_cast<std::int64_t>(fit)));
            char* at = buffer_.get() + used_;
            for (std::size_t copy = 0; copy < count; ++copy, at += unit.size())
                std::memcpy(at, unit.data(), unit.size());
            used_ += count * unit.size();
            times -= static_cast<std::int64_t>(count);
        }
    }

    // A failed write keeps the buffer as it was, for finishRow().
    void flush()
    {
        if (used_ > 0 && status_) {
            pass(buffer_.get(), used_);
            if (status_) {
                bufferStart_ += used_;
                used_ = 0;
            }
        }
    }

    const Status& status() const { return status_; }

    // Marks the end of a row in the stream; rows() counts the rows the printer took whole.
    void rowEnd()
    {
        rows_.rowEnded(bufferStart_ + used_);
        rowEnds_.push_back(bufferStart_ + used_);
    }
    // Everything put before the first row (the control line) is not part of a row.
    void rowsStart()
    {
        rows_ = DeliveredRows(bufferStart_ + used_);
        rowEnds_.clear();
    }
    // The rows the printer took, from what the port says it took now.
    const DeliveredRows& rows()
    {
        settle();
        return rows_;
    }
    // Rows whose last byte was handed to the port: what a spooler queue may have printed.
    std::uint64_t rowsHanded() const
    {
        return rows_.rowsWhole() +
               static_cast<std::uint64_t>(
                   std::upper_bound(rowEnds_.begin(), rowEnds_.end(), port_.written()) - rowEnds_.begin());
    }

    // After a cancel: the printer may take the rest of the row it is taking until `until`, and
    // nothing after it. The part of that row still in the buffer is written; the port is then
    // waited for and given up, which discards whatever the printer did not take.
    void finishRow(std::chrono::steady_clock::time_point until)
    {
        settle();
        if (rows_.partRowBytes() > 0 && rows_.partRowSize() > 0) {
            const std::uint64_t rowEnd = rowEnds_.front();
            const std::uint64_t written = port_.written();
            port_.allowAfterCancel(until);
            // Only bytes still in the buffer can go out; a row beyond it was never composed.
            if (written < rowEnd && written >= bufferStart_ && rowEnd <= bufferStart_ + used_) {
                (void)port_.write(buffer_.get() + (written - bufferStart_),
                                  static_cast<std::size_t>(rowEnd - written));
            }
            port_.awaitDelivered(rowEnd, until);
        }
        port_.abandon();
        settle();
    }

private:
    static constexpr std::size_t kCapacity = 1u << 20;

    void pass(const char* data, std::size_t size)
    {
        if (status_)
            status_ = port_.write(data, size);
        if (status_ && data != buffer_.get())
            bufferStart_ += size; // written past the buffer, which starts after it
        settle();
    }

    void settle()
    {
        const std::uint64_t taken = port_.delivered();
        rows_.delivered(taken);
        while (!rowEnds_.empty() && rowEnds_.front() <= taken)
            rowEnds_.pop_front();
        if (control_)
            control_->setRowsDelivered(firstRow_ + rows_.rowsWhole());
    }

    PrinterPort& port_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    std::uint64_t bufferStart_ = 0; // stream offset of the buffer's first byte
    Status status_;
    DeliveredRows rows_;
    std::deque<std::uint64_t> rowEnds_; // end offsets of the rows not yet taken whole
    JobControl* control_;
    std::uint64_t firstRow_;
};

// The two ways a job is watched: a row callback (tests, simple callers) and a JobControl.
struct Watch {
    const RowProgress* progress = nullptr;
    JobControl* control = nullptr;

    // Told after a row; false when the job is to stop.
    bool rowDone(std::uint64_t done, std::uint64_t total) const
    {
        bool goOn = true;
        if (progress && *progress)
            goOn = (*progress)(done, total);
        if (control) {
            control->setRows(done, total);
            goOn = goOn && !control->cancelRequested();
        }
        return goOn;
    }
    bool stopRequested() const { return control && control->cancelRequested(); }
};

std::string fontText(const LineFont& font)
{
    char size[32];
    std::snprintf(size, sizeof size, "%g", static_cast<double>(font.size));
    return font.name + (font.bold ? " bold" : "") + (font.italic ? " italic" : "") + " " + size + " points";
}

// Every row line of the job, in its font, against the printable width of the page: the widths
// of the rows differ only by their serial numbers, so the first row, the last full row and the
// last row stand for all.
Status checkLinesFit(const PrintRequest& request, const JobLayout& job,
                     const std::vector<RowComposer>& composers, const std::vector<std::size_t>& lineNumbers,
                     LinePrinter& printer)
{
    const std::uint64_t rows = job.plan.rowCount();
    std::vector<std::uint64_t> samples;
    for (const std::uint64_t row : {std::uint64_t{0}, rows >= 2 ? rows - 2 : 0, rows >= 1 ? rows - 1 : 0}) {
        if (row < rows && std::find(samples.begin(), samples.end(), row) == samples.end())
            samples.push_back(row);
    }
    std::string rowLine;
    for (std::size_t at = 0; at < composers.size(); ++at) {
        if (job.symbologies[lineNumbers[at]] != Symbology::Text)
            continue; // a barcode line's cells are checked with their symbols
        const LineFont& font = request.lineFonts[lineNumbers[at]];
        for (const std::uint64_t row : samples) {
            composers[at].compose(job.plan.row(row), rowLine);
            const std::uint64_t characters = utf8::countCharacters(rowLine);
            const std::uint64_t fit = printer.charactersThatFit(rowLine, font);
            if (fit >= characters)
                continue;
            constexpr std::uint64_t kShown = 40;
            const utf8::Prefix shown = utf8::prefix(rowLine, kShown);
            const std::string text =
                rowLine.substr(0, shown.bytes) + (shown.characters < characters ? "\u2026" : "");
            return Status::failure(
                "Line " + std::to_string(lineNumbers[at] + 1) + " of the labels, '" + text + "', is " +
                std::to_string(characters) + " characters wide, but only " + std::to_string(fit) +
                " fit across the page in " + fontText(font) + ". Choose a smaller font for line " +
                std::to_string(lineNumbers[at] + 1) + ", fewer labels across or another page size.");
        }
    }
    return {};
}

std::vector<RowComposer> composersFor(const LabelDefinition& design, const RowLayout& layout,
                                      std::vector<std::size_t>* lineNumbers = nullptr)
{
    std::vector<RowComposer> composers;
    for (std::size_t line = 0; line < kLineCount; ++line) {
        if (design.Lines[line].empty())
            continue; // an empty label line produces no output line at all
        composers.emplace_back(design.Lines[line], layout);
        if (lineNumbers)
            lineNumbers->push_back(line);
    }
    return composers;
}

// The cells of a barcode line: one per label across, each the label width wide, as far as the
// page width reaches.
void barcodeCells(const RowLayout& layout, std::vector<BarcodeCell>& cells)
{
    cells.clear();
    for (std::uint64_t position = 0, start = 0;
         position < layout.across && start < layout.pageWidth && layout.labelWidth > 0;
         ++position, start += layout.labelWidth)
        cells.push_back({nullptr, start, std::min(layout.labelWidth, layout.pageWidth - start)});
}

void setLineFont(LinePrinter& printer, const LineFont& font)
{
    printer.setFontName(font.name);
    printer.setFontBold(font.bold);
    printer.setFontItalic(font.italic);
    printer.setFontSize(font.size);
}

std::uint64_t rangeEnd(const RowRange& rows, std::uint64_t planRows);

// Every label of every barcode line is encoded before the first page, and, given the printer,
// measured against its cell: the first that fails refuses the whole job. A job of some rows
// (a preview's page) checks those rows.
// `tallest` gets, per label line, the tallest line of barcodes that one of its labels makes on
// the printer.
using LineHeights = std::array<double, kLineCount>;

Status checkBarcodes(const PrintRequest& request, const JobLayout& job, LinePrinter* printer,
                     const RowRange& range = {}, LineHeights* tallest = nullptr)
{
    if (tallest)
        tallest->fill(0);
    if (!job.anyBarcode)
        return {};
    BarcodeEncoder encoder;
    BarcodeSymbol symbol;
    std::string text;
    std::vector<BarcodeCell> cells;
    barcodeCells(job.row, cells);
    const std::uint64_t rows = job.plan.rowCount();
    for (std::size_t line = 0; line < kLineCount; ++line) {
        const Symbology symbology = job.symbologies[line];
        if (symbology == Symbology::Text)
            continue;
        const RowComposer composer(request.definition.Lines[line], job.row);
        if (printer)
            setLineFont(*printer, request.lineFonts[line]);
        // A line without '#' is the same in every label: the first row holds every cell it fills.
        const std::uint64_t first = composer.dependsOnSerial() ? range.first : 0;
        const std::uint64_t checkedRows =
            composer.dependsOnSerial() ? rangeEnd(range, rows) : std::min<std::uint64_t>(rows, 1);
        for (std::uint64_t index = first; index < checkedRows; ++index) {
            const SerialPlan::Row row = job.plan.row(index);
            for (std::size_t at = 0; at < cells.size(); ++at) {
                if (!row.holds(at))
                    continue;
                composer.cellText(row, at, text);
                Status status = encoder.encode(symbology, text, symbol, BarcodeEncoder::Detail::Size);
                if (status && printer) {
                    BarcodeCell cell = cells[at];
                    cell.symbol = &symbol;
                    status = printer->checkBarcode(cell);
                    if (status && tallest)
                        (*tallest)[line] = std::max((*tallest)[line], printer->barcodeLineHeight({cell}));
                }
                if (!status) {
                    SerialPlan::DigitBuffer digits;
                    const SerialPlan::SerialText serial = row.serial(at, digits);
                    return Status::failure("The serial '" + std::string(serial.head) +
                                           std::string(serial.digits) + "' cannot print on line " +
                                           std::to_string(line + 1) + " as " +
                                           symbologyName(symbology).title + " (" + quoted(text) +
                                           "): " + status.message() + ". Nothing was printed.");
                }
            }
        }
    }
    return {};
}

std::string millimetres(double dots, double dotsPerInch)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f mm", dots / dotsPerInch * 25.4);
    return text;
}

// A row of labels is kept whole on a page, so one taller than a page cannot print: it is refused
// before the first page. Its lines are as tall in every row but for the barcodes, whose tallest
// labels `tallest` holds.
Status checkRowFits(const PrintRequest& request, const JobLayout& job,
                    const std::vector<std::size_t>& lineNumbers, const LineHeights& tallest,
                    LinePrinter& printer)
{
    const PageHeight page = printer.pageHeight();
    if (page.dots <= 0 || page.dotsPerInch <= 0 || job.plan.rowCount() == 0)
        return {};
    std::vector<LineShape> shapes;
    for (const std::size_t line : lineNumbers) {
        setLineFont(printer, request.lineFonts[line]);
        const double text = printer.textLineHeight();
        if (job.symbologies[line] == Symbology::Text)
            shapes.push_back({false, text});
        else
            shapes.push_back({true, std::max(text, tallest[line])});
    }
    const double height = PageFlow::rowBottom(shapes, 0);
    if (height <= page.dots)
        return {};
    return Status::failure(
        "A row of labels is " + millimetres(height, page.dotsPerInch) + " tall, but a page holds " +
        millimetres(page.dots, page.dotsPerInch) +
        " from top to bottom margin, and a row is never split across two pages. Choose "
        "smaller fonts or barcodes, fewer label lines or a taller page. Nothing was printed.");
}

// The rows of `rows` that the plan holds: [first, end).
std::uint64_t rangeEnd(const RowRange& rows, std::uint64_t planRows)
{
    if (rows.first >= planRows)
        return rows.first;
    return rows.first + std::min(rows.count, planRows - rows.first);
}

std::string serialText(const SerialPlan::Row& row, std::uint64_t position)
{
    SerialPlan::DigitBuffer digits;
    const SerialPlan::SerialText text = row.serial(position, digits);
    return std::string(text.head) + std::string(text.digits);
}

} // namespace

const PrintRequest& CheckedJob::request() const
{
    return layout_->request;
}

PrintPath CheckedJob::path() const
{
    return layout_->row.path;
}

std::uint64_t CheckedJob::rows() const
{
    return layout_->plan.rowCount();
}

void CheckedJob::serialsOf(std::uint64_t first, std::uint64_t count, std::string& firstSerial,
                           std::string& lastSerial) const
{
    firstSerial.clear();
    lastSerial.clear();
    const SerialPlan& plan = layout_->plan;
    if (count == 0 || first >= plan.rowCount() || count > plan.rowCount() - first)
        return;
    // A row a billion labels across is looked into as far as a page reaches.
    constexpr std::uint64_t kPositionsLookedAt = 4096;
    const SerialPlan::Row firstRow = plan.row(first);
    for (std::uint64_t position = 0;
         position < plan.across() && position < kPositionsLookedAt && firstSerial.empty(); ++position) {
        if (firstRow.holds(position))
            firstSerial = serialText(firstRow, position);
    }
    const SerialPlan::Row lastRow = plan.row(first + count - 1);
    for (std::uint64_t position = plan.across(); position > 0 && lastSerial.empty();) {
        --position;
        if (lastRow.holds(position))
            lastSerial = serialText(lastRow, position);
        if (plan.across() - position >= kPositionsLookedAt)
            break;
    }
    if (firstSerial.empty() || lastSerial.empty()) {
        firstSerial.clear();
        lastSerial.clear();
    }
}

std::string tooManyLabelsMessage(std::uint64_t labels, std::uint64_t maxLabels)
{
    return "The job has " + groupedCount(labels) + " labels, more than MaxJobLabels (" +
           groupedCount(maxLabels) +
           ") allows: check the First and Last Serial Number, or raise MaxJobLabels in LabelsPos.ini";
}

Status checkPrintRequest(const PrintRequest& request, CheckedJob& job, std::uint64_t maxLabels)
{
    if (request.printViaSpooler == PrintVia::Greyed)
        return Status::failure(kChoosePrintPathMessage);
    auto layout = std::make_shared<JobLayout>();
    layout->request = request;
    const PrintPath path =
        request.printViaSpooler == PrintVia::Spooler ? PrintPath::Spooled : PrintPath::Direct;
    if (Status status = prepareJob(request, path, *layout); !status)
        return status;
    if (const std::uint64_t labels = layout->plan.labelCount(); labels > maxLabels)
        return Status::failure(tooManyLabelsMessage(labels, maxLabels));
    if (Status status = checkBarcodes(request, *layout, nullptr); !status)
        return status;
    job.layout_ = std::move(layout);
    return {};
}

Status checkPrintRequest(const PrintRequest& request)
{
    CheckedJob job;
    return checkPrintRequest(request, job);
}

Status checkSpooledJob(const CheckedJob& checked, LinePrinter& printer)
{
    const JobLayout& job = checked.layout();
    const PrintRequest& request = checked.request();
    LineHeights tallest{};
    if (Status status = checkBarcodes(request, job, &printer, {}, &tallest); !status)
        return status;
    std::vector<std::size_t> lineNumbers;
    const std::vector<RowComposer> composers = composersFor(request.definition, job.row, &lineNumbers);
    if (Status status = checkLinesFit(request, job, composers, lineNumbers, printer); !status)
        return status;
    return checkRowFits(request, job, lineNumbers, tallest, printer);
}

DirectJobShape directJobShape(const CheckedJob& checked)
{
    const JobLayout& job = checked.layout();
    DirectJobShape shape;
    shape.controls = job.controls;
    shape.linesPerRow = static_cast<std::uint64_t>(std::max<std::int64_t>(job.separation, 0));
    for (const std::string& line : checked.request().definition.Lines)
        shape.linesPerRow += line.empty() ? 0 : 1;
    shape.rows = job.plan.rowCount();
    shape.pageWidth = job.row.pageWidth;
    return shape;
}

namespace {

// The request checked for the path of the job it is handed to.
Status checkForPath(PrintRequest request, PrintPath path, CheckedJob& job)
{
    request.printViaSpooler = path == PrintPath::Spooled ? PrintVia::Spooler : PrintVia::Direct;
    return checkPrintRequest(request, job);
}

} // namespace

DirectPortJob::DirectPortJob(PrinterPort& port, std::string codePage)
    : port_(port), codePage_(std::move(codePage))
{
}

JobOutcome DirectPortJob::run(const CheckedJob& job, const RowProgress& progress)
{
    return runWatched(job, &progress, nullptr);
}

JobOutcome DirectPortJob::run(const CheckedJob& job, JobControl& control)
{
    return runWatched(job, nullptr, &control);
}

JobOutcome DirectPortJob::run(const PrintRequest& request, const RowProgress& progress)
{
    CheckedJob job;
    if (Status status = checkForPath(request, PrintPath::Direct, job); !status)
        return JobOutcome::failure(status.message());
    return runWatched(job, &progress, nullptr);
}

JobOutcome DirectPortJob::runWatched(const CheckedJob& checked, const RowProgress* progress,
                                     JobControl* control)
{
    const Watch watch{progress, control};
    if (checked.path() != PrintPath::Direct)
        return JobOutcome::failure("A job for the system printer cannot go to a printer port");
    const JobLayout& job = checked.layout();
    const PrintRequest& request = checked.request();
    std::unique_ptr<TextEncoder> encoder;
    if (Status status = TextEncoder::open(codePage_, encoder); !status)
        return JobOutcome::failure(status.message());
    const std::vector<RowComposer> composers = composersFor(request.definition, job.row);
    const std::uint64_t rows = job.plan.rowCount();
    if (control) {
        control->setRows(0, rows);
        control->setRowsDelivered(rows_.first);
    }

    PortWriter out(port_, control, rows_.first);
    // How the job ended, with what the printer took: the rows taken whole and the part of the
    // next. A spooler queue says only that it was handed rows, which may have printed.
    const auto ended = [&](JobOutcome::End end, std::string message) {
        JobOutcome outcome;
        outcome.end = end;
        outcome.rowsTotal = rows;
        const DeliveredRows& taken = out.rows();
        outcome.deliveryKnown = end == JobOutcome::End::Complete || port_.knowsDelivery();
        if (outcome.deliveryKnown) {
            outcome.rowsWhole = taken.rowsWhole();
            outcome.partRowBytes = taken.partRowBytes();
            outcome.partRowSize = taken.partRowSize();
        } else {
            outcome.rowsWhole = out.rowsHanded();
        }
        checked.serialsOf(rows_.first, outcome.rowsWhole, outcome.firstSerial, outcome.lastSerial);
        if (outcome.partRowBytes > 0) {
            std::string lastOfRow;
            checked.serialsOf(rows_.first + outcome.rowsWhole, 1, outcome.partRowSerial, lastOfRow);
        }
        if (control)
            control->setRows(rows_.first + outcome.rowsWhole, rows);
        if (end == JobOutcome::End::Cancelled)
            outcome.message = cancelledMessage(outcome);
        else if (end == JobOutcome::End::Failed)
            outcome.message = failedMessage(std::move(message), outcome, port_.written() > 0);
        return outcome;
    };
    // Whatever ends the job early, the printer keeps only what it took: the port is given up so
    // that nothing more goes out. A cancel lets the printer finish the row in progress, for up to
    // a second.
    const auto endedEarly = [&](Status failure, bool cancelled) {
        cancelled = cancelled || watch.stopRequested();
        if (cancelled)
            out.finishRow(std::chrono::steady_clock::now() + kRowInProgressGrace);
        else
            port_.abandon();
        return cancelled ? ended(JobOutcome::End::Cancelled, {})
                         : ended(JobOutcome::End::Failed, failure.message());
    };

    if (Status status = port_.open(); !status)
        return endedEarly(status, false);
    static constexpr std::string_view kLineEnd = "\r\n";
    if (!job.controls.empty() && rows_.first == 0) {
        out.put(job.controls);
        out.put(kLineEnd);
    }
    out.rowsStart();

    // A label line without '#' gives the same strokes in every full row: they are encoded once.
    struct LineStrokes {
        bool cached = false;
        std::string bytes;
    };
    std::vector<LineStrokes> constant(composers.size());
    std::string rowLine;
    std::string struck; // the encoded row line and its carriage return, struck once per pass
    const auto strike = [&](std::string_view encoded) {
        struck.assign(encoded);
        struck.push_back('\r');
    };
    std::string separationBlock; // up to 512 empty lines in one piece
    for (std::int64_t line = 0; line < std::min<std::int64_t>(job.separation, 512); ++line)
        separationBlock += kLineEnd;

    const std::uint64_t last = rangeEnd(rows_, rows);
    bool cancelled = false;
    for (std::uint64_t index = rows_.first; index < last && out.status(); ++index) {
        const SerialPlan::Row row = job.plan.row(index);
        const bool full = row.holds(job.row.across - 1);
        for (std::size_t at = 0; at < composers.size(); ++at) {
            LineStrokes& strokes = constant[at];
            if (full && strokes.cached) {
                out.put(strokes.bytes);
                continue;
            }
            composers[at].compose(row, rowLine);
            strike(encoder->encode(rowLine));
            const bool small =
                job.headPasses <= 0 ||
                static_cast<std::uint64_t>(job.headPasses) * struck.size() <= kMaxCachedStrokes;
            if (full && small && !composers[at].dependsOnSerial()) {
                strokes.bytes.clear();
                for (std::int64_t pass = 0; pass < job.headPasses; ++pass)
                    strokes.bytes += struck;
                strokes.bytes += kLineEnd;
                strokes.cached = true;
                out.put(strokes.bytes);
                continue;
            }
            out.putRepeated(struck, job.headPasses);
            out.put(kLineEnd);
        }
        std::int64_t separation = job.separation;
        const auto perBlock = static_cast<std::int64_t>(separationBlock.size() / 2);
        while (perBlock > 0 && separation >= perBlock) {
            out.put(separationBlock);
            separation -= perBlock;
            if (separation > 0 && watch.stopRequested()) {
                cancelled = true;
                break;
            }
        }
        for (; separation > 0 && !cancelled; --separation)
            out.put(kLineEnd);
        // The labels of a row cut short in its separation lines are printed: the row counts.
        out.rowEnd();
        if (cancelled || (!watch.rowDone(index + 1, rows) && index + 1 < last)) {
            cancelled = true;
            break;
        }
    }
    // The rows composed before a cancel are whole: they go to the port as far as it takes them
    // without waiting.
    out.flush();
    if (cancelled || !out.status())
        return endedEarly(out.status(), cancelled);
    if (Status status = port_.close(); !status)
        return endedEarly(status, false);
    return ended(JobOutcome::End::Complete, {});
}

SpooledJob::SpooledJob(LinePrinter& printer) : printer_(printer)
{
}

JobOutcome SpooledJob::run(const CheckedJob& job, const RowProgress& progress)
{
    return runWatched(job, &progress, nullptr);
}

JobOutcome SpooledJob::run(const CheckedJob& job, JobControl& control)
{
    return runWatched(job, nullptr, &control);
}

JobOutcome SpooledJob::run(const PrintRequest& request, const RowProgress& progress)
{
    CheckedJob job;
    if (Status status = checkForPath(request, PrintPath::Spooled, job); !status)
        return JobOutcome::failure(status.message());
    return runWatched(job, &progress, nullptr);
}

JobOutcome SpooledJob::runWatched(const CheckedJob& checked, const RowProgress* progress, JobControl* control)
{
    const Watch watch{progress, control};
    if (checked.path() != PrintPath::Spooled)
        return JobOutcome::failure("A job for a printer port cannot go to the system printer");
    const JobLayout& job = checked.layout();
    const PrintRequest& request = checked.request();
    LineHeights tallest{};
    if (Status status = checkBarcodes(request, job, &printer_, rows_, &tallest); !status)
        return JobOutcome::failure(status.message());
    std::vector<std::size_t> lineNumbers;
    const std::vector<RowComposer> composers = composersFor(request.definition, job.row, &lineNumbers);
    if (Status status = checkLinesFit(request, job, composers, lineNumbers, printer_); !status)
        return JobOutcome::failure(status.message());
    if (Status status = checkRowFits(request, job, lineNumbers, tallest, printer_); !status)
        return JobOutcome::failure(status.message());

    BarcodeEncoder encoder;
    std::vector<BarcodeCell> cells;
    barcodeCells(job.row, cells);
    // A row's barcodes are encoded before its first line: the page must know how tall it is.
    std::vector<std::vector<BarcodeCell>> lineCells(composers.size(), cells);
    std::vector<std::vector<BarcodeSymbol>> symbols(composers.size(),
                                                    std::vector<BarcodeSymbol>(cells.size()));
    // Rows are measured for their page when the printer has pages: the first row stands for all
    // unless a 2-D code grows and shrinks with its serial.
    const bool paged = printer_.pageHeight().dots > 0;
    bool rowsDiffer = false;
    for (std::size_t at = 0; at < composers.size(); ++at)
        rowsDiffer = rowsDiffer ||
                     (isTwoDimensional(job.symbologies[lineNumbers[at]]) && composers[at].dependsOnSerial());
    std::vector<LineShape> shapes;
    const std::uint64_t rows = job.plan.rowCount();
    if (control)
        control->setRows(0, rows);
    // A failed or cancelled document is discarded: nothing of it reaches a printer.
    const auto failed = [this, rows](const Status& status) {
        printer_.abortDocument();
        JobOutcome outcome = JobOutcome::failure(status.message());
        outcome.rowsTotal = rows;
        return outcome;
    };
    std::string rowLine;
    const std::uint64_t last = rangeEnd(rows_, rows);
    for (std::uint64_t index = rows_.first; index < last; ++index) {
        const SerialPlan::Row row = job.plan.row(index);
        for (std::size_t at = 0; at < composers.size(); ++at) {
            const Symbology symbology = job.symbologies[lineNumbers[at]];
            if (symbology == Symbology::Text)
                continue;
            for (std::size_t cell = 0; cell < cells.size(); ++cell) {
                lineCells[at][cell].symbol = nullptr;
                if (!row.holds(cell))
                    continue;
                composers[at].cellText(row, cell, rowLine);
                // Checked before the first page; a failure here would be libzint changing its mind.
                if (Status status = encoder.encode(symbology, rowLine, symbols[at][cell]); !status)
                    return failed(status);
                lineCells[at][cell].symbol = &symbols[at][cell];
            }
        }
        if (paged) {
            if (shapes.empty() || rowsDiffer) {
                shapes.clear();
                for (std::size_t at = 0; at < composers.size(); ++at) {
                    setLineFont(printer_, request.lineFonts[lineNumbers[at]]);
                    const bool barcode = job.symbologies[lineNumbers[at]] != Symbology::Text;
                    shapes.push_back({barcode, barcode ? printer_.barcodeLineHeight(lineCells[at])
                                                       : printer_.textLineHeight()});
                }
            }
            if (Status status = printer_.beginRow(shapes); !status)
                return failed(status);
        }
        for (std::size_t at = 0; at < composers.size(); ++at) {
            // Every line sets all four font settings, so no line depends on the one before.
            const std::size_t line = lineNumbers[at];
            setLineFont(printer_, request.lineFonts[line]);
            if (job.symbologies[line] == Symbology::Text) {
                composers[at].compose(row, rowLine);
                if (Status status = printer_.printLine(rowLine); !status)
                    return failed(status);
                continue;
            }
            if (Status status = printer_.printBarcodes(lineCells[at]); !status)
                return failed(status);
        }
        bool cancelled = false;
        for (std::int64_t line = 0; line < job.separation; ++line) {
            if (line % kSeparationLinesPerCheck == kSeparationLinesPerCheck - 1 && watch.stopRequested()) {
                cancelled = true;
                break;
            }
            if (Status status = printer_.printLine({}); !status)
                return failed(status);
        }
        if (cancelled || (!watch.rowDone(index + 1, rows) && index + 1 < last)) {
            printer_.abortDocument();
            if (control)
                control->setRows(index + 1, rows);
            JobOutcome outcome;
            outcome.end = JobOutcome::End::Cancelled;
            outcome.rowsTotal = rows;
            outcome.message = discardedMessage(index + 1 - rows_.first, rows);
            return outcome;
        }
    }
    if (Status status = printer_.endDocument(); !status) {
        JobOutcome outcome = JobOutcome::failure(status.message());
        outcome.rowsTotal = rows;
        return outcome;
    }
    JobOutcome outcome;
    outcome.rowsTotal = rows;
    outcome.rowsWhole = last - std::min(rows_.first, last);
    checked.serialsOf(rows_.first, outcome.rowsWhole, outcome.firstSerial, outcome.lastSerial);
    return outcome;
}

} // namespace tagsmith
