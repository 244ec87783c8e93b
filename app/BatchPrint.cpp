// tagsmith-batch print: one print job from the command line, through the same engine as the
// window's "Print" command. Every option is text as the operator would type it in the editor;
// the engine reads the numbers, so both front ends accept and refuse the same values.

#include "app/BatchPrint.h"

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#include "app/BatchCommands.h"
#include "app/BatchJournal.h"
#include "engine/Barcode.h"
#include "engine/Numbers.h"
#include "engine/PrintDispatch.h"
#include "qtprint/SystemPrinterModule.h"
#include "store/LabelStore.h"
#include "store/PrintTargets.h"
#include "store/SettingsFiles.h"

namespace tagsmith::batch {
namespace {

// Given to --output, "-" selects standard output.
constexpr const char* kStandardStream = "-";

// A null option counts as not given.
bool given(const CLI::Option* option)
{
    return option && option->count() > 0;
}

// Any given value overrides, even an empty one: --line2 "" blanks the stored second line for this
// job.
void overrideIfGiven(const CLI::Option* option, const std::string& value, std::string& field)
{
    if (given(option))
        field = value;
}

// The design: the stored one for --label, else the new-design values; options given beside
// --label override the stored values for this job only.
Status buildDefinition(const PrintOptions& options, LabelDefinition& design)
{
    // The stored design is used whenever --label appears, even with an empty value.
    if (given(options.labelOption)) {
        std::unique_ptr<LabelStore> store;
        if (Status opened = openCatalogue(options.database, store); !opened)
            return opened;
        bool found = false;
        // Existence is checked before seek, so a missing label gets a message that names the
        // catalogue.
        if (Status looked = store->exists(options.label, found); !looked)
            return looked;
        if (!found)
            return Status::failure("The catalogue " + store->name() + " holds no label '" + options.label +
                                   "'");
        if (Status sought = store->seek(options.label); !sought)
            return sought;
        design = store->current();
    } else {
        // Without --label, the job starts from the new-design defaults.
        design = LabelDefinition::newDesign({}, LabelDefinition{});
    }
    // Overrides are applied after the design is loaded, so they win over stored values and
    // defaults alike.
    for (std::size_t line = 0; line < kLineCount; ++line)
        overrideIfGiven(options.lineOptions[line], options.lines[line], design.Lines[line]);
    overrideIfGiven(options.acrossOption, options.across, design.NumberOfLabelsAcross);
    overrideIfGiven(options.separationOption, options.separation, design.LabelSeperation);
    overrideIfGiven(options.widthOption, options.width, design.LabelWidth);
    overrideIfGiven(options.passesOption, options.passes, design.PrintHeadPasses);
    overrideIfGiven(options.controlsOption, options.controls, design.PrinterControls);
    overrideIfGiven(options.pageWidthOption, options.pageWidth, design.CharactersAcross);
    for (std::size_t line = 0; line < kLineCount; ++line) {
        if (!given(options.barcodeOptions[line]))
            continue;
        const std::optional<Symbology> symbology = symbologyFromKey(options.barcodes[line]);
        // An empty value is refused even when symbologyFromKey would map it to a symbology.
        if (!symbology || options.barcodes[line].empty()) {
            return Status::failure("--barcode" + std::to_string(line + 1) + " '" + options.barcodes[line] +
                                   "' is none of " + symbologyKeys());
        }
        // Stored as the catalogue stores it: empty for text.
        design.LineBarcodes[line] = *symbology == Symbology::Text ? "" : symbologyName(*symbology).key;
    }
    return {};
}

Status buildSerials(const PrintOptions& options, PrintRequest& request)
{
    // Sequential mode. Without --last the job prints one serial: --first 5 alone gives 5 to 5.
    if (!given(options.serialsOption)) {
        request.nonSequential = SerialMode::Sequential;
        request.firstSerial = options.first;
        request.lastSerial = options.last.empty() ? options.first : options.last;
        return {};
    }
    // A list and a range cannot both be given.
    if (given(options.firstOption) || given(options.lastOption))
        return Status::failure(
            "--serials lists the serial numbers; it cannot be combined with --first or --last");
    request.nonSequential = SerialMode::List;
    // The split starts with one empty entry. "K1,,K9" gives {"K1","","K9"}, an empty value gives a
    // single empty entry, and a trailing comma adds an empty last entry.
    std::vector<std::string> entries{""};
    for (const char c : options.serials) {
        if (c == ',')
            entries.emplace_back();
        else
            entries.back() += c;
    }
    // Checked before any slot is written, so an over-long list leaves the request's serial list
    // untouched.
    if (entries.size() > kSerialSlots) {
        return Status::failure("--serials '" + options.serials + "' has " + std::to_string(entries.size()) +
                               " entries; at most " + std::to_string(kSerialSlots) + " can be printed");
    }
    // Slots beyond the listed entries keep the request's default values.
    for (std::size_t slot = 0; slot < entries.size(); ++slot)
        request.serialList[slot] = entries[slot];
    return {};
}

// NAME,SIZE[,bold][,italic], as "Arial,12,bold".
Status readFont(std::size_t line, const std::string& text, LineFont& font)
{
    std::vector<std::string> parts{""};
    for (const char c : text) {
        if (c == ',')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    const std::string option = "--font" + std::to_string(line + 1) + " '" + text + "'";
    // A size is read only when there is a second part. Without one, `size` stays empty and the
    // form is refused.
    const std::optional<double> size = parts.size() >= 2 ? readNumber(parts[1]) : std::nullopt;
    if (parts[0].empty() || !size)
        return Status::failure(option + " is not of the form NAME,SIZE[,bold][,italic]");
    // Written as a negation so that a NaN size, which fails both comparisons, is refused too.
    if (!(*size > 0.0 && *size <= 1000.0))
        return Status::failure(option + ": the size must be above 0 and at most 1000 points");
    LineFont made;
    made.name = parts[0];
    made.size = static_cast<float>(*size);
    // bold and italic may appear in any order, and may repeat. Any other word refuses the whole
    // font.
    for (std::size_t at = 2; at < parts.size(); ++at) {
        if (parts[at] == "bold")
            made.bold = true;
        else if (parts[at] == "italic")
            made.italic = true;
        else
            return Status::failure(option + ": '" + parts[at] + "' is neither bold nor italic");
    }
    // The font is stored only once every part has been read, so a refusal leaves the request's
    // font untouched.
    font = made;
    return {};
}

// SIGINT and SIGTERM cancel the job under way: it stops at the end of the current row (or
// separation line) and says what the printer took. A second signal ends the program at once.
std::atomic<JobControl*> signalledJob{nullptr};
// The number of the signal that cancelled the job. runPrint turns it into exit status 128 plus
// that number.
volatile std::sig_atomic_t cancellingSignal = 0;

// Records the signal, asks the running job to cancel, and restores the default action. A second
// signal of the same kind then ends the program.
extern "C" void cancelOnSignal(int signal)
{
    cancellingSignal = signal;
    if (JobControl* control = signalledJob.load())
        control->requestCancel();
    std::signal(signal, SIG_DFL);
}

// Installs the handlers for the life of one job. Without SA_RESTART, so that a write blocked on
// standard output returns and sees the cancel.
class CancelOnSignals {
public:
    // The job is published before the handlers are installed, so a signal that arrives at once
    // already finds it.
    explicit CancelOnSignals(JobControl& control)
    {
        signalledJob.store(&control);
        // The zeroed sigaction leaves sa_flags empty, and the empty mask blocks no other signals
        // while the handler runs.
        struct sigaction action {};
        action.sa_handler = cancelOnSignal;
        sigemptyset(&action.sa_mask);
        for (const int signal : {SIGINT, SIGTERM})
            ::sigaction(signal, &action, nullptr);
    }
    // Default handling is restored before the pointer is cleared. Once the destructor has run, no
    // handler can reach the JobControl, which may then be destroyed.
    ~CancelOnSignals()
    {
        for (const int signal : {SIGINT, SIGTERM})
            std::signal(signal, SIG_DFL);
        signalledJob.store(nullptr);
    }
    // A copy would clear the shared pointer when destroyed, while the original's handlers are
    // still installed.
    CancelOnSignals(const CancelOnSignals&) = delete;
    CancelOnSignals& operator=(const CancelOnSignals&) = delete;
};

// Any of --spooler, --printer or --pdf selects the system printer.
bool isSpooled(const PrintOptions& options)
{
    return options.spooler || given(options.printerOption) || given(options.pdfOption);
}

} // namespace

Status loadSystemPrinter(std::unique_ptr<SystemPrinterSession>& session)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The program's own path is read from /proc/self/exe, to search for the module beside it.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return Status::failure("Cannot find the program's own folder: " + error.message());
    const fs::path candidates[] = {program.parent_path() / kSystemPrinterModuleFile,
                                   program.parent_path() / TAGSMITH_MODULE_DIR_FROM_BINDIR /
                                       kSystemPrinterModuleFile};
    // The first candidate that exists is loaded. If loading it fails, the function returns that
    // failure without trying the next candidate.
    for (const fs::path& path : candidates) {
        // An error from exists() counts as "not there", and the next candidate is tried.
        if (!fs::exists(path, error))
            continue;
        // RTLD_NOW resolves every symbol at load time, so a module with missing symbols fails here
        // rather than in the middle of a job.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return Status::failure("Cannot load the system printer module '" + path.string() +
                                   "': " + ::dlerror());
        auto start = reinterpret_cast<StartSystemPrinter>(::dlsym(module, kSystemPrinterModuleEntry));
        if (!start)
            return Status::failure("The system printer module '" + path.string() +
                                   "' is damaged: " + ::dlerror());
        // `session` takes ownership of the object that the module's entry point returns.
        session.reset(start("tagsmith-batch"));
        return {};
    }
    // The second folder is shown lexically normalized, since it is built from a path relative to
    // the program's folder.
    return Status::failure(std::string("The system printer module ") + kSystemPrinterModuleFile +
                           " is missing; looked in " + candidates[0].parent_path().string() + " and " +
                           candidates[1].parent_path().lexically_normal().string());
}

