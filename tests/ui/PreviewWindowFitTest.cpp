// The preview window on a small screen at twice the scale (QT_SCALE_FACTOR=2 on 1280 by 1024, set
// by the test's registration): it opens within the screen's available area, every control can be
// reached, and it does not widen as the page caption grows.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <memory>

#include "engine/PrintDispatch.h"
#include "engine/PrintJobs.h"
#include "qtprint/PrintPreview.h"
#include "ui/PreviewWindow.h"

using namespace tagsmith;

namespace {

PrintRequest longJob(int printViaSpooler)
{
    PrintRequest request;
    request.printViaSpooler = static_cast<PrintVia>(printViaSpooler);
    LabelDefinition& d = request.definition;
    d.Lines = {"PART #", "BIN 5", "", "", "", ""};
    d.NumberOfLabelsAcross = "2";
    d.LabelWidth = "20";
    d.CharactersAcross = "40";
    d.LabelSeperation = "1";
    d.PrintHeadPasses = "1";
    request.firstSerial = "1";
    request.lastSerial = "999999";
    return request;
}

// The controls that lie outside the window's client area, or are hidden.
QStringList unreachable(const QWidget& window)
{
    QStringList out;
    for (const QWidget* control : window.findChildren<QWidget*>()) {
        if (!qobject_cast<const QPushButton*>(control) && control->objectName() != QLatin1String("txtPage"))
            continue;
        const QRect at(control->mapTo(&window, QPoint(0, 0)), control->size());
        if (!control->isVisible() || !window.rect().contains(at))
            out << control->objectName();
    }
    return out;
}

} // namespace

class PreviewWindowFitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fitsTheScreen_data()
    {
        QTest::addColumn<int>("spooler");
        QTest::newRow("direct path") << 0;
        QTest::newRow("spooled path") << 1;
    }

    void fitsTheScreen()
    {
        QFETCH(int, spooler);
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        CheckedJob job;
        QVERIFY(checkPrintRequest(longJob(spooler), job).ok());
        PrintTarget target;
        target.printer = "pdf:/nonexistent/never-written.pdf";
        std::unique_ptr<qtprint::PrintPreview> preview;
        const Status opened = qtprint::PrintPreview::open(job, target, preview);
        QVERIFY2(opened.ok(), opened.message().c_str());
        QVERIFY(preview->pageCount() && *preview->pageCount() > 1000);

        ui::PreviewWindow window(*preview);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect available = window.screen()->availableGeometry();
        QVERIFY2(available.contains(window.frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2 window on a %3x%4 screen")
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
        QCOMPARE(unreachable(window), QStringList());
        const QSize opening = window.size();

        // The last page's caption is the widest; the window stays as it was.
        window.findChild<QPushButton*>(QStringLiteral("cmdLastPage"))->click();
        QTest::qWait(50);
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("lblPage"))->text(),
                 qtprint::pageCaption(*preview->pageCount() - 1, preview->pageCount()));
        QCOMPARE(window.size(), opening);
        QCOMPARE(unreachable(window), QStringList());
    }
};

QTEST_MAIN(PreviewWindowFitTest)
#include "PreviewWindowFitTest.moc"
