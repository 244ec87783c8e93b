// The spooled path's preview against the spooled job itself: each previewed page must hold the
// text the whole job paints on that page, read through a recording paint device. Pages are found
// without painting the ones before them, so a job of many pages checks that shortcut.
#include "qtprint/PrintPreview.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTest>
#include <limits>

#include "engine/PrintJobs.h"
#include "qtprint/PageRecorder.h"
#include "qtprint/SystemPrinter.h"

using namespace tagsmith;
using namespace tagsmith::qtprint;

namespace {

// What a page shows: one entry per drawn line, its text, font and height on the page, and one
// per dark rectangle of a barcode.
QStringList describe(const RecordedPage& page)
{
    QStringList lines;
    for (const RecordedText& piece : page.text) {
        lines << QStringLiteral("%1 | %2 %3%4%5 | %6")
                     .arg(piece.text, piece.font.family())
                     .arg(piece.font.pointSizeF())
                     .arg(piece.font.bold() ? QStringLiteral(" bold") : QString())
                     .arg(piece.font.italic() ? QStringLiteral(" italic") : QString())
                     .arg(qRound(piece.baseline.y()));
    }
    for (const RecordedRect& dark : page.rects) {
        if (dark.color == Qt::white)
            continue; // the sheet itself
        const QRect at = dark.rect.toRect();
        lines << QStringLiteral("bar %1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
    }
    return lines;
}

// Three fonts of sizes that do not divide the page evenly: a page ends before a row that does not
// fit in what is left of it.
PrintRequest threeFonts(const std::string& last, const std::string& separation)
{
    PrintRequest request;
    request.printViaSpooler = PrintVia::Spooler;
    LabelDefinition& d = request.definition;
    d.Lines = {"ASSET #", "PROPERTY OF ACME", "", "CALL 555 0100", "", ""};
    d.NumberOfLabelsAcross = "1";
    d.LabelWidth = "80";
    d.CharactersAcross = "80";
    d.LabelSeperation = separation;
    request.firstSerial = "AT1001";
    request.lastSerial = last;
    request.lineFonts[0] = {"Arial", 14.5f, true, false};
    request.lineFonts[1] = {"Times New Roman", 10.0f, false, true};
    request.lineFonts[3] = {"Courier New", 9.0f, false, false};
    return request;
}

} // namespace

class PrintPreviewTest : public QObject {
    Q_OBJECT

private:
    const std::string kPrinter = "pdf:/nonexistent/never-written.pdf";

    // The preview of the request, checked as Print checks it, going to kPrinter.
    Status openPreview(const PrintRequest& request, std::unique_ptr<PrintPreview>& preview)
    {
        CheckedJob job;
        if (Status checked = checkPrintRequest(request, job); !checked)
            return checked;
        PrintTarget target;
        target.printer = kPrinter;
        return PrintPreview::open(job, target, preview);
    }

    // The whole job painted through the system printer onto a recorder that keeps every page.
    std::vector<RecordedPage> printedPages(const PrintRequest& request, std::uint64_t& pages)
    {
        QPageLayout layout;
        int resolution = 0;
        std::string name;
        if (!SystemPrinter::pageFormat(kPrinter, layout, resolution, name))
            return {};
        PageRecorder recorder(layout, resolution);
        const std::unique_ptr<SystemPrinter> printer = SystemPrinter::onRecorder(recorder, name);
        if (!SpooledJob(*printer).run(request).complete())
            return {};
        pages = recorder.pagesBegun();
        std::vector<RecordedPage> kept;
        for (std::uint64_t page = 0; page < pages; ++page)
            kept.push_back(recorder.page(page));
        return kept;
    }

    // A previewed page, read back by painting it onto a recorder of the printer's format.
    RecordedPage previewedPage(PrintPreview& preview, std::uint64_t index)
    {
        QPageLayout layout;
        int resolution = 0;
        std::string name;
        if (!SystemPrinter::pageFormat(kPrinter, layout, resolution, name) || !preview.load(index))
            return {};
        PageRecorder reader(layout, resolution);
        const QRect full = layout.fullRectPixels(resolution);
        const QRect printable = layout.paintRectPixels(resolution);
        QPainter painter(&reader);
        preview.paint(painter, QRectF(-printable.left(), -printable.top(), full.width(), full.height()));
        painter.end();
        return reader.page(0);
    }

private Q_SLOTS:
    void everyPageHoldsWhatTheJobPaintsThere_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("separation");
        QTest::addColumn<QString>("barcode");
        QTest::newRow("one page") << QStringLiteral("AT1004") << QStringLiteral("2") << QString();
        QTest::newRow("rows that do not divide the page")
            << QStringLiteral("AT1400") << QStringLiteral("3") << QString();
        QTest::newRow("rows longer than a page")
            << QStringLiteral("AT1012") << QStringLiteral("150") << QString();
        QTest::newRow("no separation") << QStringLiteral("AT1999") << QStringLiteral("0") << QString();
        // Bars start on a whole dot; a Code 128 line is as tall in every row.
        QTest::newRow("Code 128 serials")
            << QStringLiteral("AT1300") << QStringLiteral("1") << QStringLiteral("code128");
        // A QR code of the serial may change its size with the serial: its rows are measured one by one.
        QTest::newRow("QR codes that grow")
            << QStringLiteral("150") << QStringLiteral("1") << QStringLiteral("qr");
    }

