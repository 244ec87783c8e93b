// The help viewer, the help editor and the About message, driven as the operator drives them:
// windows activated in turn, the Save button and Escape, message boxes answered as they come.

#include "ui/HelpWindows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <memory>

#include <sys/resource.h>

#include "Version.h"
#include "store/TextFile.h"
#include "tests/ui/ModalAnswerer.h"
#include "ui/AboutMessage.h"
#include "ui/HelpEditor.h"
#include "ui/HelpViewer.h"
#include "ui/LabelsWindow.h"

using namespace tagsmith;
using namespace tagsmith::ui;

namespace {

using test::ModalAnswerer;

// Expects `count` message boxes, each answered with OK, after which the window it belongs to is
// active again; any other box fails the test.
void expectBoxes(ModalAnswerer& answerer, int count)
{
    for (int i = 0; i < count; ++i)
        answerer.expect(ModalAnswerer::pressOkAndReturnToOwner());
}

// The number of boxes shown, counting the unexpected ones, which fail the test at its end.
std::size_t boxesShown(const ModalAnswerer& answerer)
{
    return answerer.seen().size() + answerer.unexpected().size();
}

void activate(QWidget& window)
{
    // Shows the window on first use so it can be activated, then waits for a real activation,
    // because the help windows react to it.
    if (!window.isVisible())
        window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::qWait(20);
}

// Activates a window that answers with a message box, which takes the activation from it.
void activateUntilTold(QWidget& window, const ModalAnswerer& answerer, std::size_t boxes)
{
    if (!window.isVisible())
        window.show();
    window.activateWindow();
    // QTRY_COMPARE polls until the total of boxes shown, seen and unexpected together, reaches the
    // given count.
    QTRY_COMPARE(boxesShown(answerer), boxes);
    QTest::qWait(100); // the box has closed; its closing must not bring it back
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    // A missing or unopenable file reads as empty bytes, so comparisons treat it like an empty
    // file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncate drops any earlier content, and the written byte count is checked so that a short
    // write fails the test.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList listEntries(const HelpViewer& viewer)
{
    QStringList entries;
    // Returns the lstHelp entries in order; an empty line shows as an empty string.
    const auto* list = viewer.findChild<QListWidget*>(QStringLiteral("lstHelp"));
    for (int i = 0; i < list->count(); ++i)
        entries.append(list->item(i)->text());
    return entries;
}

// The text as it stands: toPlainText() would show no-break spaces as plain ones.
QString editorText(const HelpEditor& editor)
{
    // In raw text the document marks line breaks with ParagraphSeparator; turning them into \n
    // lets the tests compare plain lines.
    return editor.findChild<QPlainTextEdit*>(QStringLiteral("TextDisplay"))
        ->document()
        ->toRawText()
        .replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// Converts each line to a UTF-8 std::string for buildAboutText.
std::vector<std::string> toLines(const QStringList& lines)
{
    std::vector<std::string> result;
    for (const QString& line : lines)
        result.push_back(line.toStdString());
    return result;
}

} // namespace

class HelpWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void aboutText_data();
    void aboutText();
    void aboutMessageFromWorkingFolder_data();
    void aboutMessageFromWorkingFolder();

    void savedTimeText_data();
    void savedTimeText();

    void windowsHaveTheirLayout();
    void viewerListsEveryLine_data();
    void viewerListsEveryLine();
    void viewerToldOnceOfAMissingOrEmptyFile_data();
    void viewerToldOnceOfAMissingOrEmptyFile();
    void viewerReloadsOnReturnButNotFromAnotherWindowsBox();

    void editorOpensUpTo65000Bytes_data();
    void editorOpensUpTo65000Bytes();
    void saveReloadSaveWritesTheSameBytes();
    void escapeSavesAndAMissingFileIsCreated();
    void failedSaveKeepsOldFileAndEdits();
    void unreadableFileIsToldAndNotSavedOver();
    void windows1252FileKeepsEveryCharacter();

    void defaultFilesForANewFolder();

private:
    // Says how makeHelpFile leaves LabelsHelp.txt: Missing writes nothing, Empty writes zero
    // bytes, and Unreadable puts a folder with that name in its place.
    enum class HelpFile { Missing, Empty, Unreadable };
    void makeHelpFile(HelpFile kind)
    {
        if (kind == HelpFile::Empty)
            writeBytes(path("LabelsHelp.txt"), QByteArray());
        if (kind == HelpFile::Unreadable) // a folder in its place cannot be read, even by root
            QVERIFY(QDir(folder_->path()).mkdir(QStringLiteral("LabelsHelp.txt")));
    }

    // A new temporary folder is made for each test function in init, so each test starts with no
    // help files.
    std::unique_ptr<QTemporaryDir> folder_;
    QString path(const char* name) const { return folder_->filePath(QString::fromUtf8(name)); }
    // The operator comes back to a help window from the editor window, which is a tool window,
    // in a working folder of its own.
    QTemporaryDir editorFolder_;
    // There is one editor window for the whole run, made in initTestCase. init activates it so
    // that each test starts with the focus away from the window under test.
    std::unique_ptr<LabelsWindow> editorWindow_;
};

void HelpWindowsTest::initTestCase()
{
    QVERIFY(editorFolder_.isValid());
    // The editor window gets a folder of its own so its files never mix with those of the windows
    // under test.
    editorWindow_ = std::make_unique<LabelsWindow>(editorFolder_.path().toStdString());
}

void HelpWindowsTest::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    activate(*editorWindow_);
}

