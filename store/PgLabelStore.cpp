#include "store/PgLabelStore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/stat.h>

#include "engine/Utf8.h"
#include "store/CatalogueName.h"
#include "store/LabelIdentity.h"
#include "store/LibPq.h"
#include "store/PgPrintJournal.h"

namespace tagsmith {

namespace {

// The layout version of the first catalogues on a server.
constexpr int kFirstServerVersion = 2;

// Rows the main cursor fetches at a time: moveNext then costs a round trip to the server only once
// a page is used up.
constexpr int kPageRows = 500;
// A page older than this is fetched again before the cursor steps on, so that an operator who
// clicks "Next" sees what other workstations saved meanwhile; a program walking the catalogue
// gets whole pages.
constexpr auto kPageFreshness = std::chrono::seconds(1);
// Rows of `forEachInIdOrder` fetched at a time.
constexpr int kWalkRows = 2000;
// Designs of an import sent at a time, each chunk behind a savepoint: a chunk in which a key
// collides is sent again through a temporary table, so the chunk is held in memory until the
// server took it.
constexpr std::size_t kImportChunkRows = 10000;
constexpr std::size_t kImportChunkBytes = 8 * 1024 * 1024;
// Bytes of a chunk handed to the server at a time as it is read.
constexpr std::size_t kCopyPiece = 256 * 1024;
// Serialises the creation of the schema when several workstations start on an empty database.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7454061359214690151)";
// Deadlocks and serialisation failures are the server telling us to try again.
constexpr int kConflictRetries = 3;

std::string quoted(const char* name)
{
    return std::string("\"") + name + "\"";
}

// "LabelID", "Line1", …, in the order of kLabelColumns.
std::string columnList()
{
    return labelColumnList("\"", "\"");
}

// Whether the server could hold `id` at all: its text is UTF-8 without NUL characters. An ID it
// could not hold is not in the catalogue.
bool couldBeStored(std::string_view id)
{
    char32_t c = 0;
    for (std::size_t i = 0; i < id.size();) {
        if (id[i] == '\0' || !utf8::decode(id, i, c))
            return false;
    }
    return true;
}

// A command the server refused, or could not be asked because the connection went.
struct QueryFailure {
    std::string message;
    std::string sqlstate;
    bool connectionLost = false;
    bool maybeCommitted = false; // the connection went during COMMIT
    bool timedOut = false;       // the server did not answer within ServerTimeout
};

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Parameters in the binary text format: the server reads each value with its length, so a value
// is never cut short at a NUL byte, and it checks every value's encoding.
// A text value is not copied: the string must outlive the query, so a temporary is refused.
class Params {
public:
    Params& text(std::string&&) = delete;
    Params& text(const std::string& value)
    {
        values_.push_back(value.data());
        lengths_.push_back(static_cast<int>(value.size()));
        formats_.push_back(1);
        return *this;
    }
    Params& number(std::int64_t value)
    {
        numbers_.push_back(std::make_unique<std::string>(std::to_string(value)));
        values_.push_back(numbers_.back()->c_str());
        lengths_.push_back(0);
        formats_.push_back(0);
        return *this;
    }
    Params& record(const std::string& key, const LabelDefinition& d)
    {
        text(key);
        for (std::size_t c = 0; c < kLabelColumnCount; ++c)
            text(kLabelColumns[c].of(d));
        return *this;
    }
    int count() const { return static_cast<int>(values_.size()); }
    const char* const* values() const { return values_.data(); }
    const int* lengths() const { return lengths_.data(); }
    const int* formats() const { return formats_.data(); }

private:
    std::vector<const char*> values_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
    std::vector<std::unique_ptr<std::string>> numbers_;
};

// Rows in COPY's binary format: every value with its length, nothing to escape, nothing for the
// server to parse but the bigint of the table position.
class BinaryCopy {
public:
    BinaryCopy() { clear(); }
    void clear()
    {
        static constexpr char kHeader[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";
        data_.assign(kHeader, sizeof kHeader - 1);
        finished_ = false;
    }
    void row(std::int64_t position, const std::string& key, const LabelDefinition& design)
    {
        put(static_cast<std::uint16_t>(2 + kLabelColumnCount), 2);
        put(8, 4);
        put(static_cast<std::uint64_t>(position), 8);
        text(key);
        for (const LabelColumn& column : kLabelColumns)
            text(column.of(design));
    }
    // The chunk with its trailer, ready to send.
    const std::string& finished()
    {
        if (!finished_)
            put(0xFFFF, 2);
        finished_ = true;
        return data_;
    }
    std::size_t size() const { return data_.size(); }
    // The rows so far, without the trailer.
    const std::string& bytes() const { return data_; }

private:
    void put(std::uint64_t value, int bytes)
    {
        for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
            data_ += static_cast<char>((value >> shift) & 0xFF);
    }
    void text(const std::string& value)
    {
        put(static_cast<std::uint32_t>(value.size()), 4);
        data_ += value;
    }
    std::string data_;
    bool finished_ = false;
};

} // namespace

struct PgLabelStore::Impl {
    PGconn* conn = nullptr;
    std::string uri;
    bool opened = false;  // open() succeeded: a lost connection is made again by the next command
    bool created = false; // the last open made the table
    bool missing = false; // the last open found no table and was not to make one
    int timeoutSeconds = kDefaultServerTimeoutSeconds;
    std::string lastNotice; // the server's last notice, warning or FATAL line, on one line

    // Rows after the current one in the cursor's order, fetched ahead: `page` holds those after
    // the row `pageAnchor` (the last one handed out) in `pageOrder`.
    std::vector<Row> page;
    std::size_t pageNext = 0;
    bool pageIsLast = false;
    Order pageOrder = Order::Table;
    std::optional<Row> pageAnchor;
    std::chrono::steady_clock::time_point pageTime;

    ~Impl() { close(); }

    void disconnect()
    {
        if (conn)
            pq().PQfinish(conn);
        conn = nullptr;
    }

    void close()
    {
        disconnect();
        opened = false;
        dropPage();
    }

