#include "store/SqliteLabelStore.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/LabelIdentity.h"
#include "store/SqlitePrintJournal.h"

namespace tagsmith {

namespace {

constexpr int kColumnCount = static_cast<int>(kLabelColumnCount);

// A network folder can hold the lock of another workstation for a while; waiting a few seconds
// is better than refusing a save.
constexpr int kBusyTimeoutMs = 10000;

// The layout of version 0, as the first catalogues were made; every later version is reached
// from it through the steps of kUpgrades, new catalogues too, so that a catalogue has one layout
// per version however it was made.
std::string createSchema()
{
    return "CREATE TABLE Labels (LabelID TEXT NOT NULL COLLATE NOCASE, " +
           labelColumnList("", " TEXT NOT NULL DEFAULT ''", 1, kLegacyLabelColumnCount) +
           ");"
           "CREATE UNIQUE INDEX LabelID ON Labels (LabelID COLLATE NOCASE);";
}

// The folded key, computed by our own code rather than by a collation or function inside the
// file's schema: the sqlite3 shell and other programs can then read and write the catalogue
// without knowing the rule; a program that adds rows must fill LabelKey itself.
constexpr const char* kLabelKeyFunction = "tagsmith_label_key";

bool equalIgnoringCase(const char* a, const char* b)
{
    return a && b && sqlite3_stricmp(a, b) == 0;
}

// A prepared statement, kept for the life of the connection. It is prepared on its first use,
// not when the catalogue opens: most sessions run a handful of the statements, and preparing
// all of them was a large part of the editor's start. Every use goes through a Use, which
// resets it afterwards: a statement left stepped would hold a read lock on the file and keep
// other programs from writing.
class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { finalize(); }

    // Keeps the text to prepare on first use on `db`.
    void define(sqlite3* db, std::string sql)
    {
        finalize();
        db_ = db;
        sql_ = std::move(sql);
    }
    // Also forgets the connection, which may be closed next.
    void finalize()
    {
        sqlite3_finalize(handle_);
        handle_ = nullptr;
        db_ = nullptr;
    }

    class Use {
    public:
        // A statement that does not prepare leaves s_ null: its step then fails with
        // SQLITE_MISUSE, and the connection's message tells why the preparation failed.
        explicit Use(Statement& statement) : s_(statement.prepared()) {}
        ~Use()
        {
            if (s_) {
                sqlite3_reset(s_);
                sqlite3_clear_bindings(s_);
            }
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

        void bind(int index, const std::string& text)
        {
            sqlite3_bind_text(s_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        // For text that outlives the step: SQLite reads it in place instead of copying it.
        void bindInPlace(int index, const std::string& text)
        {
            sqlite3_bind_text(s_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        }
        void bind(int index, std::int64_t value) { sqlite3_bind_int64(s_, index, value); }
        int step() { return sqlite3_step(s_); }
        sqlite3_stmt* get() const { return s_; }

    private:
        sqlite3_stmt* s_;
    };

private:
    sqlite3_stmt* prepared()
    {
        if (!handle_ && db_)
            sqlite3_prepare_v3(db_, sql_.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &handle_, nullptr);
        return handle_;
    }

    sqlite3* db_ = nullptr;
    std::string sql_;
    sqlite3_stmt* handle_ = nullptr;
};

// Reads rowid (column 0), the record (columns 1 to kColumnCount) and LabelKey (the column after
// them) of the row a statement stands on.
LabelDefinition readRecord(sqlite3_stmt* s, std::int64_t* rowid, std::string* key = nullptr)
{
    if (rowid)
        *rowid = sqlite3_column_int64(s, 0);
    if (key) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, kColumnCount + 1));
        key->assign(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, kColumnCount + 1)));
    }
    LabelDefinition d;
    for (int c = 0; c < kColumnCount; ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c + 1));
        const int size = sqlite3_column_bytes(s, c + 1);
        if (text)
            kLabelColumns[static_cast<std::size_t>(c)].of(d).assign(text, static_cast<std::size_t>(size));
    }
    return d;
}

void labelKeyFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const std::string key = labelIdKey(
        std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(values[0]))));
    sqlite3_result_text(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

// Words of a CREATE TABLE statement outside names, strings and comments, upper-cased.
std::vector<std::string> sqlKeywords(const std::string& sql)
{
    std::vector<std::string> words;
    for (std::size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            const std::size_t end = sql.find(close, i + 1);
            i = end == std::string::npos ? sql.size() : end + 1;
        } else if (sql.compare(i, 2, "--") == 0) {
            const std::size_t end = sql.find('\n', i);
            i = end == std::string::npos ? sql.size() : end + 1;
        } else if (sql.compare(i, 2, "/*") == 0) {
            const std::size_t end = sql.find("*/", i + 2);
            i = end == std::string::npos ? sql.size() : end + 2;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::string word;
            while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_'))
                word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
            words.push_back(std::move(word));
        } else {
            ++i;
        }
    }
    return words;
}

} // namespace

struct SqliteLabelStore::Impl {
    sqlite3* db = nullptr;
    std::string path;
    bool createdFile = false;
    bool missing = false; // the last open found no file and was not to create one

    Statement begin, commit, rollback;
    Statement exists, count, findById, firstByRow, nextByRow, firstById, nextById, allById;
    Statement insert, updateByRow, upsert, lastRowid, deleteByRow, allKeys, setKey, pageByRow;

    // A catalogue made for a write is built in `file`, a temporary name beside `path`, and gets
    // its name when the write commits (publish): killed before that, it was never there.
    std::string file;
    bool unpublished = false;
    std::unique_ptr<SqliteJournalSession> journal; // made on first use, with its statements

    ~Impl() { close(); }

    void disconnect()
    {
        journal.reset();
        for (Statement* s : {&begin, &commit, &rollback, &exists, &count, &findById, &firstByRow, &nextByRow,
                             &firstById, &nextById, &allById, &insert, &updateByRow, &upsert, &lastRowid,
                             &deleteByRow, &allKeys, &setKey, &pageByRow})
            s->finalize();
        if (db)
            sqlite3_close(db);
        db = nullptr;
    }

    void close()
    {
        disconnect();
        if (unpublished)
            ::unlink(file.c_str());
        unpublished = false;
    }

    // "FILE: SQLite's message (the system's reason)".
    Status error(const std::string& what) const
    {
        std::string message = what + " " + path;
        if (db) {
            message += ": ";
            message += sqlite3_errmsg(db);
            const int system = sqlite3_system_errno(db);
            if (system != 0 && sqlite3_errcode(db) == SQLITE_CANTOPEN) {
                message += " (";
                message += std::strerror(system);
                message += ")";
            }
        }
        return Status::failure(message);
    }

    Status notCatalogue(const std::string& reason) const
    {
        return Status::failure(path + " is not a Tagsmith catalogue: " + reason);
    }