void HelpWindowsTest::aboutText_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");

    // Each row gives the lines of a project file and the expected caption and body. The body
    // repeats every line that holds a version key, in file order, each followed by \n\r. A line
    // holding Title gives the caption: "This Software " plus the whole line.
    QTest::newRow("project file order")
        << QStringList{QStringLiteral("Type=Exe"), QStringLiteral("Title=\"Tagsmith\""),
                       QStringLiteral("MajorVer=1"), QStringLiteral("MinorVer=2"),
                       QStringLiteral("VersionCompanyName=\"ACME\"")}
        << QStringLiteral("This Software Title=\"Tagsmith\"")
        << QStringLiteral("MajorVer=1\n\rMinorVer=2\n\rVersionCompanyName=\"ACME\"\n\r");
    QTest::newRow("body follows the file, not the key table")
        << QStringList{QStringLiteral("VersionProductName=\"P\""), QStringLiteral("RevisionVer=3"),
                       QStringLiteral("VersionComments=\"C\""), QStringLiteral("Title=\"T\"")}
        << QStringLiteral("This Software Title=\"T\"")
        << QStringLiteral("VersionProductName=\"P\"\n\rRevisionVer=3\n\rVersionComments=\"C\"\n\r");
    // A line is added once for each key it contains, so a line with two keys appears twice; with
    // no Title the caption stays empty.
    QTest::newRow("line with two keys appended twice")
        << QStringList{QStringLiteral("MajorVer=1 MinorVer=0"),
                       QStringLiteral("VersionLegalTrademarks=\"TM\"")}
        << QString()
        << QStringLiteral(
               "MajorVer=1 MinorVer=0\n\rMajorVer=1 MinorVer=0\n\rVersionLegalTrademarks=\"TM\"\n\r");
    // Each Title line overwrites the caption, so the last one wins; the MajorVer lines both stay
    // in the body.
    QTest::newRow("repeated key, later title wins")
        << QStringList{QStringLiteral("Title=\"Old\""), QStringLiteral("MajorVer=1"),
                       QStringLiteral("Title=\"New\""), QStringLiteral("MajorVer=2")}
        << QStringLiteral("This Software Title=\"New\"") << QStringLiteral("MajorVer=1\n\rMajorVer=2\n\r");
    // Keys match as case-sensitive substrings anywhere in a line. XMajorVerY counts, but
    // majorver=1 and title="x" do not, and SubTitle contains Title, so it becomes the caption.
    QTest::newRow("keys as substrings, case counts")
        << QStringList{QStringLiteral("XMajorVerY"),
                       QStringLiteral("majorver=1"),
                       QStringLiteral("title=\"x\""),
                       QStringLiteral("SubTitle"),
                       QStringLiteral("VersionDescription=\"D\""),
                       QStringLiteral("VersionFileDescription=\"F\"")}
        << QStringLiteral("This Software SubTitle")
        << QStringLiteral("XMajorVerY\n\rVersionDescription=\"D\"\n\rVersionFileDescription=\"F\"\n\r");
    // A Title line that also contains a key name goes into both the caption and the body.
    QTest::newRow("a title line holding a key")
        << QStringList{QStringLiteral("Title=\"MajorVer\"")}
        << QStringLiteral("This Software Title=\"MajorVer\"") << QStringLiteral("Title=\"MajorVer\"\n\r");
    // Without any key or Title, both the caption and the body are empty.
    QTest::newRow("no keys") << QStringList{QStringLiteral("Type=Exe"), QStringLiteral("Form=Labels.frm")}
                             << QString() << QString();
    QTest::newRow("empty file") << QStringList{} << QString() << QString();
}

