// The catalogue commands of tagsmith-batch: list, export, import and copy, and opening the
// catalogue that every command shares.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "app/BatchCommands.h"
#include "store/CatalogueName.h"
#include "store/Csv.h"
#include "store/LabelStore.h"
#include "store/SettingsFiles.h"
#include "store/TextFile.h"

namespace tagsmith::batch {

namespace {

// Passed as a file argument, "-" stands for standard input (import) or standard output (export)
// instead of a file.
constexpr const char* kStandardStream = "-";

// --server-timeout of every command that has it; the value of the one that runs (a process runs
// one command).
struct ServerTimeoutOption {
    // The value as typed. Every command's --server-timeout is bound to this one string, so
    // whichever command ran leaves its value here.
    std::string text;
    // Each command's --server-timeout option, kept so that given() can ask whether any of them
    // appeared on the command line.
    std::vector<CLI::Option*> options;
    // True when at least one of the registered options was seen. Only then does `text` hold a
    // value from the command line.
    bool given() const
    {
        return std::any_of(options.begin(), options.end(),
                           [](const CLI::Option* o) { return o->count() > 0; });
    }
};
// A function-local static, so the object exists before the first addServerTimeoutOption call
// whatever the order of static initialization. Every command and readCatalogueOptions share it.
ServerTimeoutOption& serverTimeoutOption()
{
    static ServerTimeoutOption given;
    return given;
}

// Writes everything to standard output and makes sure it arrived: a full disk or a closed pipe
// must not read as success.
Status writeStandardOutput(const std::string& bytes)
{
    // The fflush result is checked as well as fwrite, because bytes still buffered can fail only
    // when flushed. errno then comes from the call that failed.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
        return Status::failure(std::string("Cannot write to standard output: ") + std::strerror(errno));
    return {};
}

// Binds --database to the caller's string. In addCatalogueCommands every command passes the same
// options->database field.
void addDatabaseOption(CLI::App& command, std::string& database)
{
    command.add_option(
        "--database", database,
        "Catalogue to use instead of the one LabelsPos.ini names in the current directory: a file, or a "
        "PostgreSQL URI (postgresql://HOST/DBNAME, without a password)");
}

// Opens the catalogue without creating it and collects one Label ID per line while walking in id
// order. Nothing is written until the walk has succeeded, so a failing walk prints nothing.
int list(const std::string& database)
{
    std::unique_ptr<LabelStore> store;
    if (Status opened = openCatalogue(database, store); !opened)
        return fail(opened.message());
    std::string out;
    // The callback returns an empty Status for each design to let the walk go on.
    const Status walked = store->forEachInIdOrder([&](const LabelDefinition& design) {
        out += design.LabelID;
        out += '\n';
        return Status{};
    });
    if (!walked)
        return fail(walked.message());
    if (Status written = writeStandardOutput(out); !written)
        return fail(written.message());
    return 0;
}

// The header and one row per design are assembled in memory before anything is written. A failing
// walk therefore writes nothing, and a file target receives the whole CSV through
// writeFileAtomically.
int exportCatalogue(const std::string& database, const std::string& file)
{
    std::unique_ptr<LabelStore> store;
    if (Status opened = openCatalogue(database, store); !opened)
        return fail(opened.message());
    std::string out;
    csv::appendCatalogueHeader(out);
    const Status walked = store->forEachInIdOrder([&](const LabelDefinition& design) {
        csv::appendDesign(out, design);
        return Status{};
    });
    if (!walked)
        return fail(walked.message());
    // The file positional of export is optional. When it is left out it is empty, and that selects
    // standard output just as "-" does.
    const Status written =
        file.empty() || file == kStandardStream ? writeStandardOutput(out) : writeFileAtomically(file, out);
    if (!written)
        return fail(written.message());
    return 0;
}

// Streams the file into the catalogue in one transaction. The result is told only once it is
// committed, and the exit status says what happened to the catalogue: 0 imported and reported,
// 2 nothing changed, 3 imported but the report could not be written. A new catalogue file appears
// whole at the commit, or not at all.
int importCatalogue(const std::string& database, const std::string& file)
{
    // Only "-" selects standard input here. Any other value, even an empty one, is opened as a
    // path.
    const bool fromInput = file == kStandardStream;
    // Used in error messages and in the report line, so standard input reads as "standard input"
    // rather than "-".
    const std::string name = fromInput ? "standard input" : file;
    // fd starts as standard input. The assignment inside the condition replaces it only when a
    // file is named.
    int fd = STDIN_FILENO;
    if (!fromInput && (fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC)) < 0)
        return fail("Cannot read " + file + ": " + std::strerror(errno));
    // Closes the descriptor on every return path, but only when this function opened it, so
    // standard input stays open. It is declared before the store and the reader, so the descriptor
    // outlives the reader that reads from it.
    struct Closer {
        int fd;
        bool own;
        ~Closer()
        {
            if (own)
                ::close(fd);
        }
    } closer{fd, !fromInput};

