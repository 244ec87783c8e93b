// Barcodes of the spooled path read back as a scanner reads them: the job is printed into a PDF,
// the PDF rasterised with pdftoppm at the resolutions of office and thermal label printers, and
// every symbol decoded with zbarimg (dmtxread for Data Matrix, which zbar does not read).
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstring>

#include "engine/Barcode.h"
#include "engine/PrintJobs.h"
#include "qtprint/SystemPrinter.h"

using namespace tagsmith;

namespace {

// The run of one case: serials PREFIX001 .. PREFIX020 (a counter of three digits).
QStringList serialsOf(const QString& first, int count)
{
    QStringList serials;
    const QString prefix = first.chopped(3);
    const int start = first.right(3).toInt();
    for (int k = start; k < start + count; ++k)
        serials << prefix + QStringLiteral("%1").arg(k, 3, 10, QLatin1Char('0'));
    return serials;
}

QString withEanCheckDigit(const QString& twelve)
{
    int sum = 0;
    for (qsizetype at = 0; at < twelve.size(); ++at)
        sum += twelve[at].digitValue() * (at % 2 == 0 ? 1 : 3);
    return twelve + QString::number((10 - sum % 10) % 10);
}

// Cuts each page into bands of rows that hold ink, one file per band, top to bottom: a scanner
// then reads one label at a time, and the order of the files is the order on paper. A band ends
// at a light gap of `gap` rows: a symbol may hold a light row of modules (a QR Code's row beside
// its finder patterns can be light from edge to edge), far narrower than its quiet zone.
QStringList cutIntoBands(const QStringList& pages, const QString& folder, int gap)
{
    QStringList bands;
    for (const QString& page : pages) {
        const QImage image = QImage(page).convertToFormat(QImage::Format_Grayscale8);
        int bandTop = -1;
        int lightRows = 0;
        for (int y = 0; y <= image.height(); ++y) {
            bool ink = false;
            if (y < image.height()) {
                const uchar* row = image.constScanLine(y);
                for (int x = 0; x < image.width() && !ink; ++x)
                    ink = row[x] < 128;
            }
            lightRows = ink ? 0 : lightRows + 1;
            if (ink && bandTop < 0)
                bandTop = y;
            if (bandTop >= 0 && (lightRows == gap || (y == image.height() && lightRows > 0))) {
                y -= lightRows - 1; // the band ends at its last ink
                lightRows = 0;
                int left = image.width();
                int right = 0;
                for (int row = bandTop; row < y; ++row) {
                    const uchar* pixels = image.constScanLine(row);
                    for (int x = 0; x < image.width(); ++x) {
                        if (pixels[x] < 128) {
                            left = std::min(left, x);
                            right = std::max(right, x + 1);
                        }
                    }
                }
                // A light margin around the band's ink, as the quiet zones around a label.
                const int margin = 24;
                QImage band(right - left + 2 * margin, y - bandTop + 2 * margin, QImage::Format_Grayscale8);
                band.fill(255);
                for (int row = bandTop; row < y; ++row)
                    std::memcpy(band.scanLine(row - bandTop + margin) + margin,
                                image.constScanLine(row) + left, static_cast<size_t>(right - left));
                const QString name = QDir(folder).filePath(
                    QStringLiteral("band-%1.png").arg(bands.size(), 4, 10, QLatin1Char('0')));
                band.save(name);
                bands << name;
                bandTop = -1;
            }
        }
    }
    return bands;
}

QString decode(const QString& band, bool dataMatrix)
{
    QProcess process;
    if (dataMatrix)
        process.start(QStringLiteral("dmtxread"),
                      {QStringLiteral("-N1"), QStringLiteral("-m"), QStringLiteral("5000"), band});
    else
        process.start(QStringLiteral("zbarimg"),
                      {QStringLiteral("--nodbus"), QStringLiteral("-q"), QStringLiteral("--raw"), band});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

class BarcodeScanTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everySerialScansInPrintOrder_data()
    {
        QTest::addColumn<QString>("symbology");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("labelWidth");
        QTest::addColumn<int>("dpi");
        const struct {
            const char* symbology;
            const char* first;
            const char* width;
        } cases[] = {
            {"code128", "SN001", "20"},     {"code39", "SN-A001", "30"},     {"qr", "ASSET-7/001", "12"},
            {"datamatrix", "CAB001", "10"}, {"ean13", "400638133001", "30"},
        };
        for (const auto& c : cases) {
            for (const int dpi : {300, 203}) {
                QTest::addRow("%s at %d dpi", c.symbology, dpi)
                    << QString::fromUtf8(c.symbology) << QString::fromUtf8(c.first)
                    << QString::fromUtf8(c.width) << dpi;
            }
        }
    }

    void everySerialScansInPrintOrder()
    {
        QFETCH(QString, symbology);
        QFETCH(QString, first);
        QFETCH(QString, labelWidth);
        QFETCH(int, dpi);
        const QStringList serials = serialsOf(first, 20);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString pdf = folder.filePath(QStringLiteral("labels.pdf"));
        PrintRequest request;
        request.printViaSpooler = PrintVia::Spooler;
        LabelDefinition& design = request.definition;
        // A barcode between two text lines: the text keeps printing around it.
        design.Lines = {"BIN 4", "#", "LOT #", "", "", ""};
        design.LineBarcodes[1] = symbology.toStdString();
        design.NumberOfLabelsAcross = "1";
        design.LabelWidth = labelWidth.toStdString();
        design.CharactersAcross = "80";
        design.LabelSeperation = "2";
        request.firstSerial = serials.first().toStdString();
        request.lastSerial = serials.last().toStdString();

        std::unique_ptr<qtprint::SystemPrinter> printer;
        Status status = qtprint::SystemPrinter::open("pdf:" + pdf.toStdString(), printer);
        if (status)
            status = SpooledJob(*printer).run(request).status();
        QVERIFY2(status.ok(), status.message().c_str());

        QProcess raster;
        raster.start(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
                      QStringLiteral("-png"), pdf, folder.filePath(QStringLiteral("page"))});
        QVERIFY(raster.waitForFinished(120000));
        QCOMPARE(raster.exitCode(), 0);
        QStringList pages = QDir(folder.path()).entryList({QStringLiteral("page-*.png")}, QDir::Files);
        std::sort(pages.begin(), pages.end(), [](const QString& a, const QString& b) {
            static const QRegularExpression number(QStringLiteral("(\\d+)\\.png$"));
            return number.match(a).captured(1).toInt() < number.match(b).captured(1).toInt();
        });
        QVERIFY(!pages.isEmpty());
        for (QString& page : pages)
            page = folder.filePath(page);

        QStringList read;
        // A twentieth of an inch: less than the quiet zone of every symbol here, more than a module.
        for (const QString& band : cutIntoBands(pages, folder.path(), dpi / 20)) {
            const QString data = decode(band, symbology == QStringLiteral("datamatrix"));
            if (!data.isEmpty())
                read << data;
        }
        QStringList expected = serials;
        if (symbology == QStringLiteral("ean13")) {
            for (QString& serial : expected)
                serial = withEanCheckDigit(serial);
        }
        QCOMPARE(read, expected);
    }

