#pragma once
// Comma-separated values as RFC 4180 has them, and the catalogue's CSV form: a header row with
// the column names of table Labels, then one row per design.
//
// Written: CR LF after every row, a field quoted when it holds a comma, a quote, CR or LF, quotes
// inside it doubled, UTF-8. Read: the same, and also bare LF line ends, a UTF-8 byte order mark,
// and Windows-1252 text when the file is not valid UTF-8.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Records.h"
#include "engine/Status.h"
#include "store/LabelStore.h"

namespace tagsmith::csv {

struct Row {
    std::size_t line = 0; // line of the file the row starts on, from 1
    std::vector<std::string> fields;
};

// One field as it is written.
std::string quoted(std::string_view field);
void appendRow(std::string& out, const std::vector<std::string>& fields);

// Splits text into rows. A malformed row is an error "line N: what is wrong"; empty lines are
// skipped.
Status parse(std::string_view text, std::vector<Row>& rows);

// The catalogue's columns, in the order they are written.
const std::vector<std::string>& catalogueColumns();
void appendCatalogueHeader(std::string& out);
void appendDesign(std::string& out, const LabelDefinition& design);

// Reads a catalogue CSV one design at a time, from a file or from bytes in memory, so that an
// import of any size holds one row in memory. Columns are found by their header names in any
// order, letter case ignored; extra columns are ignored; each of the catalogue's columns must be
// there, except the barcode columns (Line1Barcode …), which are read as text when missing. A row with the
// wrong number of fields, an empty LabelID, or a LabelID holding a control character is an error naming its
// line. (A repeated LabelID is found by the catalogue the rows go into, or by parseCatalogue.)
//
// The text is UTF-8 when the whole file is valid UTF-8, else Windows-1252. That is known only at
// the end; a file whose first non-UTF-8 byte comes after UTF-8 text sets needsRewind(), and the
// reader must be rewound and read again from the start as Windows-1252.
class CatalogueReader : public DesignSource {
public:
    // Reads the open file `fd` (not closed here); `name` names it in messages.
    CatalogueReader(int fd, std::string name);
    // Reads `bytes`, which must outlive the reader; messages start "line N" when `name` is empty.
    explicit CatalogueReader(std::string_view bytes, std::string name = {});
    ~CatalogueReader() override;
    CatalogueReader(const CatalogueReader&) = delete;
    CatalogueReader& operator=(const CatalogueReader&) = delete;

    Status next(LabelDefinition& design, std::size_t& line, bool& more) override;
    std::string where(std::size_t line) const override;

    bool needsRewind() const { return needsRewind_; }
    // Back to the start, reading Windows-1252; fails for a pipe or a terminal.
    Status rewind();

    struct Input; // the bytes, from memory or a file; parse() reads through it too

private:
    Status readHeader();
    Status decode(std::string& field, std::size_t line);

    std::unique_ptr<Input> input_;
    std::string name_;
    bool headerRead_ = false;
    bool windows1252_ = false;
    std::size_t firstNonAsciiLine_ = 0; // where UTF-8 beyond ASCII was first read
    bool needsRewind_ = false;
    std::size_t headerFields_ = 0;
    std::vector<std::size_t> fieldOfColumn_;
    Row row_;
};

// Reads a whole catalogue CSV (file bytes) as CatalogueReader does, and also refuses a LabelID
// that names the same design as an earlier row. On an error `designs` is empty.
Status parseCatalogue(const std::string& bytes, std::vector<LabelDefinition>& designs);

} // namespace tagsmith::csv