    void dropPage()
    {
        page.clear();
        pageNext = 0;
        pageIsLast = false;
        pageAnchor.reset();
    }

    // HOST, or HOST:PORT for a port other than the usual one; a unix socket's folder otherwise.
    std::string host() const
    {
        std::string name = conn && pq().PQhost(conn) && *pq().PQhost(conn) ? pq().PQhost(conn) : "localhost";
        const char* port = conn ? pq().PQport(conn) : nullptr;
        if (port && *port && std::strcmp(port, "5432") != 0)
            name += std::string(name.front() == '/' ? " port " : ":") + port;
        return name;
    }

    // A write the server reported as doing less than it was asked: something on the server
    // (a trigger, a rule, a policy added since the catalogue was opened) changed it.
    Status notWritten() const
    {
        return Status::failure("The catalogue server at " + host() +
                               " did not write what it was asked to (a trigger, rule or row security "
                               "policy on table Labels?); nothing was changed");
    }

    // The rows a statement reports as written.
    static std::size_t changedRows(const PGresult* result)
    {
        return static_cast<std::size_t>(
            std::strtoull(pq().PQcmdTuples(const_cast<PGresult*>(result)), nullptr, 10));
    }

    Status unreachable(const std::string& reason) const
    {
        return Status::failure("The catalogue server at " + host() + " is not reachable: " + reason);
    }

    Status notCatalogue(const std::string& reason) const
    {
        return Status::failure(uri + " is not a Tagsmith catalogue: " + reason);
    }

    QueryFailure failure(const PGresult* result) const
    {
        QueryFailure f;
        f.connectionLost = pq().PQstatus(conn) == CONNECTION_BAD;
        const char* primary = result ? pq().PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        f.message = primary && !f.connectionLost ? oneLineMessage(primary)
                                                 : oneLineMessage(pq().PQerrorMessage(conn));
        if (f.message.empty())
            f.message = lastNotice;
        const char* state = result ? pq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        f.sqlstate = state ? state : "";
        return f;
    }

    Result check(PGresult* raw) const
    {
        Result result(raw, pq().PQclear);
        const ExecStatusType status = raw ? pq().PQresultStatus(raw) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN)
            throw failure(raw);
        return result;
    }

    // Every request to the server ends within ServerTimeout: a frozen server or a network that
    // drops every packet must not hang the window, nor hold a catalogue file's lock (a copy from
    // the server into a file). The connection is non-blocking, and each wait for the server is a
    // poll with what is left of the time.
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline() const { return Clock::now() + std::chrono::seconds(timeoutSeconds); }

    static QueryFailure timeout()
    {
        QueryFailure f;
        f.timedOut = true;
        f.connectionLost = true;
        return f;
    }

