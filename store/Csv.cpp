/*
 * Reads and writes catalogue CSV: quoting and row writing for export, a row parser over text held
 * in memory or read from a file 64 KiB at a time, and CatalogueReader, which turns rows into
 * LabelDefinitions. readRow serves both parse and the reader. It skips a leading byte order mark
 * and blank lines, honours doubled quotes and line feeds inside quotes, and counts lines for
 * messages. The reader maps header names to fields first, then decodes and checks each later row,
 * choosing between UTF-8 and Windows-1252 as it goes. When that choice proves wrong after UTF-8
 * was seen, parseCatalogue rewinds and reads everything again as Windows-1252.
 */
#include "store/Csv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>

#include <unistd.h>

#include "engine/Barcode.h"
#include "engine/Utf8.h"
#include "store/LabelIdentity.h"
#include "store/TextFile.h"

namespace tagsmith::csv {

namespace {

// Only A–Z are lowered, so header names match without regard to ASCII case and without depending
// on the locale.
std::string lowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Lines count from 1, the first line of the text.
Status lineError(std::size_t line, const std::string& what)
{
    return Status::failure("line " + std::to_string(line) + ": " + what);
}

} // namespace

std::string quoted(std::string_view field)
{
    // A field with no comma, quote, carriage return or line feed is written bare. Any other field
    // is wrapped in quotes with each quote doubled, so say "hi", now becomes "say ""hi"", now".
    if (field.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(field);
    std::string out;
    out.reserve(field.size() + 2);
    out += '"';
    for (const char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Each row ends in CR LF on every platform, and an empty vector gives just the line end.
void appendRow(std::string& out, const std::vector<std::string>& fields)
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        out += quoted(fields[i]);
    }
    out += "\r\n";
}

// The bytes of a CSV text, from memory or read from a file a buffer at a time.
struct CatalogueReader::Input {
    // Memory input: `data` is the whole text from the start, and refill always fails here, so the
    // end of the view is the end of the text. The view owns nothing, so the bytes must outlive the
    // reader.
    explicit Input(std::string_view text) : data(text) {}
    // File input: `data` views `buffer`, which read() refills as it runs out. Nothing here closes
    // the descriptor.
    Input(int descriptor, std::string fileName) : fd(descriptor), name(std::move(fileName))
    {
        buffer.resize(kBufferSize);
    }

    static constexpr std::size_t kBufferSize = 1 << 16;

    // Returns -1 at the end of the input or after a read error, otherwise the byte as 0–255, so a
    // byte can never be mistaken for -1.
    int peek()
    {
        if (at == data.size() && !refill())
            return -1;
        return static_cast<unsigned char>(data[at]);
    }
    // What the buffer holds from here on (refilled when it is used up; empty at the end).
    std::string_view rest()
    {
        if (at == data.size())
            refill();
        return data.substr(at);
    }
    void advance(std::size_t n) { at += n; }
    int get()
    {
        const int c = peek();
        if (c >= 0)
            ++at;
        return c;
    }
    // A read interrupted by a signal is retried. An error is kept in `failure` and, like the end
    // of the file, ends the input until rewind.
    bool refill()
    {
        if (fd < 0 || ended)
            return false;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failure = Status::failure("Cannot read " + name + ": " + std::strerror(errno));
            if (n <= 0) {
                ended = true;
                return false;
            }
            data = std::string_view(buffer.data(), static_cast<std::size_t>(n));
            at = 0;
            return true;
        }
    }
    // For a file, reading goes on until three bytes are in or the file ends, because a single read
    // may return fewer and the mark would then be missed. The bytes read become the first buffer.
    void skipByteOrderMark()
    {
        if (fd >= 0) { // the first bytes, however the file arrives
            std::size_t have = 0;
            while (have < 3 && !ended) {
                const ssize_t n = ::read(fd, buffer.data() + have, buffer.size() - have);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    failure = Status::failure("Cannot read " + name + ": " + std::strerror(errno));
                if (n <= 0)
                    ended = true;
                else
                    have += static_cast<std::size_t>(n);
            }
            data = std::string_view(buffer.data(), have);
            at = 0;
        }
        if (data.substr(at, 3) == "\xEF\xBB\xBF")
            at += 3;
    }
    // The file is sought back to its start and the buffer is dropped, so the next peek reads
    // afresh. A descriptor that cannot seek, such as a pipe, fails here.
    Status rewind()
    {
        if (fd < 0) {
            at = 0;
            return {};
        }
        if (::lseek(fd, 0, SEEK_SET) != 0)
            return Status::failure("Cannot read " + name + " a second time: " + std::strerror(errno));
        data = {};
        at = 0;
        ended = false;
        return {};
    }

    std::string_view data;
    std::size_t at = 0;
    int fd = -1;
    std::string name;
    std::vector<char> buffer;
    bool ended = false;
    Status failure;
    // The line the next row starts on, and whether the byte order mark has been checked. readRow
    // keeps both here so they carry over from one call to the next.
    std::size_t line = 1;
    bool started = false;
};

namespace {

// A row this long is a quote left open rather than a label design; reading on would hold the
// rest of the file in memory.
constexpr std::size_t kMaxRowBytes = std::size_t(4) << 20;

// Reads the next row (raw bytes) from `in`; `got` is false at the end of the text.
template <typename Input> Status readRow(Input& in, Row& row, bool& got)
{
    got = false;
    if (!in.started) {
        in.started = true;
        in.skipByteOrderMark();
    }
    std::size_t& line = in.line;
    // An empty line holds no row.
    for (;;) {
        // A bare CR is refused as standing outside quotes. The end of the input here returns
        // `failure`, which is a success after a clean end, so `got` stays false.
        const int c = in.peek();
        if (c == '\n') {
            in.get();
            ++line;
        } else if (c == '\r') {
            in.get();
            if (in.peek() != '\n')
                return lineError(line, "a carriage return without a line feed outside quotes");
            in.get();
            ++line;
        } else if (c < 0) {
            return in.failure;
        } else {
            break;
        }
    }
    // The line where the row starts, kept for messages even when quoted line feeds carry `line`
    // further on.
    row.line = line;
    std::size_t bytes = 0;
    std::size_t count = 0; // fields of this row; the strings of earlier rows are reused
    for (;;) {             // one field per turn
        // Fields are added only past those earlier rows left behind. The vector is cut back to
        // `count` at the end, so a shorter row keeps no stale fields.
        if (count == row.fields.size())
            row.fields.emplace_back();
        std::string& field = row.fields[count++];
        field.clear();
        if (in.peek() == '"') {
            const std::size_t opened = line;
            in.get();
            for (;;) {
                // Up to the next quote or line feed in one piece.
                const std::string_view rest = in.rest();
                // Carriage returns inside quotes stay in the field as they are; line feeds are
                // looked for only so that `line` can count them.
                const std::size_t stop = rest.find_first_of("\"\n");
                const std::string_view piece = rest.substr(0, stop);
                field.append(piece);
                in.advance(piece.size());
                // Only field bytes count toward the limit, not separators or line ends.
                if ((bytes += piece.size()) > kMaxRowBytes)
                    return lineError(opened, "a row longer than 4 MiB; is a quote not closed?");
                // When the buffer runs out before a quote or line feed, the next buffer is read.
                // At the end of the input, an unclosed quote is reported, unless a read failure
                // caused the end; then the read failure is reported instead.
                if (stop == std::string_view::npos) {
                    if (in.peek() >= 0)
                        continue;
                    return in.failure ? lineError(opened, "a quoted field is not closed") : in.failure;
                }
                const int c = in.get();
                if (c == '"') {
                    // A doubled quote inside quotes stands for one quote, so "a""b" gives a"b.
                    if (in.peek() == '"') {
                        field += '"';
                        in.get();
                        continue;
                    }
                    break;
                }
                ++line;
                field += '\n';
            }
            const int after = in.peek();
            // After the closing quote only a comma, a line end or the end of the input may follow,
            // so "ab"c is an error.
            if (after >= 0 && after != ',' && after != '\n' && after != '\r')
                return lineError(line, "text after the closing quote of a field");
        } else {
            for (;;) {
                const std::string_view rest = in.rest();
                // An unquoted field stops at a comma, a line end or a quote. A quote in the middle
                // of it is refused just below rather than taken literally.
                const std::size_t stop = rest.find_first_of(",\n\r\"");
                const std::string_view piece = rest.substr(0, stop);
                field.append(piece);
                in.advance(piece.size());
                if ((bytes += piece.size()) > kMaxRowBytes)
                    return lineError(row.line, "a row longer than 4 MiB");
                // The loop goes on only when the buffer ran out with more input still to come.
                if (stop != std::string_view::npos || in.peek() < 0)
                    break;
            }
            if (in.peek() == '"')
                return lineError(line, "a quote inside a field that does not start with one");
        }
        // End of input closes the last row (or returns a read failure), a comma starts the next
        // field, and a line end closes the row. A last line without a line feed still makes a row,
        // and "a," at the end gives two fields, the second empty.
        const int c = in.get();
        if (c < 0) {
            if (!in.failure)
                return in.failure;
            break;
        }
        if (c == ',')
            continue;
        if (c == '\r') {
            if (in.peek() != '\n')
                return lineError(line, "a carriage return without a line feed outside quotes");
            in.get();
        }
        ++line;
        break;
    }
    row.fields.resize(count);
    got = true;
    return {};
}

} // namespace

// Rows stay raw, undecoded bytes. On an error, the rows read before it are left in `rows`.
Status parse(std::string_view text, std::vector<Row>& rows)
{
    rows.clear();
    CatalogueReader::Input in(text);
    for (;;) {
        Row row;
        bool got = false;
        if (Status read = readRow(in, row, got); !read)
            return read;
        if (!got)
            return {};
        rows.push_back(std::move(row));
    }
}

// Built once, on the first call, from kLabelColumns in their order. The header that is written and
// the names the reader looks for are both these.
const std::vector<std::string>& catalogueColumns()
{
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> names;
        for (const LabelColumn& column : kLabelColumns)
            names.emplace_back(column.name);
        return names;
    }();
    return columns;
}

