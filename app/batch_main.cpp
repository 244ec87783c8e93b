// tagsmith-batch: the headless front end, for scripts and for checking the engine from outside.

#include <algorithm>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "Version.h"
#include "app/BatchCommands.h"
#include "engine/Utf8.h"

namespace tagsmith::batch {

int fail(const std::string& message)
{
    std::cerr << "tagsmith-batch: " << message << '\n';
    return kExitFailure;
}

namespace {

// Whether some command has an option `name` that takes a value ("--line1", not "--spooler").
bool takesValue(const CLI::App& app, const std::string& name)
{
    std::vector<const CLI::App*> commands = app.get_subcommands([](const CLI::App*) { return true; });
    commands.push_back(&app);
    for (const CLI::App* command : commands) {
        const CLI::Option* option = command->get_option_no_throw(name);
        if (option && option->get_items_expected_max() > 0)
            return true;
    }
    return false;
}

// The arguments for CLI::App::parse, which takes them last first. CLI11 reads "--line2=" as
// "--line2" followed by the next argument, so an empty value would swallow the option after it;
// as "--line2" and an empty argument it stays the empty value it is. An argument that is the
// value of the option before it, and everything after "--", are left as they stand.
std::vector<std::string> argumentsWithEmptyValuesKept(const CLI::App& app, int argc, char** argv)
{
    std::vector<std::string> arguments;
    bool valueExpected = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool wasValue = valueExpected;
        valueExpected = false;
        if (optionsEnded || wasValue || argument.rfind("--", 0) != 0) {
            arguments.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            arguments.push_back(argument);
            continue;
        }
        const std::size_t equals = argument.find('=');
        if (equals == argument.size() - 1 && takesValue(app, argument.substr(0, equals))) {
            arguments.push_back(argument.substr(0, equals));
            arguments.emplace_back();
            continue;
        }
        valueExpected = equals == std::string::npos && takesValue(app, argument);
        arguments.push_back(argument);
    }
    std::reverse(arguments.begin(), arguments.end());
    return arguments;
}

// File names are handed to the system as the bytes they are, whatever their encoding.
bool namesAFile(const CLI::Option& option)
{
    static const char* const kFileOptions[] = {"--output", "--port", "--pdf", "--png", "--database", "file"};
    for (const char* name : kFileOptions) {
        if (option.check_name(name))
            return true;
    }
    return false;
}

// The option's value with every byte that is not printable ASCII written as \xHH.
std::string escaped(const std::string& value)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            text += "\\x";
            text += kDigits[byte >> 4];
            text += kDigits[byte & 0xF];
        }
    }
    return text;
}

// Label text, serials and numbers are UTF-8 inside the program; a stray byte would be taken
// as part of a character and swallow the ones after it, so such a value is refused.
Status checkUtf8(const CLI::App& app)
{
    std::vector<const CLI::App*> commands =
        app.get_subcommands([](const CLI::App* command) { return command->parsed(); });
    commands.push_back(&app);
    for (const CLI::App* command : commands) {
        for (const CLI::Option* option : command->get_options()) {
            if (option->count() == 0 || namesAFile(*option))
                continue;
            for (const std::string& value : option->results()) {
                if (!isValidUtf8(value))
                    return Status::failure(option->get_name() + " '" + escaped(value) +
                                           "' is not UTF-8 text; give it in UTF-8, as the terminal "
                                           "and the catalogue use");
            }
        }
    }
    return {};
}

} // namespace

} // namespace tagsmith::batch

int main(int argc, char** argv)
{
    using namespace tagsmith;
    // A peer that goes away is reported through the failing write, not by a signal.
    std::signal(SIGPIPE, SIG_IGN);

    CLI::App app{"Prints serial-numbered labels and manages the label catalogue without a window.",
                 "tagsmith-batch"};
    app.set_version_flag("--version", std::string("tagsmith-batch ") + version::kText);
    app.require_subcommand(1, 1);

    batch::Action action;
    batch::addPrintCommand(app, action);
    batch::addPreviewCommand(app, action);
    batch::addCatalogueCommands(app, action);
    batch::addJournalCommand(app, action);

    try {
        std::vector<std::string> arguments = batch::argumentsWithEmptyValuesKept(app, argc, argv);
        app.parse(arguments);
    } catch (const CLI::Success& e) {
        return app.exit(e); // --help, --version
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        return batch::fail(message + " (see tagsmith-batch --help)");
    }
    if (!action)
        return batch::fail("no command given");
    if (Status checked = batch::checkUtf8(app); !checked)
        return batch::fail(checked.message());
    return action();
}