void HelpWindowsTest::aboutText()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, title);
    QFETCH(QString, body);
    const AboutText about = buildAboutText(toLines(lines));
    QCOMPARE(QString::fromStdString(about.title), title);
    QCOMPARE(QString::fromStdString(about.body), body);
}

void HelpWindowsTest::aboutMessageFromWorkingFolder_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no Tagsmith.vbp
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("body");

    // The built-in version values fill the expected body whenever no project file can be read.
    const QString version = QString::number(version::kMajor);
    QTest::newRow("CR LF file") << QByteArray("Type=Exe\r\nTitle=\"Labels\"\r\nMajorVer=4\r\nMinorVer=1\r\n")
                                << QStringLiteral("This Software Title=\"Labels\"")
                                << QStringLiteral("MajorVer=4\n\rMinorVer=1\n\r");
    // With no Title line, the caption falls back to the bare program name.
    QTest::newRow("LF file, no title: the program's title")
        << QByteArray("MajorVer=4\nVersionCompanyName=\"ACME\"\n") << QStringLiteral("Tagsmith")
        << QStringLiteral("MajorVer=4\n\rVersionCompanyName=\"ACME\"\n\r");
    QTest::newRow("missing file: built-in version")
        << QByteArray() << QStringLiteral("This Software Title=\"Tagsmith\"")
        << QStringLiteral("MajorVer=%1\n\rMinorVer=%2\n\rRevisionVer=%3\n\rVersionComments=\"%4\"\n\r"
                          "VersionLegalCopyright=\"%5\"\n\rVersionProductName=\"Tagsmith\"\n\r")
               .arg(version)
               .arg(version::kMinor)
               .arg(version::kRevision)
               .arg(QString::fromUtf8(version::kDescription), QString::fromUtf8(version::kCopyright));
    // The value "folder" marks a row where a folder named Tagsmith.vbp is put in place of the
    // file, so reading it fails.
    QTest::newRow("unreadable file: told, then built-in version")
        << QByteArray("folder") << QStringLiteral("This Software Title=\"Tagsmith\"")
        << QStringLiteral("MajorVer=%1\n\rMinorVer=%2\n\rRevisionVer=%3\n\rVersionComments=\"%4\"\n\r"
                          "VersionLegalCopyright=\"%5\"\n\rVersionProductName=\"Tagsmith\"\n\r")
               .arg(version)
               .arg(version::kMinor)
               .arg(version::kRevision)
               .arg(QString::fromUtf8(version::kDescription), QString::fromUtf8(version::kCopyright));
}

void HelpWindowsTest::aboutMessageFromWorkingFolder()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, caption);
    QFETCH(QString, body);
    if (file == "folder")
        QVERIFY(QDir(folder_->path()).mkdir(QStringLiteral("Tagsmith.vbp")));
    else if (!file.isEmpty())
        writeBytes(path("Tagsmith.vbp"), file);
    QVERIFY(QDir::setCurrent(folder_->path()));

    ModalAnswerer answerer;
    // An unreadable file gives two boxes, the error first and then the version; every other row
    // gives one.
    expectBoxes(answerer, file == "folder" ? 2 : 1);
    // The answerer closes each box as it appears, so by the time this call returns, the list of
    // seen boxes is complete.
    showAboutMessage(editorWindow_.get(), folder_->path());
    std::vector<test::SeenModal> boxes = answerer.seen();
    QVERIFY(answerer.unexpected().empty());
    QVERIFY(!boxes.empty());
    if (file == "folder") {
        // The failure is told first, naming the file and the reason; then the version built in.
        QCOMPARE(boxes.size(), std::size_t(2));
        QVERIFY2(boxes[0].text.contains(path("Tagsmith.vbp")), qPrintable(boxes[0].text));
        QVERIFY2(boxes[0].text.contains(QString::fromUtf8(std::strerror(EISDIR))), qPrintable(boxes[0].text));
        // Once the error box is removed, the remaining checks are the same for every row.
        boxes.erase(boxes.begin());
    }
    QCOMPARE(boxes.size(), std::size_t(1));
    QCOMPARE(boxes[0].title, caption);
    QCOMPARE(boxes[0].text, body);
}