    std::unique_ptr<LabelStore> store;
    // CreateAtCommit lets import run on a missing catalogue. The file appears only when the
    // transaction commits.
    if (Status opened = openCatalogue(database, store, LabelStore::IfMissing::CreateAtCommit); !opened)
        return fail(opened.message());
    csv::CatalogueReader reader(fd, name);
    LabelStore::ImportCounts counts;
    Status imported = store->importDesigns(reader, counts);
    // The second attempt runs only when three things hold: the first attempt failed, the reader
    // asks for a rewind, and the rewind itself succeeds. Otherwise the first failure stands.
    if (!imported && reader.needsRewind() && reader.rewind()) // Windows-1252 after all: read it again
        imported = store->importDesigns(reader, counts);
    // No transaction was committed, so the catalogue is as it was and fail's status is returned.
    if (!imported)
        return fail(imported.message() + "; nothing imported");
    const std::string result =
        "added " + std::to_string(counts.added) + ", replaced " + std::to_string(counts.replaced);
    // The suffix names the catalogue only when this import created it.
    const std::string created = store->createdCatalogue() ? " (new catalogue " + store->name() + ")" : "";
    // Traced for a file data.csv with 3 new and 1 replaced designs, this gives "data.csv: added 3,
    // replaced 1".
    const std::string report = name + ": " + result + created + "\n";
    if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() || std::fflush(stdout) != 0) {
        // fail prints the message, but its status is discarded: the catalogue has already changed,
        // so the distinct status 3 is returned instead.
        fail(name + " is imported (" + result +
             "), but the report cannot be written to standard output: " + std::strerror(errno));
        return kExitImportedUnreported;
    }
    return 0;
}

// Checks the catalogue as another program may have left it, and with `repair` puts right the keys
// that can be put right. Each finding is a line on standard output; the exit status is 0 when all
// is well, 1 when something was found, 2 when the check itself failed.
int checkCatalogue(const std::string& database, bool repair)
{
    // check never creates a catalogue; a missing one fails here.
    std::unique_ptr<LabelStore> store;
    if (Status opened = openCatalogue(database, store); !opened)
        return fail(opened.message());
    LabelStore::CheckReport report;
    // The report collects the findings, and with `repair` the number of rows put right.
    if (Status checked = store->check(repair, report); !checked)
        return fail(checked.message());
    std::string out;
    for (const std::string& finding : report.findings)
        out += finding + "\n";
    const std::size_t found = report.findings.size();
    // Summary line, traced: no findings gives "Labels.db: all well". One finding gives "Labels.db:
    // 1 finding". Two findings with repair and one repaired give "Labels.db: 2 findings, 1
    // repaired".
    out +=
        store->name() + ": " +
        (found == 0 ? std::string("all well")
                    : std::to_string(found) + (found == 1 ? " finding" : " findings") +
                          (repair ? ", " + std::to_string(report.repaired) + " repaired" : std::string())) +
        "\n";
    if (Status written = writeStandardOutput(out); !written)
        return fail(written.message());
    // Findings yield kExitFound even when `repair` put all of them right.
    return found == 0 ? 0 : kExitFound;
}

