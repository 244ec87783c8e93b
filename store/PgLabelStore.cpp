#include "store/PgLabelStore.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>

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
// Rows of `forEachInIdOrder` and bytes of an import sent at a time.
constexpr int kWalkRows = 2000;
constexpr std::size_t kCopyChunk = 256 * 1024;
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
};

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Parameters in the binary text format: the server reads each value with its length, so a value
// is never cut short at a NUL byte, and it checks every value's encoding.
class Params {
public:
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

// COPY's text format: backslash escapes for the characters that separate fields and rows.
void appendCopyField(std::string& out, const std::string& value)
{
    for (const char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

} // namespace

struct PgLabelStore::Impl {
    PGconn* conn = nullptr;
    std::string uri;
    bool opened = false;  // open() succeeded: a lost connection is made again by the next command
    bool created = false; // the last open made the table
    bool missing = false; // the last open found no table and was not to make one

    struct Row {
        std::int64_t order = 0; // InsertionOrder, the table order
        std::string key;        // LabelKey, the LabelID order
        LabelDefinition record;
    };
    enum class Order { Table, Key };
    Order order = Order::Table;
    bool atEnd = true;
    bool pendingNew = false;
    bool deleted = false;
    Row row;
    // Rows after `row` in the cursor's order, fetched ahead.
    std::vector<Row> page;
    std::size_t pageNext = 0;
    bool pageIsLast = false;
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
        atEnd = true;
        pendingNew = false;
        deleted = false;
        row = {};
        dropPage();
    }

    void dropPage()
    {
        page.clear();
        pageNext = 0;
        pageIsLast = false;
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

    Status unreachable(const std::string& reason) const
    {
        return Status::failure("The catalogue server at " + host() + " is not reachable: " + reason);
    }

    Status notCatalogue(const std::string& reason) const
    {
        return Status::failure(uri + " is not a Tagsmith label database: " + reason);
    }

    Status notOpen() const { return Status::failure("No label database is open"); }

    QueryFailure failure(const PGresult* result) const
    {
        QueryFailure f;
        f.connectionLost = pq().PQstatus(conn) == CONNECTION_BAD;
        const char* primary = result ? pq().PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        f.message = primary && !f.connectionLost ? oneLineMessage(primary)
                                                 : oneLineMessage(pq().PQerrorMessage(conn));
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

    Result run(const char* statement, const Params& params = {}) const
    {
        return check(pq().PQexecPrepared(conn, statement, params.count(), params.values(), params.lengths(),
                                         params.formats(), 0));
    }
    Result runSql(const std::string& sql, const Params& params = {}) const
    {
        return check(pq().PQexecParams(conn, sql.c_str(), params.count(), nullptr, params.values(),
                                       params.lengths(), params.formats(), 0));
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

    void rollbackIfOpen() const
    {
        if (conn && pq().PQstatus(conn) == CONNECTION_OK && pq().PQtransactionStatus(conn) != PQTRANS_IDLE)
            pq().PQclear(pq().PQexec(conn, "ROLLBACK"));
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
            return notOpen();
        for (int attempt = 0;; ++attempt) {
            if (!conn) {
                if (Status connected = connect(); !connected)
                    return connected;
            }
            handedOut = false;
            try {
                return work();
            } catch (const QueryFailure& f) {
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
        // Earlier keywords are defaults that the URI may override; later ones override the URI.
        // A server that vanishes from the network without a word is noticed within about half a
        // minute, rather than after the system's TCP timeouts of many minutes.
        const char* keys[] = {"connect_timeout",  "keepalives_idle",  "keepalives_interval",
                              "keepalives_count", "tcp_user_timeout", "fallback_application_name",
                              "dbname",           "client_encoding",  nullptr};
        const char* values[] = {"10", "10", "5", "3", "30000", "tagsmith", uri.c_str(), "UTF8", nullptr};
        conn = pq().PQconnectdbParams(keys, values, 1);
        if (!conn)
            return Status::failure("Cannot connect to " + uri + ": out of memory");
        if (pq().PQstatus(conn) != CONNECTION_OK) {
            const Status failed =
                pq().PQconnectionNeedsPassword(conn)
                    ? Status::failure("The catalogue server at " + host() +
                                      " asks for a password: put it in libpq's password file (~/.pgpass, or "
                                      "the file PGPASSFILE names)")
                    : unreachable(oneLineMessage(pq().PQerrorMessage(conn)));
            disconnect();
            return failed;
        }
        try {
            if (prepare)
                prepareStatements();
        } catch (const QueryFailure& f) {
            const Status failed = f.connectionLost ? unreachable(f.message)
                                                   : Status::failure("Cannot use " + uri + ": " + f.message);
            disconnect();
            return failed;
        }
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
                if (Status journal = addPrintJournal(); !journal)
                    return journal;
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
            if (stored < 3) { // version 3: the print journal
                if (Status journal = addPrintJournal(); !journal)
                    return journal;
                runSql("UPDATE \"TagsmithSchema\" SET \"Version\" = $1::integer",
                       Params().number(kCatalogueVersion));
            }
            return {};
        });
    }

    Status addPrintJournal() const
    {
        return createPgPrintJournal([this](const std::string& sql) -> Status {
            runSql(sql);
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
            check(pq().PQprepare(conn, name, sql.c_str(), 0, nullptr));
    }

    static Row readRow(const PGresult* result, int r)
    {
        Row row;
        row.order = std::strtoll(pq().PQgetvalue(result, r, 0), nullptr, 10);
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

    void place(Row next)
    {
        row = std::move(next);
        atEnd = false;
        pendingNew = false;
        deleted = false;
    }
    void placeAtEnd()
    {
        atEnd = true;
        pendingNew = false;
        deleted = false;
        row.record = {};
    }

    // The rows after the current one (or from the first, `fromStart`) in the cursor's order.
    void fetchPage(bool fromStart)
    {
        Params params;
        if (order == Order::Table)
            params.number(fromStart ? 0 : row.order);
        else
            params.text(fromStart ? std::string() : row.key);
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
        pageTime = std::chrono::steady_clock::now();
    }

    Status step(bool fromStart)
    {
        const bool fresh = std::chrono::steady_clock::now() - pageTime < kPageFreshness;
        if (fromStart || !fresh || (pageNext >= page.size() && !pageIsLast))
            fetchPage(fromStart);
        if (pageNext < page.size())
            place(std::move(page[pageNext++]));
        else
            placeAtEnd();
        return {};
    }

    // Text the server can hold: PostgreSQL's text has no NUL character. `where` starts the
    // message.
    static Status checkStorable(const LabelDefinition& d, const std::string& where)
    {
        for (std::size_t c = 0; c < kLabelColumnCount; ++c) {
            if (kLabelColumns[c].of(d).find('\0') != std::string::npos)
                return Status::failure(where + ": " + kLabelColumns[c].name + " of '" + d.LabelID +
                                       "' holds a NUL character, which the catalogue server cannot store");
        }
        return {};
    }
};

PgLabelStore::PgLabelStore() : impl_(std::make_unique<Impl>())
{
}
PgLabelStore::~PgLabelStore() = default;

Status PgLabelStore::open(const std::string& uri, IfMissing ifMissing)
{
    impl_->close();
    impl_->uri = uri;
    impl_->created = false;
    impl_->missing = false;
    if (Status checked = checkServerCatalogueName(uri); !checked)
        return checked;
    if (Status connected = impl_->connect(false); !connected)
        return connected;
    impl_->opened = true;
    Status status = impl_->command("Cannot open", Impl::Retry::Never, [&] {
        Status schema = impl_->createOrVerifySchema(ifMissing);
        if (schema)
            impl_->prepareStatements();
        return schema;
    });
    if (status)
        status = refresh();
    if (!status)
        impl_->close();
    return status;
}

bool PgLabelStore::createdCatalogue() const
{
    return impl_->created;
}

bool PgLabelStore::missing() const
{
    return impl_->missing;
}

void PgLabelStore::close()
{
    impl_->close();
}

bool PgLabelStore::isOpen() const
{
    return impl_->opened;
}

const std::string& PgLabelStore::path() const
{
    return impl_->uri;
}

Status PgLabelStore::exists(const std::string& id, bool& found)
{
    found = false;
    return impl_->command("Cannot read", Impl::Retry::Safe, [&]() -> Status {
        if (!couldBeStored(id))
            return {};
        const Result result = impl_->run("exists", Params().text(labelIdKey(id)));
        found = pq().PQntuples(result.get()) > 0;
        return {};
    });
}

Status PgLabelStore::refresh()
{
    if (!isOpen())
        return impl_->notOpen();
    impl_->order = Impl::Order::Table;
    return moveFirst();
}

Status PgLabelStore::seek(const std::string& id)
{
    return impl_->command("Cannot read", Impl::Retry::Safe, [&]() -> Status {
        const Status missing = Status::failure("There is no label design '" + id + "' in " + impl_->uri);
        if (!couldBeStored(id))
            return missing;
        const Result result = impl_->run("find", Params().text(labelIdKey(id)));
        if (pq().PQntuples(result.get()) == 0)
            return missing;
        impl_->place(Impl::readRow(result.get(), 0));
        impl_->order = Impl::Order::Key;
        impl_->dropPage();
        return {};
    });
}

Status PgLabelStore::recordCount(std::int64_t& count)
{
    count = 0;
    return impl_->command("Cannot read", Impl::Retry::Safe, [&]() -> Status {
        const Result result = impl_->run("count");
        count = std::strtoll(pq().PQgetvalue(result.get(), 0, 0), nullptr, 10);
        return {};
    });
}

bool PgLabelStore::atEnd() const
{
    return !isOpen() || (impl_->atEnd && !impl_->pendingNew);
}

Status PgLabelStore::moveNext()
{
    if (!isOpen())
        return impl_->notOpen();
    if (impl_->atEnd) {
        impl_->pendingNew = false;
        return {};
    }
    return impl_->command("Cannot read", Impl::Retry::Safe, [&] { return impl_->step(false); });
}

Status PgLabelStore::moveFirst()
{
    return impl_->command("Cannot read", Impl::Retry::Safe, [&] { return impl_->step(true); });
}

LabelDefinition PgLabelStore::current()
{
    if (!isOpen() || impl_->atEnd || impl_->pendingNew || impl_->deleted)
        return {};
    return impl_->row.record;
}

void PgLabelStore::addNew()
{
    impl_->pendingNew = true;
}

Status PgLabelStore::writeCurrent(const LabelDefinition& definition)
{
    if (!isOpen())
        return impl_->notOpen();
    if (definition.LabelID.empty())
        return Status::failure("A label design needs a Label ID before it can be saved in " + impl_->uri);
    if (const std::string problem = labelIdProblem(definition.LabelID); !problem.empty())
        return Status::failure("Cannot save to " + impl_->uri + ": " + problem);
    const bool adding = impl_->pendingNew;
    if (!adding && (impl_->atEnd || impl_->deleted))
        return Status::failure("There is no current label design to save in " + impl_->uri);
    if (Status storable = impl_->checkStorable(definition, "Cannot save to " + impl_->uri); !storable)
        return storable;

    const std::string key = labelIdKey(definition.LabelID);
    std::int64_t order = impl_->row.order;
    const Status status = impl_->command("Cannot save to", Impl::Retry::Safe, [&] {
        return impl_->transaction([&]() -> Status {
            try {
                if (adding) {
                    const Result result = impl_->run("insert", Params().record(key, definition));
                    order = std::strtoll(pq().PQgetvalue(result.get(), 0, 0), nullptr, 10);
                    return {};
                }
                const Result result = impl_->run("update", Params().record(key, definition).number(order));
                if (std::strcmp(pq().PQcmdTuples(result.get()), "0") == 0)
                    return Status::failure("The label design '" + impl_->row.record.LabelID +
                                           "' is no longer in " + impl_->uri +
                                           " (another program deleted it)");
                return {};
            } catch (const QueryFailure& f) {
                if (f.sqlstate != "23505")
                    throw;
                return Status::failure("Label ID '" + definition.LabelID +
                                       "' is already used by another design in " + impl_->uri);
            }
        });
    });
    if (!status)
        return status;
    impl_->place({order, key, definition});
    impl_->dropPage();
    return {};
}

Status PgLabelStore::deleteCurrent()
{
    if (!isOpen())
        return impl_->notOpen();
    if (impl_->pendingNew) {
        impl_->pendingNew = false;
        return {};
    }
    if (impl_->atEnd || impl_->deleted)
        return Status::failure("There is no current label design to delete in " + impl_->uri);
    const Status status = impl_->command("Cannot delete from", Impl::Retry::Safe, [&] {
        return impl_->transaction([&]() -> Status {
            impl_->run("delete", Params().number(impl_->row.order));
            return {};
        });
    });
    if (!status)
        return status;
    impl_->deleted = true;
    impl_->row.record = {};
    impl_->dropPage();
    return {};
}

Status PgLabelStore::forEachInIdOrder(const std::function<Status(const LabelDefinition&)>& visit)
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

Status PgLabelStore::importDesigns(DesignSource& source, ImportCounts& counts)
{
    counts = {};
    if (!isOpen())
        return impl_->notOpen();

    ImportCounts done;
    // The designs stream into a temporary table through COPY, then into Labels in one statement.
    // Imports take turns on the table, so that two of them at once leave the union of both, and
    // the count before and after tells what was added.
    const Status status = impl_->command("Cannot import into", Impl::Retry::Safe, [&] {
        return impl_->transaction([&]() -> Status {
            PGconn* conn = impl_->conn;
            impl_->runSql("LOCK TABLE \"Labels\" IN SHARE ROW EXCLUSIVE MODE");
            const std::string columns = ", " + labelColumnList("\"", "\" text");
            impl_->runSql("CREATE TEMPORARY TABLE IF NOT EXISTS \"TagsmithImport\" (\"Line\" bigint, "
                          "\"LabelKey\" text COLLATE \"C\"" +
                          columns + ") ON COMMIT DELETE ROWS");
            impl_->runSql("TRUNCATE \"TagsmithImport\"");
            const auto countRows = [&] {
                const Result result = impl_->run("count");
                return std::strtoll(pq().PQgetvalue(result.get(), 0, 0), nullptr, 10);
            };
            const std::int64_t before = countRows();

            impl_->runSql("COPY \"TagsmithImport\" FROM STDIN");
            // Reading the source uses it up: from here on the import is not tried again.
            impl_->handedOut = true;
            std::string chunk;
            const auto send = [&] {
                if (pq().PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size())) != 1)
                    throw impl_->failure(nullptr);
                chunk.clear();
            };
            // Every result of COPY is read before the next command, a failed one included.
            const auto finish = [&](const char* abort) {
                if (pq().PQputCopyEnd(conn, abort) != 1)
                    throw impl_->failure(nullptr);
                Result copied(pq().PQgetResult(conn), pq().PQclear);
                while (PGresult* extra = pq().PQgetResult(conn))
                    pq().PQclear(extra);
                return copied;
            };
            const auto refuse = [&](const Status& problem) {
                finish("refused by the client");
                return problem;
            };
            LabelDefinition design;
            std::size_t designs = 0;
            for (;;) {
                std::size_t line = 0;
                bool more = false;
                if (Status next = source.next(design, line, more); !next)
                    return refuse(next);
                if (!more)
                    break;
                if (design.LabelID.empty())
                    return refuse(Status::failure(source.where(line) + ": the LabelID is empty"));
                if (const std::string problem = labelIdProblem(design.LabelID); !problem.empty())
                    return refuse(Status::failure(source.where(line) + ": " + problem));
                if (Status storable = impl_->checkStorable(design, source.where(line)); !storable)
                    return refuse(storable);
                ++designs;
                chunk += std::to_string(line);
                chunk += '\t';
                appendCopyField(chunk, labelIdKey(design.LabelID));
                for (std::size_t c = 0; c < kLabelColumnCount; ++c) {
                    chunk += '\t';
                    appendCopyField(chunk, kLabelColumns[c].of(design));
                }
                chunk += '\n';
                if (chunk.size() >= kCopyChunk)
                    send();
            }
            send();
            impl_->check(finish(nullptr).release());

            // Two rows of the source naming one design: the later one is refused with both lines.
            const Result twice = impl_->runSql(
                "SELECT later.\"Line\", later.\"LabelID\", min(earlier.\"Line\") FROM \"TagsmithImport\" "
                "later "
                "JOIN \"TagsmithImport\" earlier ON earlier.\"LabelKey\" = later.\"LabelKey\" AND "
                "earlier.\"Line\" < later.\"Line\" GROUP BY later.\"Line\", later.\"LabelID\" "
                "ORDER BY later.\"Line\" LIMIT 1");
            if (pq().PQntuples(twice.get()) > 0) {
                const auto line =
                    static_cast<std::size_t>(std::strtoull(pq().PQgetvalue(twice.get(), 0, 0), nullptr, 10));
                return Status::failure(source.where(line) + ": LabelID '" +
                                       pq().PQgetvalue(twice.get(), 0, 1) + "' appeared before, on line " +
                                       pq().PQgetvalue(twice.get(), 0, 2));
            }

            std::string updates;
            for (std::size_t c = 0; c < kLabelColumnCount; ++c)
                updates += std::string(c ? ", " : "") + quoted(kLabelColumns[c].name) + " = EXCLUDED." +
                           quoted(kLabelColumns[c].name);
            impl_->runSql(
                "INSERT INTO \"Labels\" (\"LabelKey\", " + columnList() + ") SELECT \"LabelKey\", " +
                columnList() +
                " FROM \"TagsmithImport\" ORDER BY \"Line\" ON CONFLICT (\"LabelKey\") DO UPDATE SET " +
                updates);
            const std::int64_t after = countRows();
            done.added = static_cast<std::size_t>(after - before);
            done.replaced = designs - done.added;
            return {};
        });
    });
    if (!status)
        return status;
    impl_->dropPage();
    counts = done;
    return {};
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
