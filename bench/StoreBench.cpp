// The label store with a catalogue of 100,000 designs: opening it, the per-operation cost of the
// editor's record commands, and importing the catalogue's CSV. Goals: each operation under
// 50 us, the import under 2 s.

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "store/Csv.h"
#include "store/SqliteLabelStore.h"

namespace tagsmith {
namespace {

constexpr int kDesigns = 100000;

std::string idOf(int n)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "Label-%06d", n);
    return buffer;
}

// Designs in a shuffled order, so that table order and LabelID order differ.
std::vector<LabelDefinition> makeDesigns()
{
    std::vector<int> numbers(kDesigns);
    for (int i = 0; i < kDesigns; ++i)
        numbers[static_cast<std::size_t>(i)] = i;
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
    std::vector<LabelDefinition> designs;
    designs.reserve(numbers.size());
    for (const int n : numbers) {
        LabelDefinition d;
        d.LabelID = idOf(n);
        d.Lines = {
            "ACME Pumps Ltd, Unit " + std::to_string(n % 97), "Serial No. #", "Made in Testland", "", "", ""};
        d.NumberOfLabelsAcross = "3";
        d.LabelSeperation = "6";
        d.LabelWidth = "26";
        d.PrintHeadPasses = "6";
        d.PrinterControls = "27,64,27,\"E\"";
        d.CharactersAcross = "80";
        designs.push_back(std::move(d));
    }
    return designs;
}

class Workspace {
public:
    Workspace()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tagsmith-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        folder = pattern;
        designs = makeDesigns();
        csv::appendCatalogueHeader(csvText);
        for (const auto& d : designs)
            csv::appendDesign(csvText, d);
        SqliteLabelStore store;
        LabelStore::ImportCounts counts;
        if (!store.open(catalogue()) || !store.importDesigns(designs, counts))
            throw std::runtime_error("cannot build the benchmark catalogue");
    }
    ~Workspace() { std::filesystem::remove_all(folder); }

    std::string catalogue() const { return folder + "/Labels.db"; }

    std::string folder;
    std::vector<LabelDefinition> designs;
    std::string csvText;
};

Workspace& workspace()
{
    static Workspace instance;
    return instance;
}

// Label IDs to look up, in random order so the page cache does not walk them in sequence.
std::vector<std::string> randomIds(bool present)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, kDesigns - 1);
    std::vector<std::string> ids;
    for (int i = 0; i < 4096; ++i)
        ids.push_back(present ? idOf(pick(random)) : idOf(pick(random)) + "-missing");
    return ids;
}

void BM_Open(benchmark::State& state)
{
    const std::string path = workspace().catalogue();
    for (auto _ : state) {
        SqliteLabelStore store;
        if (!store.open(path))
            state.SkipWithError("open failed");
    }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMicrosecond);

void BM_Exists(benchmark::State& state)
{
    SqliteLabelStore store;
    if (!store.open(workspace().catalogue()))
        return state.SkipWithError("open failed");
    const auto ids = randomIds(state.range(0) != 0);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.exists(ids[i++ % ids.size()]));
}
BENCHMARK(BM_Exists)->Arg(1)->Arg(0)->ArgName("present")->Unit(benchmark::kMicrosecond);

void BM_Seek(benchmark::State& state)
{
    SqliteLabelStore store;
    if (!store.open(workspace().catalogue()))
        return state.SkipWithError("open failed");
    const auto ids = randomIds(true);
    std::size_t i = 0;
    for (auto _ : state) {
        if (!store.seek(ids[i++ % ids.size()]))
            return state.SkipWithError("seek failed");
        benchmark::DoNotOptimize(store.current());
    }
}
BENCHMARK(BM_Seek)->Unit(benchmark::kMicrosecond);

// range(0): 0 table order (after open), 1 LabelID order (after a seek).
void BM_MoveNext(benchmark::State& state)
{
    SqliteLabelStore store;
    if (!store.open(workspace().catalogue()))
        return state.SkipWithError("open failed");
    if (state.range(0) != 0 && !store.seek(idOf(0)))
        return state.SkipWithError("seek failed");
    for (auto _ : state) {
        if (!store.moveNext())
            return state.SkipWithError("moveNext failed");
        if (store.atEnd())
            store.moveFirst();
        benchmark::DoNotOptimize(store.current());
    }
}
BENCHMARK(BM_MoveNext)->Arg(0)->Arg(1)->ArgName("byLabelID")->Unit(benchmark::kMicrosecond);

void BM_WriteCurrent(benchmark::State& state)
{
    SqliteLabelStore store;
    if (!store.open(workspace().catalogue()) || !store.seek(idOf(500)))
        return state.SkipWithError("open failed");
    LabelDefinition d = store.current();
    for (auto _ : state) {
        if (!store.writeCurrent(d))
            return state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_WriteCurrent)->Unit(benchmark::kMicrosecond);

void BM_RecordCount(benchmark::State& state)
{
    SqliteLabelStore store;
    if (!store.open(workspace().catalogue()))
        return state.SkipWithError("open failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(store.recordCount());
}
BENCHMARK(BM_RecordCount)->Unit(benchmark::kMicrosecond);

// The whole of `tagsmith-batch import`: parse the 100,000-row CSV, then one transaction into an
// empty catalogue.
void BM_Import(benchmark::State& state)
{
    const std::string& text = workspace().csvText;
    const std::string path = workspace().folder + "/import.db";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
        std::vector<LabelDefinition> designs;
        SqliteLabelStore store;
        LabelStore::ImportCounts counts;
        if (!csv::parseCatalogue(text, designs) || !store.open(path) ||
            !store.importDesigns(designs, counts) || counts.added != static_cast<std::size_t>(kDesigns))
            return state.SkipWithError("import failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace tagsmith

BENCHMARK_MAIN();