void HelpWindowsTest::savedTimeText_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    // The time is shown on a 12-hour clock with a leading zero. Hour 0 shows as 12 AM, hour 12 as
    // 12 PM and hour 15 as 03 PM. Seconds are dropped, so 09:05:59 gives 09:05.
    QTest::newRow("after midnight") << QTime(0, 7) << QStringLiteral("12:07 AM");
    QTest::newRow("morning") << QTime(9, 5, 59) << QStringLiteral("09:05 AM");
    QTest::newRow("before noon") << QTime(11, 59) << QStringLiteral("11:59 AM");
    QTest::newRow("noon") << QTime(12, 0) << QStringLiteral("12:00 PM");
    QTest::newRow("afternoon") << QTime(15, 7) << QStringLiteral("03:07 PM");
    QTest::newRow("before midnight") << QTime(23, 59) << QStringLiteral("11:59 PM");
}

void HelpWindowsTest::savedTimeText()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(ui::savedTimeText(time), text);
}

void HelpWindowsTest::windowsHaveTheirLayout()
{
    HelpViewer viewer(folder_->path());
    HelpEditor editor(folder_->path());
    QCOMPARE(viewer.windowTitle(), QStringLiteral("Labels Help"));
    // The viewer's minimum and maximum sizes are equal, so it cannot be resized, while the editor
    // has minimize and maximize buttons.
    QCOMPARE(viewer.size(), QSize(658, 367));
    QCOMPARE(viewer.minimumSize(), viewer.maximumSize());
    QCOMPARE(editor.windowTitle(), QStringLiteral("Help Edit"));
    QCOMPARE(editor.size(), QSize(708, 344));
    QVERIFY(editor.windowFlags() & Qt::WindowMinMaxButtonsHint);

    const struct {
        QWidget* window;
        const char* name;
        QRect geometry;
    } controls[] = {
        {&viewer, "lstHelp", {16, 32, 625, 303}},
        {&viewer, "EditHelp", {16, 344, 57, 17}},
        {&editor, "TextDisplay", {16, 16, 681, 289}},
        {&editor, "cmdSave", {16, 312, 97, 25}},
    };
    // The editor is resized first, to show that its controls keep their geometry instead of
    // stretching with the window.
    editor.resize(900, 600);
    for (const auto& control : controls) {
        auto* widget = control.window->findChild<QWidget*>(QString::fromUtf8(control.name));
        QVERIFY2(widget != nullptr, control.name);
        QVERIFY2(widget->geometry() == control.geometry, control.name);
    }
    QCOMPARE(viewer.findChild<QLabel*>(QStringLiteral("EditHelp"))->text(), QStringLiteral("Edit Help"));
    QCOMPARE(editor.findChild<QPushButton*>(QStringLiteral("cmdSave"))->text(), QStringLiteral("Save"));
    // lblCurrentFile exists but stays hidden.
    QVERIFY(editor.findChild<QLabel*>(QStringLiteral("lblCurrentFile"))->isHidden());

    // The Windows fonts the windows name resolve to the project's stand-ins.
    const auto* list = viewer.findChild<QWidget*>(QStringLiteral("lstHelp"));
    QCOMPARE(QFontInfo(list->font()).family(), QStringLiteral("Liberation Mono"));
    // The size of 9.75 points is compared exactly.
    QCOMPARE(list->font().pointSizeF(), 9.75);
    auto* editHelp = viewer.findChild<QLabel*>(QStringLiteral("EditHelp"));
    QCOMPARE(QFontInfo(editHelp->font()).family(), QStringLiteral("Liberation Sans"));
    QVERIFY(editHelp->font().bold());
    QCOMPARE(editHelp->palette().color(QPalette::WindowText), QColor(Qt::white));

    // Clicking the Edit Help label must emit editHelpRequested exactly once; the viewer is shown
    // first so that the click reaches a visible widget.
    QSignalSpy editRequests(&viewer, &HelpViewer::editHelpRequested);
    viewer.show();
    QTest::mouseClick(editHelp, Qt::LeftButton);
    QCOMPARE(editRequests.size(), 1);
}

