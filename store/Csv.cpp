#include "store/Csv.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "engine/Barcode.h"
#include "store/TextFile.h"

namespace tagsmith::csv {

namespace {

std::string lowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

Status lineError(std::size_t line, const std::string& what)
{
    return Status::failure("line " + std::to_string(line) + ": " + what);
}

} // namespace

std::string quoted(std::string_view field)
{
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

void appendRow(std::string& out, const std::vector<std::string>& fields)
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        out += quoted(fields[i]);
    }
    out += "\r\n";
}

Status parse(std::string_view text, std::vector<Row>& rows)
{
    rows.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    std::size_t line = 1;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // An empty line holds no row.
        if (text[i] == '\n' || (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
            i += text[i] == '\r' ? 2 : 1;
            ++line;
            continue;
        }
        Row row;
        row.line = line;
        for (;;) { // one field per turn
            std::string field;
            if (i < n && text[i] == '"') {
                const std::size_t opened = line;
                ++i;
                for (;;) {
                    if (i >= n)
                        return lineError(opened, "a quoted field is not closed");
                    const char c = text[i++];
                    if (c == '"') {
                        if (i < n && text[i] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n')
                        ++line;
                    field += c;
                }
                if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
                    return lineError(line, "text after the closing quote of a field");
            } else {
                while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    if (text[i] == '"')
                        return lineError(line, "a quote inside a field that does not start with one");
                    field += text[i++];
                }
            }
            row.fields.push_back(std::move(field));
            if (i >= n)
                break;
            if (text[i] == ',') {
                ++i;
                continue;
            }
            if (text[i] == '\r') {
                if (i + 1 >= n || text[i + 1] != '\n')
                    return lineError(line, "a carriage return without a line feed outside quotes");
                ++i;
            }
            ++i; // the line feed
            ++line;
            break;
        }
        rows.push_back(std::move(row));
    }
    return {};
}

const std::vector<std::string>& catalogueColumns()
{
    static const std::vector<std::string> columns(kLabelColumns.begin(), kLabelColumns.end());
    return columns;
}

void appendCatalogueHeader(std::string& out)
{
    appendRow(out, catalogueColumns());
}

void appendDesign(std::string& out, const LabelDefinition& design)
{
    std::vector<std::string> fields;
    fields.reserve(kLabelColumnCount);
    for (std::size_t c = 0; c < kLabelColumnCount; ++c)
        fields.push_back(design.column(c));
    appendRow(out, fields);
}

Status parseCatalogue(const std::string& bytes, std::vector<LabelDefinition>& designs)
{
    designs.clear();
    std::vector<Row> rows;
    if (Status parsed = parse(decodeFileText(bytes), rows); !parsed)
        return parsed;
    if (rows.empty())
        return Status::failure("line 1: the header row is missing");

    const Row& header = rows.front();
    const auto& columns = catalogueColumns();
    std::vector<std::size_t> fieldOfColumn(columns.size(), header.fields.size());
    for (std::size_t f = 0; f < header.fields.size(); ++f) {
        const std::string name = lowerAscii(header.fields[f]);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (name != lowerAscii(columns[c]))
                continue;
            if (fieldOfColumn[c] != header.fields.size())
                return lineError(header.line, "column " + columns[c] + " appears twice in the header");
            fieldOfColumn[c] = f;
        }
    }
    // Files written before lines could print as barcodes, and mdb-export's, have no barcode
    // columns: their lines print as text.
    for (std::size_t c = 0; c < kLegacyLabelColumnCount; ++c) {
        if (fieldOfColumn[c] == header.fields.size())
            return lineError(header.line, "the header has no column " + columns[c]);
    }

    // Label IDs compare as the catalogue's index does: ASCII letters without regard to case.
    std::unordered_map<std::string, std::size_t> firstLineOfId;
    std::vector<LabelDefinition> read;
    read.reserve(rows.size() - 1);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (row.fields.size() != header.fields.size())
            return lineError(row.line, std::to_string(row.fields.size()) + " fields where the header has " +
                                           std::to_string(header.fields.size()));
        LabelDefinition design;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (fieldOfColumn[c] != header.fields.size())
                design.column(c) = row.fields[fieldOfColumn[c]];
        }
        for (std::size_t line = 0; line < kLineCount; ++line) {
            // Stored as the program stores it: the symbology's key, empty for text.
            std::string& barcode = design.LineBarcodes[line];
            const std::optional<Symbology> symbology = symbologyFromKey(barcode);
            if (!symbology)
                return lineError(row.line, "Line" + std::to_string(line + 1) + "Barcode '" + barcode +
                                               "' is none of " + symbologyKeys());
            barcode = *symbology == Symbology::Text ? "" : symbologyName(*symbology).key;
        }
        if (design.LabelID.empty())
            return lineError(row.line, "the LabelID is empty");
        if (design.LabelID.find_first_of("\r\n") != std::string::npos)
            return lineError(row.line, "the LabelID holds a line break");
        const auto [where, added] = firstLineOfId.emplace(lowerAscii(design.LabelID), row.line);
        if (!added)
            return lineError(row.line, "LabelID '" + design.LabelID + "' appeared before, on line " +
                                           std::to_string(where->second));
        read.push_back(std::move(design));
    }
    designs = std::move(read);
    return {};
}

} // namespace tagsmith::csv