// The designs of a catalogue in its table order, as its main cursor walks them, read a page at a
// time.
class CatalogueSource : public DesignSource {
public:
    // Keeps a reference only, so the store must outlive this source. In copyCatalogue, `source` is
    // declared before `designs`.
    explicit CatalogueSource(LabelStore& store) : store_(store) {}
    // A new page is read only when the current one is used up and the last read was a full page.
    // Example: 2500 designs give reads of 1000, 1000 and 500; the short page sets ended_, so there
    // is no fourth read. With exactly 2000 designs, a third read returns an empty page and `more`
    // becomes false.
    Status next(LabelDefinition& design, std::size_t& line, bool& more) override
    {
        if (next_ == page_.size() && !ended_) {
            if (Status read = store_.tablePage(after_, kPageDesigns, page_); !read)
                return read;
            next_ = 0;
            ended_ = page_.size() < kPageDesigns;
        }
        more = next_ < page_.size();
        if (more) {
            // Each entry is handed out once, so it is moved out of the page. page_ is overwritten
            // by the next read.
            design = std::move(page_[next_++]);
            // count_ numbers the designs from 1 across pages. where() turns that number into "NAME
            // design 7" for messages.
            line = ++count_;
        }
        return {};
    }
    std::string where(std::size_t line) const override
    {
        return store_.name() + " design " + std::to_string(line);
    }

private:
    // Bounds how many designs are held in memory at once.
    static constexpr std::size_t kPageDesigns = 1000;
    LabelStore& store_;
    std::vector<LabelDefinition> page_;
    std::size_t next_ = 0;
    std::int64_t after_ = 0;
    bool ended_ = false;
    std::size_t count_ = 0;
};

// Copies every design of one catalogue into another in one transaction. The designs go in the
// source's table order, so the target's cursor walks them as the source's did.
int copyCatalogue(const std::string& from, const std::string& to)
{
    // The options are read once and used for both catalogues, so one --server-timeout applies to
    // source and target alike.
    CatalogueOptions options;
    if (Status read = readCatalogueOptions(options); !read)
        return fail(read.message());
    std::unique_ptr<LabelStore> source;
    // The source must already exist. Only the target may be created, and only at commit.
    if (Status opened = openLabelStore(from, source, LabelStore::IfMissing::Fail, options); !opened)
        return fail(opened.message());
    std::unique_ptr<LabelStore> target;
    if (Status opened = openLabelStore(to, target, LabelStore::IfMissing::CreateAtCommit, options); !opened)
        return fail(opened.message());
    CatalogueSource designs(*source);
    LabelStore::ImportCounts counts;
    // On failure nothing is committed to the target.
    if (Status copied = target->importDesigns(designs, counts); !copied)
        return fail(copied.message() + "; nothing copied");
    // Traced: added 4 and replaced 1 give "copied 5 designs (added 4, replaced 1)". A total of 1
    // gives "design".
    const std::size_t total = counts.added + counts.replaced;
    const std::string result = "copied " + std::to_string(total) + (total == 1 ? " design" : " designs") +
                               " (added " + std::to_string(counts.added) + ", replaced " +
                               std::to_string(counts.replaced) + ")";
    const std::string report = from + " to " + to + ": " + result + "\n";
    // As in import: the copy is committed, so a failed report gives status 3 rather than fail's
    // status.
    if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() || std::fflush(stdout) != 0) {
        fail(to + " holds the copy (" + result +
             "), but the report cannot be written to standard output: " + std::strerror(errno));
        return kExitImportedUnreported;
    }
    return 0;
}

} // namespace

// Every call binds the new option to the same shared `text` and records it, so given() sees
// whichever command's option was used.
void addServerTimeoutOption(CLI::App& command)
{
    serverTimeoutOption().options.push_back(command.add_option(
        "--server-timeout", serverTimeoutOption().text,
        "Seconds (1 to 3600) a catalogue server may take to answer one request before the command fails "
        "and changes nothing (default: ServerTimeout in LabelsPos.ini, else 30)"));
}

Status readCatalogueOptions(CatalogueOptions& options)
{
    const ServerTimeoutOption& option = serverTimeoutOption();
    if (option.given()) {
        // The command line wins outright. Options are reset to their defaults, only the timeout is
        // set, and LabelsPos.ini is not read.
        options = CatalogueOptions{};
        return readServerTimeout(option.text, "--server-timeout", options.serverTimeoutSeconds);
    }
    // Without --server-timeout, all options come from the settings files.
    return SettingsFiles().readCatalogueOptions(options);
}

