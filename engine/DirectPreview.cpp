#include "engine/DirectPreview.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include <iconv.h>

#include "engine/Numbers.h"
#include "engine/PrinterPort.h"

namespace tagsmith {
namespace {

constexpr char32_t kUndecodable = U'\uFFFD';

// Bytes back to characters through the printer's code page: what the printer shows for the bytes
// it receives, so a character the code page lacks shows as the '?' the encoder wrote.
class ByteDecoder {
public:
    static Status open(const std::string& codePage, ByteDecoder& decoder)
    {
        decoder.converter_ = iconv_open("UTF-32LE", codePage.c_str());
        if (decoder.converter_ == reinterpret_cast<iconv_t>(-1)) {
            return Status::failure("Printer code page '" + codePage +
                                   "' cannot be used: " + std::strerror(errno));
        }
        // Single-byte pages decode byte by byte from a table; a byte that starts a longer
        // sequence (multi-byte pages) is marked and decoded with the bytes that follow it.
        for (unsigned value = 0; value < 256; ++value) {
            const char byte = static_cast<char>(value);
            decoder.table_[value] = decoder.convert(&byte, 1);
        }
        return {};
    }

    ByteDecoder() = default;
    ByteDecoder(const ByteDecoder&) = delete;
    ByteDecoder& operator=(const ByteDecoder&) = delete;
    ~ByteDecoder()
    {
        if (converter_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(converter_);
    }

    // The character `byte` completes, if any.
    std::optional<char32_t> feed(unsigned char byte)
    {
        if (pending_.empty() && table_[byte] != kIncomplete)
            return table_[byte];
        pending_.push_back(static_cast<char>(byte));
        const char32_t decoded = convert(pending_.data(), pending_.size());
        if (decoded == kIncomplete && pending_.size() < 8)
            return std::nullopt;
        pending_.clear();
        return decoded == kIncomplete ? kUndecodable : decoded;
    }

    // Forgets half a sequence (at a line end).
    void reset() { pending_.clear(); }

private:
    static constexpr char32_t kIncomplete = 0xFFFFFFFFu;

    char32_t convert(const char* bytes, std::size_t size)
    {
        iconv(converter_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes);
        std::size_t inLeft = size;
        std::array<char, 32> out{};
        char* at = out.data();
        std::size_t outLeft = out.size();
        const std::size_t result = iconv(converter_, &in, &inLeft, &at, &outLeft);
        if (result == static_cast<std::size_t>(-1) && errno == EINVAL)
            return kIncomplete;
        if (at - out.data() < 4)
            return kUndecodable;
        const auto* units = reinterpret_cast<const unsigned char*>(out.data());
        return static_cast<char32_t>(units[0] | units[1] << 8 | units[2] << 16 | units[3] << 24);
    }

    iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
    std::array<char32_t, 256> table_{};
    std::string pending_;
};

// A printer port that is a sheet of paper: it moves a carriage over the bytes it receives and
// keeps what lands on the lines of one page. Once the page is full it refuses more, which ends
// the job early.
class PaperPort : public PrinterPort {
public:
    PaperPort(ByteDecoder& decoder, DirectPreview::Page& page, std::uint64_t firstLine, std::uint64_t line,
              std::size_t controlBytes)
        : decoder_(decoder), page_(page), firstLine_(firstLine), line_(line), controlBytes_(controlBytes)
    {
    }

    Status open() override { return {}; }
    Status close() override { return {}; }
    void abandon() override {}
    std::string name() const override { return "preview"; }

    Status write(const char* data, std::size_t size) override
    {
        const char* end = data + size;
        for (const char* at = data; at < end; ++at) {
            if (line_ >= firstLine_ + DirectPreview::kLinesPerPage) {
                full_ = true;
                return Status::failure("The preview page is full");
            }
            receive(static_cast<unsigned char>(*at));
            ++written_;
        }
        return {};
    }

    bool full() const { return full_; }

private:
    // Lines above the page only move the paper and the carriage: nothing is kept of them.
    void receive(unsigned char byte)
    {
        const bool onPage = line_ >= firstLine_;
        if (controlBytes_ > 0) {
            // The control bytes of the job start: commands to the printer, nothing printed.
            --controlBytes_;
            if (onPage)
                tag(byte);
            return;
        }
        if (byte == '\r') {
            column_ = 0;
            decoder_.reset();
            return;
        }
        if (byte == '\n') {
            ++line_;
            decoder_.reset();
            return;
        }
        if (byte < 0x20 || byte == 0x7F) {
            if (onPage)
                tag(byte);
            return;
        }
        const std::optional<char32_t> character = decoder_.feed(byte);
        if (!character)
            return;
        if (onPage)
            strike(*character);
        ++column_;
    }

    void tag(unsigned char byte)
    {
        page_.tags.push_back({line_ - firstLine_, column_, controlByteName(byte)});
    }

    void strike(char32_t character)
    {
        if (column_ >= DirectPreview::kMaxColumns) {
            page_.cut = true;
            return;
        }
        if (character == U' ')
            return; // no ink
        std::vector<DirectPreview::Cell>& cells = page_.lines[line_ - firstLine_];
        if (cells.size() <= column_)
            cells.resize(column_ + 1);
        DirectPreview::Cell& cell = cells[column_];
        // The same character struck again darkens; another one struck over it is what shows.
        if (cell.character == character)
            ++cell.strikes;
        else
            cell = {character, 1};
    }

