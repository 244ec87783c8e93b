/*
 * Reads and writes the two settings files of a folder. In the position file, the first line names
 * the catalogue and later lines are Key=Value workstation settings. The detail file holds five
 * lines about the last job. SettingsFiles holds the folder and resolves relative names against it,
 * while absolute paths, server catalogue names and URLs pass through unchanged. Every reader
 * resets its output before reading, so a failed read leaves no values from an earlier call.
 */
#include "store/SettingsFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>

#include "engine/Numbers.h"
#include "store/CatalogueName.h"
#include "store/TextFile.h"

namespace tagsmith {

namespace {

std::string trimmed(const std::string& text)
{
    // Newlines are not in the set because lines arrive already split; a carriage return left by a
    // CRLF line end is dropped here.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// ASCII letters only: std::tolower follows the locale, and under tr_TR 'I' is not the capital
// of 'i', so "PRINTERPORT" would not be PrinterPort there.
bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    // The four-iterator std::equal also compares lengths, so a key that is only a prefix of a
    // name, such as "Printer" against "PrinterPort", does not match.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&lower](char x, char y) { return lower(x) == lower(y); });
}

// Line 5 of LabelDetail.ini, read as a number and rounded to an integer as the old program
// converted it ('00', '+0' and '0.0' are all 0): 0 direct path, 1 spooler, 2 the greyed box.
// Anything else (empty, text, another number) leaves the box as the window starts it, checked.
PrintVia readSpoolerFlag(const std::string& line)
{
    // The value writeJobSettings writes, " 1 ", trims to "1" and reads back as Spooler.
    const std::optional<std::int64_t> value = readRoundedNumber(trimmed(line));
    if (value && *value == 0)
        return PrintVia::Direct;
    if (value && *value == 2)
        return PrintVia::Greyed;
    return PrintVia::Spooler;
}

// 'C:\Labels\Labels.mdb' or '\\server\share\Labels.mdb', as an old LabelsPos.ini may hold.
// Handed on, such a name would quietly create a new, empty catalogue under that odd file name.
bool isWindowsPath(const std::string& name)
{
    // Casting to unsigned char keeps std::isalpha defined for bytes above 127. "D:/x" counts as a
    // drive path, but "D:x" with no separator does not; rfind at 0 tests for a leading pair of
    // backslashes.
    const bool drive = name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) &&
                       name[1] == ':' && (name[2] == '\\' || name[2] == '/');
    return drive || name.rfind("\\\\", 0) == 0;
}

} // namespace

SettingsFiles::SettingsFiles(std::string folder) : folder_(std::move(folder))
{
}

std::string SettingsFiles::resolve(const std::string& name) const
{
    // With folder "/srv/labels", "Labels.db" becomes "/srv/labels/Labels.db", while
    // "/data/Labels.db" and an empty name come back as given. An empty folder leaves every name as
    // given.
    if (folder_.empty() || name.empty() || name.front() == '/' || isServerCatalogueName(name))
        return name;
    // A folder that already ends in '/' gets no second separator.
    if (folder_.back() == '/')
        return folder_ + name;
    return folder_ + "/" + name;
}

std::string SettingsFiles::resolvePrinterPort(const std::string& target) const
{
    // A port containing "://" is taken as a URL and not joined to the folder, and an empty port
    // stays empty.
    if (target.empty() || target.find("://") != std::string::npos)
        return target;
    return resolve(target);
}

std::string SettingsFiles::resolvePrinter(const std::string& target) const
{
    static const std::string kPdf = "pdf:";
    // Only a "pdf:" printer names a file. "pdf:out/a.pdf" becomes "pdf:" plus the resolved
    // "out/a.pdf", while any other printer name passes through unchanged.
    if (target.rfind(kPdf, 0) == 0)
        return kPdf + resolve(target.substr(kPdf.size()));
    return target;
}

std::string SettingsFiles::positionFilePath() const
{
    return resolve(kPositionFileName);
}

std::string SettingsFiles::detailFilePath() const
{
    return resolve(kDetailFileName);
}

Status SettingsFiles::readOrCreateDatabaseName(std::string& name, IfPositionFileMissing ifMissing,
                                               bool* created) const
{
    name.clear();
    if (created)
        *created = false;
    const std::string path = positionFilePath();
    TextFileContent content;
    if (Status read = readTextFile(path, content); !read)
        return read;
    // A missing position file is not an error and gives the default name. With Create, the file is
    // first written holding only that name, and a failed write ends the call with `name` still
    // empty.
    if (!content.exists) {
        if (ifMissing == IfPositionFileMissing::Create) {
            if (Status written = writeTextLinesAtomically(path, {kDefaultDatabaseName}); !written)
                return written;
            if (created)
                *created = true;
        }
        name = kDefaultDatabaseName;
        return {};
    }
    // An existing file whose first line is blank is refused rather than given the default.
    if (content.lines.empty() || trimmed(content.lines.front()).empty())
        return Status::failure(path + " does not name a catalogue in its first line");
    if (isWindowsPath(content.lines.front()))
        return Status::failure(path + " names the Windows path '" + content.lines.front() +
                               "' in its first line; write the catalogue's path on this computer there");
    // A server catalogue name must also pass its own check, and that message is prefixed with the
    // file's path.
    if (isServerCatalogueName(content.lines.front())) {
        if (Status checked = checkServerCatalogueName(content.lines.front()); !checked)
            return Status::failure(path + ": " + checked.message());
    }
    // The first line is kept as written, with any surrounding spaces; only the blank check above
    // trimmed it.
    name = content.lines.front();
    return {};
}