Status openCatalogue(const std::string& databaseOption, std::unique_ptr<LabelStore>& store,
                     LabelStore::IfMissing ifMissing)
{
    // Options are read first, so a bad --server-timeout fails before any catalogue is opened.
    CatalogueOptions options;
    if (Status read = readCatalogueOptions(options); !read)
        return read;
    // A non-empty --database is opened as given, without reading a name from LabelsPos.ini.
    if (!databaseOption.empty())
        return openLabelStore(databaseOption, store, ifMissing, options);
    const SettingsFiles files;
    std::string name;
    // With UseDefault, a missing LabelsPos.ini yields the default name instead of failing.
    if (Status read = files.readOrCreateDatabaseName(name, SettingsFiles::IfPositionFileMissing::UseDefault);
        !read)
        return read;
    return openLabelStore(files.resolve(name), store, ifMissing, options);
}

void addCatalogueCommands(CLI::App& app, Action& action)
{
    // One Options object serves every catalogue command. Only one subcommand runs per process, so
    // they can share fields such as `database`.
    struct Options {
        std::string database;
        std::string file;
        std::string from;
        std::string to;
        bool repair = false;
    };
    // Shared by the callbacks, which run after parsing, when this function has long returned.
    auto options = std::make_shared<Options>();

    CLI::App* listCommand =
        app.add_subcommand("list", "Print the Label ID of every design, in LabelID order");
    addDatabaseOption(*listCommand, options->database);
    addServerTimeoutOption(*listCommand);
    // The callback runs during parsing and only stores the action; the command runs when the
    // caller invokes `action`. The inner lambda holds the shared_ptr, which keeps `options` alive
    // until then.
    listCommand->callback([options, &action] { action = [options] { return list(options->database); }; });

    CLI::App* exportCommand =
        app.add_subcommand("export", "Write every design as CSV (UTF-8, CR LF) to FILE or standard output");
    addDatabaseOption(*exportCommand, options->database);
    addServerTimeoutOption(*exportCommand);
    exportCommand->add_option("file", options->file, "CSV file to write, or - for standard output");
    exportCommand->callback([options, &action] {
        action = [options] { return exportCatalogue(options->database, options->file); };
    });

    CLI::App* importCommand = app.add_subcommand(
        "import", "Add the designs of a CSV file and replace those whose Label ID exists, all or nothing; "
                  "creates a missing catalogue. Exit status 0: imported; 2: nothing changed; 3: imported, "
                  "but the result could not be written");
    addDatabaseOption(*importCommand, options->database);
    addServerTimeoutOption(*importCommand);
    // required() makes the parser refuse import without a file argument.
    importCommand->add_option("file", options->file, "CSV file to read, or - for standard input")->required();
    importCommand->callback([options, &action] {
        action = [options] { return importCatalogue(options->database, options->file); };
    });

    CLI::App* copyCommand = app.add_subcommand(
        "copy", "Copy every design of one catalogue into another (files or PostgreSQL URIs, either way), "
                "replacing those whose Label ID exists, all or nothing; creates a missing target. Exit "
                "status 0: copied; 2: nothing changed; 3: copied, but the result could not be written");
    // copy names both catalogues itself and has no --database option.
    copyCommand->add_option("--from", options->from, "Catalogue to copy from")->required();
    copyCommand->add_option("--to", options->to, "Catalogue to copy into")->required();
    addServerTimeoutOption(*copyCommand);
    CLI::App* checkCommand = app.add_subcommand(
        "check",
        "Check the catalogue: the integrity of the file or server table, rows whose LabelKey is not "
        "their Label ID's folded form, Label IDs that name the same design. Exit status 0: all well; "
        "1: something found, each finding a line; 2: the check failed");
    addDatabaseOption(*checkCommand, options->database);
    addServerTimeoutOption(*checkCommand);
    checkCommand->add_flag(
        "--repair", options->repair,
        "Give rows the LabelKey of their Label ID, in one transaction, where no two Label IDs "
        "name the same design");
    checkCommand->callback([options, &action] {
        action = [options] { return checkCatalogue(options->database, options->repair); };
    });

    // copy uses only `from` and `to`; the shared `database` field plays no part in it.
    copyCommand->callback(
        [options, &action] { action = [options] { return copyCatalogue(options->from, options->to); }; });
}

} // namespace tagsmith::batch
