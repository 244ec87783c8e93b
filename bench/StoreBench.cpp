// The label store with a catalogue of 100,000 designs: opening it, the per-operation cost of the
// editor's record commands, and importing the catalogue's CSV. Goals: each operation under
// 50 us, the import under 2 s.

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "bench/StoreOperations.h"
#include "store/Csv.h"
#include "store/SqliteLabelStore.h"

namespace tagsmith {
namespace {

using namespace bench;

class Workspace {
public:
    Workspace()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tagsmith-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        folder = pattern;
        designs = makeDesigns();
        csvText = catalogueCsv(designs);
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

const bool operationsRegistered = registerStoreOperations("BM_", [] { return workspace().catalogue(); });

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