// Turns the target options into a TargetChoice. Options left out stay unset, so printTarget takes
// their values from the settings files.
Status printTargetOf(const PrintOptions& options, const CheckedJob& job, PrintTarget& target)
{
    TargetChoice choice;
    if (given(options.pdfOption)) {
        if (options.pdf.empty())
            return Status::failure("--pdf needs a file name");
        // A PDF file is passed on as a printer named "pdf:FILE".
        choice.printer = "pdf:" + options.pdf;
    } else if (given(options.printerOption)) {
        if (options.printer.empty())
            return Status::failure("--printer needs a printer name");
        choice.printer = options.printer;
    }
    if (given(options.codePageOption))
        choice.codePage = options.codePage;
    // The port timeout is read and range-checked here, before the target is made.
    if (given(options.portTimeoutOption)) {
        int seconds = 0;
        if (Status read = readPortTimeout(options.portTimeout, "--port-timeout", seconds); !read)
            return read;
        choice.portTimeoutSeconds = seconds;
    }
    if (given(options.outputOption)) {
        if (options.output == kStandardStream)
            choice.standardOutput = true;
        else if (options.output.empty())
            return Status::failure("--output needs a file name, or - for standard output");
        else
            choice.outputFile = options.output;
    }
    if (given(options.portOption))
        choice.printerPort = options.port;

    std::vector<std::string> warnings;
    // Warnings are printed whether or not the target could be made.
    const Status made = printTarget(SettingsFiles(), job, choice, target, warnings);
    for (const std::string& warning : warnings)
        std::cerr << "tagsmith-batch: warning: " << warning << '\n';
    return made;
}

