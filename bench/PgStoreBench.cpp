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

#include "bench/StoreOperations.h"
#include "store/Csv.h"
#include "store/PgLabelStore.h"

namespace tagsmith {
namespace {

using namespace bench;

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
        csvText = catalogueCsv(designs);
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

const bool operationsRegistered = registerStoreOperations("BM_Pg", [] { return server().catalogue(); });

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