void HelpWindowsTest::viewerListsEveryLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("CR LF, empty line in the middle")
        << QByteArray("First\r\n\r\n  indented\r\nLast\r\n")
        << QStringList{QStringLiteral("First"), QString(), QStringLiteral("  indented"),
                       QStringLiteral("Last")};
    // The three LFs in a row give two empty entries between a and b.
    QTest::newRow("LF, no final line end")
        << QByteArray("a\n\n\nb")
        << QStringList{QStringLiteral("a"), QString(), QString(), QStringLiteral("b")};
    QTest::newRow("one empty line") << QByteArray("\r\n") << QStringList{QString()};
    // These bytes are not valid UTF-8, so they are read as Windows-1252.
    QTest::newRow("Windows-1252") << QByteArray("Gr\xF6\xDF"
                                                "e \x80 5\r\n")
                                  << QStringList{QStringLiteral("Gr\u00F6\u00DFe \u20AC 5")};
}

void HelpWindowsTest::viewerListsEveryLine()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, entries);
    writeBytes(path("LabelsHelp.txt"), file);
    HelpViewer viewer(folder_->path());
    ModalAnswerer answerer;
    activate(viewer);
    QCOMPARE(listEntries(viewer), entries);
    // A file with content raises no message box.
    QCOMPARE(boxesShown(answerer), std::size_t(0));
}

void HelpWindowsTest::viewerToldOnceOfAMissingOrEmptyFile_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("missing") << int(HelpFile::Missing) << QStringLiteral("does not exist");
    QTest::newRow("empty") << int(HelpFile::Empty) << QStringLiteral("is empty");
    QTest::newRow("unreadable") << int(HelpFile::Unreadable) << QString::fromUtf8(std::strerror(EISDIR));
}

void HelpWindowsTest::viewerToldOnceOfAMissingOrEmptyFile()
{
    QFETCH(int, kind);
    QFETCH(QString, says);
    makeHelpFile(HelpFile(kind));
    HelpViewer viewer(folder_->path());
    ModalAnswerer answerer;
    // Two boxes are allowed over the whole test, one for each activation of the viewer.
    expectBoxes(answerer, 2);
    activateUntilTold(viewer, answerer, 1);

    QCOMPARE(boxesShown(answerer), std::size_t(1));
    QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Tagsmith"));
    QVERIFY2(answerer.seen().at(0).text.contains(path("LabelsHelp.txt")),
             qPrintable(answerer.seen().at(0).text));
    QVERIFY2(answerer.seen().at(0).text.contains(says), qPrintable(answerer.seen().at(0).text));
    // Nothing is listed when the file could not be used.
    QCOMPARE(listEntries(viewer), QStringList());

    // Coming back from another window of the program is a new activation, told again.
    activate(*editorWindow_);
    activateUntilTold(viewer, answerer, 2);
    QCOMPARE(boxesShown(answerer), std::size_t(2));
}

void HelpWindowsTest::viewerReloadsOnReturnButNotFromAnotherWindowsBox()
{
    writeBytes(path("LabelsHelp.txt"), "one\r\n");
    HelpViewer viewer(folder_->path());
    activate(viewer);
    QCOMPARE(listEntries(viewer), QStringList{QStringLiteral("one")});

    // A box of the viewer's own (here one it did not ask for) is no reason to read again.
    writeBytes(path("LabelsHelp.txt"), "two\r\n");
    {
        ModalAnswerer answerer;
        expectBoxes(answerer, 1);
        // A box owned by the viewer takes the activation and gives it back when it closes. That
        // return must not reload the file, so the list still shows the old text.
        QMessageBox::information(&viewer, QStringLiteral("Tagsmith"), QStringLiteral("a box"));
        QTest::qWait(50);
    }
    QCOMPARE(listEntries(viewer), QStringList{QStringLiteral("one")});

    activate(*editorWindow_);
    activate(viewer);
    // Coming back from another window does reload the file and picks up the new bytes.
    QCOMPARE(listEntries(viewer), QStringList{QStringLiteral("two")});
}