    ByteDecoder& decoder_;
    DirectPreview::Page& page_;
    std::uint64_t firstLine_;
    std::uint64_t line_;
    std::uint64_t column_ = 0;
    std::size_t controlBytes_;
    bool full_ = false;
};

// Counts the lines a stream feeds.
class LineCounter : public PrinterPort {
public:
    Status open() override { return {}; }
    Status close() override { return {}; }
    void abandon() override {}
    std::string name() const override { return "preview"; }
    Status write(const char* data, std::size_t size) override
    {
        const char* end = data + size;
        for (const char* at = data; (at = static_cast<const char*>(std::memchr(at, '\n', end - at))); ++at)
            ++lines;
        written_ += size;
        return {};
    }

    std::uint64_t lines = 0;
};

// A line feed inside a label line or a serial feeds paper like the job's own line ends, so rows
// no longer feed the same number of lines.
bool feedsWithinRows(const PrintRequest& request)
{
    const auto feeds = [](const std::string& text) { return text.find('\n') != std::string::npos; };
    if (std::any_of(request.definition.Lines.begin(), request.definition.Lines.end(), feeds))
        return true;
    if (request.nonSequential == SerialMode::List)
        return std::any_of(request.serialList.begin(), request.serialList.end(), feeds);
    return feeds(request.firstSerial);
}

std::optional<std::uint64_t> checkedProduct(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::nullopt;
    return a * b;
}

} // namespace

std::string controlByteName(unsigned char byte)
{
    static constexpr const char* kNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                               "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                               "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                               "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    if (byte < 32)
        return kNames[byte];
    if (byte == 32)
        return "SP";
    if (byte == 127)
        return "DEL";
    if (byte < 127)
        return std::string(1, static_cast<char>(byte));
    return std::to_string(byte);
}

Status DirectPreview::open(const CheckedJob& job, std::string codePage, DirectPreview& preview)
{
    if (job.path() != PrintPath::Direct)
        return Status::failure("A job for the system printer has no direct preview");
    ByteDecoder probe;
    if (Status status = ByteDecoder::open(codePage, probe); !status)
        return status;
    preview.job_ = job;
    preview.codePage_ = std::move(codePage);
    preview.shape_ = directJobShape(job);
    preview.streamedLines_.reset();
    if (feedsWithinRows(job.request())) {
        // Pages are then found by writing the job from its start; the count needs the whole job.
        LineCounter counter;
        if (JobOutcome written = DirectPortJob(counter, preview.codePage_).run(job); !written.complete())
            return Status::failure(written.message);
        preview.streamedLines_ = counter.lines;
    }
    return {};
}

Status DirectPreview::open(const PrintRequest& request, std::string codePage, DirectPreview& preview)
{
    PrintRequest direct = request;
    direct.printViaSpooler = PrintVia::Direct;
    CheckedJob job;
    if (Status status = checkPrintRequest(direct, job); !status)
        return status;
    return open(job, std::move(codePage), preview);
}

std::optional<std::uint64_t> DirectPreview::lineCount() const
{
    if (streamedLines_)
        return streamedLines_;
    const std::optional<std::uint64_t> rowLines = checkedProduct(shape_.rows, shape_.linesPerRow);
    const std::uint64_t controlLines = shape_.controls.empty() ? 0 : 1;
    if (!rowLines || *rowLines > std::numeric_limits<std::uint64_t>::max() - controlLines)
        return std::nullopt;
    return *rowLines + controlLines;
}

std::optional<std::uint64_t> DirectPreview::pageCount() const
{
    const std::optional<std::uint64_t> lines = lineCount();
    if (!lines)
        return std::nullopt;
    return *lines / kLinesPerPage + (*lines % kLinesPerPage != 0 ? 1 : 0);
}

Status DirectPreview::page(std::uint64_t index, Page& page) const
{
    const std::optional<std::uint64_t> pages = pageCount();
    if (pages && index >= *pages) {
        return Status::failure("Page " + groupedCount(index + 1) + " is past the end: the job has " +
                               groupedCount(*pages) + (*pages == 1 ? " page" : " pages"));
    }
    page = Page{};
    page.index = index;
    page.pageWidth = shape_.pageWidth;
    page.lines.resize(kLinesPerPage);

    // Only the rows that reach into the page are written: every row feeds the same number of
    // lines, so where a row starts is known without writing the rows before it.
    const std::uint64_t firstLine = index * kLinesPerPage; // index < pages, so this fits
    const std::uint64_t controlLines = shape_.controls.empty() ? 0 : 1;
    RowRange rows;
    std::uint64_t startLine = 0; // where the first written row starts
    if (streamedLines_ || shape_.linesPerRow == 0 || firstLine < controlLines) {
        rows.first = 0;
    } else {
        rows.first = (firstLine - controlLines) / shape_.linesPerRow;
        // The job writes the control line when it starts at the first row.
        startLine = rows.first == 0 ? 0 : controlLines + rows.first * shape_.linesPerRow;
    }
    const std::uint64_t linesWanted = firstLine + kLinesPerPage - startLine;
    if (streamedLines_)
        rows.count = std::numeric_limits<std::uint64_t>::max(); // until the page is full
    else
        rows.count = shape_.linesPerRow == 0 ? 0 : linesWanted / shape_.linesPerRow + 1;

    ByteDecoder decoder;
    if (Status status = ByteDecoder::open(codePage_, decoder); !status)
        return status;
    const std::size_t controlBytes = rows.first == 0 ? shape_.controls.size() : 0;
    PaperPort paper(decoder, page, firstLine, startLine, controlBytes);
    DirectPortJob writer(paper, codePage_);
    writer.setRows(rows);
    const JobOutcome written = writer.run(job_);
    if (!written.complete() && !paper.full())
        return Status::failure(written.message);
    return {};
}

} // namespace tagsmith