Status readPortTimeout(const std::string& text, const std::string& where, int& seconds)
{
    const std::optional<std::int64_t> value = readWholeNumber(text);
    // The range is checked before the narrowing cast to int, so "0", "-5" and "ten" are all
    // refused with the same message.
    if (!value || *value < 1 || *value > kMaxPortTimeoutSeconds)
        return Status::failure(where + " '" + text + "' must be a whole number of seconds from 1 to " +
                               std::to_string(kMaxPortTimeoutSeconds));
    seconds = static_cast<int>(*value);
    return {};
}

Status readServerTimeout(const std::string& text, const std::string& where, int& seconds)
{
    const std::optional<std::int64_t> value = readWholeNumber(text);
    if (!value || *value < 1 || *value > kMaxServerTimeoutSeconds)
        return Status::failure(where + " '" + text + "' must be a whole number of seconds from 1 to " +
                               std::to_string(kMaxServerTimeoutSeconds));
    seconds = static_cast<int>(*value);
    return {};
}

Status SettingsFiles::readCatalogueOptions(CatalogueOptions& options) const
{
    options = CatalogueOptions{};
    WorkstationSettings settings;
    if (Status read = readWorkstationSettings(settings); !read)
        return read;
    options.serverTimeoutSeconds = settings.serverTimeoutSeconds;
    return {};
}

Status SettingsFiles::readWorkstationSettings(WorkstationSettings& settings) const
{
    settings = WorkstationSettings{};
    const WorkstationSettings defaults; // what an empty value gives
    const std::string path = positionFilePath();
    TextFileContent content;
    if (Status read = readTextFile(path, content); !read)
        return read;
    for (std::size_t i = 1; i < content.lines.size(); ++i) {
        const std::string line = trimmed(content.lines[i]);
        const std::string where = path + " line " + std::to_string(i + 1) + ": ";
        if (line.empty())
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            settings.warnings.push_back(where + "'" + line + "' is not a Key=Value setting; ignored");
            continue;
        }
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        // Keys match without regard to case, and when a key repeats, the later line wins because
        // each match overwrites the value.
        if (equalIgnoringCase(key, "PrinterPort")) {
            settings.printerPort = value.empty() ? defaults.printerPort : value;
        } else if (equalIgnoringCase(key, "Printer")) {
            settings.printer = value;
        } else if (equalIgnoringCase(key, "PrinterCodePage")) {
            settings.printerCodePage = value.empty() ? defaults.printerCodePage : value;
        } else if (equalIgnoringCase(key, "PortTimeout")) {
            // An empty timeout restores the default. A malformed one stops the read with a
            // failure, though the warnings gathered so far stay in `settings`; an unknown key only
            // warns.
            if (value.empty())
                settings.portTimeoutSeconds = defaults.portTimeoutSeconds;
            else if (Status read = readPortTimeout(value, where + "PortTimeout", settings.portTimeoutSeconds);
                     !read)
                return read;
        } else if (equalIgnoringCase(key, "ServerTimeout")) {
            if (value.empty())
                settings.serverTimeoutSeconds = defaults.serverTimeoutSeconds;
            else if (Status read =
                         readServerTimeout(value, where + "ServerTimeout", settings.serverTimeoutSeconds);
                     !read)
                return read;
        } else {
            settings.warnings.push_back(where + "unknown setting '" + key + "' ignored");
        }
    }
    return {};
}

Status SettingsFiles::readJobSettings(JobSettings& settings) const
{
    settings = JobSettings{};
    TextFileContent content;
    if (Status read = readTextFile(detailFilePath(), content); !read)
        return read;
    const auto& lines = content.lines;
    // Each line that is present sets its field, and absent lines keep their JobSettings defaults,
    // so a three-line file sets only the Label ID and the two serials.
    if (lines.size() > 0)
        settings.lastLabelId = lines[0];
    if (lines.size() > 1)
        settings.firstSerial = lines[1];
    if (lines.size() > 2)
        settings.lastSerial = lines[2];
    if (lines.size() > 3)
        settings.defaultFontSize = lines[3];
    if (lines.size() > 4)
        settings.printViaSpooler = readSpoolerFlag(lines[4]);
    return {};
}

Status SettingsFiles::writeJobSettings(const JobSettings& settings) const
{
    const std::string path = detailFilePath();
    // The fifth line is the PrintVia value as a number with a space on each side, which
    // readSpoolerFlag trims on reading back.
    const std::vector<std::string> lines = {
        settings.lastLabelId,
        settings.firstSerial,
        settings.lastSerial,
        settings.defaultFontSize,
        " " + std::to_string(static_cast<int>(settings.printViaSpooler)) + " ",
    };
    // A line break inside a value would shift every later line of the file.
    static const char* const names[] = {"Label ID", "first serial", "last serial", "default font size"};
    // Only the four text lines are checked, since the fifth is built here from a number. Checking
    // before writing means a refused value leaves the existing file as it was.
    for (std::size_t i = 0; i < 4; ++i) {
        if (lines[i].find_first_of("\r\n") != std::string::npos)
            return Status::failure(std::string("Cannot write ") + path + ": the " + names[i] +
                                   " contains a line break");
    }
    return writeTextLinesAtomically(path, lines);
}

} // namespace tagsmith