void appendCatalogueHeader(std::string& out)
{
    appendRow(out, catalogueColumns());
}

// Fields follow the order of catalogueColumns, so each row lines up with the header
// appendCatalogueHeader writes.
void appendDesign(std::string& out, const LabelDefinition& design)
{
    std::vector<std::string> fields;
    fields.reserve(kLabelColumnCount);
    for (const LabelColumn& column : kLabelColumns)
        fields.push_back(column.of(design));
    appendRow(out, fields);
}

// Both constructors keep `name` for where(); with an empty name, messages give just "line N".
CatalogueReader::CatalogueReader(int fd, std::string name)
    : input_(std::make_unique<Input>(fd, name)), name_(std::move(name))
{
}

CatalogueReader::CatalogueReader(std::string_view bytes, std::string name)
    : input_(std::make_unique<Input>(bytes)), name_(std::move(name))
{
}

CatalogueReader::~CatalogueReader() = default;

std::string CatalogueReader::where(std::size_t line) const
{
    return (name_.empty() ? std::string() : name_ + " ") + "line " + std::to_string(line);
}

// Starts over as after construction, except that the encoding is now fixed to Windows-1252. The
// byte order mark and the header are read again, and needsRewind_ is cleared so parseCatalogue
// does not rewind a second time.
Status CatalogueReader::rewind()
{
    if (Status back = input_->rewind(); !back)
        return back;
    input_->line = 1;
    input_->started = false;
    headerRead_ = false;
    windows1252_ = true;
    needsRewind_ = false;
    return {};
}