    Status execute(const char* sql, const char* what)
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            return error(what);
        return {};
    }

    // Runs `work` inside BEGIN IMMEDIATE .. COMMIT: the write lock is taken up front, so two
    // writers wait for each other instead of failing halfway.
    template <typename Work> Status transaction(const char* what, Work&& work)
    {
        {
            Statement::Use use(begin);
            if (use.step() != SQLITE_DONE)
                return error(what);
        }
        Status status = work();
        if (status) {
            Statement::Use use(commit);
            if (use.step() == SQLITE_DONE)
                return status;
            status = error(what);
        }
        Statement::Use use(rollback);
        use.step();
        return status;
    }

    Status connect()
    {
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK)
            return error("Cannot open");
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_create_function(db, kLabelKeyFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                &labelKeyFunction, nullptr, nullptr);
        return {};
    }

    // A transaction that writes; the first one to commit in a catalogue made for it gives the
    // catalogue its name.
    template <typename Work> Status writeTransaction(const char* what, Work&& work)
    {
        Status status = transaction(what, std::forward<Work>(work));
        if (status && unpublished)
            status = publish();
        return status;
    }

    // Gives the catalogue built under its temporary name its own name, unless another program
    // made a file of that name meanwhile, and works on under that name: SQLite names its journal
    // after the file it opened.
    Status publish()
    {
        disconnect();
        int rc = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL) { // a file system without it
            rc = ::link(file.c_str(), path.c_str());
            if (rc == 0)
                ::unlink(file.c_str());
        }
        if (rc != 0) {
            const int reason = errno;
            ::unlink(file.c_str());
            unpublished = false;
            return Status::failure("Cannot create " + path + ": " +
                                   (reason == EEXIST ? std::string("another program created it meanwhile")
                                                     : std::strerror(reason)) +
                                   "; nothing was written");
        }
        unpublished = false;
        file = path;
        Status status = connect();
        if (status)
            status = prepareStatements();
        return status;
    }

    Status createSchemaIfEmpty()
    {
        if (Status s = execute("BEGIN IMMEDIATE", "Cannot create the catalogue"); !s)
            return s;
        // Another program may have created it since we looked; a database holding anything
        // else is not ours to add to.
        bool empty = false;
        {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &s, nullptr) == SQLITE_OK &&
                sqlite3_step(s) == SQLITE_ROW)
                empty = sqlite3_column_int64(s, 0) == 0;
            sqlite3_finalize(s);
        }
        if (empty && sqlite3_exec(db, createSchema().c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            Status failed = error("Cannot create the catalogue");
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return failed;
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            Status failed = error("Cannot create the catalogue");
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return failed;
        }
        return {};
    }

    // One value of a query without parameters; false when it fails or yields no row.
    bool queryInt(const char* sql, std::int64_t& value)
    {
        sqlite3_stmt* s = nullptr;
        bool found = false;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
            value = sqlite3_column_int64(s, 0);
            found = true;
        }
        sqlite3_finalize(s);
        return found;
    }

    Status verifySchema(int& version)
    {
        sqlite3_stmt* s = nullptr;
        const auto query = [&](const char* sql) {
            sqlite3_finalize(s);
            s = nullptr;
            return sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        };
        const auto text = [&](int column) {
            const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
            return std::string(value ? value : "");
        };
        struct Finalizer {
            sqlite3_stmt*& s;
            ~Finalizer() { sqlite3_finalize(s); }
        } finalizer{s};

        // The first read of the file: an Access file or a text file fails here.
        int rc =
            query("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'Labels' COLLATE NOCASE");
        if (rc == SQLITE_OK)
            rc = sqlite3_step(s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            if (sqlite3_errcode(db) == SQLITE_NOTADB)
                return notCatalogue(sqlite3_errmsg(db));
            return error("Cannot read");
        }
        if (rc == SQLITE_DONE)
            return notCatalogue("it has no table Labels");
        // A write must do what it says: no constraint that silently drops or replaces a row, no
        // rowid-less or virtual table under the cursor.
        for (const std::string& word : sqlKeywords(text(0))) {
            for (const char* refused :
                 {"CHECK", "CONFLICT", "WITHOUT", "VIRTUAL", "REFERENCES", "GENERATED", "AS"}) {
                if (word == refused)
                    return notCatalogue("its table Labels has " + word +
                                        " in its definition, which would change what a write does");
            }
        }
        if (query("SELECT type, name FROM sqlite_master WHERE type = 'trigger' LIMIT 1") != SQLITE_OK)
            return error("Cannot read");
        if (sqlite3_step(s) == SQLITE_ROW)
            return notCatalogue("it has the trigger " + text(1) + ", which would change what a write does");

        std::int64_t stored = 0;
        if (!queryInt("PRAGMA user_version", stored))
            return error("Cannot read");
        if (stored > kCatalogueVersion || stored < 0)
            return notCatalogue("it is of version " + std::to_string(stored) +
                                ", made by a newer Tagsmith; this one knows versions up to " +
                                std::to_string(kCatalogueVersion));
        version = static_cast<int>(stored);

        bool found[kColumnCount + 1] = {};
        if (query("PRAGMA table_xinfo(Labels)") != SQLITE_OK)
            return error("Cannot read");
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const std::string name = text(1);
            if (sqlite3_column_int(s, 6) != 0) // hidden or generated
                return notCatalogue("its table Labels has the computed column " + name);
            for (int c = 0; c < kColumnCount; ++c)
                found[c] = found[c] ||
                           equalIgnoringCase(name.c_str(), kLabelColumns[static_cast<std::size_t>(c)].name);
            found[kColumnCount] = found[kColumnCount] || equalIgnoringCase(name.c_str(), "LabelKey");
        }
        if (rc != SQLITE_DONE)
            return error("Cannot read");
        // The barcode columns come with version 2.
        const int required = version >= 2 ? kColumnCount : static_cast<int>(kLegacyLabelColumnCount);
        for (int c = 0; c < required; ++c) {
            if (!found[c])
                return notCatalogue(std::string("table Labels has no column ") +
                                    kLabelColumns[static_cast<std::size_t>(c)].name);
        }
        if (version >= 1 && !found[kColumnCount])
            return notCatalogue("table Labels has no column LabelKey");

        // Lookups and LabelID order rest on this index; without it every operation would scan. Any
        // other unique index would refuse writes for reasons of its own.
        bool unique = false;
        if (query("PRAGMA index_list(Labels)") != SQLITE_OK)
            return error("Cannot read");
        while (sqlite3_step(s) == SQLITE_ROW) {
            const std::string name = text(1);
            const bool isUnique = sqlite3_column_int(s, 2) == 1;
            const bool partial = sqlite3_column_int(s, 4) == 1;
            if (equalIgnoringCase(name.c_str(), "LabelID"))
                unique = isUnique && !partial;
            else if (isUnique)
                return notCatalogue("it has the unique index " + name +
                                    " on Labels, which would change what a write does");
        }
        bool keyed = false;
        if (query("PRAGMA index_xinfo(LabelID)") != SQLITE_OK)
            return error("Cannot read");
        while (sqlite3_step(s) == SQLITE_ROW) {
            if (sqlite3_column_int(s, 5) == 1 && sqlite3_column_int(s, 0) == 0) {
                keyed = version == 0 ? equalIgnoringCase(text(2).c_str(), "LabelID") &&
                                           equalIgnoringCase(text(4).c_str(), "NOCASE")
                                     : equalIgnoringCase(text(2).c_str(), "LabelKey") &&
                                           equalIgnoringCase(text(4).c_str(), "BINARY");
            }
        }
        if (!unique || !keyed) {
            return notCatalogue(
                version == 0 ? "it lacks the unique, case-insensitive index LabelID on Labels (LabelID)"
                             : "it lacks the unique index LabelID on Labels (LabelKey)");
        }
        return {};
    }

    // Version 0 to 1: IDs become the same design under Unicode simple case folding rather than
    // SQLite's NOCASE, which folds A-Z only. Two stored IDs that now name one design stop the
    // upgrade; the operator renames one (with an older Tagsmith or the sqlite3 shell).
    Status foldLabelIds()
    {
        static constexpr const char* kSteps =
            "DROP INDEX LabelID;"
            "ALTER TABLE Labels ADD COLUMN LabelKey TEXT NOT NULL DEFAULT '';"
            "UPDATE Labels SET LabelKey = tagsmith_label_key(LabelID);";
        if (sqlite3_exec(db, kSteps, nullptr, nullptr, nullptr) != SQLITE_OK)
            return error("Cannot bring up to date");
        if (sqlite3_exec(db, "CREATE UNIQUE INDEX LabelID ON Labels (LabelKey)", nullptr, nullptr, nullptr) ==
            SQLITE_OK)
            return {};
        if (sqlite3_extended_errcode(db) != SQLITE_CONSTRAINT_UNIQUE)
            return error("Cannot bring up to date");
        sqlite3_stmt* s = nullptr;
        std::vector<std::string> ids;
        if (sqlite3_prepare_v2(
                db,
                "SELECT LabelID FROM Labels WHERE LabelKey = (SELECT LabelKey FROM Labels GROUP BY "
                "LabelKey HAVING count(*) > 1 LIMIT 1) ORDER BY rowid LIMIT 2",
                -1, &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW)
                ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                                 static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
        }
        sqlite3_finalize(s);
        if (ids.size() < 2)
            return error("Cannot bring up to date");
        return Status::failure("Cannot open " + path + ": the Label IDs '" + ids[0] + "' and '" + ids[1] +
                               "' now name the same design, as letter case is ignored for every letter. "
                               "Rename one of them and open the catalogue again, for example with: sqlite3 " +
                               path + " \"UPDATE Labels SET LabelID = 'new name' WHERE LabelID = '" + ids[1] +
                               "'\"; nothing was changed");
    }

    // Version 1 to 2: how each line prints on the spooled path, empty (text) for every design.
    Status addLineBarcodeColumns()
    {
        for (std::size_t c = kLegacyLabelColumnCount; c < kLabelColumnCount; ++c) {
            const std::string sql = std::string("ALTER TABLE Labels ADD COLUMN ") + kLabelColumns[c].name +
                                    " TEXT NOT NULL DEFAULT ''";
            if (Status status = execute(sql.c_str(), "Cannot bring up to date"); !status)
                return status;
        }
        return {};
    }

    // One step of the layout, from version `from` to from + 1: a later layout adds its case here.
    // A switch rather than a table of pointers to members: GCC 12 under -fsanitize=bounds shares
    // the index check of a call through such a table between the branches of the call (virtual or
    // not) and reads it uninitialised on the branch taken, so the sanitized build crashed here.
    Status upgradeStep(std::int64_t from)
    {
        switch (from) {
        case 0:
            return foldLabelIds();
        case 1:
            return addLineBarcodeColumns();
        case 2:
            return createSqlitePrintJournal(
                [this](const std::string& sql) { return execute(sql.c_str(), "Cannot bring up to date"); });
        default:
            return Status::failure("Cannot bring up to date " + path + ": no step from version " +
                                   std::to_string(from));
        }
    }

    // Brings the catalogue from `version` to kCatalogueVersion, all steps in one transaction.
    Status upgrade(int version)
    {
        if (version >= kCatalogueVersion)
            return {};
        if (Status s = execute("BEGIN IMMEDIATE", "Cannot bring up to date"); !s)
            return s;
        // Another program may have brought it up to date since we looked, or past our layout (a
        // newer Tagsmith): that one must not be set back to ours.
        std::int64_t now = version;
        Status status = queryInt("PRAGMA user_version", now) ? Status{} : error("Cannot read");
        if (status && (now < 0 || now > kCatalogueVersion))
            status = notCatalogue("it is of version " + std::to_string(now) +
                                  ", made by a newer Tagsmith; this one knows versions up to " +
                                  std::to_string(kCatalogueVersion));
        for (auto v = now; status && v < kCatalogueVersion; ++v)
            status = upgradeStep(v);
        if (status) {
            const std::string setVersion = "PRAGMA user_version = " + std::to_string(kCatalogueVersion);
            status = execute(setVersion.c_str(), "Cannot bring up to date");
        }
        if (status)
            status = execute("COMMIT", "Cannot bring up to date");
        if (!status)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return status;
    }

    // Gives each statement its text; each is prepared on its first use.
    Status prepareStatements()
    {
        // Column order of every SELECT: rowid first, then the record as kLabelColumns lays it out.
        const std::string columns = labelColumnList();
        const std::string select = "SELECT rowid, " + columns + ", LabelKey FROM Labels ";
        const std::string byKey = " ORDER BY LabelKey LIMIT 1";
        // Parameters ?1 to ?kColumnCount are the record's columns, then LabelKey, then a rowid.
        const auto parameter = [](int number) { return "?" + std::to_string(number); };
        std::string assignments;
        std::string values = "VALUES (";
        std::string updates; // an import's replacement of a stored design, its key excepted
        for (int c = 0; c < kColumnCount; ++c) {
            const std::string column = kLabelColumns[static_cast<std::size_t>(c)].name;
            assignments += column + " = " + parameter(c + 1) + ", ";
            values += parameter(c + 1) + ", ";
            updates += (c ? ", " : "") + column + " = excluded." + column;
        }
        assignments += "LabelKey = " + parameter(kColumnCount + 1);
        values += parameter(kColumnCount + 1);
        const std::string rowidParameter = parameter(kColumnCount + 2);
        // An import gives each new row the rowid "rowid before the import + line of the file", so
        // a row the import already wrote tells the line it came from.
        const std::string upsertSql = "INSERT INTO Labels (" + columns + ", LabelKey, rowid) " + values +
                                      ", " + rowidParameter + ") ON CONFLICT (LabelKey) DO UPDATE SET " +
                                      updates + " RETURNING rowid";
        const std::pair<Statement*, std::string> all[] = {
            {&begin, "BEGIN IMMEDIATE"},
            {&commit, "COMMIT"},
            {&rollback, "ROLLBACK"},
            {&exists, "SELECT 1 FROM Labels WHERE LabelKey = ?1 LIMIT 1"},
            {&count, "SELECT count(*) FROM Labels"},
            {&findById, select + "WHERE LabelKey = ?1 LIMIT 1"},
            {&firstByRow, select + "ORDER BY rowid LIMIT 1"},
            {&nextByRow, select + "WHERE rowid > ?1 ORDER BY rowid LIMIT 1"},
            {&firstById, select + byKey},
            {&nextById, select + "WHERE LabelKey > ?1" + byKey},
            {&allById, select + "ORDER BY LabelKey"},
            {&insert, "INSERT INTO Labels (" + columns + ", LabelKey) " + values + ")"},
            {&updateByRow, "UPDATE Labels SET " + assignments + " WHERE rowid = " + rowidParameter},
            {&upsert, upsertSql},
            {&lastRowid, "SELECT coalesce(max(rowid), 0) FROM Labels"},
            {&deleteByRow, "DELETE FROM Labels WHERE rowid = ?1"},
            {&allKeys, "SELECT rowid, LabelID, LabelKey FROM Labels ORDER BY rowid"},
            {&setKey, "UPDATE Labels SET LabelKey = ?1 WHERE rowid = ?2"},
            {&pageByRow, select + "WHERE rowid > ?1 ORDER BY rowid LIMIT ?2"},
        };
        for (const auto& [statement, sql] : all)
            statement->define(db, sql);
        return {};
    }

    // The row `statement` yields, if any.
    Status fetch(Statement& statement, const std::function<void(Statement::Use&)>& bind,
                 std::optional<Row>& row)
    {
        Statement::Use use(statement);
        bind(use);
        const int rc = use.step();
        row.reset();
        if (rc == SQLITE_ROW) {
            row.emplace();
            row->record = readRecord(use.get(), &row->position, &row->key);
        } else if (rc != SQLITE_DONE) {
            return error("Cannot read");
        }
        return {};
    }

    // The record as ?1 to ?kColumnCount and its key as the parameter after them.
    void bindRecord(Statement::Use& use, const std::string& key, const LabelDefinition& d)
    {
        for (int c = 0; c < kColumnCount; ++c)
            use.bind(c + 1, kLabelColumns[static_cast<std::size_t>(c)].of(d));
        use.bind(kColumnCount + 1, key);
    }
};