    // Waits until the connection's socket is ready for `events`, or the deadline passes.
    void waitFor(short events, Clock::time_point until) const
    {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0)
                throw timeout();
            const int socket = pq().PQsocket(conn);
            if (socket < 0)
                throw failure(nullptr);
            pollfd ready{socket, events, 0};
            const int rc = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1000)));
            if (rc > 0)
                return;
            if (rc < 0 && errno != EINTR)
                throw failure(nullptr);
        }
    }

    // Sends what libpq holds back; reads what arrives meanwhile, as libpq asks.
    void flush(Clock::time_point until) const
    {
        for (;;) {
            const int rc = pq().PQflush(conn);
            if (rc == 0)
                return;
            if (rc < 0)
                throw failure(nullptr);
            waitFor(POLLIN | POLLOUT, until);
            if (!pq().PQconsumeInput(conn))
                throw failure(nullptr);
        }
    }

    // The result of the request just sent: every result is read (the first failure is the one
    // told), or COPY's invitation to send.
    Result await() const
    {
        const Clock::time_point until = deadline();
        flush(until);
        Result kept(nullptr, pq().PQclear);
        for (;;) {
            while (pq().PQisBusy(conn)) {
                waitFor(POLLIN, until);
                if (!pq().PQconsumeInput(conn))
                    throw failure(nullptr);
            }
            PGresult* next = pq().PQgetResult(conn);
            if (!next)
                break;
            const ExecStatusType status = pq().PQresultStatus(next);
            if (status == PGRES_COPY_IN)
                return check(next);
            const bool failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
            const bool keptFailed = kept && pq().PQresultStatus(kept.get()) != PGRES_COMMAND_OK &&
                                    pq().PQresultStatus(kept.get()) != PGRES_TUPLES_OK;
            if (keptFailed && !failed)
                pq().PQclear(next);
            else
                kept.reset(next);
        }
        return check(kept.release());
    }

    Result run(const char* statement, const Params& params = {}) const
    {
        if (!pq().PQsendQueryPrepared(conn, statement, params.count(), params.values(), params.lengths(),
                                      params.formats(), 0))
            throw failure(nullptr);
        return await();
    }
    Result runSql(const std::string& sql, const Params& params = {}) const
    {
        if (!pq().PQsendQueryParams(conn, sql.c_str(), params.count(), nullptr, params.values(),
                                    params.lengths(), params.formats(), 0))
            throw failure(nullptr);
        return await();
    }
    void prepare(const char* name, const std::string& sql) const
    {
        if (!pq().PQsendPrepare(conn, name, sql.c_str(), 0, nullptr))
            throw failure(nullptr);
        await();
    }

    // COPY's data, sent as the server takes it; a server that takes nothing for ServerTimeout
    // fails the import.
    void putCopyData(const char* data, std::size_t size) const
    {
        const Clock::time_point until = deadline();
        for (;;) {
            const int rc = pq().PQputCopyData(conn, data, static_cast<int>(size));
            if (rc == 1)
                return;
            if (rc < 0)
                throw failure(nullptr);
            waitFor(POLLIN | POLLOUT, until);
            if (!pq().PQconsumeInput(conn) || pq().PQflush(conn) < 0)
                throw failure(nullptr);
        }
    }
    // Ends COPY (refused with `abort` when not null) and reads its result.
    Result endCopy(const char* abort) const
    {
        const Clock::time_point until = deadline();
        for (;;) {
            const int rc = pq().PQputCopyEnd(conn, abort);
            if (rc == 1)
                break;
            if (rc < 0)
                throw failure(nullptr);
            waitFor(POLLIN | POLLOUT, until);
            if (!pq().PQconsumeInput(conn) || pq().PQflush(conn) < 0)
                throw failure(nullptr);
        }
        return await();
    }

    void commit() const
    {
        try {
            runSql("COMMIT");
        } catch (QueryFailure& f) {
            f.maybeCommitted = f.connectionLost;
            throw;
        }
    }

    void rollbackIfOpen()
    {
        if (!conn || pq().PQstatus(conn) != CONNECTION_OK || pq().PQtransactionStatus(conn) == PQTRANS_IDLE)
            return;
        try {
            runSql("ROLLBACK");
        } catch (const QueryFailure&) {
            // A connection that cannot roll back (gone, silent, or still inside a COPY) is
            // dropped: the server ends the transaction with it, and the next command connects anew.
            disconnect();
        }
    }

    // Asks the server to stop the request it did not answer, from a thread of its own: libpq
    // waits for the server to confirm, and a frozen server never does.
    void cancelAtServer() const
    {
        PGcancel* cancel = conn ? pq().PQgetCancel(conn) : nullptr;
        if (!cancel)
            return;
        std::thread([cancel] {
            char error[256];
            pq().PQcancel(cancel, error, sizeof error);
            pq().PQfreeCancel(cancel);
        }).detach();
    }

    // Runs `work` (which returns a Status) inside BEGIN .. COMMIT; a failure rolls it back.
    template <typename Work> Status transaction(Work&& work, const char* begin = "BEGIN")
    {
        runSql(begin);
        Status status = work();
        if (status)
            commit();
        else
            rollbackIfOpen();
        return status;
    }

    enum class Retry { Safe, Never };
    // Set by a command once it has handed rows to its caller or used up its source: trying it
    // again would hand them out twice, or find the source empty.
    bool handedOut = false;

    // Every command goes through here. A connection lost by an earlier command is made again
    // first. A command cut off by a lost connection before anything was committed is tried once
    // more on a new connection (the server restarted between two commands), and reported when
    // the server is still gone; so is one cut off while committing, where the outcome is unknown.
    template <typename Work> Status command(const std::string& what, Retry retry, Work&& work)
    {
        if (!opened)
            return Status::failure("No catalogue is open");
        for (int attempt = 0;; ++attempt) {
            if (!conn) {
                if (Status connected = connect(); !connected)
                    return connected;
            }
            handedOut = false;
            try {
                return work();
            } catch (const QueryFailure& f) {
                if (f.timedOut) {
                    const Status silent =
                        Status::failure("The catalogue server at " + host() + " did not answer for " +
                                        std::to_string(timeoutSeconds) + " s; " +
                                        (f.maybeCommitted ? "it is not known whether the change was saved"
                                                          : "nothing was changed"));
                    cancelAtServer();
                    disconnect();
                    return silent;
                }
                if (f.connectionLost) {
                    const Status lost = unreachable(
                        f.message +
                        (f.maybeCommitted ? " (whether the last change was saved is not known)" : ""));
                    disconnect();
                    if (retry == Retry::Safe && attempt == 0 && !f.maybeCommitted && !handedOut)
                        continue;
                    return lost;
                }
                rollbackIfOpen();
                if ((f.sqlstate == "40001" || f.sqlstate == "40P01") && attempt < kConflictRetries &&
                    !handedOut)
                    continue;
                return Status::failure(what + " " + uri + ": " + f.message);
            }
        }
    }

    // Connects, and prepares the statements once the schema is known to be there.
    Status connect(bool prepare = true)
    {
        disconnect();
        const std::string timeout = std::to_string(timeoutSeconds);
        const std::string passwordFile = unusablePasswordFile();
        // Earlier keywords are defaults that the URI may override; later ones override the URI.
        // A server that vanishes from the network without a word is noticed within about half a
        // minute, rather than after the system's TCP timeouts of many minutes. A password file
        // that libpq would refuse is not handed to it at all (a path that cannot exist): libpq
        // would print its own warning on stderr, and ours says more where it matters.
        std::vector<const char*> keys = {"connect_timeout",  "keepalives_idle",  "keepalives_interval",
                                         "keepalives_count", "tcp_user_timeout", "fallback_application_name",
                                         "dbname",           "client_encoding"};
        std::vector<const char*> values = {timeout.c_str(), "10",       "5",         "3",
                                           "30000",         "tagsmith", uri.c_str(), "UTF8"};
        if (!passwordFile.empty()) {
            keys.push_back("passfile");
            values.push_back("/dev/null/unused");
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        const Clock::time_point started = Clock::now();
        conn = pq().PQconnectdbParams(keys.data(), values.data(), 1);
        if (!conn)
            return Status::failure("Cannot connect to " + uri + ": out of memory");
        if (pq().PQstatus(conn) != CONNECTION_OK) {
            // A server that takes connections but answers nothing (a frozen one) is told as such.
            const bool silent = Clock::now() - started >= std::chrono::seconds(timeoutSeconds);
            const Status failed =
                silent ? Status::failure("The catalogue server at " + host() + " did not answer for " +
                                         timeout + " s; nothing was changed")
                : pq().PQconnectionNeedsPassword(conn)
                    ? Status::failure("The catalogue server at " + host() +
                                      " asks for a password: put it in libpq's password file (~/.pgpass, or "
                                      "the file PGPASSFILE names)" +
                                      (passwordFile.empty() ? "" : "; " + passwordFile))
                    : unreachable(oneLineMessage(pq().PQerrorMessage(conn)));
            disconnect();
            return failed;
        }
        // What the server says beside its answers (a notice, a warning, a FATAL line of a
        // connection it ends) is kept for the next failure's message instead of reaching stderr
        // unformatted.
        pq().PQsetNoticeProcessor(
            conn,
            [](void* impl, const char* message) {
                static_cast<Impl*>(impl)->lastNotice = oneLineMessage(message);
            },
            this);
        if (pq().PQsetnonblocking(conn, 1) != 0) {
            const Status failed = unreachable(oneLineMessage(pq().PQerrorMessage(conn)));
            disconnect();
            return failed;
        }
        try {
            if (prepare)
                prepareStatements();
        } catch (const QueryFailure& f) {
            const Status failed =
                f.timedOut ? Status::failure("The catalogue server at " + host() + " did not answer for " +
                                             timeout + " s; nothing was changed")
                : f.connectionLost ? unreachable(f.message)
                                   : Status::failure("Cannot use " + uri + ": " + f.message);
            disconnect();
            return failed;
        }
        return {};
    }

    // Why libpq would not use the password file, as a sentence for the operator, or empty when it
    // would (or there is none): one that others can read, or that is not a plain file.
    std::string unusablePasswordFile() const
    {
        std::string path;
        if (PQconninfoOption* options = pq().PQconninfoParse(uri.c_str(), nullptr)) {
            for (PQconninfoOption* o = options; o->keyword; ++o) {
                if (std::strcmp(o->keyword, "passfile") == 0 && o->val && *o->val)
                    path = o->val;
            }
            pq().PQconninfoFree(options);
        }
        if (path.empty()) {
            if (const char* named = std::getenv("PGPASSFILE"); named && *named)
                path = named;
            else if (const char* home = std::getenv("HOME"); home && *home)
                path = std::string(home) + "/.pgpass";
        }
        struct stat info {};
        if (path.empty() || ::stat(path.c_str(), &info) != 0)
            return {};
        if (!S_ISREG(info.st_mode))
            return "the password file " + path + " was not used: it is not a plain file";
        if (info.st_mode & (S_IRWXG | S_IRWXO))
            return "the password file " + path + " was not used: others may read it (chmod 600 " + path + ")";
        return {};
    }

    // Creates the table on first use (when `ifMissing` allows); refuses a database whose table
    // Labels is not ours.
    Status createOrVerifySchema(IfMissing ifMissing)
    {
        return transaction([&]() -> Status {
            runSql(kSchemaLock);
            const Result found = runSql(
                "SELECT (SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND "
                "tablename = 'Labels'), (SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = "
                "current_schema() AND tablename = 'TagsmithSchema')");
            const bool hasLabels = std::strcmp(pq().PQgetvalue(found.get(), 0, 0), "0") != 0;
            const bool hasVersion = std::strcmp(pq().PQgetvalue(found.get(), 0, 1), "0") != 0;
            if (!hasLabels && !hasVersion) {
                if (ifMissing == IfMissing::Fail) {
                    missing = true;
                    return Status::failure("The catalogue " + uri + " does not exist");
                }
                created = true;
                const std::string lines = ", " + labelColumnList("\"", "\" text NOT NULL DEFAULT ''", 1);
                runSql("CREATE TABLE \"Labels\" ("
                       // Table order: the order in which designs were added.
                       " \"InsertionOrder\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
                       // The Label ID with its letter case folded: equal IDs, equal keys, compared
                       // byte for byte.
                       " \"LabelKey\" text COLLATE \"C\" NOT NULL,"
                       " \"LabelID\" text NOT NULL" +
                       lines + ")");
                runSql("CREATE UNIQUE INDEX \"LabelID\" ON \"Labels\" (\"LabelKey\")");
                addPrintJournal();
                runSql("CREATE TABLE \"TagsmithSchema\" (\"Version\" integer NOT NULL)");
                runSql("INSERT INTO \"TagsmithSchema\" (\"Version\") VALUES ($1::integer)",
                       Params().number(kCatalogueVersion));
                return {};
            }
            if (!hasVersion)
                return notCatalogue(
                    "its table Labels was not made by Tagsmith (there is no table TagsmithSchema)");
            if (!hasLabels)
                return notCatalogue("it has no table Labels");
            const Result version = runSql("SELECT max(\"Version\") FROM \"TagsmithSchema\"");
            const long stored = std::strtol(pq().PQgetvalue(version.get(), 0, 0), nullptr, 10);
            if (stored > kCatalogueVersion)
                return notCatalogue("it is of version " + std::to_string(stored) +
                                    ", made by a newer Tagsmith; this one knows versions up to " +
                                    std::to_string(kCatalogueVersion));
            // The first catalogues on a server had the layout of version 2 (folded keys and the
            // barcode columns). A later layout brings older ones up to date here, inside this
            // transaction, as the SQLite catalogue's upgrade steps do.
            if (stored < kFirstServerVersion)
                return notCatalogue("its version " + std::to_string(stored) + " was never made by Tagsmith");
            const Result columns = runSql(
                "SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema() "
                "AND table_name = 'Labels'");
            std::vector<std::string> names;
            for (int r = 0; r < pq().PQntuples(columns.get()); ++r)
                names.emplace_back(pq().PQgetvalue(columns.get(), r, 0));
            std::vector<const char*> wanted;
            for (const LabelColumn& column : kLabelColumns)
                wanted.push_back(column.name);
            wanted.push_back("InsertionOrder");
            wanted.push_back("LabelKey");
            for (const char* name : wanted) {
                if (std::find(names.begin(), names.end(), name) == names.end())
                    return notCatalogue(std::string("table Labels has no column ") + name);
            }
            // A write must do what it says, as in a catalogue file: a trigger or a rule may drop,
            // change or add rows, and row-level security may hide rows or refuse them.
            const Result changers = runSql(
                "SELECT (SELECT string_agg(quote_ident(tgname), ', ' ORDER BY tgname) FROM "
                "pg_catalog.pg_trigger "
                "WHERE tgrelid = c.oid AND NOT tgisinternal), (SELECT string_agg(quote_ident(rulename), ', ' "
                "ORDER BY rulename) FROM pg_catalog.pg_rewrite WHERE ev_class = c.oid), c.relrowsecurity "
                "FROM pg_catalog.pg_class c WHERE c.oid = '\"Labels\"'::regclass");
            const auto text = [&](int column) {
                return pq().PQgetisnull(changers.get(), 0, column)
                           ? std::string()
                           : std::string(pq().PQgetvalue(changers.get(), 0, column));
            };
            if (const std::string triggers = text(0); !triggers.empty())
                return notCatalogue("its table Labels has the trigger " + triggers +
                                    ", which would change what a write does");
            if (const std::string rules = text(1); !rules.empty())
                return notCatalogue("its table Labels has the rule " + rules +
                                    ", which would change what a write does");
            if (text(2) == "t")
                return notCatalogue(
                    "its table Labels has row-level security, which would hide rows or refuse writes");
            if (stored < 3) { // version 3: the print journal
                addPrintJournal();
                runSql("UPDATE \"TagsmithSchema\" SET \"Version\" = $1::integer",
                       Params().number(kCatalogueVersion));
            }
            return {};
        });
    }

    void addPrintJournal() const
    {
        (void)createPgPrintJournal([this](const std::string& sql) -> Status {
            runSql(sql); // a failure is thrown
            return {};
        });
    }

    void prepareStatements() const
    {
        const std::string select =
            "SELECT \"InsertionOrder\", \"LabelKey\", " + columnList() + " FROM \"Labels\" ";
        std::string assignments = "\"LabelKey\" = $1";
        std::string placeholders = "$1";
        for (std::size_t c = 0; c < kLabelColumnCount; ++c) {
            const std::string n = std::to_string(c + 2);
            assignments += ", " + quoted(kLabelColumns[c].name) + " = $" + n;
            placeholders += ", $" + n;
        }
        const std::pair<const char*, std::string> all[] = {
            {"exists", "SELECT 1 FROM \"Labels\" WHERE \"LabelKey\" = $1"},
            {"count", "SELECT count(*) FROM \"Labels\""},
            {"find", select + "WHERE \"LabelKey\" = $1"},
            {"pageByOrder", select + "WHERE \"InsertionOrder\" > $1 ORDER BY \"InsertionOrder\" LIMIT $2"},
            {"pageByKey", select + "WHERE \"LabelKey\" > $1 ORDER BY \"LabelKey\" LIMIT $2"},
            {"insert", "INSERT INTO \"Labels\" (\"LabelKey\", " + columnList() + ") VALUES (" + placeholders +
                           ") RETURNING \"InsertionOrder\""},
            {"update", "UPDATE \"Labels\" SET " + assignments + " WHERE \"InsertionOrder\" = $" +
                           std::to_string(kLabelColumnCount + 2)},
            {"delete", "DELETE FROM \"Labels\" WHERE \"InsertionOrder\" = $1"},
        };
        for (const auto& [name, sql] : all)
            prepare(name, sql);
    }

    static Row readRow(const PGresult* result, int r)
    {
        Row row;
        row.position = std::strtoll(pq().PQgetvalue(result, r, 0), nullptr, 10);
        row.key.assign(pq().PQgetvalue(result, r, 1),
                       static_cast<std::size_t>(pq().PQgetlength(result, r, 1)));
        for (std::size_t c = 0; c < kLabelColumnCount; ++c) {
            const int column = static_cast<int>(c) + 2;
            kLabelColumns[c]
                .of(row.record)
                .assign(pq().PQgetvalue(result, r, column),
                        static_cast<std::size_t>(pq().PQgetlength(result, r, column)));
        }
        return row;
    }

    // The rows after `after` (or from the first, when there is none) in `order`.
    void fetchPage(Order order, const std::optional<Row>& after)
    {
        // The key outlives the request: Params keeps a pointer to it.
        const std::string key = after ? after->key : std::string();
        Params params;
        if (order == Order::Table)
            params.number(after ? after->position : 0);
        else
            params.text(key);
        params.number(kPageRows);
        const Result result = run(order == Order::Table ? "pageByOrder" : "pageByKey", params);
        std::vector<Row> rows;
        const int count = pq().PQntuples(result.get());
        rows.reserve(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r)
            rows.push_back(readRow(result.get(), r));
        page = std::move(rows);
        pageNext = 0;
        pageIsLast = count < kPageRows;
        pageOrder = order;
        pageAnchor = after;
        pageTime = std::chrono::steady_clock::now();
    }

    // The row after `after` (the first one without it) in `order`, from the page when it is
    // fresh and follows that very row.
    std::optional<Row> step(Order order, const std::optional<Row>& after)
    {
        const bool fresh = std::chrono::steady_clock::now() - pageTime < kPageFreshness;
        const bool follows = after && pageAnchor && pageOrder == order &&
                             pageAnchor->position == after->position && pageAnchor->key == after->key;
        if (!fresh || !follows || (pageNext >= page.size() && !pageIsLast))
            fetchPage(order, after);
        if (pageNext >= page.size())
            return std::nullopt;
        pageAnchor = page[pageNext];
        return std::move(page[pageNext++]);
    }
};

