#pragma once
// The private PostgreSQL server that the test fixture starts (tests/postgres/pg-server.sh), and a
// fresh database on it for one test, dropped when the test ends.

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tagsmith::test {

// The server's folder: it holds the unix socket.
inline std::string pgServerFolder()
{
    const char* dir = std::getenv("TAGSMITH_PG_DIR");
    return dir ? dir : "";
}

// Why the tests that need the server cannot run, or empty when it is there.
inline std::string pgServerUnavailable()
{
    const std::string dir = pgServerFolder();
    if (dir.empty())
        return "TAGSMITH_PG_DIR is not set: run the test through ctest, which starts the server";
    std::ifstream reason(dir + "/unavailable");
    if (reason)
        return "the private PostgreSQL server did not start: " +
               std::string(std::istreambuf_iterator<char>(reason), std::istreambuf_iterator<char>());
    struct stat info {};
    if (::stat((dir + "/.s.PGSQL.5432").c_str(), &info) != 0)
        return "the private PostgreSQL server is not running in " + dir;
    return {};
}

// A URI for database `name` on the private server, reached through its unix socket.
inline std::string pgServerUri(const std::string& name)
{
    return "postgresql:///" + name + "?host=" + pgServerFolder() + "&user=tagsmith";
}

// Runs SQL through a connection of its own, as another program would: rows as "a|b\n", or
// "error: …".
inline std::string pgQuery(const std::string& uri, const std::string& sql)
{
    PGconn* conn = PQconnectdb(uri.c_str());
    std::string text;
    if (PQstatus(conn) != CONNECTION_OK) {
        text = std::string("error: ") + PQerrorMessage(conn);
        PQfinish(conn);
        return text;
    }
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_TUPLES_OK) {
        for (int r = 0; r < PQntuples(result); ++r) {
            for (int c = 0; c < PQnfields(result); ++c)
                text += std::string(PQgetisnull(result, r, c) ? "NULL" : PQgetvalue(result, r, c)) +
                        (c + 1 < PQnfields(result) ? "|" : "\n");
        }
    } else if (status != PGRES_COMMAND_OK) {
        text = std::string("error: ") + PQresultErrorMessage(result);
    }
    PQclear(result);
    PQfinish(conn);
    return text;
}

class PgTestDatabase {
public:
    PgTestDatabase()
    {
        static std::atomic<int> counter{0};
        name_ = "tagsmith_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        const std::string created = pgQuery(pgServerUri("postgres"), "CREATE DATABASE " + name_);
        if (!created.empty())
            throw std::runtime_error("cannot create the test database: " + created);
    }
    ~PgTestDatabase()
    {
        pgQuery(pgServerUri("postgres"), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    }
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;

    const std::string& name() const { return name_; }
    std::string uri() const { return pgServerUri(name_); }
    std::string query(const std::string& sql) const { return pgQuery(uri(), sql); }

private:
    std::string name_;
};

// A private server of one test's own (tests/postgres/pg-server.sh `script`), for what would disturb
// the shared one: halting it, freezing it, changing its settings. Stopped when the test ends.
class PrivatePgServer {
public:
    PrivatePgServer(const std::string& script, const std::string& tag)
        : script_("bash " + script + " "), dir_("/tmp/tagsmith-pg-" + tag + "-" + std::to_string(::getpid()))
    {
        started_ = run("start") && !std::ifstream(dir_ + "/unavailable");
    }
    ~PrivatePgServer() { run("stop"); }
    PrivatePgServer(const PrivatePgServer&) = delete;
    PrivatePgServer& operator=(const PrivatePgServer&) = delete;

    bool started() const { return started_; }
    // halt, resume, freeze (SIGSTOP to every process of the server) or thaw (SIGCONT).
    bool run(const std::string& command) const
    {
        return std::system((script_ + command + " " + dir_ + " >/dev/null 2>&1").c_str()) == 0;
    }
    const std::string& dir() const { return dir_; }
    std::string uri() const { return "postgresql:///postgres?host=" + dir_ + "&user=tagsmith"; }

private:
    std::string script_;
    std::string dir_;
    bool started_ = false;
};

} // namespace tagsmith::test
