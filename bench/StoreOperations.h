/*
 * makeDesigns feeds both catalogueCsv and the catalogue each benchmark program builds, and
 * randomIds draws from the same idOf numbering, so every "present" ID exists in that catalogue.
 * registerStoreOperations stores the `catalogue` function without calling it. Each benchmark calls
 * it only when it runs, so the caller's static workspace or server is built then and not at
 * registration. Each benchmark except Open opens one store before its loop and keeps it, so an
 * iteration times a single call on an already open store.
 */
#pragma once
// What the store benchmarks share, for a catalogue file and a catalogue on a server alike: the
// 100,000 designs, the IDs to look up, and the per-operation benchmarks of the editor's record
// commands, run through the LabelStore interface as the programs use it.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "store/Csv.h"
#include "store/LabelStore.h"

namespace tagsmith::bench {

// Bounds the IDs randomIds picks (0 to kDesigns - 1), and the import benchmarks compare
// counts.added with it.
inline constexpr int kDesigns = 100000;

inline std::string idOf(int n)
{
    char buffer[16];
    // Zero-padded to six digits, so string order follows number order (42 gives "Label-000042").
    // Six digits plus "Label-" and the terminator take 13 of the 16 bytes.
    std::snprintf(buffer, sizeof buffer, "Label-%06d", n);
    return buffer;
}

// Designs in a shuffled order, so that table order and LabelID order differ.
inline std::vector<LabelDefinition> makeDesigns()
{
    std::vector<int> numbers(kDesigns);
    for (int i = 0; i < kDesigns; ++i)
        numbers[static_cast<std::size_t>(i)] = i;
    // The fixed seed gives the same shuffled order on every run and in every benchmark program.
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
    std::vector<LabelDefinition> designs;
    designs.reserve(numbers.size());
    for (const int n : numbers) {
        designs.push_back({
            .LabelID = idOf(n),
            .Lines = {"ACME Pumps Ltd, Unit " + std::to_string(n % 97), "Serial No. #", "Made in Testland",
                      "", "", ""},
            .NumberOfLabelsAcross = "3",
            .LabelSeperation = "6",
            .LabelWidth = "26",
            .PrintHeadPasses = "6",
            .PrinterControls = "27,64,27,\"E\"",
            .CharactersAcross = "80",
        });
    }
    return designs;
}

// The CSV text that `tagsmith-batch export` writes for `designs`.
inline std::string catalogueCsv(const std::vector<LabelDefinition>& designs)
{
    std::string text;
    // Rows follow the vector, so the CSV keeps the shuffled order rather than LabelID order.
    csv::appendCatalogueHeader(text);
    for (const auto& d : designs)
        csv::appendDesign(text, d);
    return text;
}

// Label IDs to look up, in random order so that no cache walks them in sequence.
inline std::vector<std::string> randomIds(bool present)
{
    // Seed 11 gives the same 4096 IDs on each run. They are drawn with replacement, so present IDs
    // can repeat.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, kDesigns - 1);
    std::vector<std::string> ids;
    for (int i = 0; i < 4096; ++i)
        ids.push_back(present ? idOf(pick(random)) : idOf(pick(random)) + "-missing");
    return ids;
}

// Registers PREFIX + Open, Exists, Seek, MoveNext, WriteCurrent and RecordCount on the catalogue
// whose name `catalogue` gives (made on first call, holding makeDesigns()).
inline bool registerStoreOperations(const std::string& prefix, std::function<std::string()> catalogue)
{
    using benchmark::State;
    // On failure it marks the benchmark skipped and returns false. The caller must then return
    // before entering the timing loop.
    const auto opened = [catalogue](State& state, std::unique_ptr<LabelStore>& store) {
        if (openLabelStore(catalogue(), store))
            return true;
        state.SkipWithError("open failed");
        return false;
    };
    benchmark::RegisterBenchmark((prefix + "Open").c_str(), [catalogue](State& state) {
        const std::string name = catalogue(); // the catalogue is made before the timing starts
        for (auto _ : state) {
            std::unique_ptr<LabelStore> store;
            if (!openLabelStore(name, store))
                return state.SkipWithError("open failed");
        }
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((prefix + "Exists").c_str(),
                                 [opened](State& state) {
                                     std::unique_ptr<LabelStore> store;
                                     if (!opened(state, store))
                                         return;
                                     // Arg 1 looks up IDs that exist and Arg 0 looks up IDs that
                                     // do not.
                                     const auto ids = randomIds(state.range(0) != 0);
                                     std::size_t i = 0;
                                     bool found = false;
                                     for (auto _ : state) {
                                         // The index wraps with the modulo, so after 4096
                                         // iterations the same IDs come round again.
                                         if (!store->exists(ids[i++ % ids.size()], found))
                                             return state.SkipWithError("lookup failed");
                                         benchmark::DoNotOptimize(found);
                                     }
                                 })
        ->Arg(1)
        ->Arg(0)
        ->ArgName("present")
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((prefix + "Seek").c_str(), [opened](State& state) {
        std::unique_ptr<LabelStore> store;
        if (!opened(state, store))
            return;
        const auto ids = randomIds(true);
        std::size_t i = 0;
        for (auto _ : state) {
            if (!store->seek(ids[i++ % ids.size()]))
                return state.SkipWithError("seek failed");
            benchmark::DoNotOptimize(store->current());
        }
    })->Unit(benchmark::kMicrosecond);
    // range(0): 0 table order (after open), 1 LabelID order (after a seek).
    benchmark::RegisterBenchmark((prefix + "MoveNext").c_str(),
                                 [opened](State& state) {
                                     std::unique_ptr<LabelStore> store;
                                     if (!opened(state, store))
                                         return;
                                     // idOf(0) is the lowest LabelID, so after this seek moveNext
                                     // walks in LabelID order from its start. Without the seek it
                                     // walks from the position that open left.
                                     if (state.range(0) != 0 && !store->seek(idOf(0)))
                                         return state.SkipWithError("seek failed");
                                     for (auto _ : state) {
                                         if (!store->moveNext())
                                             return state.SkipWithError("moveNext failed");
                                         // At the end it rewinds, so long runs never run out of
                                         // rows. The rewind's cost falls into that one iteration.
                                         if (store->atEnd() && !store->moveFirst())
                                             return state.SkipWithError("moveFirst failed");
                                         benchmark::DoNotOptimize(store->current());
                                     }
                                 })
        ->Arg(0)
        ->Arg(1)
        ->ArgName("byLabelID")
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((prefix + "WriteCurrent").c_str(), [opened](State& state) {
        std::unique_ptr<LabelStore> store;
        if (!opened(state, store))
            return;
        // Each iteration writes back the unchanged record, so the catalogue stays the same for the
        // benchmarks that follow.
        if (!store->seek(idOf(500)))
            return state.SkipWithError("seek failed");
        const LabelDefinition d = store->current();
        for (auto _ : state) {
            if (!store->writeCurrent(d))
                return state.SkipWithError("write failed");
        }
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((prefix + "RecordCount").c_str(), [opened](State& state) {
        std::unique_ptr<LabelStore> store;
        if (!opened(state, store))
            return;
        std::int64_t count = 0;
        for (auto _ : state) {
            if (!store->recordCount(count))
                return state.SkipWithError("count failed");
            benchmark::DoNotOptimize(count);
        }
    })->Unit(benchmark::kMicrosecond);
    // Returning a value lets callers assign it to a namespace-scope const bool, so registration
    // happens during static initialization, before BENCHMARK_MAIN's main runs.
    return true;
}

} // namespace tagsmith::bench
