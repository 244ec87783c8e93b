// The editor window driven as the operator drives it: its layout, the checks on leaving a
// field, the start-up load, and the record commands against a real catalogue and real files.
#include <QCheckBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <sqlite3.h>

#include "WindowDriver.h"
#include "ui/HelpWindows.h"
#include "ui/WorkingFolder.h"

using namespace tagsmith;
using tagsmith::test::design;
using tagsmith::test::ModalAnswerer;
using tagsmith::test::WindowSession;

namespace {

// Title expected on the window itself and on most of its message boxes. The "Error" box of the
// serial checks, the Add Find prompt and the Delete question carry titles of their own.
const QString kTitle = QStringLiteral("Tagsmith");
// Tooltip each line field carries after a start-up load from a detail file whose font size line
// reads 8. defaultFontSizeSetsEveryLine shows the size part follows that line, giving "Size 12"
// for 12.
const QString kDefaultToolTip = QStringLiteral("Printer Font = Courier New Size 8");

// Builds three designs with the arguments ID, six lines, labels across, separation, label width,
// head passes, printer controls and page width. That order is read off the start-up rows: BIN-7
// loads as across 3, separation 2, width 20, passes 2, page width 80. TAG-A is the design
// standardDetail names. The three IDs sort as BIN-7, TAG-A, Z-LAST, which the Next test relies on.
std::vector<LabelDefinition> standardDesigns()
{
    return {
        design("BIN-7", {"BIN #", "AISLE 7", "", "", "", ""}, "3", "2", "20", "2", "*27*15*", "80"),
        design("TAG-A", {"PART #", "LOT 4", "", "DO NOT REMOVE", "", ""}, "2", "1", "10", "2", "*27*64*",
               "80"),
        design("Z-LAST", {"Z #", "", "", "", "", ""}, "1", "0", "12", "1", "", "40"),
    };
}

// Finds a design by its exact LabelID among the three standard ones. An unknown ID ends the whole
// run through qFatal rather than returning.
const LabelDefinition& standardDesign(const std::string& id)
{
    // Built once on first use and kept for the whole run, so the references handed out never
    // dangle.
    static const std::vector<LabelDefinition> designs = standardDesigns();
    for (const LabelDefinition& stored : designs) {
        if (stored.LabelID == id)
            return stored;
    }
    qFatal("no design %s", id.c_str());
}

// The detail file of a workstation that last saved TAG-A.
QStringList standardDetail()
{
    // The five lines are, in order: last Label ID, first serial, last serial, default font size
    // and spooler state. The start-up test reads " 0 " as an unchecked spooler box. The save test
    // shows a checked box written back as " 1 ".
    return {QStringLiteral("TAG-A"), QStringLiteral("A001"), QStringLiteral("A003"), QStringLiteral("8"),
            QStringLiteral(" 0 ")};
}

// Opens or creates an SQLite file at the given path and runs one statement, used to make a
// database that holds an unrelated table. Any failure ends the run with SQLite's own message, or
// "no database" when no handle came back.
void runSql(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK ||
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("sql failed: %s", db ? sqlite3_errmsg(db) : "no database");
    // Reached only on success, because qFatal does not return.
    sqlite3_close(db);
}

} // namespace

// Drives a real LabelsWindow through a WindowSession. The session writes the catalogue and the
// text files into its folder, starts the window and answers each modal box in the order the test
// queued the answers. Each test slot gets a fresh session from init and has it ended by cleanup,
// so no files or windows carry over between tests.
class LabelsWindowTest : public QObject {
    Q_OBJECT

private:
    // Owned here; replaced before every test and handed to endSession after it.
    std::unique_ptr<WindowSession> session;

    // Valid only between init and cleanup, when session holds a WindowSession.
    WindowSession& s() { return *session; }
    // The standard catalogue and detail file, and the window started on them.
    bool startStandard()
    {
        // Both files must exist before start, because the window reads them during its start-up
        // load. The bool returned by start decides whether the calling test can go on.
        s().writeCatalogue(standardDesigns());
        s().writeFile(QStringLiteral("LabelDetail.ini"), standardDetail());
        return s().start();
    }
    // Compares each design field with the text field that shows it. LabelSeperation is shown in
    // txtLabelSeparation and CharactersAcross in txtPageWidth, so a renamed field fails here with
    // the field named in the message.
    void expectDesignOnScreen(const LabelDefinition& expected)
    {
        QCOMPARE(s().text(QStringLiteral("txtLabelID")), QString::fromStdString(expected.LabelID));
        // Line i of the design is shown in txtLine(i), for all kLineCount lines.
        for (std::size_t i = 0; i < kLineCount; ++i)
            QCOMPARE(s().text(QStringLiteral("txtLine(%1)").arg(i)),
                     QString::fromStdString(expected.Lines[i]));
        QCOMPARE(s().text(QStringLiteral("txtLabelsAcross")),
                 QString::fromStdString(expected.NumberOfLabelsAcross));
        QCOMPARE(s().text(QStringLiteral("txtLabelSeparation")),
                 QString::fromStdString(expected.LabelSeperation));
        QCOMPARE(s().text(QStringLiteral("txtLabelWidth")), QString::fromStdString(expected.LabelWidth));
        QCOMPARE(s().text(QStringLiteral("txtPrintHeadPasses")),
                 QString::fromStdString(expected.PrintHeadPasses));
        QCOMPARE(s().text(QStringLiteral("txtPrinterControls")),
                 QString::fromStdString(expected.PrinterControls));
        QCOMPARE(s().text(QStringLiteral("txtPageWidth")), QString::fromStdString(expected.CharactersAcross));
    }
    // Reads the catalogue as it now stands in the file, not as the window holds it. The LabelID
    // match is exact, so a design stored under a different letter case is not found here. Returns
    // nullopt when no record matches.
    std::optional<LabelDefinition> stored(const std::string& id)
    {
        for (const LabelDefinition& design : s().storedDesigns()) {
            if (design.LabelID == id)
                return design;
        }
        return std::nullopt;
    }
    // Sends the Tab key to the field itself, which moves the focus on and so triggers the field's
    // leave check.
    void leaveWithTab(const QString& field) { QTest::keyClick(s().field(field), Qt::Key_Tab); }
    // Lets queued work (the field checks run once the focus has moved) happen.
    static void settle() { QTest::qWait(30); }

private Q_SLOTS:
    // A new session per test keeps one test's files and window away from the next.
    void init() { session = std::make_unique<WindowSession>(); }
    void cleanup() { endSession(session); }

    // --- Layout ------------------------------------------------------------------------------

