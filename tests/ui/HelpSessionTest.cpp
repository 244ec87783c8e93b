// One session as an operator has it on a new working folder: the editor window's "Help" opens
// the viewer, "Edit Help" the help editor; a saved edit shows in the viewer; back in the editor
// window "About" shows the program's Tagsmith.vbp.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "Version.h"
#include "tests/ui/ModalAnswerer.h"
#include "ui/LabelsWindow.h"
#include "ui/WorkingFolder.h"

using namespace tagsmith;

namespace {

// Finds a shown top-level window by its object name; the windows the program opens are looked up
// this way. Hidden windows are skipped.
QWidget* topLevel(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QString::fromUtf8(name) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

void activate(QWidget* window)
{
    // Waits until the window is active, then waits a little longer so the events queued by the
    // activation are handled before the test goes on.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::qWait(50);
}

// Returns the viewer's help lines as shown in its lstHelp list, one string per item; the list must
// exist.
QStringList entries(QWidget* viewer)
{
    QStringList lines;
    const auto* list = viewer->findChild<QListWidget*>(QStringLiteral("lstHelp"));
    for (int i = 0; i < list->count(); ++i)
        lines.append(list->item(i)->text());
    return lines;
}

} // namespace

class HelpSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void helpEditSaveAndAbout();
};

void HelpSessionTest::helpEditSaveAndAbout()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The current folder is set to the new folder too, so any lookup relative to it lands there as
    // well.
    QVERIFY(QDir::setCurrent(folder.path()));
    // Preparing the folder must succeed first; the viewer then shows the default help text that is
    // checked below.
    QVERIFY(ui::prepareWorkingFolder(folder.path().toStdString()).ok());
    const QString helpPath = folder.filePath(QStringLiteral("LabelsHelp.txt"));

    ui::LabelsWindow labels(folder.path().toStdString());
    labels.show();
    activate(&labels);
    // QTRY_VERIFY polls until the window has done at least one startup load.
    QTRY_VERIFY(labels.startupLoadCount() >= 1);

    labels.findChild<QAction*>(QStringLiteral("mnuHelp"))->trigger();
    QWidget* viewer = topLevel("LabelsHelp");
    QVERIFY(viewer != nullptr);
    QVERIFY(QTest::qWaitForWindowActive(viewer));
    // The list may fill after the activation has returned, so the check polls.
    QTRY_VERIFY(!entries(viewer).isEmpty());
    QCOMPARE(entries(viewer).first(), QStringLiteral("TAGSMITH - PRINTING SERIAL-NUMBERED LABELS"));
    // The default help holds at least one empty line, which is kept as an empty entry.
    QVERIFY(entries(viewer).contains(QString()));

    QTest::mouseClick(viewer->findChild<QLabel*>(QStringLiteral("EditHelp")), Qt::LeftButton);
    QWidget* editor = topLevel("LabelsHelpEdit");
    QVERIFY(editor != nullptr);
    QVERIFY(QTest::qWaitForWindowActive(editor));
    QTRY_COMPARE(editor->windowTitle(), QStringLiteral("Help Edit  LabelsHelp.txt"));

    auto* text = editor->findChild<QPlainTextEdit*>(QStringLiteral("TextDisplay"));
    text->setFocus();
    // Typing at the start puts the new line before the default first line, which the check on the
    // saved bytes below relies on.
    text->moveCursor(QTextCursor::Start);
    QTest::keyClicks(text, QStringLiteral("Our printer is in room 12."));
    QTest::keyClick(text, Qt::Key_Return);
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("cmdSave")), Qt::LeftButton);
    // After a save, the title ends with a 12-hour time, 01 to 12 followed by AM or PM, such as
    // 03:07 PM. The real clock is used here, so only the shape is checked.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^Help Edit LabelsHelp\\.txt - Saved (0[1-9]|1[0-2]):[0-5]\\d [AP]M$"))
                 .match(editor->windowTitle())
                 .hasMatch(),
             qPrintable(editor->windowTitle()));
    QFile saved(helpPath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // Lines are saved with CR LF endings.
    QVERIFY(bytes.startsWith("Our printer is in room 12.\r\nTAGSMITH - PRINTING SERIAL-NUMBERED LABELS\r\n"));
    // The file ends with exactly one line end, so no empty last line was added.
    QVERIFY(bytes.endsWith("\r\n") && !bytes.endsWith("\r\n\r\n"));

    // "Help" again brings the open viewer to the front, which shows the saved text.
    labels.findChild<QAction*>(QStringLiteral("mnuHelp"))->trigger();
    QVERIFY(QTest::qWaitForWindowActive(viewer));
    QTRY_COMPARE(entries(viewer).first(), QStringLiteral("Our printer is in room 12."));
    // Triggering Help a second time must still leave only one viewer.
    int viewers = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        viewers += widget->objectName() == QStringLiteral("LabelsHelp") ? 1 : 0;
    QCOMPARE(viewers, 1);

    activate(&labels);
    // The ModalAnswerer answers the About box with OK and records its title and text.
    test::ModalAnswerer answerer;
    answerer.expect(test::ModalAnswerer::pressOk());
    labels.findChild<QAction*>(QStringLiteral("mnuAbout"))->trigger();
    QVERIFY(answerer.unexpected().empty());
    QCOMPARE(answerer.seen().size(), std::size_t(1));
    const QString caption = answerer.seen()[0].title;
    const QString body = answerer.seen()[0].text;
    QCOMPARE(caption, QStringLiteral("This Software Title=\"Tagsmith\""));
    // The body lists the version keys as KEY=value, each followed by \n\r, filled from the version
    // constants.
    QVERIFY2(body.startsWith(QStringLiteral("MajorVer=%1\n\rMinorVer=%2\n\rRevisionVer=%3\n\r")
                                 .arg(version::kMajor)
                                 .arg(version::kMinor)
                                 .arg(version::kRevision)),
             qPrintable(body));

    viewer->close();
    editor->close();
}

QTEST_MAIN(HelpSessionTest)
#include "HelpSessionTest.moc"
