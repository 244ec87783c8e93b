// tagsmith-batch preview: what print would produce from the same options, page by page, as PNG
// images; nothing is printed.

#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "app/BatchCommands.h"
#include "app/BatchPrint.h"
#include "engine/Numbers.h"

namespace tagsmith::batch {
namespace {

struct PreviewOptions {
    std::shared_ptr<PrintOptions> print = std::make_shared<PrintOptions>();
    std::string png;
    std::string page = "1";
    std::string dpi = "150";
    CLI::Option* pngOption = nullptr;
    CLI::Option* pageOption = nullptr;
    CLI::Option* dpiOption = nullptr;
};

// A whole number from `lowest` to `highest` for option `name`.
Status readCount(const char* name, const std::string& text, std::int64_t lowest, std::int64_t highest,
                 std::int64_t& number)
{
    const std::optional<std::int64_t> value = readWholeNumber(text);
    if (!value || *value < lowest || *value > highest) {
        return Status::failure(std::string(name) + " '" + text + "' must be a whole number from " +
                               std::to_string(lowest) + " to " + std::to_string(highest));
    }
    number = *value;
    return {};
}

int runPreview(const PreviewOptions& options)
{
    const PrintOptions& print = *options.print;
    std::int64_t page = 0;
    std::int64_t dpi = 0;
    // An empty name would write no image and still succeed.
    if (options.pngOption->count() > 0 && options.png.empty())
        return fail("--png needs a file name");
    if (Status read = readCount("--page", options.page, 1, std::numeric_limits<std::int64_t>::max(), page);
        !read)
        return fail(read.message());
    if (Status read = readCount("--dpi", options.dpi, 10, 1200, dpi); !read)
        return fail(read.message());

    CheckedJob job;
    if (Status built = buildRequest(print, job); !built)
        return fail(built.message());
    // The port is not opened, but a target that Print would refuse is refused here too.
    PrintTarget target;
    if (Status chosen = printTargetOf(print, job, target); !chosen)
        return fail(chosen.message());

    // Pages are drawn by the system printer's module, on either path.
    std::unique_ptr<SystemPrinterSession> session;
    if (Status loaded = loadSystemPrinter(session); !loaded)
        return fail(loaded.message());
    std::optional<std::uint64_t> count;
    if (Status shown = session->previewPage(job, target, static_cast<std::uint64_t>(page - 1),
                                            static_cast<int>(dpi), options.png, count);
        !shown)
        return fail(shown.message());
    if (count)
        std::cout << *count << '\n';
    else
        std::cout << "unknown\n";
    return std::cout.flush() ? 0 : fail("Cannot write to standard output");
}

} // namespace

void addPreviewCommand(CLI::App& app, Action& action)
{
    auto options = std::make_shared<PreviewOptions>();
    CLI::App* command = app.add_subcommand(
        "preview", "Show what print would produce, page by page, without printing: takes the options of "
                   "print, writes one page as a PNG image and prints the number of pages");
    addPrintOptions(command, options->print);
    options->pngOption = command->add_option("--png", options->png, "Write the page into this PNG file");
    options->pageOption = command->add_option("--page", options->page, "The page to write (default 1)");
    options->dpiOption = command->add_option("--dpi", options->dpi,
                                             "Resolution of the PNG image in dots per inch (default 150)");
    command->callback([options, &action] { action = [options] { return runPreview(*options); }; });
}
} // namespace tagsmith::batch