SqliteLabelStore::SqliteLabelStore() : impl_(std::make_unique<Impl>())
{
}
SqliteLabelStore::~SqliteLabelStore()
{
    impl_->close();
}

const std::string& SqliteLabelStore::path() const
{
    return impl_->path;
}

Status SqliteLabelStore::openRows(const std::string& databasePath, IfMissing ifMissing, bool& created,
                                  bool& missingFile)
{
    impl_->close();
    impl_->path = databasePath;
    impl_->file = databasePath;
    if (databasePath.empty())
        return Status::failure("No catalogue named");

    // A FIFO would block the open for ever and a device would get a journal beside it.
    struct stat info {};
    const bool missing = ::stat(databasePath.c_str(), &info) != 0 && errno == ENOENT;
    if (!missing && info.st_mode != 0 && !S_ISREG(info.st_mode))
        return Status::failure("Cannot open " + databasePath + ": it is not a regular file");
    if (missing) {
        if (ifMissing == IfMissing::Fail) {
            missingFile = true;
            return Status::failure("The catalogue " + databasePath + " does not exist");
        }
        // Created here rather than by SQLite, which would give it 0644 whatever the umask says:
        // a group that shares the folder shares the catalogue too.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        int fd = -1;
        if (ifMissing == IfMissing::CreateAtCommit) {
            std::string temporary = databasePath + ".tmp-XXXXXX";
            fd = ::mkostemp(temporary.data(), O_CLOEXEC);
            if (fd >= 0) {
                ::fchmod(fd, 0666 & ~mask);
                impl_->file = temporary;
                impl_->unpublished = true;
            }
        } else {
            fd = ::open(databasePath.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        }
        if (fd >= 0) {
            ::close(fd);
            created = true;
        } else if (errno != EEXIST || ifMissing == IfMissing::CreateAtCommit) {
            return Status::failure("Cannot create " + databasePath + ": " + std::strerror(errno));
        }
    }

    // An empty file holds nothing to lose (it is what a create cut short leaves behind), so it
    // gets the table like a missing one; anything else must already be a catalogue.
    const bool fresh = created || ::stat(databasePath.c_str(), &info) != 0 || info.st_size == 0;
    Status status = impl_->connect();
    if (status && fresh)
        status = impl_->createSchemaIfEmpty();
    int version = 0;
    if (status)
        status = impl_->verifySchema(version);
    if (status)
        status = impl_->upgrade(version);
    if (status)
        status = impl_->prepareStatements();
    if (!status)
        impl_->close();
    return status;
}

void SqliteLabelStore::closeRows()
{
    impl_->close();
}

Status SqliteLabelStore::hasRow(const std::string& key, bool& found)
{
    Statement::Use use(impl_->exists);
    use.bind(1, key);
    const int rc = use.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return impl_->error("Cannot read");
    found = rc == SQLITE_ROW;
    return {};
}

Status SqliteLabelStore::findRow(const std::string& key, std::optional<Row>& row)
{
    return impl_->fetch(
        impl_->findById, [&](Statement::Use& use) { use.bind(1, key); }, row);
}

Status SqliteLabelStore::countRows(std::int64_t& count)
{
    Statement::Use use(impl_->count);
    if (use.step() != SQLITE_ROW)
        return impl_->error("Cannot read");
    count = sqlite3_column_int64(use.get(), 0);
    return {};
}

Status SqliteLabelStore::firstRow(Order order, std::optional<Row>& row)
{
    Statement& first = order == Order::Table ? impl_->firstByRow : impl_->firstById;
    return impl_->fetch(
        first, [](Statement::Use&) {}, row);
}

Status SqliteLabelStore::rowAfter(Order order, const Row& after, std::optional<Row>& row)
{
    if (order == Order::Table)
        return impl_->fetch(
            impl_->nextByRow, [&](Statement::Use& use) { use.bind(1, after.position); }, row);
    return impl_->fetch(
        impl_->nextById, [&](Statement::Use& use) { use.bind(1, after.key); }, row);
}

Status SqliteLabelStore::rowsInTableOrder(std::int64_t after, std::size_t limit, std::vector<Row>& rows)
{
    rows.clear();
    Statement::Use use(impl_->pageByRow);
    use.bind(1, after);
    use.bind(2, static_cast<std::int64_t>(limit));
    int rc = SQLITE_OK;
    while ((rc = use.step()) == SQLITE_ROW) {
        Row& row = rows.emplace_back();
        row.record = readRecord(use.get(), &row.position, &row.key);
    }
    if (rc != SQLITE_DONE)
        return impl_->error("Cannot read");
    return {};
}

Status SqliteLabelStore::insertRow(const std::string& key, const LabelDefinition& record,
                                   std::int64_t& position, Write& write)
{
    write = Write::Done;
    return impl_->writeTransaction("Cannot save to", [&]() -> Status {
        Statement::Use use(impl_->insert);
        impl_->bindRecord(use, key, record);
        const int rc = use.step();
        if (rc == SQLITE_CONSTRAINT) {
            write = Write::KeyTaken;
            return Status::failure("");
        }
        if (rc != SQLITE_DONE)
            return impl_->error("Cannot save to");
        position = sqlite3_last_insert_rowid(impl_->db);
        return {};
    });
}

Status SqliteLabelStore::updateRow(std::int64_t position, const std::string& key,
                                   const LabelDefinition& record, Write& write)
{
    write = Write::Done;
    return impl_->writeTransaction("Cannot save to", [&]() -> Status {
        Statement::Use use(impl_->updateByRow);
        impl_->bindRecord(use, key, record);
        use.bind(kColumnCount + 2, position);
        const int rc = use.step();
        if (rc == SQLITE_CONSTRAINT) {
            write = Write::KeyTaken;
            return Status::failure("");
        }
        if (rc != SQLITE_DONE)
            return impl_->error("Cannot save to");
        if (sqlite3_changes(impl_->db) == 0) {
            write = Write::RowGone;
            return Status::failure("");
        }
        return {};
    });
}

Status SqliteLabelStore::deleteRow(std::int64_t position)
{
    return impl_->writeTransaction("Cannot delete from", [&]() -> Status {
        Statement::Use use(impl_->deleteByRow);
        use.bind(1, position);
        if (use.step() != SQLITE_DONE)
            return impl_->error("Cannot delete from");
        return {};
    });
}

Status SqliteLabelStore::walkRowsInKeyOrder(const std::function<Status(const LabelDefinition&)>& visit)
{
    Statement::Use use(impl_->allById);
    int rc = SQLITE_OK;
    while ((rc = use.step()) == SQLITE_ROW) {
        if (Status s = visit(readRecord(use.get(), nullptr)); !s)
            return s;
    }
    if (rc != SQLITE_DONE)
        return impl_->error("Cannot read");
    return {};
}

Status SqliteLabelStore::importRows(CheckedDesigns& designs, ImportCounts& counts)
{
    return impl_->writeTransaction("Cannot import into", [&]() -> Status {
        std::int64_t before = 0;
        {
            Statement::Use use(impl_->lastRowid);
            if (use.step() != SQLITE_ROW)
                return impl_->error("Cannot import into");
            before = sqlite3_column_int64(use.get(), 0);
        }
        // The line that replaced each stored design: a stored row keeps its rowid, so a second
        // line naming it is told from the first only here.
        std::unordered_map<std::string, std::size_t> replacedBy;
        for (;;) {
            const LabelDefinition* design = nullptr;
            const std::string* key = nullptr;
            std::size_t line = 0;
            bool more = false;
            if (Status next = designs.next(design, key, line, more); !next)
                return next;
            if (!more)
                return {};
            const std::int64_t rowid = before + static_cast<std::int64_t>(line);
            Statement::Use use(impl_->upsert);
            for (int c = 0; c < kColumnCount; ++c)
                use.bindInPlace(c + 1, kLabelColumns[static_cast<std::size_t>(c)].of(*design));
            use.bindInPlace(kColumnCount + 1, *key);
            use.bind(kColumnCount + 2, rowid);
            if (use.step() != SQLITE_ROW)
                return impl_->error("Cannot import into");
            const std::int64_t written = sqlite3_column_int64(use.get(), 0);
            if (written == rowid) {
                ++counts.added;
            } else if (written > before) {
                return designs.repeated(line, design->LabelID, static_cast<std::size_t>(written - before));
            } else if (const auto [earlier, first] = replacedBy.emplace(*key, line); first) {
                ++counts.replaced;
            } else {
                return designs.repeated(line, design->LabelID, earlier->second);
            }
        }
    });
}

Status SqliteLabelStore::checkIntegrity(std::vector<std::string>& findings)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(impl_->db, "PRAGMA integrity_check", -1, &s, nullptr) != SQLITE_OK)
        return impl_->error("Cannot check");
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        const std::string line = text ? text : "";
        if (line != "ok")
            findings.push_back(impl_->path + " is damaged: " + line);
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE)
        return impl_->error("Cannot check");
    return {};
}

