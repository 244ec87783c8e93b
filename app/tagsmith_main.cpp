// tagsmith: the window program. Works in one folder, which holds the settings files, the
// catalogue and the help files: the folder given with --folder, or the current directory.
#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "Version.h"
#include "ui/LabelsWindow.h"
#include "ui/WorkingFolder.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: tagsmith [--folder DIR]\n"
    "Shows the label editor. Its files (LabelsPos.ini, LabelDetail.ini, the\n"
    "catalogue, LabelsHelp.txt, Tagsmith.vbp) live in DIR, which is created when\n"
    "missing, or else in the current directory. A first start in a folder\n"
    "creates them with three sample label designs.\n"
    "\n"
    "  --folder DIR   work in DIR\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n";

// Counts a variable that is set but empty as not set, so an empty DISPLAY does not pass for a
// display.
bool hasEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// A non-empty error means parsing stopped at the argument it names; main checks it before help and
// version, so "--help --bogus" is reported as an error with exit code 2.
struct Options {
    std::string folder;
    bool help = false;
    bool version = false;
    std::string error;
};

// Qt's own options (-platform NAME and the like) are left to QApplication.
Options readOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--folder") {
            // "--folder" given as the last argument has no value to take.
            if (i + 1 >= argc) {
                options.error = "--folder needs a folder name";
                return options;
            }
            options.folder = argv[++i];
        } else if (argument.rfind("--folder=", 0) == 0) {
            // Nine is the length of "--folder=", so "--folder=out" gives "out".
            options.folder = std::string(argument.substr(9));
            if (options.folder.empty()) {
                options.error = "--folder needs a folder name";
                return options;
            }
        } else if (argument.rfind("--", 0) == 0 || argument.rfind('-', 0) != 0) {
            options.error = "unknown argument '" + std::string(argument) + "'";
            return options;
        } else if (argument == "-platform" || argument == "-display" || argument == "-style") {
            // Skips the value as well, so that in "-platform NAME" the NAME is not taken for an
            // unknown bare word. If the option is the last argument, the loop simply ends.
            ++i; // Qt's option and its value
        }
    }
    return options;
}

bool hasPlatformOption(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "-platform")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = readOptions(argc, argv);
    if (!options.error.empty()) {
        std::cerr << "tagsmith: " << options.error << "\n\n" << kUsage;
        return 2;
    }
    // Help and version are handled before the display check, so both work on a machine without a
    // display.
    if (options.help) {
        std::cout << kUsage;
        return 0;
    }
    if (options.version) {
        std::cout << tagsmith::version::kName << ' ' << tagsmith::version::kText << '\n';
        return 0;
    }
    // The missing display is reported here, before QApplication is constructed. An explicit
    // -platform or QT_QPA_PLATFORM lets the program run without DISPLAY or WAYLAND_DISPLAY.
    if (!hasEnvironment("DISPLAY") && !hasEnvironment("WAYLAND_DISPLAY") &&
        !hasEnvironment("QT_QPA_PLATFORM") && !hasPlatformOption(argc, argv)) {
        std::cerr << "tagsmith: there is no display to show the window on: neither DISPLAY nor\n"
                     "WAYLAND_DISPLAY nor QT_QPA_PLATFORM is set. Start it from a desktop session, or\n"
                     "on a machine without one under a virtual X server:\n"
                     "    xvfb-run -a bash scripts/run.sh\n";
        return 1;
    }

    std::error_code error;
    // Without --folder, the current directory is used and nothing is created. A given folder is
    // created with its parents and then made absolute, so a relative name is resolved against the
    // directory the program was started in.
    std::filesystem::path folder =
        options.folder.empty() ? std::filesystem::current_path(error) : std::filesystem::path(options.folder);
    if (!error && !options.folder.empty())
        std::filesystem::create_directories(folder, error);
    if (!error)
        folder = std::filesystem::absolute(folder, error);
    // If current_path itself failed, the folder printed here is empty.
    if (error) {
        std::cerr << "tagsmith: cannot use the folder '" << folder.string() << "': " << error.message()
                  << '\n';
        return 1;
    }

    // QApplication gets the unchanged argc and argv, so it reads the Qt options that readOptions
    // skipped.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(tagsmith::version::kName));
    QApplication::setApplicationVersion(QString::fromUtf8(tagsmith::version::kText));

    if (tagsmith::Status status = tagsmith::ui::prepareWorkingFolder(folder.string()); !status) {
        // The window still starts; its start-up load tells again what is missing.
        QMessageBox::warning(nullptr, QStringLiteral("Tagsmith"), QString::fromStdString(status.message()));
    }
    tagsmith::ui::LabelsWindow window(folder.string());
    window.show();
    window.activateWindow();
    // Runs the event loop until the window closes; its result becomes the exit code.
    return application.exec();
}
