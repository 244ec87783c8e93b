// The print journal with 1,000,000 entries (1,000 Label IDs of 1,000 jobs each, 100 serials a
// job): what the check and the record add to the start of a job, and what finishing it costs, on a
// catalogue file in the current folder (measure on the disk the catalogues live on, not tmpfs)
// and on a private PostgreSQL server that the benchmark starts (tests/postgres/pg-server.sh) and
// removes at the end. Goals: check + record under 5 ms on a file, under 20 ms on a server.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "store/LabelStore.h"
#include "store/PrintJournal.h"

namespace tagsmith {
namespace {

constexpr std::int64_t kEntries = 1'000'000;

// Entries, their serial runs and the size classes of their Label IDs, written by the catalogue
// itself in one statement each: the same SQL on both kinds.
void fill(LabelStore& store)
{
    const std::string entries =
        "INSERT INTO \"PrintJournal\" (\"Started\", \"Updated\", \"Ended\", \"Workstation\", \"User\", "
        "\"Program\", \"LabelID\", \"LabelKey\", \"Line1\", \"SerialMode\", \"FirstSerial\", \"LastSerial\", "
        "\"LabelsAcross\", \"RowsTotal\", \"RowsDelivered\", \"Path\", \"Target\", \"Outcome\", \"Message\") "
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kEntries - 1) +
        ") SELECT 1700000000000 + i * 1000, 1700000000000 + i * 1000, 1700000000000 + i * 1000 + 500, "
        "'WS-1', "
        "'bench', 'tagsmith-batch', 'BENCH-' || CAST(i % 1000 AS TEXT), 'bench-' || CAST(i % 1000 AS TEXT), "
        "'ASSET NO. #', 'range', CAST((i / 1000) * 100 + 1 AS TEXT), CAST((i / 1000) * 100 + 100 AS TEXT), "
        "1, "
        "100, 100, 'direct', '/dev/usb/lp0', 'complete', '' FROM n";
    const Status filled = store.withJournal("Cannot fill", [&](JournalSession& session) -> Status {
        if (Status s = session.beginWrite(); !s)
            return s;
        for (const std::string& sql :
             {entries,
              std::string(
                  "INSERT INTO \"PrintJournalSerials\" (\"JobID\", \"LabelKey\", \"Form\", \"Stem\", "
                  "\"Level\", \"Low\", \"High\") SELECT \"JobID\", \"LabelKey\", 'N', '', 6, "
                  "CAST(\"FirstSerial\" AS BIGINT), CAST(\"LastSerial\" AS BIGINT) FROM \"PrintJournal\""),
              std::string("INSERT INTO \"PrintJournalLabels\" (\"LabelKey\", \"Levels\") SELECT DISTINCT "
                          "\"LabelKey\", 64 FROM \"PrintJournal\"")}) {
            if (Status s = session.run(sql); !s)
                return s;
        }
        if (Status s = session.commit(); !s)
            return s;
        return session.run("ANALYZE");
    });
    if (!filled)
        throw std::runtime_error(filled.message());
}

JournalEntry job(std::int64_t first, std::int64_t count)
{
    JournalEntry e;
    e.workstation = hostName();
    e.user = loginName();
    e.program = "journal_bench";
    e.labelId = "BENCH-500";
    e.lines = {"ASSET NO. #", "", "", "", "", ""};
    e.firstSerial = std::to_string(first);
    e.lastSerial = std::to_string(first + count - 1);
    e.rowsTotal = count;
    e.path = "direct";
    e.target = "/dev/usb/lp0";
    return e;
}

std::string stopCommand;

// A benchmark interrupted by hand must not leave its server running.
extern "C" void stopServerAndEnd(int signal)
{
    [[maybe_unused]] const int ignored = std::system(stopCommand.c_str());
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class Catalogues {
public:
    Catalogues()
        : file_(std::filesystem::absolute("journal-bench-" + std::to_string(::getpid()) + ".db").string()),
          serverFolder_("/tmp/tagsmith-pg-journal-bench-" + std::to_string(::getpid()))
    {
        stopCommand = "bash " TAGSMITH_PG_SCRIPT " stop " + serverFolder_;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            std::signal(signal, stopServerAndEnd);
        fileStore = LabelStore::forName(file_);
        if (!fileStore->open(file_))
            throw std::runtime_error("cannot create " + file_);
        fill(*fileStore);
        if (std::system(("bash " TAGSMITH_PG_SCRIPT " start " + serverFolder_).c_str()) != 0 ||
            std::ifstream(serverFolder_ + "/unavailable"))
            throw std::runtime_error("the private PostgreSQL server did not start");
        const std::string uri = "postgresql:///postgres?host=" + serverFolder_ + "&user=tagsmith";
        serverStore = LabelStore::forName(uri);
        if (const Status s = serverStore->open(uri); !s)
            throw std::runtime_error(s.message());
        fill(*serverStore);
        // The entries of years, on the disk already: the filling's writeback would otherwise
        // slow the first commits measured.
        ::sync();
    }
    ~Catalogues()
    {
        fileStore.reset();
        serverStore.reset();
        std::filesystem::remove(file_);
        [[maybe_unused]] const int ignored = std::system(stopCommand.c_str());
    }

    std::unique_ptr<LabelStore> fileStore;
    std::unique_ptr<LabelStore> serverStore;

private:
    std::string file_;
    std::string serverFolder_;
};

Catalogues& catalogues()
{
    static Catalogues instance;
    return instance;
}

LabelStore& storeOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? *catalogues().fileStore : *catalogues().serverStore;
}

// A new job of serials no job printed: the check finds nothing and the job is recorded. Its end
// is written outside the measured time.
void BM_CheckAndRecord(benchmark::State& state)
{
    LabelStore& store = storeOf(state);
    // Benchmark calls this more than once: each run goes on after the serials of the last.
    static std::int64_t first = 1'000'001;
    for (auto _ : state) {
        DuplicateSerials duplicates;
        JournalJob started;
        if (const Status s = startJob(store, job(first, 100), false, duplicates, started);
            !s || !started.recorded())
            return state.SkipWithError(("the job was not recorded: " + s.message()).c_str());
        state.PauseTiming();
        if (!started.finish(store, JournalOutcome::Complete, {100, 0}, ""))
            return state.SkipWithError("the job was not finished");
        first += 100;
        state.ResumeTiming();
    }
}

// A job of serials printed before: the check finds the earlier job and reads its entry.
void BM_CheckFindsDuplicate(benchmark::State& state)
{
    LabelStore& store = storeOf(state);
    for (auto _ : state) {
        DuplicateSerials duplicates;
        JournalJob started;
        if (!startJob(store, job(50'051, 100), false, duplicates, started) ||
            duplicates.earlierJobs.size() != 2)
            return state.SkipWithError("the duplicates were not found");
    }
}

// The end of a job that delivered part of its rows.
void BM_FinishCancelled(benchmark::State& state)
{
    LabelStore& store = storeOf(state);
    static std::int64_t first = 5'000'001;
    for (auto _ : state) {
        state.PauseTiming();
        DuplicateSerials duplicates;
        JournalJob started;
        if (const Status s = startJob(store, job(first, 100), false, duplicates, started);
            !s || !started.recorded())
            return state.SkipWithError(("the job was not recorded: " + s.message()).c_str());
        first += 100;
        state.ResumeTiming();
        if (!started.finish(store, JournalOutcome::Cancelled, {40, 12}, "Cancelled"))
            return state.SkipWithError("the job was not finished");
    }
}

void kinds(benchmark::internal::Benchmark* b)
{
    b->ArgName("server")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
}

BENCHMARK(BM_CheckAndRecord)->Apply(kinds);
BENCHMARK(BM_CheckFindsDuplicate)->Apply(kinds);
BENCHMARK(BM_FinishCancelled)->Apply(kinds);

} // namespace
} // namespace tagsmith

BENCHMARK_MAIN();