// The conflicting-option checks come first, so they fail before buildDefinition opens any
// catalogue.
Status buildRequest(const PrintOptions& options, CheckedJob& job)
{
    PrintRequest request;
    const bool spooled = isSpooled(options);
    if (given(options.outputOption) && given(options.portOption))
        return Status::failure("--output and --port both name a target; give one of them");
    if (given(options.printerOption) && given(options.pdfOption))
        return Status::failure("--printer and --pdf both name a target; give one of them");
    // The direct-path options are refused whenever the spooled path is selected.
    if (spooled && (given(options.outputOption) || given(options.portOption) ||
                    given(options.codePageOption) || given(options.portTimeoutOption)))
        return Status::failure(
            "--output, --port, --code-page and --port-timeout belong to the direct path, not "
            "to the system printer");

    if (Status built = buildDefinition(options, request.definition); !built)
        return built;
    if (Status serials = buildSerials(options, request); !serials)
        return serials;
    for (std::size_t line = 0; line < kLineCount; ++line) {
        if (!given(options.fontOptions[line]))
            continue;
        if (Status font = readFont(line, options.fonts[line], request.lineFonts[line]); !font)
            return font;
    }
    // The path is chosen by the same test that decided the conflict checks above.
    request.printViaSpooler = spooled ? PrintVia::Spooler : PrintVia::Direct;
    // A refused request leaves the target untouched: it is checked before anything is opened.
    return checkPrintRequest(request, job);
}