    // Before the first page the printer measures every symbol against its cell and the page.
    void symbolsThatDoNotFitAreRefusedBeforePrinting()
    {
        QTemporaryDir folder;
        const QString pdf = folder.filePath(QStringLiteral("labels.pdf"));
        std::unique_ptr<qtprint::SystemPrinter> printer;
        QVERIFY(qtprint::SystemPrinter::open("pdf:" + pdf.toStdString(), printer).ok());
        printer->setFontName("Courier New");
        printer->setFontSize(8.0f);
        BarcodeEncoder encoder;
        BarcodeSymbol symbol;
        QVERIFY(encoder.encode(Symbology::Code128, "SN001", symbol).ok());

        QVERIFY(printer->checkBarcode({&symbol, 0, 20}).ok());
        const struct {
            BarcodeCell cell;
            const char* inMessage;
        } cases[] = {
            {{&symbol, 0, 1}, "modules wide, and its cell of 1 character of Courier New 8 pt is"},
            {{&symbol, 200, 20}, "past the printable width of the page"},
        };
        for (const auto& c : cases) {
            const Status status = printer->checkBarcode(c.cell);
            QVERIFY(!status.ok());
            QVERIFY2(status.message().find(c.inMessage) != std::string::npos, status.message().c_str());
        }
        QVERIFY(!QFile::exists(pdf)); // measuring begins no document
    }
};

QTEST_MAIN(BarcodeScanTest)
#include "BarcodeScanTest.moc"