void HelpWindowsTest::editorOpensUpTo65000Bytes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("opens");
    QTest::newRow("65000 bytes") << 65000 << true;
    QTest::newRow("65001 bytes") << 65001 << false;
}

void HelpWindowsTest::editorOpensUpTo65000Bytes()
{
    QFETCH(int, size);
    QFETCH(bool, opens);
    // The editor starts with a small text, which a refused load must leave untouched.
    writeBytes(path("LabelsHelp.txt"), "small\r\n");
    HelpEditor editor(folder_->path());
    activate(editor);
    QCOMPARE(editorText(editor), QStringLiteral("small"));

    // 99 characters and CR LF per line, filled up to the size with one last line.
    QByteArray big;
    // Each full line is 101 bytes, and lines are added while another one still fits. For 65000
    // that makes 643 lines, or 64943 bytes, and the last line is 55 y's plus CR LF, 57 bytes. For
    // 65001 the last line has 56 y's.
    while (big.size() + 101 <= size)
        big += QByteArray(99, 'x') + "\r\n";
    big += QByteArray(size - big.size() - 2, 'y') + "\r\n";
    QCOMPARE(big.size(), size);
    writeBytes(path("LabelsHelp.txt"), big);

    ModalAnswerer answerer;
    expectBoxes(answerer, opens ? 0 : 1);
    activate(*editorWindow_);
    // The file is reloaded on the activation that follows the editor window; a file that is too
    // large raises a box instead of opening.
    if (opens)
        activate(editor);
    else
        activateUntilTold(editor, answerer, 1);
    // In either case the title names the file.
    QCOMPARE(editor.windowTitle(), QStringLiteral("Help Edit  LabelsHelp.txt"));
    auto* save = editor.findChild<QPushButton*>(QStringLiteral("cmdSave"));
    if (opens) {
        QCOMPARE(boxesShown(answerer), std::size_t(0));
        QCOMPARE(editorText(editor),
                 QString::fromLatin1(big).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).chopped(1));
        QVERIFY(save->isEnabled());
    } else {
        QCOMPARE(boxesShown(answerer), std::size_t(1));
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Tagsmith"));
        QCOMPARE(answerer.seen().at(0).text, QStringLiteral("The file is too large to open."));
        QCOMPARE(editorText(editor), QStringLiteral("small"));
        // Saving the old text over a file that was never opened would lose it.
        QTest::keyClick(&editor, Qt::Key_Escape);
        // Escape saves in this editor, so the untouched big file shows that no save happened after
        // the refused load.
        QCOMPARE(readBytes(path("LabelsHelp.txt")), big);
    }
}

void HelpWindowsTest::saveReloadSaveWritesTheSameBytes()
{
    writeBytes(path("LabelsHelp.txt"), "Line one\r\n\r\nLine three\r\n");
    HelpEditor editor(folder_->path());
    QTime now(15, 7);
    // The clock fixes the time shown in the title after a save; now is captured by reference so
    // the test can change it between saves.
    editor.setClock([&now] { return now; });
    // The title has no file name until activation loads the file.
    QCOMPARE(editor.windowTitle(), QStringLiteral("Help Edit"));
    activate(editor);
    QCOMPARE(editor.windowTitle(), QStringLiteral("Help Edit  LabelsHelp.txt"));
    QCOMPARE(editorText(editor), QStringLiteral("Line one\n\nLine three"));

    auto* text = editor.findChild<QPlainTextEdit*>(QStringLiteral("TextDisplay"));
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, QStringLiteral(" added"));
    QTest::mouseClick(editor.findChild<QPushButton*>(QStringLiteral("cmdSave")), Qt::LeftButton);
    // When the file is loaded, the title has two spaces before the file name; after a save it has
    // one space and ends with the saved time.
    QCOMPARE(editor.windowTitle(), QStringLiteral("Help Edit LabelsHelp.txt - Saved 03:07 PM"));
    const QByteArray first = readBytes(path("LabelsHelp.txt"));
    // The text is written with CR LF endings and a final line end, although the editor shows no
    // empty last line.
    QCOMPARE(first, QByteArray("Line one\r\n\r\nLine three added\r\n"));

    activate(*editorWindow_);
    // Activating the editor again reloads the saved file and resets the title.
    activate(editor);
    QCOMPARE(editor.windowTitle(), QStringLiteral("Help Edit  LabelsHelp.txt"));
    now = QTime(0, 7);
    QTest::mouseClick(editor.findChild<QPushButton*>(QStringLiteral("cmdSave")), Qt::LeftButton);
    QCOMPARE(editor.windowTitle(), QStringLiteral("Help Edit LabelsHelp.txt - Saved 12:07 AM"));
    // Saving the reloaded text must reproduce the same bytes.
    QCOMPARE(readBytes(path("LabelsHelp.txt")), first);
}

