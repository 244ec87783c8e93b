#pragma once
// Comma-separated values as RFC 4180 has them, and the catalogue's CSV form: a header row with
// the column names of table Labels, then one row per design.
//
// Written: CR LF after every row, a field quoted when it holds a comma, a quote, CR or LF, quotes
// inside it doubled, UTF-8. Read: the same, and also bare LF line ends, a UTF-8 byte order mark,
// and Windows-1252 text when the file is not valid UTF-8.

#include <string>
#include <string_view>
#include <vector>

#include "engine/Records.h"
#include "engine/Status.h"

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

// Reads a catalogue CSV (file bytes). Columns are found by their header names in any order,
// letter case ignored; extra columns are ignored; each of the catalogue's columns must be there,
// except the barcode columns (Line1Barcode …), which are read as text when missing.
// A row with the wrong number of fields, an empty or repeated LabelID, or a LabelID holding a
// line break is an error naming its line, and then `designs` is empty.
Status parseCatalogue(const std::string& bytes, std::vector<LabelDefinition>& designs);

} // namespace tagsmith::csv