Status SqliteLabelStore::walkStoredKeys(
    const std::function<Status(std::int64_t, const std::string&, const std::string&)>& visit)
{
    Statement::Use use(impl_->allKeys);
    int rc = SQLITE_OK;
    while ((rc = use.step()) == SQLITE_ROW) {
        const auto text = [&](int column) {
            const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(use.get(), column));
            return std::string(value ? value : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(use.get(), column)));
        };
        if (Status s = visit(sqlite3_column_int64(use.get(), 0), text(1), text(2)); !s)
            return s;
    }
    if (rc != SQLITE_DONE)
        return impl_->error("Cannot read");
    return {};
}

Status SqliteLabelStore::setKeys(const std::vector<std::pair<std::int64_t, std::string>>& keys)
{
    return impl_->writeTransaction("Cannot repair", [&]() -> Status {
        // Every key is first made unique to its row, so that one key moving to another row's old
        // key never meets it in the unique index halfway.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& [position, key] : keys) {
                Statement::Use use(impl_->setKey);
                use.bind(1, pass == 0 ? "\x01repair-" + std::to_string(position) : key);
                use.bind(2, position);
                if (use.step() != SQLITE_DONE)
                    return impl_->error("Cannot repair");
            }
        }
        return {};
    });
}

Status SqliteLabelStore::withJournal(const std::string& what,
                                     const std::function<Status(JournalSession&)>& work)
{
    if (!impl_->db)
        return Status::failure("No label database is open");
    if (!impl_->journal)
        impl_->journal = std::make_unique<SqliteJournalSession>(impl_->db, impl_->path);
    return impl_->journal->runWork(what, work);
}

} // namespace tagsmith