void HelpWindowsTest::escapeSavesAndAMissingFileIsCreated()
{
    HelpEditor editor(folder_->path());
    editor.setClock([] { return QTime(10, 30); });
    ModalAnswerer answerer;
    activate(editor);
    QCOMPARE(boxesShown(answerer), std::size_t(0));
    // A missing file opens as empty text without a box.
    QCOMPARE(editorText(editor), QString());

    auto* text = editor.findChild<QPlainTextEdit*>(QStringLiteral("TextDisplay"));
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("Help"));
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("text"));
    // Escape saves, and because the file is missing, the save creates it.
    QTest::keyClick(text, Qt::Key_Escape);
    QCOMPARE(readBytes(path("LabelsHelp.txt")), QByteArray("Help\r\ntext\r\n"));
    QCOMPARE(editor.windowTitle(), QStringLiteral("Help Edit LabelsHelp.txt - Saved 10:30 AM"));
}

void HelpWindowsTest::failedSaveKeepsOldFileAndEdits()
{
    const QByteArray old("The old help text\r\n");
    writeBytes(path("LabelsHelp.txt"), old);
    HelpEditor editor(folder_->path());
    activate(editor);
    auto* text = editor.findChild<QPlainTextEdit*>(QStringLiteral("TextDisplay"));
    text->setPlainText(
        QStringLiteral("An edit much longer than the sixteen bytes the file system lets us write"));

    // Files may not grow beyond 16 bytes while saving: the write of the new file fails.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    ModalAnswerer answerer;
    expectBoxes(answerer, 1);
    QTest::keyClick(text, Qt::Key_Escape);
    // The limit and the signal handler are restored right after the save so that the rest of the
    // run writes normally.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, oldHandler);
    QTest::qWait(50);

    QCOMPARE(boxesShown(answerer), std::size_t(1));
    QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Tagsmith"));
    QVERIFY2(answerer.seen().at(0).text.contains(path("LabelsHelp.txt")),
             qPrintable(answerer.seen().at(0).text));
    QVERIFY2(answerer.seen().at(0).text.contains(QString::fromUtf8(std::strerror(EFBIG))),
             qPrintable(answerer.seen().at(0).text));
    // The old file is untouched, and no temporary file is left in the folder.
    QCOMPARE(readBytes(path("LabelsHelp.txt")), old);
    QCOMPARE(QDir(folder_->path()).entryList(QDir::Files), QStringList{QStringLiteral("LabelsHelp.txt")});
    // The title shows no saved time, because nothing was saved.
    QCOMPARE(editor.windowTitle(), QStringLiteral("Help Edit  LabelsHelp.txt"));
    // The closing box does not reload the window: the edit is still there to be saved again.
    QVERIFY(editorText(editor).startsWith(QStringLiteral("An edit")));
}

