// The catalogue commands of tagsmith-batch: list, export and import, and opening the catalogue
// that every command shares.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>

#include "app/BatchCommands.h"
#include "store/Csv.h"
#include "store/LabelStore.h"
#include "store/SettingsFiles.h"
#include "store/TextFile.h"

namespace tagsmith::batch {

namespace {

constexpr const char* kStandardStream = "-";

// Writes everything to standard output and makes sure it arrived: a full disk or a closed pipe
// must not read as success.
Status writeStandardOutput(const std::string& bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
        return Status::failure(std::string("Cannot write to standard output: ") + std::strerror(errno));
    return {};
}

Status readStandardInput(std::string& bytes)
{
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad())
        return Status::failure("Cannot read standard input");
    return {};
}

void addDatabaseOption(CLI::App& command, std::string& database)
{
    command.add_option(
        "--database", database,
        "Catalogue file to use instead of the one LabelsPos.ini names in the current directory");
}

int list(const std::string& database)
{
    LabelStore store;
    if (Status opened = openCatalogue(database, store); !opened)
        return fail(opened.message());
    std::string out;
    const Status walked = store.forEachInIdOrder([&](const LabelDefinition& design) {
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

int exportCatalogue(const std::string& database, const std::string& file)
{
    LabelStore store;
    if (Status opened = openCatalogue(database, store); !opened)
        return fail(opened.message());
    std::string out;
    csv::appendCatalogueHeader(out);
    const Status walked = store.forEachInIdOrder([&](const LabelDefinition& design) {
        csv::appendDesign(out, design);
        return Status{};
    });
    if (!walked)
        return fail(walked.message());
    const Status written =
        file.empty() || file == kStandardStream ? writeStandardOutput(out) : writeFileAtomically(file, out);
    if (!written)
        return fail(written.message());
    return 0;
}

int importCatalogue(const std::string& database, const std::string& file)
{
    const bool fromInput = file == kStandardStream;
    const std::string name = fromInput ? "standard input" : file;
    std::string bytes;
    if (Status read = fromInput ? readStandardInput(bytes) : readFileBytes(file, bytes); !read)
        return fail(read.message());
    std::vector<LabelDefinition> designs;
    if (Status parsed = csv::parseCatalogue(bytes, designs); !parsed)
        return fail(name + " " + parsed.message() + "; nothing imported");

    LabelStore store;
    if (Status opened = openCatalogue(database, store); !opened)
        return fail(opened.message());
    LabelStore::ImportCounts counts;
    if (Status imported = store.importDesigns(designs, counts); !imported)
        return fail(imported.message() + "; nothing imported");
    const std::string report = name + ": added " + std::to_string(counts.added) + ", replaced " +
                               std::to_string(counts.replaced) + "\n";
    if (Status written = writeStandardOutput(report); !written)
        return fail(written.message());
    return 0;
}

} // namespace

Status openCatalogue(const std::string& databaseOption, LabelStore& store)
{
    if (!databaseOption.empty())
        return store.open(databaseOption);
    const SettingsFiles files;
    std::string name;
    if (Status read = files.readDatabaseName(name); !read)
        return read;
    return store.open(files.resolve(name));
}

Status readPortSettings(PortSettings& settings)
{
    const Status status = SettingsFiles().readPortSettings(settings);
    for (const auto& warning : settings.warnings)
        std::cerr << "tagsmith-batch: warning: " << warning << '\n';
    return status;
}

void addCatalogueCommands(CLI::App& app, Action& action)
{
    struct Options {
        std::string database;
        std::string file;
    };
    // Shared by the callbacks, which run after parsing, when this function has long returned.
    auto options = std::make_shared<Options>();

    CLI::App* listCommand =
        app.add_subcommand("list", "Print the Label ID of every design, in LabelID order");
    addDatabaseOption(*listCommand, options->database);
    listCommand->callback([options, &action] { action = [options] { return list(options->database); }; });

    CLI::App* exportCommand =
        app.add_subcommand("export", "Write every design as CSV (UTF-8, CR LF) to FILE or standard output");
    addDatabaseOption(*exportCommand, options->database);
    exportCommand->add_option("file", options->file, "CSV file to write, or - for standard output");
    exportCommand->callback([options, &action] {
        action = [options] { return exportCatalogue(options->database, options->file); };
    });

    CLI::App* importCommand = app.add_subcommand(
        "import", "Add the designs of a CSV file and replace those whose Label ID exists, all or nothing");
    addDatabaseOption(*importCommand, options->database);
    importCommand->add_option("file", options->file, "CSV file to read, or - for standard input")->required();
    importCommand->callback([options, &action] {
        action = [options] { return importCatalogue(options->database, options->file); };
    });
}

} // namespace tagsmith::batch