// Turns a field's bytes into UTF-8 text, deciding the file's encoding on the way.
Status CatalogueReader::decode(std::string& field, std::size_t line)
{
    // Once Windows-1252 is chosen, every non-ASCII field is converted from it. Otherwise UTF-8 is
    // assumed: ASCII passes unchanged, valid UTF-8 records the first line that had any, and
    // invalid UTF-8 switches to Windows-1252 only if no non-ASCII text came before.
    if (windows1252_) {
        if (!utf8::isAscii(field))
            field = decodeWindows1252(field);
        return {};
    }
    if (utf8::isAscii(field))
        return {};
    if (isValidUtf8(field)) {
        if (firstNonAsciiLine_ == 0)
            firstNonAsciiLine_ = line;
        return {};
    }
    if (firstNonAsciiLine_ == 0) { // all read so far is ASCII, the same in both encodings
        windows1252_ = true;
        field = decodeWindows1252(field);
        return {};
    }
    needsRewind_ = true;
    return Status::failure(where(line) + ": a character that is not UTF-8, after UTF-8 text on line " +
                           std::to_string(firstNonAsciiLine_) + "; save the file in one encoding");
}

Status CatalogueReader::readHeader()
{
    bool got = false;
    if (Status read = readRow(*input_, row_, got); !read)
        return Status::failure(name_.empty() ? read.message() : name_ + " " + read.message());
    if (!got)
        return Status::failure(where(1) + ": the header row is missing");
    for (auto& field : row_.fields) {
        if (Status decoded = decode(field, row_.line); !decoded)
            return decoded;
    }
    const auto& columns = catalogueColumns();
    headerFields_ = row_.fields.size();
    // Each column starts mapped to headerFields_, one past the last field, which means it is
    // absent from the header. Header fields that name no column are ignored.
    fieldOfColumn_.assign(columns.size(), headerFields_);
    for (std::size_t f = 0; f < headerFields_; ++f) {
        // A field matches a column whatever the ASCII case of either.
        const std::string name = lowerAscii(row_.fields[f]);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (name != lowerAscii(columns[c]))
                continue;
            if (fieldOfColumn_[c] != headerFields_)
                return Status::failure(where(row_.line) + ": column " + columns[c] +
                                       " appears twice in the header");
            fieldOfColumn_[c] = f;
        }
    }
    // Files written before lines could print as barcodes, and mdb-export's, have no barcode
    // columns: their lines print as text.
    for (std::size_t c = 0; c < kLegacyLabelColumnCount; ++c) {
        // Only the first kLegacyLabelColumnCount columns are required. Later ones may be missing,
        // and their values are then read as empty.
        if (fieldOfColumn_[c] == headerFields_)
            return Status::failure(where(row_.line) + ": the header has no column " + columns[c]);
    }
    headerRead_ = true;
    return {};
}