PgLabelStore::PgLabelStore() : impl_(std::make_unique<Impl>())
{
}
PgLabelStore::~PgLabelStore() = default;

const std::string& PgLabelStore::uri() const
{
    return impl_->uri;
}

Status PgLabelStore::openRows(const std::string& uri, IfMissing ifMissing, bool& created, bool& missing)
{
    impl_->close();
    impl_->uri = uri;
    impl_->created = false;
    impl_->missing = false;
    if (Status checked = checkServerCatalogueName(uri); !checked)
        return checked;
    impl_->timeoutSeconds = options().serverTimeoutSeconds;
    if (Status connected = impl_->connect(false); !connected)
        return connected;
    impl_->opened = true;
    Status status = impl_->command("Cannot open", Impl::Retry::Never, [&] {
        Status schema = impl_->createOrVerifySchema(ifMissing);
        if (schema)
            impl_->prepareStatements();
        return schema;
    });
    created = impl_->created;
    missing = impl_->missing;
    if (!status)
        impl_->close();
    return status;
}

void PgLabelStore::closeRows()
{
    impl_->close();
}

Status PgLabelStore::hasRow(const std::string& key, bool& found)
{
    return impl_->command("Cannot read", Impl::Retry::Safe, [&]() -> Status {
        if (!couldBeStored(key))
            return {};
        const Result result = impl_->run("exists", Params().text(key));
        found = pq().PQntuples(result.get()) > 0;
        return {};
    });
}