    void everyPageHoldsWhatTheJobPaintsThere()
    {
        QFETCH(QString, last);
        QFETCH(QString, separation);
        QFETCH(QString, barcode);
        PrintRequest request = threeFonts(last.toStdString(), separation.toStdString());
        if (!barcode.isEmpty()) {
            request.definition.LineBarcodes[0] = barcode.toStdString();
            request.definition.LabelWidth = "40";
            if (!last.startsWith(QStringLiteral("AT")))
                request.firstSerial = "1";
        }
        std::uint64_t printed = 0;
        const std::vector<RecordedPage> pages = printedPages(request, printed);
        QVERIFY(printed > 0);

        std::unique_ptr<PrintPreview> preview;
        const Status opened = openPreview(request, preview);
        QVERIFY2(opened.ok(), opened.message().c_str());
        QCOMPARE(preview->pageCount(), std::optional<std::uint64_t>(printed));
        // Every page, last to first, so no page leans on the one shown before it.
        for (std::uint64_t index = printed; index-- > 0;) {
            const QStringList expected = describe(pages[index]);
            QVERIFY(!expected.isEmpty() || separation == QStringLiteral("150"));
            if (!barcode.isEmpty() && index + 1 < printed)
                QVERIFY(!expected.filter(QStringLiteral("bar ")).isEmpty());
            // A row is never split across two pages: each page runs from a row's first line to
            // a row's last.
            const QStringList text = expected.filter(QRegularExpression(QStringLiteral("^(?!bar )")));
            if (barcode.isEmpty() && !text.isEmpty()) {
                QVERIFY2(text.first().startsWith(QStringLiteral("ASSET ")), qPrintable(text.first()));
                QVERIFY2(text.last().startsWith(QStringLiteral("CALL ")), qPrintable(text.last()));
            }
            QCOMPARE(describe(previewedPage(*preview, index)), expected);
        }
        const Status past = preview->load(printed);
        QVERIFY(!past.ok());
        QCOMPARE(QString::fromStdString(past.message()),
                 QStringLiteral("Page %1 is past the end: the job has %2 %3")
                     .arg(printed + 1)
                     .arg(printed)
                     .arg(printed == 1 ? QStringLiteral("page") : QStringLiteral("pages")));
    }

    // The fonts reach the page: three lines, three faces, bold and italic as chosen.
    void threeFontsOnThePage()
    {
        std::unique_ptr<PrintPreview> preview;
        QVERIFY(openPreview(threeFonts("AT1001", "1"), preview).ok());
        const QStringList page = describe(previewedPage(*preview, 0));
        QCOMPARE(page.size(), 3);
        QVERIFY2(page[0].startsWith(QStringLiteral("ASSET AT1001 | Arial 14.5 bold |")), qPrintable(page[0]));
        QVERIFY2(page[1].startsWith(QStringLiteral("PROPERTY OF ACME | Times New Roman 10 italic |")),
                 qPrintable(page[1]));
        QVERIFY2(page[2].startsWith(QStringLiteral("CALL 555 0100 | Courier New 9 |")), qPrintable(page[2]));
    }

    // A refusal names the preview and the printer whose page it shows.
    void aRefusalNamesThePreview()
    {
        PrintRequest request = threeFonts("AT1001", "1");
        request.definition.LineBarcodes[0] = "qr";
        request.definition.LabelWidth = "1";
        request.lineFonts[0].size = 1.0f; // a cell a few dots wide
        std::unique_ptr<PrintPreview> preview;
        const Status refused = openPreview(request, preview);
        QVERIFY(!refused.ok());
        const QString message = QString::fromStdString(refused.message());
        QVERIFY2(message.contains(QStringLiteral(" dots wide in the preview for the printer '%1' (")
                                      .arg(QString::fromStdString(kPrinter))),
                 qPrintable(message));
    }

    // A million labels: the count comes from the rows of the first page, and the last page is made
    // without the pages before it.
    void aMillionLabels()
    {
        std::unique_ptr<PrintPreview> preview;
        PrintRequest request = threeFonts("1000000", "3");
        request.firstSerial = "1";
        QVERIFY(openPreview(request, preview).ok());
        const std::optional<std::uint64_t> count = preview->pageCount();
        QVERIFY(count && *count > 10000);
        // The last row may stand alone on the last page.
        const QStringList last =
            describe(previewedPage(*preview, *count - 2)) + describe(previewedPage(*preview, *count - 1));
        QVERIFY(!last.isEmpty());
        QVERIFY2(last.last().startsWith(QStringLiteral("CALL 555 0100")), qPrintable(last.last()));
        QVERIFY2(last.filter(QStringLiteral("ASSET 1000000 |")).size() == 1, qPrintable(last.join(u'\n')));
        QVERIFY(!preview->load(*count).ok());
    }
};

QTEST_MAIN(PrintPreviewTest)
#include "PrintPreviewTest.moc"
