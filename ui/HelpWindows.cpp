#include "ui/HelpWindows.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <filesystem>
#include <system_error>
#include <vector>

#include "store/TextFile.h"
#include "ui/AboutMessage.h"
#include "ui/HelpEditor.h"
#include "ui/HelpViewer.h"

namespace tagsmith::ui {

namespace {

// Both windows work on the program's working folder. Each is a top-level window of its own, so
// that the program ends only when the last of its windows is closed.
template <typename Window> void bringUp(QPointer<Window>& window, const QString& folder)
{
    if (window.isNull()) {
        window = new Window(folder);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

QPointer<HelpViewer> theViewer;
QPointer<HelpEditor> theEditor;

Status provideFile(const std::string& folder, const char* name)
{
    const std::filesystem::path path = std::filesystem::path(folder.empty() ? "." : folder) / name;
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        return {};
    QFile builtIn(QStringLiteral(":/tagsmith/") + QString::fromUtf8(name));
    if (!builtIn.open(QIODevice::ReadOnly))
        return Status::failure("Cannot read the built-in " + std::string(name) + ": " +
                               builtIn.errorString().toStdString());
    const QByteArray bytes = builtIn.readAll();
    const std::string text =
        decodeFileText(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));

    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::size_t lineEnd = end;
        if (lineEnd > start && text[lineEnd - 1] == '\r')
            --lineEnd;
        lines.push_back(text.substr(start, lineEnd - start));
        start = end + 1;
    }
    return writeTextLinesAtomically(path.string(), lines);
}

} // namespace

void showHelpViewer(const QString& folder)
{
    const bool opening = theViewer.isNull();
    bringUp(theViewer, folder);
    if (opening) {
        HelpViewer* viewer = theViewer.data();
        QObject::connect(viewer, &HelpViewer::editHelpRequested, viewer,
                         [viewer] { showHelpEditor(viewer->folder()); });
    }
}

void showHelpEditor(const QString& folder)
{
    bringUp(theEditor, folder);
}

void showAboutMessage(QWidget* parent, const QString& folder)
{
    const QString path = QDir(folder).filePath(QString::fromUtf8(kProjectFileName));
    TextFileContent content;
    const Status read = readTextFile(path.toStdString(), content);
    if (!read) {
        QMessageBox::warning(parent, QStringLiteral("Tagsmith"), QString::fromStdString(read.message()));
    }
    // Without a readable project file the About message tells the version built into the program.
    const AboutText about = buildAboutText(read && content.exists ? content.lines : builtInProjectLines());

    // A caption left empty would show nothing at all (or whatever the window manager puts
    // there): the program's title stands in for it.
    const QString caption =
        about.title.empty() ? QStringLiteral("Tagsmith") : QString::fromStdString(about.title);
    QMessageBox box(QMessageBox::NoIcon, caption, QString::fromStdString(about.body), QMessageBox::Ok,
                    parent);
    box.setObjectName(QStringLiteral("AboutMessage"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

Status provideDefaultHelpFiles(const std::string& folder)
{
    if (Status help = provideFile(folder, kHelpFileName); !help)
        return help;
    return provideFile(folder, kProjectFileName);
}

} // namespace tagsmith::ui