Status PgLabelStore::findRow(const std::string& key, std::optional<Row>& row)
{
    row.reset();
    return impl_->command("Cannot read", Impl::Retry::Safe, [&]() -> Status {
        if (!couldBeStored(key))
            return {};
        const Result result = impl_->run("find", Params().text(key));
        if (pq().PQntuples(result.get()) > 0)
            row = Impl::readRow(result.get(), 0);
        impl_->dropPage();
        return {};
    });
}

Status PgLabelStore::countRows(std::int64_t& count)
{
    return impl_->command("Cannot read", Impl::Retry::Safe, [&]() -> Status {
        const Result result = impl_->run("count");
        count = std::strtoll(pq().PQgetvalue(result.get(), 0, 0), nullptr, 10);
        return {};
    });
}

Status PgLabelStore::firstRow(Order order, std::optional<Row>& row)
{
    return impl_->command("Cannot read", Impl::Retry::Safe, [&]() -> Status {
        row = impl_->step(order, std::nullopt);
        return {};
    });
}

Status PgLabelStore::rowAfter(Order order, const Row& after, std::optional<Row>& row)
{
    return impl_->command("Cannot read", Impl::Retry::Safe, [&]() -> Status {
        row = impl_->step(order, after);
        return {};
    });
}

Status PgLabelStore::rowsInTableOrder(std::int64_t after, std::size_t limit, std::vector<Row>& rows)
{
    return impl_->command("Cannot read", Impl::Retry::Safe, [&]() -> Status {
        const Result result =
            impl_->run("pageByOrder", Params().number(after).number(static_cast<std::int64_t>(limit)));
        const int count = pq().PQntuples(result.get());
        rows.clear();
        rows.reserve(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r)
            rows.push_back(Impl::readRow(result.get(), r));
        return {};
    });
}