    void windowFrame()
    {
        // Built directly, without start, so nothing is loaded and only the construction-time setup
        // is checked.
        ui::LabelsWindow window(s().folder());
        QCOMPARE(window.objectName(), QStringLiteral("Labels"));
        QCOMPARE(window.windowTitle(), kTitle);
        const Qt::WindowFlags flags = window.windowFlags();
        // Masking with WindowType_Mask keeps just the window type bits; Qt::Tool keeps the window
        // off the task bar.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool); // no task bar entry
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(window.testAttribute(Qt::WA_QuitOnClose));
        // Equal minimum and maximum sizes mean the operator cannot resize the window.
        QCOMPARE(window.minimumSize(), window.maximumSize());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* client = window.centralWidget();
        // The client area is exactly 398 by 421 and sits directly under the menu bar. So the
        // window's height is the menu bar's height plus 421.
        QCOMPARE(client->size(), QSize(398, 421));
        QCOMPARE(client->y(), window.menuBar()->height());
        QCOMPARE(window.height(), window.menuBar()->height() + 421);
        const QRect screen = window.screen()->availableGeometry();
        // The window must be centred on the available screen area. Each axis allows one pixel of
        // slack for halving an odd size.
        QVERIFY(qAbs(window.frameGeometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(window.frameGeometry().center().y() - screen.center().y()) <= 1);

        // The menu bar holds exactly eight commands in this order. Each is a plain action with no
        // drop-down menu and no keyboard shortcut.
        const QList<QAction*> commands = window.menuBar()->actions();
        const QStringList names = {QStringLiteral("mnuAddFind"), QStringLiteral("mnuNext"),
                                   QStringLiteral("mnuSave"),    QStringLiteral("mnuDelete"),
                                   QStringLiteral("mnuPrint"),   QStringLiteral("mnuPreview"),
                                   QStringLiteral("mnuHelp"),    QStringLiteral("mnuAbout")};
        const QStringList texts = {QStringLiteral("Add Find"), QStringLiteral("Next"),
                                   QStringLiteral("Save"),     QStringLiteral("Delete"),
                                   QStringLiteral("Print"),    QStringLiteral("Preview"),
                                   QStringLiteral("Help"),     QStringLiteral("About")};
        QCOMPARE(commands.size(), names.size());
        for (qsizetype i = 0; i < commands.size(); ++i) {
            QCOMPARE(commands[i]->objectName(), names[i]);
            QCOMPARE(commands[i]->text(), texts[i]);
            QVERIFY(!commands[i]->menu());
            QVERIFY(commands[i]->shortcuts().isEmpty());
        }

        // Fonts: the window's default and the bold lines 4 to 6, on the fonts the project installs.
        QCOMPARE(QFontInfo(window.font()).family(), QStringLiteral("Liberation Sans"));
        // QFontInfo above reports the family actually resolved, so this comparison fails on a
        // machine without the Liberation fonts. The point size is checked on the requested font.
        QCOMPARE(window.font().pointSizeF(), 8.25);
        for (int i = 0; i < 6; ++i) {
            const QFont font = window.findChild<QLineEdit*>(QStringLiteral("txtLine(%1)").arg(i))->font();
            QCOMPARE(font.bold(), i >= 3);
            QCOMPARE(QFontInfo(font).family(),
                     i >= 3 ? QStringLiteral("Liberation Mono") : QStringLiteral("Liberation Sans"));
            QCOMPARE(font.pointSizeF(), 8.25);
        }
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("enabled");
        const QString line = QStringLiteral("Printer Font = Courier New");
        const QString serial = QStringLiteral("Last three digits must be numeric");
        // The Label ID field is the only control here that is disabled, so the operator cannot
        // type an ID directly. focusOrder shows it never takes the focus.
        QTest::newRow("Label ID") << QStringLiteral("txtLabelID") << QRect(64, 8, 153, 19)
                                  << QStringLiteral("Label ID") << true << false;
        for (int i = 0; i < 6; ++i) {
            QTest::addRow("line %d", i + 1) << QStringLiteral("txtLine(%1)").arg(i)
                                            << QRect(64, 40 + 24 * i, 297, 19) << line << true << true;
            QTest::addRow("font button %d", i + 1)
                << QStringLiteral("cmdFont(%1)").arg(i) << QRect(368, 40 + 24 * i, 17, 17) << QString()
                << true << true;
            QTest::addRow("line caption %d", i + 1)
                << QStringLiteral("lblLine(%1)").arg(i) << QRect(8, 40 + 24 * i, 49, 19) << QString() << true
                << true;
        }
        QTest::newRow("head passes") << QStringLiteral("txtPrintHeadPasses") << QRect(144, 184, 65, 19)
                                     << QStringLiteral(
                                            "When not in Spooler mode the number of printer head passes")
                                     << true << true;
        QTest::newRow("controls")
            << QStringLiteral("txtPrinterControls") << QRect(144, 208, 241, 19)
            << QStringLiteral("Configuration characters that may be passed to a printer prior to printing")
            << true << true;
        QTest::newRow("separation") << QStringLiteral("txtLabelSeparation") << QRect(144, 232, 65, 19)
                                    << QStringLiteral("Character Spacing Between Labels") << true << true;
        QTest::newRow("font size") << QStringLiteral("txtFontSize") << QRect(328, 240, 25, 19)
                                   << QStringLiteral("Sets default font size at startup") << true << true;
        QTest::newRow("label width") << QStringLiteral("txtLabelWidth") << QRect(144, 256, 65, 19)
                                     << QStringLiteral("Label Width in Characters") << true << true;
        QTest::newRow("across") << QStringLiteral("txtLabelsAcross") << QRect(144, 280, 65, 19)
                                << QStringLiteral("Labels to print across") << true << true;
        QTest::newRow("page width") << QStringLiteral("txtPageWidth") << QRect(144, 304, 65, 19)
                                    << QStringLiteral("Page width in characters") << true << true;
        QTest::newRow("first serial")
            << QStringLiteral("txtFirstSerialNumber") << QRect(200, 344, 113, 19) << serial << true << true;
        QTest::newRow("last serial") << QStringLiteral("txtLastSerialNumber") << QRect(200, 384, 113, 19)
                                     << serial << true << true;
        QTest::newRow("first serial caption")
            << QStringLiteral("lblFirstSerialNumber") << QRect(80, 344, 113, 19) << QString() << true << true;
        QTest::newRow("last serial caption")
            << QStringLiteral("lblLastSerialNumber") << QRect(80, 384, 113, 19) << QString() << true << true;
        // The four serial fields are laid out two by two and are hidden at first. Each caption
        // sits 16 pixels above its field, so serial 1's caption is at (88, 336) and is 97 by 16.
        const QPoint serials[] = {{88, 352}, {208, 352}, {88, 392}, {208, 392}};
        for (int i = 0; i < 4; ++i) {
            QTest::addRow("serial %d", i + 1)
                << QStringLiteral("txtSerial(%1)").arg(i) << QRect(serials[i], QSize(97, 19)) << QString()
                << false << true;
            QTest::addRow("serial caption %d", i + 1)
                << QStringLiteral("lblSerial(%1)").arg(i) << QRect(serials[i] - QPoint(0, 16), QSize(97, 16))
                << QString() << false << true;
        }
        // The two check boxes keep their right edge, where the box is drawn.
        QTest::newRow("spooler box")
            << QStringLiteral("ChkPrtViaSpooler") << QRect()
            << QStringLiteral("When not set for spooler print is sent directly to parallel port") << true
            << true;
        // A 25-pixel-high box at x 232. Its right edge, 232 + 129 - 1 = 360, is what the comment
        // above means by keeping the right edge.
        QTest::newRow("list box") << QStringLiteral("chkNonSequentialSerials") << QRect(232, 272, 129, 25)
                                  << QStringLiteral("Indicates that serials are non sequential") << true
                                  << true;
        // The caption starts at y 0, above the first line row, and overhangs the 398-pixel client
        // area at x 352 + 49 = 401.
        QTest::newRow("font caption")
            << QStringLiteral("lblChangePrintedFont") << QRect(352, 0, 49, 41) << QString() << true << true;
    }

    // Builds and shows a fresh window for each row, then checks the one control against its row.
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, toolTip);
        QFETCH(bool, visible);
        QFETCH(bool, enabled);
        ui::LabelsWindow window(s().folder());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* control = window.findChild<QWidget*>(name);
        QVERIFY2(control, qPrintable(name));
        // The spooler row gives a null QRect, which is not valid, so its geometry goes unchecked
        // here. initialState checks its right edge instead.
        if (geometry.isValid())
            QCOMPARE(control->geometry(), geometry);
        QCOMPARE(control->toolTip(), toolTip);
        QCOMPARE(control->isVisible(), visible);
        QCOMPARE(control->isEnabled(), enabled);
        if (auto* field = qobject_cast<QLineEdit*>(control)) {
            QVERIFY(field->text().isEmpty());
            // Line edits must keep Qt's default length limit; no field is capped by the window.
            QCOMPARE(field->maxLength(), 32767); // Qt's default: no limit of ours
        }
    }

    // A constructed but unloaded window, showing the state the constructor sets before any file is
    // read.
    void initialState()
    {
        ui::LabelsWindow window(s().folder());
        auto* spooler = window.findChild<QCheckBox*>(QStringLiteral("ChkPrtViaSpooler"));
        auto* list = window.findChild<QCheckBox*>(QStringLiteral("chkNonSequentialSerials"));
        QCOMPARE(spooler->checkState(), Qt::Checked);
        // The spooler box's right edge must be x = 232 + 105 - 1 = 336, since QRect::right is left
        // plus width minus one.
        QCOMPARE(spooler->geometry().right(), 232 + 105 - 1);
        QCOMPARE(list->checkState(), Qt::Unchecked);
        QCOMPARE(spooler->text(), QStringLiteral("Print Via Spooler"));
        QCOMPARE(list->text(), QStringLiteral("Non Sequential Serial Numbers"));
        for (std::size_t i = 0; i < kLineCount; ++i) {
            // Before any load every line holds a default-constructed LineFont of 8.25 points, the
            // same size as the window font. A start-up load later replaces it with the detail
            // file's size, 8 in the standard file.
            QCOMPARE(window.lineFont(i), LineFont{});
            QCOMPARE(window.lineFont(i).size, 8.25f);
        }
        const QStringList captions = {QStringLiteral("Label ID"),
                                      QStringLiteral("Print Head Passes"),
                                      QStringLiteral("Printer Controls"),
                                      QStringLiteral("Label Separation (Lines)"),
                                      QStringLiteral("Default Font Size"),
                                      QStringLiteral("Label Width (Characters)"),
                                      QStringLiteral("Number of Labels Across"),
                                      QStringLiteral("Page Width (Characters)"),
                                      QStringLiteral("First Serial Number"),
                                      QStringLiteral("Last Serial Number"),
                                      QStringLiteral("Serial 1"),
                                      QStringLiteral("Serial 4"),
                                      QStringLiteral("Line 6"),
                                      QStringLiteral("Change Printed Font ")};
        QStringList shown;
        // Every QLabel in the window must carry an lbl-prefixed object name. Captions are matched
        // by containment, so their order and any extra labels do not matter. The trailing space in
        // "Change Printed Font " is part of the expected text.
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            shown << label->text();
            QVERIFY2(label->objectName().startsWith(QStringLiteral("lbl")), qPrintable(label->objectName()));
        }
        for (const QString& caption : captions)
            QVERIFY2(shown.contains(caption), qPrintable(caption));
    }

    // Starts from the standard load, which leaves the focus on the first line. Twenty Tab presses
    // cover the fields in the order the window sets. The hidden serial fields are skipped, and the
    // tail from cmdFont(5) on is left to the second half.
    void focusOrder()
    {
        QVERIFY(startStandard());
        QCOMPARE(s().focusName(), QStringLiteral("txtLine(0)"));
        QStringList visited;
        // settle after each Tab lets any queued leave check finish before the next key, so the
        // focus read is the settled one.
        for (int step = 0; step < 20; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            settle();
            visited << s().focusName();
        }
        const QStringList expected = {QStringLiteral("txtLine(1)"),
                                      QStringLiteral("txtLine(2)"),
                                      QStringLiteral("txtLine(3)"),
                                      QStringLiteral("txtLine(4)"),
                                      QStringLiteral("txtLine(5)"),
                                      QStringLiteral("txtPrintHeadPasses"),
                                      QStringLiteral("txtPrinterControls"),
                                      QStringLiteral("txtLabelSeparation"),
                                      QStringLiteral("txtLabelWidth"),
                                      QStringLiteral("txtLabelsAcross"),
                                      QStringLiteral("txtFirstSerialNumber"),
                                      QStringLiteral("txtLastSerialNumber"),
                                      QStringLiteral("chkNonSequentialSerials"),
                                      QStringLiteral("txtPageWidth"),
                                      QStringLiteral("ChkPrtViaSpooler"),
                                      QStringLiteral("cmdFont(0)"),
                                      QStringLiteral("cmdFont(1)"),
                                      QStringLiteral("cmdFont(2)"),
                                      QStringLiteral("cmdFont(3)"),
                                      QStringLiteral("cmdFont(4)")};
        QCOMPARE(visited, expected);

        // In list mode the shown serial fields follow the check box; the disabled Label ID never
        // takes the focus.
        s().setText(QStringLiteral("txtLabelsAcross"), QStringLiteral("3"));
        // With labels across at 3, clicking the box switches on list mode and takes the focus.
        QTest::mouseClick(s().find<QCheckBox>(QStringLiteral("chkNonSequentialSerials")), Qt::LeftButton);
        settle();
        QCOMPARE(s().focusName(), QStringLiteral("chkNonSequentialSerials"));
        visited.clear();
        // After the box the order passes through txtSerial(0) to txtSerial(2), but not
        // txtSerial(3), before the rest. After cmdFont(5) it reaches txtFontSize, which twelve
        // steps reach.
        for (int step = 0; step < 12; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            settle();
            visited << s().focusName();
        }
        QCOMPARE(visited, (QStringList{QStringLiteral("txtSerial(0)"), QStringLiteral("txtSerial(1)"),
                                       QStringLiteral("txtSerial(2)"), QStringLiteral("txtPageWidth"),
                                       QStringLiteral("ChkPrtViaSpooler"), QStringLiteral("cmdFont(0)"),
                                       QStringLiteral("cmdFont(1)"), QStringLiteral("cmdFont(2)"),
                                       QStringLiteral("cmdFont(3)"), QStringLiteral("cmdFont(4)"),
                                       QStringLiteral("cmdFont(5)"), QStringLiteral("txtFontSize")}));
    }

    // The window ends the program when it is the last one closed, and only then.
    void closingTheLastWindowEndsTheProgram()
    {
        // Two top-level windows: the editor and a second plain widget that closes first, after 50
        // ms. The editor closes at 300 ms.
        ui::LabelsWindow window(s().folder());
        QWidget helpStandIn;
        helpStandIn.setWindowTitle(QStringLiteral("help"));
        window.show();
        helpStandIn.show();
        QVERIFY(QTest::qWaitForWindowExposed(&helpStandIn));

        bool quitTooEarly = false;
        QTimer::singleShot(50, &helpStandIn, &QWidget::close); // the other window goes first
        // The lambda records whether the editor was still visible when its turn came, then closes
        // it.
        QTimer::singleShot(300, &window, [&] {
            quitTooEarly = !window.isVisible();
            window.close();
        });
        // The watchdog ends the loop with code 7 after five seconds. A loop the last close failed
        // to end then fails the comparison with 0 instead of hanging the run.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        watchdog.start(5000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!quitTooEarly);
    }

    // --- Field checks ------------------------------------------------------------------------

    void numericChecks_data()
    {
        // Each row gives a field, what is typed, what the field must hold after leaving it, the
        // expected message (empty when none) and where the focus must go. The fallbacks are 8 for
        // font size, 1 for labels across and head passes, 80 for page width, 0 ("Zero" in the
        // message) for separation and 40 for label width. An empty field, an exponent, a thousands
        // separator, a second point and words all count as non-numeric.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("next");
        QTest::newRow("font size word")
            << QStringLiteral("txtFontSize") << QStringLiteral("big") << QStringLiteral("8")
            << QStringLiteral("Non Numeric data entered 8 Used") << QStringLiteral("txtLine(0)");
        QTest::newRow("font size exponent")
            << QStringLiteral("txtFontSize") << QStringLiteral("1e2") << QStringLiteral("8")
            << QStringLiteral("Non Numeric data entered 8 Used") << QStringLiteral("txtLine(0)");
        // In sequential mode the serial fields are hidden, so Tab goes from labels across straight
        // to the first serial number.
        QTest::newRow("across word") << QStringLiteral("txtLabelsAcross") << QStringLiteral("two")
                                     << QStringLiteral("1")
                                     << QStringLiteral("Non Numeric data entered 1 Used")
                                     << QStringLiteral("txtFirstSerialNumber");
        QTest::newRow("across thousands")
            << QStringLiteral("txtLabelsAcross") << QStringLiteral("1,000") << QStringLiteral("1")
            << QStringLiteral("Non Numeric data entered 1 Used") << QStringLiteral("txtFirstSerialNumber");
        QTest::newRow("head passes") << QStringLiteral("txtPrintHeadPasses") << QStringLiteral("x")
                                     << QStringLiteral("1")
                                     << QStringLiteral("Non Numeric data entered 1 Used")
                                     << QStringLiteral("txtPrinterControls");
        QTest::newRow("page width") << QStringLiteral("txtPageWidth") << QStringLiteral("wide")
                                    << QStringLiteral("80")
                                    << QStringLiteral("Non Numeric data entered 80 Used")
                                    << QStringLiteral("ChkPrtViaSpooler");
        QTest::newRow("separation") << QStringLiteral("txtLabelSeparation") << QStringLiteral("none")
                                    << QStringLiteral("0")
                                    << QStringLiteral("Non Numeric data entered Zero Used")
                                    << QStringLiteral("txtLabelWidth");
        QTest::newRow("label width empty")
            << QStringLiteral("txtLabelWidth") << QString() << QStringLiteral("40")
            << QStringLiteral("Non Numeric data entered 40 Used") << QStringLiteral("txtLabelsAcross");
        QTest::newRow("two points") << QStringLiteral("txtLabelWidth") << QStringLiteral("1.2.3")
                                    << QStringLiteral("40")
                                    << QStringLiteral("Non Numeric data entered 40 Used")
                                    << QStringLiteral("txtLabelsAcross");
        // Values that pass keep their exact text, including a decimal, a minus sign, surrounding
        // spaces and a leading plus. The field is never normalised.
        QTest::newRow("decimal passes")
            << QStringLiteral("txtLabelWidth") << QStringLiteral("12.5") << QStringLiteral("12.5")
            << QString() << QStringLiteral("txtLabelsAcross");
        QTest::newRow("negative passes")
            << QStringLiteral("txtLabelSeparation") << QStringLiteral("-3") << QStringLiteral("-3")
            << QString() << QStringLiteral("txtLabelWidth");
        QTest::newRow("spaces pass") << QStringLiteral("txtPageWidth") << QStringLiteral(" 96 ")
                                     << QStringLiteral(" 96 ") << QString()
                                     << QStringLiteral("ChkPrtViaSpooler");
        // Tab from the font size field wraps round to the first line.
        QTest::newRow("plus sign passes")
            << QStringLiteral("txtFontSize") << QStringLiteral("+10") << QStringLiteral("+10") << QString()
            << QStringLiteral("txtLine(0)");
    }

    // Each row starts from the standard load, types into the field and leaves it with Tab. An
    // answer is queued only when a message is expected, so an unexpected box shows up in seen()
    // instead of passing unnoticed.
    void numericChecks()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(QString, message);
        QFETCH(QString, next);
        QVERIFY(startStandard());
        QVERIFY(s().typeInto(field, typed));
        if (!message.isEmpty())
            s().answers().expect(ModalAnswerer::pressOk());
        leaveWithTab(field);
        // Waits until every queued answer has been used, because the check and its box run after
        // the focus has moved.
        QTRY_VERIFY(s().answers().allAnswered());
        settle();
        QCOMPARE(s().text(field), expected);
        // QTRY_COMPARE retries, because the focus may settle only once the message box has closed.
        QTRY_COMPARE(s().focusName(), next);
        if (message.isEmpty()) {
            QVERIFY(s().answers().seen().empty());
        } else {
            QCOMPARE(s().answers().seen().size(), std::size_t(1));
            QCOMPARE(s().answers().seen()[0].title, kTitle);
            QCOMPARE(s().answers().seen()[0].text, message);
        }
    }

    // First starts as X100 and last as B9 before anything is typed. A passing first value is
    // copied into last, and an empty first becomes 1 and is copied too. A37-style failures keep
    // the focus and leave last untouched. The rows show 12 passing with only two characters, while
    // A17, ABCD and Z1 fail. An empty last takes first's value, and a passing last moves the focus
    // to the check box.
    void serialChecks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("lastBefore");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("firstAfter");
        QTest::addColumn<QString>("lastAfter");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("focusAfter");
        const QString first = QStringLiteral("txtFirstSerialNumber");
        const QString last = QStringLiteral("txtLastSerialNumber");
        const QString box = QStringLiteral("chkNonSequentialSerials");
        QTest::newRow("first prefixed copies to last")
            << first << QStringLiteral("B9") << QStringLiteral("A17001") << QStringLiteral("A17001")
            << QStringLiteral("A17001") << false << last;
        QTest::newRow("first whole number") << first << QStringLiteral("B9") << QStringLiteral("12")
                                            << QStringLiteral("12") << QStringLiteral("12") << false << last;
        QTest::newRow("first empty becomes 1") << first << QStringLiteral("B9") << QString()
                                               << QStringLiteral("1") << QStringLiteral("1") << false << last;
        QTest::newRow("first short tail keeps focus")
            << first << QStringLiteral("B9") << QStringLiteral("A17") << QStringLiteral("A17")
            << QStringLiteral("B9") << true << first;
        QTest::newRow("first letters keep focus")
            << first << QStringLiteral("B9") << QStringLiteral("ABCD") << QStringLiteral("ABCD")
            << QStringLiteral("B9") << true << first;
        QTest::newRow("last empty takes first")
            << last << QStringLiteral("B9") << QString() << QStringLiteral("X100") << QStringLiteral("X100")
            << false << box;
        QTest::newRow("last prefixed") << last << QStringLiteral("B9") << QStringLiteral("LOT 007")
                                       << QStringLiteral("X100") << QStringLiteral("LOT 007") << false << box;
        QTest::newRow("last letters keep focus")
            << last << QStringLiteral("B9") << QStringLiteral("Z1") << QStringLiteral("X100")
            << QStringLiteral("Z1") << true << last;
    }

    // Same flow as numericChecks. The failure box here has its own title and wording, and those
    // are compared exactly.
    void serialChecks()
    {
        QFETCH(QString, field);
        QFETCH(QString, lastBefore);
        QFETCH(QString, typed);
        QFETCH(QString, firstAfter);
        QFETCH(QString, lastAfter);
        QFETCH(bool, error);
        QFETCH(QString, focusAfter);
        QVERIFY(startStandard());
        // setText fills the fields without leaving them, so no check runs on these starting
        // values.
        s().setText(QStringLiteral("txtFirstSerialNumber"), QStringLiteral("X100"));
        s().setText(QStringLiteral("txtLastSerialNumber"), lastBefore);
        QVERIFY(s().typeInto(field, typed));
        if (error)
            s().answers().expect(ModalAnswerer::pressOk());
        leaveWithTab(field);
        QTRY_VERIFY(s().answers().allAnswered());
        settle();
        QCOMPARE(s().text(QStringLiteral("txtFirstSerialNumber")), firstAfter);
        QCOMPARE(s().text(QStringLiteral("txtLastSerialNumber")), lastAfter);
        QTRY_COMPARE(s().focusName(), focusAfter);
        if (error) {
            QCOMPARE(s().answers().seen().size(), std::size_t(1));
            QCOMPARE(s().answers().seen()[0].title, QStringLiteral("Error"));
            QCOMPARE(s().answers().seen()[0].text, QStringLiteral("Last 3 Digets Must be Numeric"));
        }
    }

    // A click on another control leaves a serial field; a failed check stops that control from
    // acting (no font chooser under the "Error" box, no switch of the serial mode) and keeps the
    // focus in the field. A passing check lets the click through.
    void serialCheckRunsBeforeTheClickedControlActs_data()
    {
        // Each row gives a serial field, a value typed into it, the control then clicked, and
        // whether the typed value passes the serial check.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<bool>("passes");
        const QString first = QStringLiteral("txtFirstSerialNumber");
        const QString last = QStringLiteral("txtLastSerialNumber");
        const QString font = QStringLiteral("cmdFont(0)");
        const QString mode = QStringLiteral("chkNonSequentialSerials");
        const QString spooler = QStringLiteral("ChkPrtViaSpooler");
        QTest::newRow("first, font button") << first << QStringLiteral("ABCD") << font << false;
        QTest::newRow("first, serial mode box") << first << QStringLiteral("ABCD") << mode << false;
        QTest::newRow("first, spooler box") << first << QStringLiteral("ABCD") << spooler << false;
        QTest::newRow("first, text field")
            << first << QStringLiteral("ABCD") << QStringLiteral("txtLine(2)") << false;
        QTest::newRow("last, serial mode box") << last << QStringLiteral("Z1") << mode << false;
        QTest::newRow("first passes, font button") << first << QStringLiteral("A17001") << font << true;
        QTest::newRow("first passes, serial mode box") << first << QStringLiteral("A17001") << mode << true;
    }

    // A failing value gets one Error box, and the click is swallowed. A passing value lets the
    // click act, and the focus-leave check copies the first serial into the last one.
    void serialCheckRunsBeforeTheClickedControlActs()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, clicked);
        QFETCH(bool, passes);
        QVERIFY(startStandard());
        auto* mode = s().find<QCheckBox>(QStringLiteral("chkNonSequentialSerials"));
        auto* spooler = s().find<QCheckBox>(QStringLiteral("ChkPrtViaSpooler"));
        // The spooler state is recorded so a swallowed click on that box can be told from one that
        // went through.
        const Qt::CheckState spoolerBefore = spooler->checkState();
        QVERIFY(s().typeInto(field, typed));
        const bool chooser = clicked.startsWith(QStringLiteral("cmdFont"));
        if (!passes)
            s().answers().expect(ModalAnswerer::pressOk());
        else if (chooser)
            s().answers().expect(ModalAnswerer::pressCancel());
        // A mouse click rather than Tab, so the leave check competes with the clicked control's
        // own action.
        QTest::mouseClick(s().find<QWidget>(clicked), Qt::LeftButton);
        QTRY_VERIFY(s().answers().allAnswered());
        settle();
        if (passes) {
            // On a pass with a font button the only box is the font chooser, cancelled. Otherwise
            // no box opens at all.
            QCOMPARE(s().answers().seen().size(), std::size_t(chooser ? 1 : 0));
            if (chooser)
                QCOMPARE(s().answers().seen()[0].kind, QStringLiteral("font"));
            // Last serial equals the typed text because a passing first serial is copied into it.
            QCOMPARE(s().text(QStringLiteral("txtLastSerialNumber")), typed);
            QCOMPARE(mode->isChecked(), clicked == QStringLiteral("chkNonSequentialSerials"));
            return;
        }
        QCOMPARE(s().answers().seen().size(), std::size_t(1));
        QCOMPARE(s().answers().seen()[0].title, QStringLiteral("Error"));
        QCOMPARE(s().answers().seen()[0].text, QStringLiteral("Last 3 Digets Must be Numeric"));
        QTRY_COMPARE(s().focusName(), field);
        QVERIFY(!mode->isChecked());
        // After a failure the serial field must still be visible and the serial mode box
        // unchecked.
        QVERIFY(s().field(field)->isVisible());
        QCOMPARE(spooler->checkState(), spoolerBefore);
    }

    // A click on another control while a numeric field holds a bad value: the field's check runs
    // first, and the clicked control then acts with the fallback value in place (no font chooser
    // under the message, no serial mode switched before it).
    void numericCheckRunsBeforeTheClickedControlActs_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QString>("fallback");
        QTest::newRow("page width, font button")
            << QStringLiteral("txtPageWidth") << QStringLiteral("cmdFont(0)") << QStringLiteral("80");
        QTest::newRow("labels across, serial mode box")
            << QStringLiteral("txtLabelsAcross") << QStringLiteral("chkNonSequentialSerials")
            << QStringLiteral("1");
        QTest::newRow("font size, spooler box")
            << QStringLiteral("txtFontSize") << QStringLiteral("ChkPrtViaSpooler") << QStringLiteral("8");
        QTest::newRow("label width, text field")
            << QStringLiteral("txtLabelWidth") << QStringLiteral("txtLine(2)") << QStringLiteral("40");
    }

    // The value "wide" fails every numeric field here. Each box is answered through a wrapper that
    // first records what the window shows at that moment.
    void numericCheckRunsBeforeTheClickedControlActs()
    {
        QFETCH(QString, field);
        QFETCH(QString, clicked);
        QFETCH(QString, fallback);
        QVERIFY(startStandard());
        auto* mode = s().find<QCheckBox>(QStringLiteral("chkNonSequentialSerials"));
        auto* spooler = s().find<QCheckBox>(QStringLiteral("ChkPrtViaSpooler"));
        const bool spoolerBefore = spooler->isChecked();
        QVERIFY(s().typeInto(field, QStringLiteral("wide")));
        // What the window shows as each box opens: the field, and whether the click has acted.
        QStringList atEachBox;
        // Returns an answer that captures the chosen reply by value and the test's locals by
        // reference. Those locals live long enough because QTRY_VERIFY below waits inside this
        // function until all boxes are answered.
        const auto answer = [&](ModalAnswerer::Answer then) {
            return [&, then](QWidget* modal) {
                // The recorded entry starts with the field's current text. A suffix is added if
                // another visible font chooser stands beneath the open box. Another suffix is
                // added if either check box has already changed.
                QString state = s().text(field);
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    // The open box itself is excluded, so a font chooser does not count as being
                    // under itself.
                    if (window != modal && window->isVisible() && qobject_cast<QFontDialog*>(window))
                        state += QStringLiteral(" under a font chooser");
                }
                if (mode->isChecked() || spooler->isChecked() != spoolerBefore)
                    state += QStringLiteral(" after the click");
                atEachBox << state;
                then(modal);
            };
        };
        // The numeric message is always queued first. The font chooser's cancel is queued second,
        // only when a font button is clicked.
        s().answers().expect(answer(ModalAnswerer::pressOk()));
        const bool chooser = clicked.startsWith(QStringLiteral("cmdFont"));
        if (chooser)
            s().answers().expect(answer(ModalAnswerer::pressCancel()));
        QTest::mouseClick(s().find<QWidget>(clicked), Qt::LeftButton);
        QTRY_VERIFY(s().answers().allAnswered());
        settle();
        // Two boxes for a font button (message then chooser), otherwise just the message.
        QCOMPARE(s().answers().seen().size(), std::size_t(chooser ? 2 : 1));
        QCOMPARE(s().answers().seen()[0].kind, QStringLiteral("message"));
        QVERIFY(s().answers().seen()[0].text.startsWith(QStringLiteral("Non Numeric data entered ")));
        if (chooser)
            QCOMPARE(s().answers().seen()[1].kind, QStringLiteral("font"));
        // The message comes first, and the chooser opens with the fallback in place.
        QCOMPARE(atEachBox, QStringList(chooser ? 2 : 1, fallback));
        // Every recorded entry must be the bare fallback. So the fallback was already in the field
        // when each box opened, no chooser was under the message, and neither check box had
        // changed yet.
        QCOMPARE(s().text(field), fallback);
        // The click acts once the message is read.
        QCOMPARE(mode->isChecked(), clicked == QStringLiteral("chkNonSequentialSerials"));
        QCOMPARE(spooler->isChecked(),
                 clicked == QStringLiteral("ChkPrtViaSpooler") ? !spoolerBefore : spoolerBefore);
        // Clicking into a text field ends with the focus in that field.
        if (!chooser && clicked.startsWith(QStringLiteral("txt")))
            QTRY_COMPARE(s().focusName(), clicked);
    }

    // A click into another field leaves the field as Tab does.
    void mouseLeavesFieldLikeTab()
    {
        // A mouse click into another field triggers the same leave check as Tab, replacing "wide"
        // with 80 and then handing the focus to the clicked field.
        QVERIFY(startStandard());
        QVERIFY(s().typeInto(QStringLiteral("txtPageWidth"), QStringLiteral("wide")));
        s().answers().expect(ModalAnswerer::pressOk());
        QTest::mouseClick(s().field(QStringLiteral("txtLine(2)")), Qt::LeftButton);
        QTRY_VERIFY(s().answers().allAnswered());
        QCOMPARE(s().text(QStringLiteral("txtPageWidth")), QStringLiteral("80"));
        QTRY_COMPARE(s().focusName(), QStringLiteral("txtLine(2)"));
    }

    // A menu command works with the values as typed: choosing it runs no check.
    void menuCommandRunsNoCheck()
    {
        QVERIFY(startStandard());
        // A value that would fail the serial check, set without leaving the field, so no check has
        // run on it.
        s().setText(QStringLiteral("txtFirstSerialNumber"), QStringLiteral("A17")); // never left
        QVERIFY(s().typeInto(QStringLiteral("txtPageWidth"), QStringLiteral("wide")));

        QMenuBar* bar = s().window().menuBar();
        QAction* save = s().find<QAction>(QStringLiteral("mnuSave"));
        // Clicks the menu bar at Save's own rectangle, as the operator would, rather than
        // triggering the action directly.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(save).center());
        settle();
        // No box opened and the text was kept. The focus stays in the page width field because
        // clicking the menu bar does not take it.
        QVERIFY(s().answers().seen().empty());
        QCOMPARE(s().text(QStringLiteral("txtPageWidth")), QStringLiteral("wide"));
        QCOMPARE(s().focusName(), QStringLiteral("txtPageWidth"));
        // Save writes the unchecked text to both stores: "wide" as the design's page width in the
        // catalogue, and A17 as the second line of LabelDetail.ini.
        QCOMPARE(stored("TAG-A")->CharactersAcross, std::string("wide"));
        QCOMPARE(s().readLines(QStringLiteral("LabelDetail.ini")).value(1), QStringLiteral("A17"));
    }

    // --- Start-up load -----------------------------------------------------------------------

    void startupLoadsTheLastDesign()
    {
        // The standard detail file names TAG-A, so the load shows it with A001 and A003 as
        // serials. The spooler line " 0 " leaves the box unchecked. Font size 8 gives every line
        // Courier New at 8 points.
        QVERIFY(startStandard());
        expectDesignOnScreen(standardDesign("TAG-A"));
        QCOMPARE(s().text(QStringLiteral("txtFirstSerialNumber")), QStringLiteral("A001"));
        QCOMPARE(s().text(QStringLiteral("txtLastSerialNumber")), QStringLiteral("A003"));
        QCOMPARE(s().text(QStringLiteral("txtFontSize")), QStringLiteral("8"));
        QCOMPARE(s().find<QCheckBox>(QStringLiteral("ChkPrtViaSpooler"))->checkState(), Qt::Unchecked);
        for (std::size_t i = 0; i < kLineCount; ++i) {
            QCOMPARE(s().field(QStringLiteral("txtLine(%1)").arg(i))->toolTip(), kDefaultToolTip);
            QCOMPARE(s().window().lineFont(i).size, 8.0f);
            QCOMPARE(s().window().lineFont(i).name, std::string("Courier New"));
        }
        // After the load the focus starts on the first line.
        QCOMPARE(s().focusName(), QStringLiteral("txtLine(0)"));
    }

    // Each row gives the detail file's lines (an empty list means no file is written), the Label
    // ID and first line then shown, the five layout fields, the first serial, the font size field
    // and the spooler box state. An ID not in the catalogue starts a new design with across 1,
    // separation 6, width 80, passes 6 and page width 80. An empty ID leaves every layout field
    // empty.
    void startupCases_data()
    {
        QTest::addColumn<QStringList>("detail"); // empty: no LabelDetail.ini
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("line1");
        QTest::addColumn<QStringList>("layout"); // across, separation, width, passes, page width
        QTest::addColumn<QString>("firstSerial");
        QTest::addColumn<QString>("fontSize");
        QTest::addColumn<int>("spooler");
        const QStringList none = {QString(), QString(), QString(), QString(), QString()};
        const QStringList fresh = {QStringLiteral("1"), QStringLiteral("6"), QStringLiteral("80"),
                                   QStringLiteral("6"), QStringLiteral("80")};
        QTest::newRow("unknown id starts a new design")
            << QStringList{QStringLiteral("NEW-9"), QStringLiteral("5"), QStringLiteral("9"),
                           QStringLiteral("10"), QStringLiteral("1")}
            << QStringLiteral("NEW-9") << QString() << fresh << QStringLiteral("5") << QStringLiteral("10")
            << int(Qt::Checked);
        QTest::newRow("empty id loads no design")
            << QStringList{QString(), QStringLiteral("5"), QStringLiteral("9"), QStringLiteral("10"),
                           QStringLiteral("1")}
            << QString() << QString() << none << QStringLiteral("5") << QStringLiteral("10")
            << int(Qt::Checked);
        // "bin-7" finds BIN-7 whatever the letter case, and the ID is shown as the catalogue
        // spells it. A spooler line "0" unchecks the box.
        QTest::newRow("id in another letter case")
            << QStringList{QStringLiteral("bin-7"), QStringLiteral("1"), QStringLiteral("9"),
                           QStringLiteral("8"), QStringLiteral("0")}
            << QStringLiteral("BIN-7") << QStringLiteral("BIN #")
            << QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("20"),
                           QStringLiteral("2"), QStringLiteral("80")}
            << QStringLiteral("1") << QStringLiteral("8") << int(Qt::Unchecked);
        // A spooler line " 2 " gives the partially checked state.
        QTest::newRow("greyed spooler box")
            << QStringList{QString(), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("8"),
                           QStringLiteral(" 2 ")}
            << QString() << QString() << none << QStringLiteral("1") << QStringLiteral("8")
            << int(Qt::PartiallyChecked);
        // A two-line file still loads its ID and first serial. The missing font size and spooler
        // lines fall back to 8 and checked.
        QTest::newRow("short file gives defaults")
            << QStringList{QStringLiteral("Z-LAST"), QStringLiteral("7")} << QStringLiteral("Z-LAST")
            << QStringLiteral("Z #")
            << QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("12"),
                           QStringLiteral("1"), QStringLiteral("40")}
            << QStringLiteral("7") << QStringLiteral("8") << int(Qt::Checked);
        // No file at all gives first serial 1, font size 8 and a checked spooler box, and loads no
        // design.
        QTest::newRow("missing file gives defaults")
            << QStringList() << QString() << QString() << none << QStringLiteral("1") << QStringLiteral("8")
            << int(Qt::Checked);
    }

    // Builds the catalogue and, when the row has one, the detail file, then starts the window and
    // compares each shown field.
    void startupCases()
    {
        QFETCH(QStringList, detail);
        QFETCH(QString, id);
        QFETCH(QString, line1);
        QFETCH(QStringList, layout);
        QFETCH(QString, firstSerial);
        QFETCH(QString, fontSize);
        QFETCH(int, spooler);
        s().writeCatalogue(standardDesigns());
        if (!detail.isEmpty())
            s().writeFile(QStringLiteral("LabelDetail.ini"), detail);
        QVERIFY(s().start());
        QCOMPARE(s().text(QStringLiteral("txtLabelID")), id);
        QCOMPARE(s().text(QStringLiteral("txtLine(0)")), line1);
        const QStringList layoutFields = {
            QStringLiteral("txtLabelsAcross"), QStringLiteral("txtLabelSeparation"),
            QStringLiteral("txtLabelWidth"), QStringLiteral("txtPrintHeadPasses"),
            QStringLiteral("txtPageWidth")};
        for (qsizetype i = 0; i < layoutFields.size(); ++i)
            QCOMPARE(s().text(layoutFields[i]), layout[i]);
        QCOMPARE(s().text(QStringLiteral("txtFirstSerialNumber")), firstSerial);
        QCOMPARE(s().text(QStringLiteral("txtFontSize")), fontSize);
        QCOMPARE(int(s().find<QCheckBox>(QStringLiteral("ChkPrtViaSpooler"))->checkState()), spooler);
        // Every line's font size must equal the number in the font size field, for example 10.0
        // for the "10" rows.
        for (std::size_t i = 0; i < kLineCount; ++i)
            QCOMPARE(s().window().lineFont(i).size, fontSize.toFloat());
    }

    // A font size line of 12 sets all six lines to 12 points and puts "Size 12" in each line's
    // tooltip.
    void defaultFontSizeSetsEveryLine()
    {
        s().writeCatalogue(standardDesigns());
        s().writeFile(QStringLiteral("LabelDetail.ini"),
                      {QStringLiteral("TAG-A"), QStringLiteral("1"), QStringLiteral("1"),
                       QStringLiteral("12"), QStringLiteral("1")});
        QVERIFY(s().start());
        for (std::size_t i = 0; i < kLineCount; ++i) {
            QCOMPARE(s().window().lineFont(i).size, 12.0f);
            QCOMPARE(s().field(QStringLiteral("txtLine(%1)").arg(i))->toolTip(),
                     QStringLiteral("Printer Font = Courier New Size 12"));
        }
    }

    // Decided here: a size that does not read as a number is replaced as the field's own check
    // would replace it, and the operator is told so.
    void defaultFontSizeNotANumber()
    {
        // "big" in the size line opens the same message the field check would, at start-up and
        // before the window is shown as loaded. It leaves 8 in the field and on the last line.
        s().writeCatalogue(standardDesigns());
        s().writeFile(QStringLiteral("LabelDetail.ini"),
                      {QStringLiteral("TAG-A"), QStringLiteral("1"), QStringLiteral("1"),
                       QStringLiteral("big"), QStringLiteral("1")});
        s().answers().expect(ModalAnswerer::pressOk());
        QVERIFY(s().start());
        QCOMPARE(s().answers().seen().at(0).text, QStringLiteral("Non Numeric data entered 8 Used"));
        QCOMPARE(s().text(QStringLiteral("txtFontSize")), QStringLiteral("8"));
        QCOMPARE(s().window().lineFont(5).size, 8.0f);
        QCOMPARE(s().field(QStringLiteral("txtLine(5)"))->toolTip(), kDefaultToolTip);
    }

    // Coming back from another window of the program reloads, also when another application was
    // in between; the tooltips are rebuilt, not grown by one more size at every return.
    void returningFromAnotherWindowReloads()
    {
        // Edits a line and the first serial, then twice switches to another top-level window and
        // back. startupLoadCount counts loads, so rounds 2 and 3 expect counts of 2 and 3.
        QVERIFY(startStandard());
        QVERIFY(s().typeInto(QStringLiteral("txtLine(1)"), QStringLiteral("EDITED")));
        s().setText(QStringLiteral("txtFirstSerialNumber"), QStringLiteral("Q999"));
        for (int round = 2; round <= 3; ++round) {
            QWidget other;
            other.setWindowTitle(QStringLiteral("LabelsHelp"));
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            // The second time by way of another application, as the platform reports it: the
            // operator still comes from another window of the program.
            if (round == 3)
                Q_EMIT qApp->focusWindowChanged(nullptr);
            s().window().activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&s().window()));
            QTRY_COMPARE(s().window().startupLoadCount(), round);
        }
        // The reloads replace both edits with the file's values.
        QCOMPARE(s().text(QStringLiteral("txtLine(1)")), QStringLiteral("LOT 4"));
        QCOMPARE(s().text(QStringLiteral("txtFirstSerialNumber")), QStringLiteral("A001"));
        // After three loads every tooltip still ends in one size, the default.
        for (std::size_t i = 0; i < kLineCount; ++i)
            QCOMPARE(s().field(QStringLiteral("txtLine(%1)").arg(i))->toolTip(), kDefaultToolTip);
    }

    // The real help viewer, which finds its file in the current directory.
    void returningFromTheHelpViewerReloads()
    {
        // Restores the working directory in its destructor, even when a QVERIFY below returns
        // early.
        struct CurrentFolder {
            QString before = QDir::currentPath();
            ~CurrentFolder() { QDir::setCurrent(before); }
        } restore;
        // The help viewer looks for its file in the current directory, so the session folder is
        // made current and given the default help files.
        QVERIFY(QDir::setCurrent(QString::fromStdString(s().folder())));
        QVERIFY(ui::provideDefaultHelpFiles(s().folder()));
        QVERIFY(startStandard());
        QVERIFY(s().typeInto(QStringLiteral("txtLine(0)"), QStringLiteral("EDITED")));
        s().trigger(QStringLiteral("mnuHelp"));
        QWidget* viewer = nullptr;
        // The viewer is a visible top-level widget named LabelsHelp. If more than one matches, the
        // last match is kept.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QStringLiteral("LabelsHelp") && widget->isVisible())
                viewer = widget;
        }
        QVERIFY(viewer);
        QVERIFY(QTest::qWaitForWindowActive(viewer));
        // Opening the viewer does not reload; only the return to the editor does, raising the
        // count to 2 and undoing the edit.
        QCOMPARE(s().window().startupLoadCount(), 1);
        s().window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s().window()));
        QTRY_COMPARE(s().window().startupLoadCount(), 2);
        QCOMPARE(s().text(QStringLiteral("txtLine(0)")), QStringLiteral("PART #"));
        viewer->close();
    }

    void dialogsAndOtherApplicationsDoNotReload()
    {
        // Checks that a message box, a cancelled input prompt and a trip to another application do
        // not reload the window. The edit stays and the load count stays at 1.
        QVERIFY(startStandard());
        QVERIFY(s().typeInto(QStringLiteral("txtLine(1)"), QStringLiteral("EDITED")));
        // A message box: the field check of page width.
        QVERIFY(s().typeInto(QStringLiteral("txtPageWidth"), QStringLiteral("wide")));
        s().answers().expect(ModalAnswerer::pressOk());
        leaveWithTab(QStringLiteral("txtPageWidth"));
        QTRY_VERIFY(s().answers().allAnswered());
        // The input prompt of Add Find, cancelled.
        s().answers().expect(ModalAnswerer::pressCancel());
        s().trigger(QStringLiteral("mnuAddFind"));
        QTRY_VERIFY(s().answers().allAnswered());
        QVERIFY(QTest::qWaitForWindowActive(&s().window()));
        // Another application: the platform reports that no window of the program has the focus,
        // then activates the editor again. Offscreen there is no other application to switch to,
        // so the test delivers what the platform would.
        Q_EMIT qApp->focusWindowChanged(nullptr);
        // The activate event and the focus change are delivered in the order a real switch back
        // would produce them.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&s().window(), &activate);
        Q_EMIT qApp->focusWindowChanged(s().window().windowHandle());
        settle();
        QCOMPARE(s().window().startupLoadCount(), 1);
        QCOMPARE(s().text(QStringLiteral("txtLine(1)")), QStringLiteral("EDITED"));
    }

    // Each row gives a way the start-up can fail and the file its message must name. The three
    // ways are a folder where LabelsPos.ini should be, a text file as the catalogue, and an SQLite
    // file holding only another table.
    void startupFailures_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("named");
        QTest::newRow("LabelsPos.ini unreadable")
            << QStringLiteral("position file is a folder") << QStringLiteral("LabelsPos.ini");
        QTest::newRow("not a catalogue")
            << QStringLiteral("catalogue is text") << QStringLiteral("Labels.db");
        QTest::newRow("catalogue without the table")
            << QStringLiteral("catalogue of another program") << QStringLiteral("Labels.db");
    }

    // Writes the detail file, then sets up the failure for the row. In the two catalogue cases,
    // LabelsPos.ini names Labels.db.
    void startupFailures()
    {
        QFETCH(QString, problem);
        QFETCH(QString, named);
        s().writeFile(QStringLiteral("LabelDetail.ini"), standardDetail());
        if (problem == QStringLiteral("position file is a folder")) {
            QVERIFY(QDir(QString::fromStdString(s().folder())).mkdir(QStringLiteral("LabelsPos.ini")));
        } else {
            s().writeFile(QStringLiteral("LabelsPos.ini"), {QStringLiteral("Labels.db")});
            if (problem == QStringLiteral("catalogue is text"))
                s().writeFile(QStringLiteral("Labels.db"), {QStringLiteral("These are not label designs.")});
            else
                runSql(s().path(QStringLiteral("Labels.db")), "CREATE TABLE Parts (Name TEXT)");
        }
        // The catalogue's bytes are taken before start, so the check afterwards shows start left
        // the file unchanged.
        const QByteArray before = s().readBytes(QStringLiteral("Labels.db"));
        s().answers().expect(ModalAnswerer::pressOk());
        QVERIFY(s().start());
        QCOMPARE(s().answers().seen().size(), std::size_t(1));
        QCOMPARE(s().answers().seen()[0].title, kTitle);
        // One box with the window title names the failing file; the rest of the text is not
        // checked.
        QVERIFY2(s().answers().seen()[0].text.contains(named), qPrintable(s().answers().seen()[0].text));
        // The job settings still load and the window stays usable; the file is left alone.
        QCOMPARE(s().text(QStringLiteral("txtFirstSerialNumber")), QStringLiteral("A001"));
        QCOMPARE(s().readBytes(QStringLiteral("Labels.db")), before);
        s().answers().clearSeen();
        // Add Find with an existing ID hits the same failure. Its box is the second one seen,
        // after the input prompt.
        s().answers().expect(ModalAnswerer::enterText(QStringLiteral("TAG-A")));
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuAddFind"));
        QTRY_VERIFY(s().answers().allAnswered());
        QVERIFY(s().answers().seen()[1].text.contains(named));
    }

    // --- First start in a folder --------------------------------------------------------------

    void firstStartFillsANewFolder()
    {
        // prepareWorkingFolder reports what it did through the flags in done. On the session's
        // folder it creates LabelsPos.ini naming Labels.db, seeds the catalogue with the sample
        // designs, writes the detail file and adds the help and project files.
        ui::FolderPreparation done;
        QVERIFY(ui::prepareWorkingFolder(s().folder(), &done));
        QVERIFY(done.createdPositionFile && done.seededCatalogue && done.createdDetailFile);
        QCOMPARE(s().readLines(QStringLiteral("LabelsPos.ini")), QStringList{QStringLiteral("Labels.db")});
        QCOMPARE(s().storedDesigns().size(), ui::sampleDesigns().size());
        QVERIFY(QFile::exists(s().path(QStringLiteral("LabelsHelp.txt"))));
        QVERIFY(QFile::exists(s().path(QStringLiteral("Tagsmith.vbp"))));

        QVERIFY(s().start());
        // The start shows the sample design whose ID the sample job settings name as the last one,
        // with their serials, and opens no box.
        const JobSettings job = ui::sampleJobSettings();
        for (const LabelDefinition& sample : ui::sampleDesigns()) {
            if (sample.LabelID == job.lastLabelId)
                expectDesignOnScreen(sample);
        }
        QCOMPARE(s().text(QStringLiteral("txtFirstSerialNumber")), QString::fromStdString(job.firstSerial));
        QCOMPARE(s().text(QStringLiteral("txtLastSerialNumber")), QString::fromStdString(job.lastSerial));
        QVERIFY(s().answers().seen().empty());

        // A later start changes nothing of what is there.
        const QByteArray catalogue = s().readBytes(QStringLiteral("Labels.db"));
        const QByteArray detail = s().readBytes(QStringLiteral("LabelDetail.ini"));
        // A second preparation finds everything in place: every flag is false and both files keep
        // their bytes.
        QVERIFY(ui::prepareWorkingFolder(s().folder(), &done));
        QVERIFY(!done.createdPositionFile && !done.seededCatalogue && !done.createdDetailFile);
        QCOMPARE(s().readBytes(QStringLiteral("Labels.db")), catalogue);
        QCOMPARE(s().readBytes(QStringLiteral("LabelDetail.ini")), detail);
    }

    // Only a folder without LabelsPos.ini and without the catalogue gets the samples.
    void existingFilesAreNeverSeeded_data()
    {
        // Each row sets whether LabelsPos.ini exists and whether a catalogue with one design does.
        // The two rows cover the two ways a folder is already in use.
        QTest::addColumn<bool>("positionFile");
        QTest::addColumn<bool>("catalogue");
        QTest::newRow("settings naming a missing catalogue") << true << false;
        QTest::newRow("a catalogue without settings") << false << true;
    }

    // Preparation creates LabelsPos.ini only where it is missing. It never seeds a catalogue or
    // writes a detail file while either file is present.
    void existingFilesAreNeverSeeded()
    {
        QFETCH(bool, positionFile);
        QFETCH(bool, catalogue);
        if (catalogue)
            s().writeCatalogue({standardDesign("BIN-7")});
        if (!positionFile)
            QFile::remove(s().path(QStringLiteral("LabelsPos.ini")));
        else
            s().writeFile(QStringLiteral("LabelsPos.ini"), {QStringLiteral("Labels.db")});
        ui::FolderPreparation done;
        QVERIFY(ui::prepareWorkingFolder(s().folder(), &done));
        QCOMPARE(done.createdPositionFile, !positionFile);
        QVERIFY(!done.seededCatalogue && !done.createdDetailFile);
        QVERIFY(!QFile::exists(s().path(QStringLiteral("LabelDetail.ini"))));
        // Without a catalogue the start asks before creating an empty one. Answered with OK, it
        // leaves a catalogue with no designs.
        if (!catalogue) // the operator is asked before an empty catalogue is made
            s().answers().expect(ModalAnswerer::pressOk());
        QVERIFY(s().start());
        QCOMPARE(s().storedDesigns().size(), std::size_t(catalogue ? 1 : 0));
        QCOMPARE(s().answers().seen().size(), std::size_t(catalogue ? 0 : 1));
    }

    // A LabelsPos.ini naming a missing catalogue is more often a typing mistake or an unmounted
    // share than a wish for an empty catalogue: nothing is created unless the operator says so.
    void missingCatalogueIsCreatedOnlyWhenTheOperatorSaysSo()
    {
        // LabelsPos.ini names typo.db, which does not exist. Cancel on the question must leave no
        // such file. The question names the full path in the session folder.
        s().writeFile(QStringLiteral("LabelsPos.ini"), {QStringLiteral("typo.db")});
        s().answers().expect(ModalAnswerer::pressCancel());
        QVERIFY(s().start());
        QCOMPARE(s().answers().seen()[0].text,
                 QStringLiteral(
                     "The catalogue %1 that LabelsPos.ini names does not exist. Create an empty catalogue "
                     "there?")
                     .arg(s().path(QStringLiteral("typo.db"))));
        QVERIFY(!QFile::exists(s().path(QStringLiteral("typo.db"))));
    }

    // --- Record commands ---------------------------------------------------------------------

    void addFindExistingDesign()
    {
        // "bin-7" typed into the Add Find prompt finds BIN-7 without a second box and shows it.
        QVERIFY(startStandard());
        s().answers().expect(ModalAnswerer::enterText(QStringLiteral("bin-7")));
        s().trigger(QStringLiteral("mnuAddFind"));
        QTRY_VERIFY(s().answers().allAnswered());
        QCOMPARE(s().answers().seen()[0].kind, QStringLiteral("input"));
        QCOMPARE(s().answers().seen()[0].title, QStringLiteral("Label ID Add/Find"));
        QCOMPARE(s().answers().seen()[0].text, QStringLiteral("Please Enter Label ID to Add or Find."));
        expectDesignOnScreen(standardDesign("BIN-7"));

        // Saving it unchanged leaves the record as it was and remembers it.
        s().trigger(QStringLiteral("mnuSave"));
        // An unchanged save leaves the record equal to the original and the catalogue at three
        // designs. Only the detail file's first line changes, to BIN-7; the serial, font and
        // spooler lines keep their values.
        QCOMPARE(stored("BIN-7"), std::optional(standardDesign("BIN-7")));
        QCOMPARE(s().storedDesigns().size(), std::size_t(3));
        QCOMPARE(s().readLines(QStringLiteral("LabelDetail.ini")),
                 (QStringList{QStringLiteral("BIN-7"), QStringLiteral("A001"), QStringLiteral("A003"),
                              QStringLiteral("8"), QStringLiteral(" 0 ")}));
    }

    void addFindNewDesignStartsFromTheOneShown()
    {
        // An unknown ID first gets the prompt, then a "No Current Record" message. The screen then
        // shows newDesign built from N1 and the TAG-A design that was on screen.
        QVERIFY(startStandard());
        s().answers().expect(ModalAnswerer::enterText(QStringLiteral("N1")));
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuAddFind"));
        QTRY_VERIFY(s().answers().allAnswered());
        QCOMPARE(s().answers().seen()[1].title, kTitle);
        QCOMPARE(s().answers().seen()[1].text, QStringLiteral("No Current Record for N1"));
        const LabelDefinition expected = LabelDefinition::newDesign("N1", standardDesign("TAG-A"));
        expectDesignOnScreen(expected);
        // Nothing is stored until Save; then N1 is added and TAG-A stays as it was.
        QCOMPARE(s().storedDesigns().size(), std::size_t(3));

        s().trigger(QStringLiteral("mnuSave"));
        QCOMPARE(stored("N1"), std::optional(expected));
        QCOMPARE(stored("TAG-A"), std::optional(standardDesign("TAG-A")));
        QCOMPARE(s().readLines(QStringLiteral("LabelDetail.ini")).value(0), QStringLiteral("N1"));
    }

    void addFindWithoutAnAnswer_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("empty answer") << false;
    }

    // Cancelling the prompt, or answering it with empty text, opens no further box and changes
    // nothing on screen. Unsaved typing survives and the ID stays TAG-A.
    void addFindWithoutAnAnswer()
    {
        QFETCH(bool, cancel);
        QVERIFY(startStandard());
        QVERIFY(s().typeInto(QStringLiteral("txtLine(0)"), QStringLiteral("UNSAVED")));
        s().answers().expect(cancel ? ModalAnswerer::pressCancel() : ModalAnswerer::enterText(QString()));
        s().trigger(QStringLiteral("mnuAddFind"));
        QTRY_VERIFY(s().answers().allAnswered());
        settle();
        QCOMPARE(s().answers().seen().size(), std::size_t(1));
        QCOMPARE(s().text(QStringLiteral("txtLabelID")), QStringLiteral("TAG-A"));
        QCOMPARE(s().text(QStringLiteral("txtLine(0)")), QStringLiteral("UNSAVED"));
    }

    void nextVisitsEveryDesignAndWraps()
    {
        // Next from TAG-A steps in ascending ID order to Z-LAST, then wraps to BIN-7 and TAG-A and
        // back to Z-LAST. Four steps are needed to show the wrap.
        QVERIFY(startStandard()); // on TAG-A, reached by seek: LabelID order from here
        QStringList visited;
        for (int step = 0; step < 4; ++step) {
            s().trigger(QStringLiteral("mnuNext"));
            visited << s().text(QStringLiteral("txtLabelID"));
        }
        QCOMPARE(visited, (QStringList{QStringLiteral("Z-LAST"), QStringLiteral("BIN-7"),
                                       QStringLiteral("TAG-A"), QStringLiteral("Z-LAST")}));
        expectDesignOnScreen(standardDesign("Z-LAST"));
    }

    void nextWithOneDesignReloadsIt()
    {
        // With one design, Next lands on that same design and reloads it, dropping the unsaved
        // edit to its first line.
        s().writeCatalogue({standardDesign("TAG-A")});
        s().writeFile(QStringLiteral("LabelDetail.ini"), standardDetail());
        QVERIFY(s().start());
        QVERIFY(s().typeInto(QStringLiteral("txtLine(0)"), QStringLiteral("UNSAVED")));
        s().trigger(QStringLiteral("mnuNext"));
        expectDesignOnScreen(standardDesign("TAG-A"));
    }

    void nextAndDeleteOnAnEmptyCatalogueDoNothing()
    {
        // On an empty catalogue, Next and Delete neither open a box nor touch the fields.
        s().writeCatalogue({});
        QVERIFY(s().start());
        QVERIFY(s().typeInto(QStringLiteral("txtLine(0)"), QStringLiteral("TYPED")));
        s().trigger(QStringLiteral("mnuNext"));
        s().trigger(QStringLiteral("mnuDelete"));
        settle();
        QCOMPARE(s().text(QStringLiteral("txtLine(0)")), QStringLiteral("TYPED"));
        QVERIFY(s().answers().seen().empty());
    }

    void saveOverwritesTheDesignInPlace()
    {
        // Changes a line, the font size and the spooler box, then saves. The catalogue gets only
        // the line change, in the same record, with three designs kept. Font size and spooler
        // state go to LabelDetail.ini as 11 and " 1 ".
        QVERIFY(startStandard());
        QVERIFY(s().typeInto(QStringLiteral("txtLine(1)"), QStringLiteral("LOT 5")));
        QVERIFY(s().typeInto(QStringLiteral("txtFontSize"), QStringLiteral("11")));
        // QAbstractButton::click toggles the box without a mouse event, so no focus move triggers
        // a field check.
        s().find<QCheckBox>(QStringLiteral("ChkPrtViaSpooler"))->click();
        s().trigger(QStringLiteral("mnuSave"));
        settle();
        QVERIFY(s().answers().seen().empty()); // a save tells nothing
        LabelDefinition expected = standardDesign("TAG-A");
        expected.Lines[1] = "LOT 5";
        QCOMPARE(stored("TAG-A"), std::optional(expected));
        QCOMPARE(s().storedDesigns().size(), std::size_t(3));
        QCOMPARE(s().readLines(QStringLiteral("LabelDetail.ini")),
                 (QStringList{QStringLiteral("TAG-A"), QStringLiteral("A001"), QStringLiteral("A003"),
                              QStringLiteral("11"), QStringLiteral(" 1 ")}));
    }

    // Decided here: a design without a Label ID is not stored, and the operator is told so;
    // LabelDetail.ini is written all the same.
    void saveWithoutLabelId()
    {
        // A detail file with an empty ID loads no design, so the Label ID field stays empty when
        // Save runs.
        s().writeCatalogue(standardDesigns());
        s().writeFile(QStringLiteral("LabelDetail.ini"), {QString(), QStringLiteral("5"), QStringLiteral("9"),
                                                          QStringLiteral("8"), QStringLiteral("1")});
        QVERIFY(s().start());
        QVERIFY(s().typeInto(QStringLiteral("txtLine(0)"), QStringLiteral("NO NAME")));
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuSave"));
        QTRY_VERIFY(s().answers().allAnswered());
        QCOMPARE(s().answers().seen()[0].title, kTitle);
        QVERIFY(s().answers().seen()[0].text.contains(QStringLiteral("Label ID")));
        QCOMPARE(s().storedDesigns().size(), std::size_t(3));
        // The detail file is still rewritten; its spooler line "1" comes back as " 1 ".
        QCOMPARE(s().readLines(QStringLiteral("LabelDetail.ini")),
                 (QStringList{QString(), QStringLiteral("5"), QStringLiteral("9"), QStringLiteral("8"),
                              QStringLiteral(" 1 ")}));
        QCOMPARE(s().text(QStringLiteral("txtLine(0)")), QStringLiteral("NO NAME"));
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("OK deletes") << true;
        QTest::newRow("Cancel keeps") << false;
    }

    // Delete asks first with its own title and text. OK removes TAG-A, and Cancel keeps it.
    void deleteAsksFirst()
    {
        QFETCH(bool, confirm);
        QVERIFY(startStandard());
        s().answers().expect(confirm ? ModalAnswerer::pressOk() : ModalAnswerer::pressCancel());
        s().trigger(QStringLiteral("mnuDelete"));
        QTRY_VERIFY(s().answers().allAnswered());
        QCOMPARE(s().answers().seen()[0].title, QStringLiteral("Delete Record"));
        QCOMPARE(s().answers().seen()[0].text, QStringLiteral("Do you really want to Delete this Record"));
        QCOMPARE(stored("TAG-A").has_value(), !confirm);
        // The fields keep the deleted design; saving stores it again as a new record.
        expectDesignOnScreen(standardDesign("TAG-A"));
        // Either way the fields still hold TAG-A. Save stores it again, whether as a new record or
        // over the kept one, leaving three designs.
        s().trigger(QStringLiteral("mnuSave"));
        QCOMPARE(stored("TAG-A"), std::optional(standardDesign("TAG-A")));
        QCOMPARE(s().storedDesigns().size(), std::size_t(3));
    }

    // Decided here: Delete removes the store's current record only while it is the design on
    // screen, so a design the operator does not see is never deleted.
    void deleteNeverRemovesADesignNotOnScreen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("second delete after a delete") << QStringLiteral("delete twice");
        QTest::newRow("new ID from Add Find") << QStringLiteral("add find");
    }

    // Two ways to leave no stored design on screen: a completed delete, or Add Find of a new ID. A
    // Delete after either opens one box starting "Nothing was deleted" and leaves the count as it
    // was.
    void deleteNeverRemovesADesignNotOnScreen()
    {
        QFETCH(QString, how);
        QVERIFY(startStandard());
        if (how == QStringLiteral("delete twice")) {
            s().answers().expect(ModalAnswerer::pressOk());
            s().trigger(QStringLiteral("mnuDelete"));
            QTRY_VERIFY(s().answers().allAnswered());
        } else {
            s().answers().expect(ModalAnswerer::enterText(QStringLiteral("N2")));
            s().answers().expect(ModalAnswerer::pressOk());
            s().trigger(QStringLiteral("mnuAddFind"));
            QTRY_VERIFY(s().answers().allAnswered());
        }
        const std::size_t before = s().storedDesigns().size();
        s().answers().clearSeen();
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuDelete"));
        QTRY_VERIFY(s().answers().allAnswered());
        QVERIFY2(s().answers().seen()[0].text.startsWith(QStringLiteral("Nothing was deleted")),
                 qPrintable(s().answers().seen()[0].text));
        QCOMPARE(s().storedDesigns().size(), before);
    }

    // One rule decides whether two IDs are one design: the store's lookup, the window's guard
    // for Delete and Save all follow it, for every letter.
    void idsDifferingInLetterCaseAreOneDesign()
    {
        // The stored ID and the ID typed differ only in the letter case of their letters, one of
        // them outside ASCII.
        LabelDefinition apples = standardDesign("TAG-A");
        apples.LabelID = "\xC3\x84pfel-Kiste";
        s().writeCatalogue({standardDesign("BIN-7"), apples});
        QVERIFY(s().start());
        s().answers().expect(ModalAnswerer::enterText(QStringLiteral("\u00E4pfel-KISTE")));
        s().trigger(QStringLiteral("mnuAddFind"));
        QTRY_VERIFY(s().answers().allAnswered());
        settle();
        // The prompt's answer finds the stored design rather than starting a new one. Save then
        // overwrites it, keeping two designs, and Delete removes it.
        expectDesignOnScreen(apples); // found, not started anew
        s().setText(QStringLiteral("txtLine(0)"), QStringLiteral("edited"));
        s().trigger(QStringLiteral("mnuSave"));
        QCOMPARE(s().storedDesigns().size(), std::size_t(2));
        QCOMPARE(stored(apples.LabelID)->Lines[0], std::string("edited"));
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuDelete"));
        QTRY_VERIFY(s().answers().allAnswered());
        settle();
        QCOMPARE(s().storedDesigns().size(), std::size_t(1));
        QVERIFY(!stored(apples.LabelID));

        s().answers().clearSeen();
        // An ID holding a tab is refused. The second box names the character by its code point.
        s().answers().expect(ModalAnswerer::enterText(QStringLiteral("BIN\t7")));
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuAddFind"));
        QTRY_VERIFY(s().answers().allAnswered());
        QCOMPARE(s().answers().seen()[1].text,
                 QStringLiteral("Nothing was opened: the LabelID holds a control character (U+0009)."));
    }

    void deleteTheLastRemainingDesign()
    {
        // Deleting the only design empties the catalogue. Later Delete and Next calls ask nothing,
        // so the box count stays at the one delete question.
        s().writeCatalogue({standardDesign("TAG-A")});
        s().writeFile(QStringLiteral("LabelDetail.ini"), standardDetail());
        QVERIFY(s().start());
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuDelete"));
        QTRY_VERIFY(s().answers().allAnswered());
        settle();
        QVERIFY(s().storedDesigns().empty());
        s().trigger(QStringLiteral("mnuDelete")); // nothing current any more: no question
        s().trigger(QStringLiteral("mnuNext"));
        settle();
        QCOMPARE(s().answers().seen().size(), std::size_t(1));
    }

    // A failing file or catalogue is told with its name and reason; what the operator typed
    // stays in the fields, and the other half of the save still happens.
    void saveFailures_data()
    {
        // Each row gives the half of the save to break, the file name the message must contain and
        // a reason it must contain. The empty reason of the detail row adds no requirement, since
        // every string contains the empty string.
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("reason");
        QTest::newRow("catalogue cannot be used")
            << QStringLiteral("catalogue") << QStringLiteral("Labels.db") << QStringLiteral("disk I/O error");
        QTest::newRow("LabelDetail.ini cannot be replaced")
            << QStringLiteral("detail") << QStringLiteral("LabelDetail.ini") << QString();
    }

    // Breaks one half of the save after a normal start, edits a line and saves. The test then
    // checks the message, the fields and what each store now holds.
    void saveFailures()
    {
        QFETCH(QString, problem);
        QFETCH(QString, named);
        QFETCH(QString, reason);
        QVERIFY(startStandard());
        if (problem == QStringLiteral("catalogue")) {
            // SQLite cannot write its rollback journal where a folder stands.
            QVERIFY(
                QDir(QString::fromStdString(s().folder())).mkpath(QStringLiteral("Labels.db-journal/busy")));
        } else {
            // The detail file is replaced by a folder, so it can no longer be written.
            QFile::remove(s().path(QStringLiteral("LabelDetail.ini")));
            QVERIFY(
                QDir(QString::fromStdString(s().folder())).mkpath(QStringLiteral("LabelDetail.ini/busy")));
        }
        QVERIFY(s().typeInto(QStringLiteral("txtLine(1)"), QStringLiteral("LOT 9")));
        s().answers().expect(ModalAnswerer::pressOk());
        s().trigger(QStringLiteral("mnuSave"));
        QTRY_VERIFY(s().answers().allAnswered());
        const QString message = s().answers().seen()[0].text;
        QVERIFY2(message.contains(named), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        // The typed text stays in the field after the failure.
        QCOMPARE(s().text(QStringLiteral("txtLine(1)")), QStringLiteral("LOT 9"));
        // The journal folder is removed so the catalogue can be read again below.
        QVERIFY(QDir(s().path(QStringLiteral("Labels.db-journal"))).removeRecursively());
        // A failed catalogue write keeps LOT 4, while a failed detail write still stores LOT 9. In
        // the catalogue case the detail file is still written with TAG-A.
        QCOMPARE(stored("TAG-A")->Lines[1],
                 std::string(problem == QStringLiteral("catalogue") ? "LOT 4" : "LOT 9"));
        if (problem == QStringLiteral("catalogue"))
            QCOMPARE(s().readLines(QStringLiteral("LabelDetail.ini")).value(0), QStringLiteral("TAG-A"));
    }
};

// Creates the application object the window needs and runs every private slot as a test. The moc
// include is needed because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(LabelsWindowTest)
#include "LabelsWindowTest.moc"
