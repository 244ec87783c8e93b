// The catalogue on a PostgreSQL server with 100,000 designs, reached over the unix socket of a
// private server that the benchmark starts (tests/postgres/pg-server.sh) and removes at the end:
// the per-operation cost of the editor's record commands and importing the catalogue's CSV.
// Goals: moveNext under 20 us, exists and seek under 300 us, the import under 5 s.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include "store/Csv.h"
#include "store/PgLabelStore.h"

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

void runSql(const std::string& uri, const std::string& sql)
{
    PGconn* conn = PQconnectdb(uri.c_str());
    PGresult* result = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    const std::string message = PQerrorMessage(conn);
    PQclear(result);
    PQfinish(conn);
    if (!ok)
        throw std::runtime_error(sql + ": " + message);
}

// The command that stops the private server, for the signal handler below.
std::string stopCommand;

// A benchmark interrupted by hand, or by a pipe closed after its first lines, must not leave its
// server running: stop it, then end as the signal would have. (std::system is not safe in a signal
// handler in general; here the program is ending anyway.)
extern "C" void stopServerAndEnd(int signal)
{
    [[maybe_unused]] const int ignored = std::system(stopCommand.c_str());
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The private server, with database `catalogue` holding the 100,000 designs.
class Server {
public:
    Server() : folder_("/tmp/tagsmith-pg-bench-" + std::to_string(::getpid()))
    {
        stopCommand = "bash " TAGSMITH_PG_SCRIPT " stop " + folder_;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            std::signal(signal, stopServerAndEnd);
        if (std::system(("bash " TAGSMITH_PG_SCRIPT " start " + folder_).c_str()) != 0 ||
            std::ifstream(folder_ + "/unavailable"))
            throw std::runtime_error("the private PostgreSQL server did not start");
        runSql(uri("postgres"), "CREATE DATABASE catalogue");
        designs = makeDesigns();
        csv::appendCatalogueHeader(csvText);
        for (const auto& d : designs)
            csv::appendDesign(csvText, d);
        PgLabelStore store;
        PgLabelStore::ImportCounts counts;
        if (!store.open(catalogue()) || !store.importDesigns(designs, counts))
            throw std::runtime_error("cannot build the benchmark catalogue");
        runSql(catalogue(), "VACUUM ANALYZE \"Labels\"");
    }
    ~Server()
    {
        [[maybe_unused]] const int ignored =
            std::system(("bash " TAGSMITH_PG_SCRIPT " stop " + folder_).c_str());
    }

    std::string uri(const std::string& database) const
    {
        return "postgresql:///" + database + "?host=" + folder_ + "&user=tagsmith";
    }
    std::string catalogue() const { return uri("catalogue"); }

    std::vector<LabelDefinition> designs;
    std::string csvText;

private:
    std::string folder_;
};

Server& server()
{
    static Server instance;
    return instance;
}

std::vector<std::string> randomIds(bool present)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, kDesigns - 1);
    std::vector<std::string> ids;
    for (int i = 0; i < 4096; ++i)
        ids.push_back(present ? idOf(pick(random)) : idOf(pick(random)) + "-missing");
    return ids;
}

void BM_PgOpen(benchmark::State& state)
{
    const std::string uri = server().catalogue();
    for (auto _ : state) {
        PgLabelStore store;
        if (!store.open(uri))
            return state.SkipWithError("open failed");
    }
}
BENCHMARK(BM_PgOpen)->Unit(benchmark::kMicrosecond);

void BM_PgExists(benchmark::State& state)
{
    PgLabelStore store;
    if (!store.open(server().catalogue()))
        return state.SkipWithError("open failed");
    const auto ids = randomIds(state.range(0) != 0);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.exists(ids[i++ % ids.size()]));
}
BENCHMARK(BM_PgExists)->Arg(1)->Arg(0)->ArgName("present")->Unit(benchmark::kMicrosecond);

void BM_PgSeek(benchmark::State& state)
{
    PgLabelStore store;
    if (!store.open(server().catalogue()))
        return state.SkipWithError("open failed");
    const auto ids = randomIds(true);
    std::size_t i = 0;
    for (auto _ : state) {
        if (!store.seek(ids[i++ % ids.size()]))
            return state.SkipWithError("seek failed");
        benchmark::DoNotOptimize(store.current());
    }
}
BENCHMARK(BM_PgSeek)->Unit(benchmark::kMicrosecond);

// range(0): 0 table order (after open), 1 LabelID order (after a seek).
void BM_PgMoveNext(benchmark::State& state)
{
    PgLabelStore store;
    if (!store.open(server().catalogue()))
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
BENCHMARK(BM_PgMoveNext)->Arg(0)->Arg(1)->ArgName("byLabelID")->Unit(benchmark::kMicrosecond);

void BM_PgWriteCurrent(benchmark::State& state)
{
    PgLabelStore store;
    if (!store.open(server().catalogue()) || !store.seek(idOf(500)))
        return state.SkipWithError("open failed");
    const LabelDefinition d = store.current();
    for (auto _ : state) {
        if (!store.writeCurrent(d))
            return state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_PgWriteCurrent)->Unit(benchmark::kMicrosecond);

void BM_PgRecordCount(benchmark::State& state)
{
    PgLabelStore store;
    if (!store.open(server().catalogue()))
        return state.SkipWithError("open failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(store.recordCount());
}
BENCHMARK(BM_PgRecordCount)->Unit(benchmark::kMicrosecond);

// The whole of `tagsmith-batch import`: parse the 100,000-row CSV, connect, create the table in
// an empty database and import in one transaction.
void BM_PgImport(benchmark::State& state)
{
    const std::string& text = server().csvText;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string database = "import_" + std::to_string(++round);
        runSql(server().uri("postgres"), "CREATE DATABASE " + database);
        state.ResumeTiming();
        std::vector<LabelDefinition> designs;
        PgLabelStore store;
        PgLabelStore::ImportCounts counts;
        if (!csv::parseCatalogue(text, designs) || !store.open(server().uri(database)) ||
            !store.importDesigns(designs, counts) || counts.added != static_cast<std::size_t>(kDesigns))
            return state.SkipWithError("import failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PgImport)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace tagsmith

BENCHMARK_MAIN();