Status PgLabelStore::insertRow(const std::string& key, const LabelDefinition& record, std::int64_t& position,
                               Write& write)
{
    write = Write::Done;
    impl_->dropPage();
    return impl_->command("Cannot save to", Impl::Retry::Safe, [&] {
        return impl_->transaction([&]() -> Status {
            try {
                const Result result = impl_->run("insert", Params().record(key, record));
                if (pq().PQntuples(result.get()) != 1)
                    return impl_->notWritten();
                position = std::strtoll(pq().PQgetvalue(result.get(), 0, 0), nullptr, 10);
                return {};
            } catch (const QueryFailure& f) {
                if (f.sqlstate != "23505")
                    throw;
                write = Write::KeyTaken;
                return Status::failure("");
            }
        });
    });
}

Status PgLabelStore::updateRow(std::int64_t position, const std::string& key, const LabelDefinition& record,
                               Write& write)
{
    write = Write::Done;
    impl_->dropPage();
    return impl_->command("Cannot save to", Impl::Retry::Safe, [&] {
        return impl_->transaction([&]() -> Status {
            try {
                const Result result = impl_->run("update", Params().record(key, record).number(position));
                if (std::strcmp(pq().PQcmdTuples(result.get()), "0") == 0) {
                    write = Write::RowGone;
                    return Status::failure("");
                }
                return {};
            } catch (const QueryFailure& f) {
                if (f.sqlstate != "23505")
                    throw;
                write = Write::KeyTaken;
                return Status::failure("");
            }
        });
    });
}

Status PgLabelStore::deleteRow(std::int64_t position)
{
    impl_->dropPage();
    return impl_->command("Cannot delete from", Impl::Retry::Safe, [&] {
        return impl_->transaction([&]() -> Status {
            impl_->run("delete", Params().number(position));
            return {};
        });
    });
}