namespace {

// Order of a job: build and check the request, choose the target, load the module for the spooled
// path, record the job in the journal, print, then finish the record.
int runPrint(const PrintOptions& options)
{
    CheckedJob job;
    if (Status built = buildRequest(options, job); !built)
        return fail(built.message());
    PrintTarget target;
    if (Status chosen = printTargetOf(options, job, target); !chosen)
        return fail(chosen.message());

    // The window system's application object exists for the system printer only, and lives
    // longer than the printer that needs it.
    std::unique_ptr<SystemPrinterSession> session;
    // The system printer module is loaded only for the spooled path.
    if (job.path() == PrintPath::Spooled) {
        if (Status loaded = loadSystemPrinter(session); !loaded)
            return fail(loaded.message());
        // `session` is captured by reference and declared before the job runs, so it outlives
        // every call to openPrinter. The printer name is copied into the lambda.
        target.openPrinter = [&session, printer = target.printer](std::unique_ptr<LinePrinter>& opened) {
            return session->open(printer, opened);
        };
    }

    // Checked against the print journal and recorded before the first byte.
    JobRecord record;
    // recordJob returns an exit status at or above 0 when it refuses the job, and -1 when the job
    // may print.
    if (const int refused =
            recordJob(options.database, job, target, options.reprint, options.noJournal, record);
        refused >= 0)
        return refused;

    JobControl control;
    JobOutcome outcome;
    {
        // The handlers are in place only while the job runs; after this block, signals have their
        // default effect again.
        CancelOnSignals signals(control);
        // The job runs on a thread of its own while this one keeps its journal entry up to
        // date, also while the printer takes nothing: a silent entry would be taken for one left
        // by a killed program.
        std::atomic<bool> finished{false};
        // The worker writes `outcome`; this thread reads it only after join().
        std::thread worker([&] {
            outcome = runPrintJob(job, target, control);
            finished.store(true);
        });
        // Polls every 50 ms, writing the rows delivered so far into the journal entry with 0
        // partial bytes.
        while (!finished.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (record.store)
                record.job.progress(*record.store, {static_cast<std::int64_t>(control.rowsDelivered()), 0});
        }
        worker.join();
    }
    // The journal entry is finished before any failure is told.
    finishRecord(record, outcome);
    if (outcome.complete())
        return 0;
    const int status = fail(outcome.message);
    tellRest(job, outcome);
    // Example: SIGINT (2) gives 130.
    if (outcome.cancelled() && cancellingSignal != 0)
        return 128 + cancellingSignal; // as a shell reports a program the signal ended
    return status;
}

} // namespace