void HelpWindowsTest::unreadableFileIsToldAndNotSavedOver()
{
    makeHelpFile(HelpFile::Unreadable);
    HelpEditor editor(folder_->path());
    ModalAnswerer answerer;
    expectBoxes(answerer, 1);
    activateUntilTold(editor, answerer, 1);
    QVERIFY2(answerer.seen().at(0).text.contains(path("LabelsHelp.txt")),
             qPrintable(answerer.seen().at(0).text));
    QVERIFY2(answerer.seen().at(0).text.contains(QString::fromUtf8(std::strerror(EISDIR))),
             qPrintable(answerer.seen().at(0).text));
    // Save is disabled after a failed read, and Escape does not write over the folder either, so
    // no further box appears.
    QVERIFY(!editor.findChild<QPushButton*>(QStringLiteral("cmdSave"))->isEnabled());
    QTest::keyClick(&editor, Qt::Key_Escape);
    QVERIFY(QFileInfo(path("LabelsHelp.txt")).isDir());
    QCOMPARE(boxesShown(answerer), std::size_t(1));
}

void HelpWindowsTest::windows1252FileKeepsEveryCharacter()
{
    // Euro sign, no-break space, accented letters, y with diaeresis, a byte the code page leaves
    // undefined, a tab.
    const QByteArray file("Pr\xE9"
                          "fixe \x80\xA0"
                          "5\tA\xFF\x81Z\r\n\xC0 la ligne\r\n");
    writeBytes(path("LabelsHelp.txt"), file);
    HelpEditor editor(folder_->path());
    activate(editor);
    QCOMPARE(editorText(editor).section(QLatin1Char('\n'), 0, 0), QStringLiteral("Pr\u00E9fixe \u20AC\u00A0"
                                                                                 "5\tA\u00FF\u0081Z"));
    // Calling save() directly writes the text back. It must match the original bytes exactly,
    // which works because every character fits Windows-1252 again.
    editor.save();
    QCOMPARE(readBytes(path("LabelsHelp.txt")), file);
}

void HelpWindowsTest::defaultFilesForANewFolder()
{
    const std::string folder = folder_->path().toStdString();
    // Writes LabelsHelp.txt and Tagsmith.vbp into the new folder.
    QVERIFY(provideDefaultHelpFiles(folder).ok());

    const QByteArray help = readBytes(path("LabelsHelp.txt"));
    const QByteArray project = readBytes(path("Tagsmith.vbp"));
    QVERIFY(help.size() > 1000);
    for (const QByteArray& file : {help, project}) {
        QVERIFY(file.endsWith("\r\n"));
        // Every LF is preceded by a CR, so the counts of CR LF and of LF are equal.
        QCOMPARE(file.count("\r\n"), file.count('\n'));
    }
    // The help list shows 76 characters of a line (and its CR) without scrolling sideways.
    for (const QByteArray& line : help.split('\n'))
        QVERIFY2(line.size() <= 77, line.constData());

    TextFileContent content;
    QVERIFY(readTextFile(folder + "/Tagsmith.vbp", content).ok());
    // The default project file feeds the About text like any other project file.
    const AboutText about = buildAboutText(content.lines);
    QCOMPARE(QString::fromStdString(about.title), QStringLiteral("This Software Title=\"Tagsmith\""));
    const QString body = QString::fromStdString(about.body);
    QVERIFY2(body.startsWith(QStringLiteral("MajorVer=%1\n\rMinorVer=%2\n\rRevisionVer=%3\n\r")
                                 .arg(version::kMajor)
                                 .arg(version::kMinor)
                                 .arg(version::kRevision)),
             qPrintable(body));
    QVERIFY(body.contains(QString::fromUtf8(version::kCopyright)));

    // Files that are there stay as they are.
    writeBytes(path("LabelsHelp.txt"), "mine\r\n");
    // Only missing files are written: the edited help file stays as it is, and the removed project
    // file comes back with the same bytes.
    QFile::remove(path("Tagsmith.vbp"));
    QVERIFY(provideDefaultHelpFiles(folder).ok());
    QCOMPARE(readBytes(path("LabelsHelp.txt")), QByteArray("mine\r\n"));
    QCOMPARE(readBytes(path("Tagsmith.vbp")), project);

    // When the target folder does not exist, the call fails, and the message names the path of the
    // help file.
    const Status failed = provideDefaultHelpFiles(folder + "/no such folder");
    QVERIFY(!failed.ok());
    QVERIFY2(
        QString::fromStdString(failed.message()).contains(QStringLiteral("no such folder/LabelsHelp.txt")),
        failed.message().c_str());
}

QTEST_MAIN(HelpWindowsTest)
#include "HelpWindowsTest.moc"