Status PgLabelStore::walkRowsInKeyOrder(const std::function<Status(const LabelDefinition&)>& visit)
{
    // One snapshot for the whole walk, read in batches through a cursor on the server.
    return impl_->command("Cannot read", Impl::Retry::Safe, [&] {
        return impl_->transaction(
            [&]() -> Status {
                impl_->runSql("DECLARE \"TagsmithWalk\" NO SCROLL CURSOR FOR SELECT \"InsertionOrder\", "
                              "\"LabelKey\", " +
                              columnList() + " FROM \"Labels\" ORDER BY \"LabelKey\"");
                const std::string fetch =
                    "FETCH FORWARD " + std::to_string(kWalkRows) + " FROM \"TagsmithWalk\"";
                for (;;) {
                    const Result batch = impl_->runSql(fetch);
                    const int rows = pq().PQntuples(batch.get());
                    impl_->handedOut = impl_->handedOut || rows > 0;
                    for (int r = 0; r < rows; ++r) {
                        if (Status s = visit(Impl::readRow(batch.get(), r).record); !s)
                            return s;
                    }
                    if (rows < kWalkRows)
                        return Status{};
                }
            },
            "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    });
}

Status PgLabelStore::importRows(CheckedDesigns& designs, ImportCounts& counts)
{
    impl_->dropPage();
    // Imports take turns on the table, so that two of them at once leave the union of both. Each
    // design gets the table position "position before the import + its line", so a row of this
    // import tells the line it came from, as in a catalogue file. The designs go in chunks, each
    // behind a savepoint: straight into Labels by binary COPY, as fast as the server takes rows;
    // when a key collides (a design the catalogue holds, or one the source repeats) the chunk goes
    // again through a temporary table that tells replacements from additions and repeats. Every
    // count is what the server reports for its statement.
    return impl_->command("Cannot import into", Impl::Retry::Safe, [&] {
        counts = {};
        return impl_->transaction([&]() -> Status {
            impl_->runSql("LOCK TABLE \"Labels\" IN SHARE ROW EXCLUSIVE MODE");
            const std::string sequence = "pg_get_serial_sequence('\"Labels\"', 'InsertionOrder')";
            const Result start =
                impl_->runSql("SELECT greatest(nextval(" + sequence +
                              "), (SELECT coalesce(max(\"InsertionOrder\"), 0) FROM \"Labels\"))");
            const std::int64_t before = std::strtoll(pq().PQgetvalue(start.get(), 0, 0), nullptr, 10);
            const std::string columns = "\"InsertionOrder\", \"LabelKey\", " + columnList();
            const auto lineOf = [&](const char* position) {
                return static_cast<std::size_t>(std::strtoll(position, nullptr, 10) - before);
            };

            BinaryCopy chunk;
            std::size_t rows = 0;
            std::int64_t last = before;
            bool staged = false;
            const auto stage = [&] {
                if (!staged) {
                    impl_->runSql(
                        "CREATE TEMPORARY TABLE IF NOT EXISTS \"TagsmithImport\" (\"InsertionOrder\" "
                        "bigint, \"LabelKey\" text COLLATE \"C\", " +
                        labelColumnList("\"", "\" text") + ") ON COMMIT DELETE ROWS");
                    // The keys this import replaced, with the position of the line that did.
                    impl_->runSql(
                        "CREATE TEMPORARY TABLE IF NOT EXISTS \"TagsmithReplaced\" (\"LabelKey\" text "
                        "COLLATE \"C\" PRIMARY KEY, \"InsertionOrder\" bigint) ON COMMIT DELETE ROWS");
                    impl_->runSql("TRUNCATE \"TagsmithReplaced\"");
                    staged = true;
                }
                impl_->runSql("TRUNCATE \"TagsmithImport\"");
            };
            // A chunk streams into Labels while the source is read, so that the server stores rows
            // while the next ones are read; the chunk is kept whole to be sent again.
            bool copying = false;
            std::size_t sent = 0;
            const auto beginChunk = [&] {
                impl_->runSql("SAVEPOINT \"TagsmithChunk\"");
                impl_->runSql("COPY \"Labels\" (" + columns + ") FROM STDIN (FORMAT binary)");
                copying = true;
                sent = 0;
            };
            const auto stream = [&](bool all) {
                const std::string& data = all ? chunk.finished() : chunk.bytes();
                if (data.size() > sent && (all || data.size() - sent >= kCopyPiece)) {
                    impl_->putCopyData(data.data() + sent, data.size() - sent);
                    sent = data.size();
                }
            };
            // A source that fails midway ends the COPY before the transaction is rolled back.
            const auto abandonChunk = [&] {
                if (!copying)
                    return;
                copying = false;
                try {
                    impl_->endCopy("the source failed");
                } catch (const QueryFailure& f) {
                    if (f.connectionLost)
                        throw;
                }
            };
            const auto copyInto = [&](const std::string& table) {
                impl_->runSql("COPY " + table + " (" + columns + ") FROM STDIN (FORMAT binary)");
                const std::string& data = chunk.finished();
                impl_->putCopyData(data.data(), data.size());
                return Impl::changedRows(impl_->endCopy(nullptr).get());
            };
            const auto sendChunk = [&]() -> Status {
                const std::size_t chunkRows = rows;
                rows = 0;
                if (chunkRows == 0)
                    return {};
                copying = false;
                try {
                    stream(true);
                    const std::size_t added = Impl::changedRows(impl_->endCopy(nullptr).get());
                    if (added != chunkRows)
                        return impl_->notWritten();
                    counts.added += added;
                    impl_->runSql("RELEASE SAVEPOINT \"TagsmithChunk\"");
                    chunk.clear();
                    return {};
                } catch (const QueryFailure& f) {
                    if (f.sqlstate != "23505" || f.connectionLost)
                        throw;
                }
                impl_->runSql("ROLLBACK TO SAVEPOINT \"TagsmithChunk\"");
                stage();
                const std::size_t stagedRows = copyInto("\"TagsmithImport\"");
                chunk.clear();
                if (stagedRows != chunkRows)
                    return impl_->notWritten();
                // The first line that repeats an earlier one: of this chunk, added by an earlier
                // chunk, or replaced by one.
                const std::string earliest =
                    "coalesce(min(earlier.\"InsertionOrder\"), min(added.\"InsertionOrder\"), "
                    "min(replaced.\"InsertionOrder\"))";
                const Result twice =
                    impl_->runSql("SELECT later.\"InsertionOrder\", later.\"LabelID\", " + earliest +
                                      " FROM \"TagsmithImport\" later LEFT JOIN \"TagsmithImport\" earlier "
                                      "ON earlier.\"LabelKey\" = "
                                      "later.\"LabelKey\" AND earlier.\"InsertionOrder\" < "
                                      "later.\"InsertionOrder\" LEFT JOIN "
                                      "\"Labels\" added ON added.\"LabelKey\" = later.\"LabelKey\" AND "
                                      "added.\"InsertionOrder\" > $1 "
                                      "LEFT JOIN \"TagsmithReplaced\" replaced ON replaced.\"LabelKey\" = "
                                      "later.\"LabelKey\" GROUP BY "
                                      "later.\"InsertionOrder\", later.\"LabelID\" HAVING " +
                                      earliest + " IS NOT NULL ORDER BY 1 LIMIT 1",
                                  Params().number(before));
                if (pq().PQntuples(twice.get()) > 0)
                    return designs.repeated(lineOf(pq().PQgetvalue(twice.get(), 0, 0)),
                                            pq().PQgetvalue(twice.get(), 0, 1),
                                            lineOf(pq().PQgetvalue(twice.get(), 0, 2)));
                impl_->runSql(
                    "INSERT INTO \"TagsmithReplaced\" SELECT i.\"LabelKey\", i.\"InsertionOrder\" FROM "
                    "\"TagsmithImport\" i JOIN \"Labels\" l ON l.\"LabelKey\" = i.\"LabelKey\"");
                std::string updates;
                for (std::size_t c = 0; c < kLabelColumnCount; ++c)
                    updates += std::string(c ? ", " : "") + quoted(kLabelColumns[c].name) + " = i." +
                               quoted(kLabelColumns[c].name);
                const Result replaced =
                    impl_->runSql("UPDATE \"Labels\" SET " + updates +
                                  " FROM \"TagsmithImport\" i WHERE \"Labels\".\"LabelKey\" = "
                                  "i.\"LabelKey\"");
                const Result added = impl_->runSql(
                    "INSERT INTO \"Labels\" (" + columns + ") OVERRIDING SYSTEM VALUE SELECT " + columns +
                    " FROM \"TagsmithImport\" i WHERE NOT EXISTS (SELECT 1 FROM "
                    "\"Labels\" l WHERE l.\"LabelKey\" = i.\"LabelKey\")");
                const std::size_t chunkReplaced = Impl::changedRows(replaced.get());
                const std::size_t chunkAdded = Impl::changedRows(added.get());
                if (chunkReplaced + chunkAdded != chunkRows)
                    return impl_->notWritten();
                counts.replaced += chunkReplaced;
                counts.added += chunkAdded;
                impl_->runSql("RELEASE SAVEPOINT \"TagsmithChunk\"");
                return {};
            };

            for (;;) {
                const LabelDefinition* design = nullptr;
                const std::string* key = nullptr;
                std::size_t line = 0;
                bool more = false;
                const Status next = designs.next(design, key, line, more);
                // Reading the source uses it up: from here on the import is not tried again.
                impl_->handedOut = true;
                if (!next) {
                    abandonChunk();
                    return next;
                }
                if (!more)
                    break;
                if (!copying)
                    beginChunk();
                last = before + static_cast<std::int64_t>(line);
                chunk.row(last, *key, *design);
                stream(false);
                if (++rows >= kImportChunkRows || chunk.size() >= kImportChunkBytes) {
                    if (Status done = sendChunk(); !done)
                        return done;
                }
            }
            if (Status done = sendChunk(); !done)
                return done;
            // Later additions are numbered after this import's.
            impl_->runSql("SELECT setval(" + sequence + ", $1)", Params().number(last));
            return {};
        });
    });
}

Status PgLabelStore::checkIntegrity(std::vector<std::string>& findings)
{
    // The server keeps its own files whole; what another program can spoil is the index that
    // makes Label IDs unique (dropped, or left invalid by a CREATE INDEX CONCURRENTLY that failed).
    return impl_->command("Cannot check", Impl::Retry::Safe, [&]() -> Status {
        const Result index = impl_->runSql(
            "SELECT i.indisunique AND i.indisvalid AND i.indisready AND i.indpred IS NULL AND "
            "pg_catalog.pg_get_indexdef(i.indexrelid) LIKE '%(\"LabelKey\")' FROM pg_catalog.pg_index i JOIN "
            "pg_catalog.pg_class c ON c.oid = i.indexrelid WHERE i.indrelid = '\"Labels\"'::regclass AND "
            "c.relname = 'LabelID'");
        if (pq().PQntuples(index.get()) == 0)
            findings.push_back(impl_->uri + " lacks the unique index LabelID on Labels (LabelKey)");
        else if (std::strcmp(pq().PQgetvalue(index.get(), 0, 0), "t") != 0)
            findings.push_back(
                impl_->uri + "'s index LabelID is not a valid unique index on Labels (LabelKey): rebuild it");
        return {};
    });
}

Status PgLabelStore::walkStoredKeys(
    const std::function<Status(std::int64_t, const std::string&, const std::string&)>& visit)
{
    return impl_->command("Cannot read", Impl::Retry::Safe, [&] {
        return impl_->transaction(
            [&]() -> Status {
                impl_->runSql("DECLARE \"TagsmithKeys\" NO SCROLL CURSOR FOR SELECT \"InsertionOrder\", "
                              "\"LabelID\", \"LabelKey\" FROM \"Labels\" ORDER BY \"InsertionOrder\"");
                const std::string fetch =
                    "FETCH FORWARD " + std::to_string(kWalkRows) + " FROM \"TagsmithKeys\"";
                for (;;) {
                    const Result batch = impl_->runSql(fetch);
                    const int rows = pq().PQntuples(batch.get());
                    impl_->handedOut = impl_->handedOut || rows > 0;
                    const auto text = [&](int r, int c) {
                        return std::string(pq().PQgetvalue(batch.get(), r, c),
                                           static_cast<std::size_t>(pq().PQgetlength(batch.get(), r, c)));
                    };
                    for (int r = 0; r < rows; ++r) {
                        if (Status s = visit(std::strtoll(pq().PQgetvalue(batch.get(), r, 0), nullptr, 10),
                                             text(r, 1), text(r, 2));
                            !s)
                            return s;
                    }
                    if (rows < kWalkRows)
                        return Status{};
                }
            },
            "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    });
}

Status PgLabelStore::setKeys(const std::vector<std::pair<std::int64_t, std::string>>& keys)
{
    impl_->dropPage();
    return impl_->command("Cannot repair", Impl::Retry::Safe, [&] {
        return impl_->transaction([&]() -> Status {
            // Every key is first made unique to its row, so that one key moving to another row's
            // old key never meets it in the unique index halfway.
            for (int pass = 0; pass < 2; ++pass) {
                for (const auto& [position, key] : keys) {
                    const std::string value = pass == 0 ? "\x01repair-" + std::to_string(position) : key;
                    const Result result =
                        impl_->runSql("UPDATE \"Labels\" SET \"LabelKey\" = $1 WHERE \"InsertionOrder\" = $2",
                                      Params().text(value).number(position));
                    if (Impl::changedRows(result.get()) != 1)
                        return impl_->notWritten();
                }
            }
            return {};
        });
    });
}

Status PgLabelStore::withJournal(const std::string& what, const std::function<Status(JournalSession&)>& work)
{
    return impl_->command(what, Impl::Retry::Never, [&] {
        const PgJournalQuery query = [&](const std::string& sql, const std::vector<JournalValue>& values) {
            Params params;
            for (const JournalValue& value : values) {
                if (const auto* number = std::get_if<std::int64_t>(&value))
                    params.number(*number);
                else
                    params.text(std::get<std::string>(value));
            }
            return impl_->runSql(sql, params).release();
        };
        return runPgJournal(query, impl_->uri, work);
    });
}

} // namespace tagsmith