// Shared by print and preview. Each option's CLI::Option pointer is kept, so given() can tell a
// typed value from a default.
void addPrintOptions(CLI::App* command, const std::shared_ptr<PrintOptions>& options)
{
    for (std::size_t line = 0; line < kLineCount; ++line) {
        // Names --line1, --line2 and so on, one per label line.
        const std::string name = "--line" + std::to_string(line + 1);
        options->lineOptions[line] = command->add_option(name, options->lines[line],
                                                         "Text of label line " + std::to_string(line + 1) +
                                                             "; its first # stands for the serial number");
    }
    options->acrossOption = command->add_option("--across", options->across, "Labels across (default 1)");
    options->separationOption =
        command->add_option("--separation", options->separation, "Empty lines after every row (default 6)");
    options->widthOption =
        command->add_option("--width", options->width, "Label width in characters (default 80)");
    options->passesOption =
        command->add_option("--passes", options->passes, "Print head passes per line (default 6)");
    options->controlsOption = command->add_option("--controls", options->controls,
                                                  "Printer controls such as *27*15* (default none)");
    options->pageWidthOption =
        command->add_option("--page-width", options->pageWidth, "Page width in characters (default 80)");
    options->firstOption = command->add_option("--first", options->first, "First serial number (default 1)");
    options->lastOption =
        command->add_option("--last", options->last, "Last serial number (default: the first)");
    options->serialsOption =
        command->add_option("--serials", options->serials,
                            "Up to four comma-separated serial numbers printed as one row (K1,,K9)");
    options->outputOption = command->add_option("--output", options->output,
                                                "Write the stream into this file (- for standard output)");
    options->portOption = command->add_option(
        "--port", options->port, "Printer port: a device or file, socket://HOST:PORT or cups://QUEUE");
    options->codePageOption =
        command->add_option("--code-page", options->codePage,
                            "Code page of the printer (default: PrinterCodePage of LabelsPos.ini)");
    options->labelOption = command->add_option("--label", options->label, "Print this stored design");
    command->add_flag("--spooler", options->spooler,
                      "Print through the system printer (the Printer setting of LabelsPos.ini) instead of "
                      "the printer port");
    options->printerOption = command->add_option("--printer", options->printer,
                                                 "System printer (CUPS queue) for the spooled path");
    options->pdfOption =
        command->add_option("--pdf", options->pdf, "Print the spooled path into this PDF file");
    for (std::size_t line = 0; line < kLineCount; ++line) {
        options->fontOptions[line] = command->add_option(
            "--font" + std::to_string(line + 1), options->fonts[line],
            "Font of label line " + std::to_string(line + 1) +
                " on the system printer: NAME,SIZE[,bold][,italic] (default Courier New,8.25)");
    }
    for (std::size_t line = 0; line < kLineCount; ++line) {
        options->barcodeOptions[line] = command->add_option(
            "--barcode" + std::to_string(line + 1), options->barcodes[line],
            "How label line " + std::to_string(line + 1) +
                " prints on the system printer: " + symbologyKeys() + " (default: as stored, else text)");
    }
    options->portTimeoutOption = command->add_option("--port-timeout", options->portTimeout,
                                                     "Seconds the printer port may take no data (or not "
                                                     "answer) before the job fails (default: PortTimeout "
                                                     "of LabelsPos.ini, else 60)");
    command->add_option(
        "--database", options->database,
        "Catalogue file to use instead of the one LabelsPos.ini names in the current directory");
    // Lets print and preview set the catalogue server timeout as the catalogue commands do.
    addServerTimeoutOption(*command);
}

void addPrintCommand(CLI::App& app, Action& action)
{
    // Shared with the callback, which runs after parsing, when this function has long returned.
    auto options = std::make_shared<PrintOptions>();
    CLI::App* command = app.add_subcommand(
        "print",
        "Print labels: on the printer port (direct path), or with --spooler, --printer or --pdf on the "
        "system printer");
    addPrintOptions(command, options);
    command->add_flag("--reprint", options->reprint,
                      "Print serials that the print journal holds as printed (exit status 2 without it)");
    command->add_flag("--no-journal", options->noJournal,
                      "Print even when the catalogue cannot record the job in its print journal");
    // As with the other commands, the callback only stores the action; runPrint runs when the
    // caller invokes it.
    command->callback([options, &action] { action = [options] { return runPrint(*options); }; });
}

} // namespace tagsmith::batch
