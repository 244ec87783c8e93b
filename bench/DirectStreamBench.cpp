// The direct path's stream into a port that discards it: how fast the engine composes, encodes
// and buffers, without any device in the way.

#include <benchmark/benchmark.h>

#include "engine/PrintJobs.h"
#include "engine/PrinterPort.h"

namespace tagsmith {
namespace {

class NullPort : public PrinterPort {
public:
    Status open() override { return {}; }
    Status write(const char*, std::size_t size) override
    {
        bytes += size;
        written_ += size;
        return {};
    }
    Status close() override { return {}; }
    void abandon() override {}
    std::string name() const override { return "null"; }

    std::size_t bytes = 0;
};

// Two lines, one across, width 40, 6 passes, separation 1: 498 bytes per label.
PrintRequest labelsWith(const std::string& firstLine)
{
    PrintRequest request;
    request.definition.Lines = {firstLine, "BIN 4 SHELF 12", "", "", "", ""};
    request.definition.NumberOfLabelsAcross = "1";
    request.definition.LabelWidth = "40";
    request.definition.CharactersAcross = "80";
    request.definition.PrintHeadPasses = "6";
    request.definition.LabelSeperation = "1";
    request.firstSerial = "1";
    return request;
}

void runStream(benchmark::State& state, const std::string& firstLine)
{
    PrintRequest request = labelsWith(firstLine);
    request.lastSerial = std::to_string(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        NullPort port;
        const JobOutcome outcome = DirectPortJob(port, "CP1252").run(request);
        if (!outcome.complete())
            state.SkipWithError(outcome.message.c_str());
        bytes += port.bytes;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["labels"] = static_cast<double>(state.range(0));
}

void DirectStreamAscii(benchmark::State& state)
{
    runStream(state, "PART #");
}

// Text outside ASCII goes through iconv on every row line.
void DirectStreamCodePage(benchmark::State& state)
{
    runStream(state, "GRÖSSE #");
}

BENCHMARK(DirectStreamAscii)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectStreamCodePage)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tagsmith

BENCHMARK_MAIN();
