// How long the editor window takes until it is ready (shown, active, start-up load done),
// against a bare Qt window shown and active on the same machine, offscreen. Two views:
//   BM_*InProcess: the window alone, in a program whose Qt is already up (fonts, plugins);
//   BM_ProcessStart/*: a whole program start, as the operator waits for it.
// The goal is the editor within one and a half times the bare window.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "ui/LabelsWindow.h"
#include "ui/WorkingFolder.h"

namespace {

QString selfPath;
std::string workingFolder; // prepared once, as a first start leaves it

bool waitUntil(const std::function<bool()>& ready)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool showBareWindow()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tagsmith"));
    window.resize(tagsmith::ui::LabelsWindow::kClientWidth, tagsmith::ui::LabelsWindow::kClientHeight + 20);
    window.show();
    window.activateWindow();
    return waitUntil([&window] { return window.isActiveWindow(); });
}

bool showLabelsWindow(const std::string& folder)
{
    tagsmith::ui::LabelsWindow window(folder);
    window.show();
    window.activateWindow();
    return waitUntil([&window] { return window.startupLoadCount() >= 1; });
}

void BM_BareWindowInProcess(benchmark::State& state)
{
    for (auto _ : state) {
        if (!showBareWindow())
            state.SkipWithError("the bare window did not become active");
    }
}

void BM_LabelsWindowInProcess(benchmark::State& state)
{
    for (auto _ : state) {
        if (!showLabelsWindow(workingFolder))
            state.SkipWithError("the editor window did not finish its start-up load");
    }
}

// state.range(0): 0 the bare window, 1 the editor window.
void BM_ProcessStart(benchmark::State& state)
{
    const bool labels = state.range(0) == 1;
    state.SetLabel(labels ? "editor window ready" : "bare window shown");
    for (auto _ : state) {
        QProcess child;
        QStringList arguments{QStringLiteral("--child"),
                              labels ? QStringLiteral("labels") : QStringLiteral("bare")};
        if (labels)
            arguments << QString::fromStdString(workingFolder);
        child.start(selfPath, arguments);
        if (!child.waitForFinished(20000) || child.exitCode() != 0)
            state.SkipWithError("the child program failed");
    }
}

BENCHMARK(BM_BareWindowInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LabelsWindowInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // A child of BM_ProcessStart: start Qt, show one window, end as soon as it is ready.
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        int qtArgc = 1;
        QApplication application(qtArgc, argv);
        const bool ready =
            std::strcmp(argv[2], "labels") == 0 ? argc >= 4 && showLabelsWindow(argv[3]) : showBareWindow();
        return ready ? 0 : 1;
    }

    QApplication application(argc, argv);
    selfPath = QCoreApplication::applicationFilePath();
    QTemporaryDir folder;
    workingFolder = folder.path().toStdString();
    if (const tagsmith::Status status = tagsmith::ui::prepareWorkingFolder(workingFolder); !status) {
        std::fprintf(stderr, "cannot prepare %s: %s\n", workingFolder.c_str(), status.message().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
