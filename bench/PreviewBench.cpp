// The first page of a preview, from the request to a page drawn on a screen-sized image, for
// jobs of 10 and 1,000,000 labels on both paths: the page is made from the rows that reach into
// it, so the two sizes should cost the same.
//   preview_bench [benchmark options]

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <string>

#include <benchmark/benchmark.h>

#include "qtprint/PrintPreview.h"

namespace tagsmith {
namespace {

// Five lines and six separation lines a label, as a new design prints them.
PrintRequest labels(long count, int spooler)
{
    PrintRequest request;
    request.printViaSpooler = static_cast<PrintVia>(spooler);
    LabelDefinition& d = request.definition;
    d.Lines = {"ASSET #", "PROPERTY OF", "ACME", "DEPT 4", "CALL 555 0100", ""};
    d.NumberOfLabelsAcross = "1";
    d.LabelWidth = "40";
    d.CharactersAcross = "80";
    d.LabelSeperation = "6";
    d.PrintHeadPasses = "6";
    d.PrinterControls = "*27*15*";
    request.firstSerial = "1";
    request.lastSerial = std::to_string(count);
    request.lineFonts[0] = {"Arial", 14.0f, true, false};
    request.lineFonts[1] = {"Times New Roman", 10.0f, false, true};
    return request;
}

void FirstPage(benchmark::State& state, int spooler)
{
    const PrintRequest request = labels(static_cast<long>(state.range(0)), spooler);
    PrintTarget target;
    target.printer = "pdf:/nonexistent/never-written.pdf";
    QImage screen(800, 1000, QImage::Format_RGB32);
    for (auto _ : state) {
        // The request checked as the window checks it, then its preview.
        std::unique_ptr<qtprint::PrintPreview> preview;
        CheckedJob job;
        Status status = checkPrintRequest(request, job);
        if (status)
            status = qtprint::PrintPreview::open(job, target, preview);
        if (status)
            status = preview->load(0);
        if (!status) {
            state.SkipWithError(status.message().c_str());
            break;
        }
        QPainter painter(&screen);
        preview->paint(painter, QRectF(0, 0, 770, 1000));
        benchmark::DoNotOptimize(preview->pageCount());
    }
}

void DirectFirstPage(benchmark::State& state)
{
    FirstPage(state, 0);
}

void SpooledFirstPage(benchmark::State& state)
{
    FirstPage(state, 1);
}

BENCHMARK(DirectFirstPage)->Arg(10)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(SpooledFirstPage)->Arg(10)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tagsmith

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
