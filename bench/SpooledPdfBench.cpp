// The spooled path into a PDF file: SpooledJob on the system printer beside a bare QPrinter loop
// that draws the same lines, so the job's own cost shows against what Qt needs anyway.
// The same job with its first line as a barcode (Code 128, QR Code, Data Matrix) measures what
// barcodes cost beside text.
//   spooled_pdf_bench [benchmark options]     all, 10,000 labels of three lines
//   spooled_pdf_bench --bare-loop N FILE      the bare loop once, for /usr/bin/time

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/PrintJobs.h"
#include "qtprint/SystemPrinter.h"

namespace tagsmith {
namespace {

const char* const kLines[] = {"SERIAL #", "BIN 4 SHELF 12", "LOT 2026-12"};

PrintRequest labels(long count)
{
    PrintRequest request;
    request.printViaSpooler = PrintVia::Spooler;
    for (std::size_t line = 0; line < 3; ++line)
        request.definition.Lines[line] = kLines[line];
    request.definition.NumberOfLabelsAcross = "1";
    request.definition.LabelWidth = "40";
    request.definition.CharactersAcross = "80";
    request.definition.LabelSeperation = "0";
    request.firstSerial = "1";
    request.lastSerial = std::to_string(count);
    return request;
}

// The same lines with QPrinter and QPainter alone: one font, a fixed line spacing.
bool bareLoop(long count, const QString& path)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    QFont font(QStringLiteral("Courier New"));
    font.setPointSizeF(8.25);
    painter.setFont(font);
    const QFontMetricsF metrics(font, &printer);
    const qreal pageHeight = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    qreal top = 0;
    for (long label = 1; label <= count; ++label) {
        for (const char* line : kLines) {
            QString text = QString::fromLatin1(line);
            text.replace(QStringLiteral("#"), QString::number(label));
            if (top > 0 && top + metrics.lineSpacing() > pageHeight) {
                printer.newPage();
                top = 0;
            }
            painter.drawText(QPointF(0, top + metrics.ascent()), text);
            top += metrics.lineSpacing();
        }
    }
    return painter.end();
}

QString outputPath()
{
    return QDir::temp().filePath(
        QStringLiteral("tagsmith-spooled-bench-%1.pdf").arg(QCoreApplication::applicationPid()));
}

// The spooled job of `request` into a new PDF on each iteration, as tagsmith-batch --pdf runs it.
void runSpooledJob(benchmark::State& state, const PrintRequest& request)
{
    const std::string target = "pdf:" + outputPath().toStdString();
    for (auto _ : state) {
        std::unique_ptr<qtprint::SystemPrinter> printer;
        Status status = qtprint::SystemPrinter::open(target, printer);
        if (status)
            status = SpooledJob(*printer).run(request).status();
        if (!status)
            state.SkipWithError(status.message().c_str());
    }
    QFile::remove(outputPath());
    state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
}

void SpooledJobIntoPdf(benchmark::State& state)
{
    runSpooledJob(state, labels(state.range(0)));
}

void BareQPrinterLoopIntoPdf(benchmark::State& state)
{
    for (auto _ : state) {
        if (!bareLoop(static_cast<long>(state.range(0)), outputPath()))
            state.SkipWithError("QPainter::begin failed");
    }
    QFile::remove(outputPath());
    state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
}

// The first line as a Code 128 of its text, human-readable text under the bars.
void SpooledJobWithCode128IntoPdf(benchmark::State& state)
{
    PrintRequest request = labels(state.range(0));
    request.definition.LineBarcodes[0] = "code128";
    runSpooledJob(state, request);
}

// The first line as a 2-D code: many more modules to draw than a Code 128 has bars.
void SpooledJobWithQrCodeIntoPdf(benchmark::State& state)
{
    PrintRequest request = labels(state.range(0));
    request.definition.LineBarcodes[0] = "qr";
    runSpooledJob(state, request);
}

void SpooledJobWithDataMatrixIntoPdf(benchmark::State& state)
{
    PrintRequest request = labels(state.range(0));
    request.definition.LineBarcodes[0] = "datamatrix";
    runSpooledJob(state, request);
}

BENCHMARK(SpooledJobIntoPdf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SpooledJobWithCode128IntoPdf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SpooledJobWithQrCodeIntoPdf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SpooledJobWithDataMatrixIntoPdf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BareQPrinterLoopIntoPdf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tagsmith

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication application(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--bare-loop") == 0)
        return tagsmith::bareLoop(std::atol(argv[2]), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