Status CatalogueReader::next(LabelDefinition& design, std::size_t& line, bool& more)
{
    more = false;
    // The header is read on the first call, and again after a rewind.
    if (!headerRead_) {
        if (Status header = readHeader(); !header)
            return header;
    }
    bool got = false;
    if (Status read = readRow(*input_, row_, got); !read)
        return Status::failure(name_.empty() ? read.message() : name_ + " " + read.message());
    if (!got)
        return {};
    line = row_.line;
    // Every row must have exactly as many fields as the header: more or fewer is an error, never
    // padded or cut.
    if (row_.fields.size() != headerFields_)
        return Status::failure(where(line) + ": " + std::to_string(row_.fields.size()) +
                               " fields where the header has " + std::to_string(headerFields_));
    for (std::size_t c = 0; c < kLabelColumnCount; ++c) {
        if (fieldOfColumn_[c] == headerFields_) {
            // A column the header lacks leaves its value empty, not whatever `design` held before.
            kLabelColumns[c].of(design).clear();
            continue;
        }
        // Each field is decoded and then swapped into the design rather than copied, so the
        // design's old string goes back into row_ for reuse.
        std::string& field = row_.fields[fieldOfColumn_[c]];
        if (Status decoded = decode(field, line); !decoded)
            return decoded;
        kLabelColumns[c].of(design).swap(field);
    }
    for (std::size_t at = 0; at < kLineCount; ++at) {
        // Stored as the program stores it: the symbology's key, empty for text.
        std::string& barcode = design.LineBarcodes[at];
        // An unknown key is refused. A known one is rewritten as the key symbologyName gives, and
        // the text symbology as an empty string.
        const std::optional<Symbology> symbology = symbologyFromKey(barcode);
        if (!symbology)
            return Status::failure(where(line) + ": Line" + std::to_string(at + 1) + "Barcode '" + barcode +
                                   "' is none of " + symbologyKeys());
        barcode = *symbology == Symbology::Text ? "" : symbologyName(*symbology).key;
    }
    // designProblem runs on the decoded, normalised design, and any text it returns fails the row.
    if (const std::string problem = designProblem(design); !problem.empty())
        return Status::failure(where(line) + ": " + problem);
    more = true;
    return {};
}

// `designs` is cleared first and filled only when the whole text reads without error, so a failure
// leaves it empty.
Status parseCatalogue(const std::string& bytes, std::vector<LabelDefinition>& designs)
{
    designs.clear();
    CatalogueReader reader(bytes);
    std::vector<LabelDefinition> read;
    std::unordered_map<std::string, std::size_t> firstLineOfId;
    for (;;) {
        LabelDefinition design;
        std::size_t line = 0;
        bool more = false;
        Status status = reader.next(design, line, more);
        // There is at most one rewind: afterwards the reader is in Windows-1252 mode, which never
        // asks for another. The designs and IDs gathered on the first pass are thrown away.
        if (!status && reader.needsRewind()) {
            read.clear();
            firstLineOfId.clear();
            status = reader.rewind();
            if (status)
                continue;
        }
        if (!status)
            return status;
        if (!more)
            break;
        // IDs are compared through labelIdKey, and the line of the first one is named when a later
        // row repeats it.
        const auto [where, added] = firstLineOfId.emplace(labelIdKey(design.LabelID), line);
        if (!added)
            return Status::failure(reader.where(line) + ": LabelID '" + design.LabelID +
                                   "' appeared before, on line " + std::to_string(where->second));
        read.push_back(std::move(design));
    }
    designs = std::move(read);
    return {};
}

} // namespace tagsmith::csv
