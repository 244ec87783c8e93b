#include "store/LabelStore.h"

#include <cstring>
#include <utility>

#include <sqlite3.h>
#include <sys/stat.h>

namespace tagsmith {

namespace {

// Column order of every SELECT below: rowid first, then the record as Records.h lays it out.
constexpr const char* kColumns = "LabelID, Line1, Line2, Line3, Line4, Line5, Line6, NumberOfLabelsAcross, "
                                 "LabelSeperation, LabelWidth, PrintHeadPasses, PrinterControls, "
                                 "CharactersAcross, Line1Barcode, Line2Barcode, Line3Barcode, Line4Barcode, "
                                 "Line5Barcode, Line6Barcode";
constexpr int kColumnCount = static_cast<int>(kLabelColumnCount);

// A network folder can hold the lock of another workstation for a while; waiting a few seconds
// is better than refusing a save.
constexpr int kBusyTimeoutMs = 10000;

constexpr const char* kCreateSchema =
    "CREATE TABLE Labels ("
    " LabelID TEXT NOT NULL COLLATE NOCASE,"
    " Line1 TEXT NOT NULL DEFAULT '', Line2 TEXT NOT NULL DEFAULT '', Line3 TEXT NOT NULL DEFAULT '',"
    " Line4 TEXT NOT NULL DEFAULT '', Line5 TEXT NOT NULL DEFAULT '', Line6 TEXT NOT NULL DEFAULT '',"
    " NumberOfLabelsAcross TEXT NOT NULL DEFAULT '', LabelSeperation TEXT NOT NULL DEFAULT '',"
    " LabelWidth TEXT NOT NULL DEFAULT '', PrintHeadPasses TEXT NOT NULL DEFAULT '',"
    " PrinterControls TEXT NOT NULL DEFAULT '', CharactersAcross TEXT NOT NULL DEFAULT '',"
    " Line1Barcode TEXT NOT NULL DEFAULT '', Line2Barcode TEXT NOT NULL DEFAULT '',"
    " Line3Barcode TEXT NOT NULL DEFAULT '', Line4Barcode TEXT NOT NULL DEFAULT '',"
    " Line5Barcode TEXT NOT NULL DEFAULT '', Line6Barcode TEXT NOT NULL DEFAULT '');"
    "CREATE UNIQUE INDEX LabelID ON Labels (LabelID COLLATE NOCASE);"
    "PRAGMA user_version = 1;";

// The layout of the catalogue, kept in PRAGMA user_version. Version 0 is the table as the first
// Tagsmith made it; each later version is reached by one step from the one before, run in place
// when a catalogue is opened. Older programs go on reading and writing an upgraded catalogue: they
// name the columns they use, and new columns have defaults.
constexpr int kCatalogueVersion = 1;

bool equalIgnoringCase(const char* a, const char* b)
{
    return a && b && sqlite3_stricmp(a, b) == 0;
}

// A prepared statement, kept for the life of the connection. Every use goes through a Use,
// which resets it afterwards: a statement left stepped would hold a read lock on the file and
// keep other programs from writing.
class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { finalize(); }

    int prepare(sqlite3* db, const std::string& sql)
    {
        finalize();
        return sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &handle_, nullptr);
    }
    void finalize()
    {
        sqlite3_finalize(handle_);
        handle_ = nullptr;
    }
    sqlite3_stmt* get() const { return handle_; }

    class Use {
    public:
        explicit Use(Statement& statement) : s_(statement.handle_) {}
        ~Use()
        {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

        void bind(int index, const std::string& text)
        {
            sqlite3_bind_text(s_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        void bind(int index, std::int64_t value) { sqlite3_bind_int64(s_, index, value); }
        int step() { return sqlite3_step(s_); }
        sqlite3_stmt* get() const { return s_; }

    private:
        sqlite3_stmt* s_;
    };

private:
    sqlite3_stmt* handle_ = nullptr;
};

// Reads rowid (column 0) and the record (the columns after it) of the row a statement stands on.
LabelDefinition readRecord(sqlite3_stmt* s, std::int64_t* rowid)
{
    if (rowid)
        *rowid = sqlite3_column_int64(s, 0);
    LabelDefinition d;
    for (int c = 0; c < kColumnCount; ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c + 1));
        const int size = sqlite3_column_bytes(s, c + 1);
        if (text)
            d.column(static_cast<std::size_t>(c)).assign(text, static_cast<std::size_t>(size));
    }
    return d;
}

} // namespace

struct LabelStore::Impl {
    sqlite3* db = nullptr;
    std::string path;

    Statement begin, commit, rollback;
    Statement exists, count, findById, firstByRow, nextByRow, firstById, nextById, allById;
    Statement insert, updateByRow, updateById, deleteByRow;

    // The main cursor. Before a seek it walks the table in rowid order, afterwards in LabelID
    // order. It remembers where it stands rather than keeping a statement open, so no lock is
    // held between operations.
    enum class Order { Table, Key };
    Order order = Order::Table;
    bool atEnd = true;
    bool pendingNew = false; // addNew called, writeCurrent not yet
    bool deleted = false;    // the current record was deleted; moveNext goes on from its place
    std::int64_t rowid = 0;
    std::string key;
    LabelDefinition record;

    ~Impl() { close(); }

    void close()
    {
        for (Statement* s :
             {&begin, &commit, &rollback, &exists, &count, &findById, &firstByRow, &nextByRow, &firstById,
              &nextById, &allById, &insert, &updateByRow, &updateById, &deleteByRow})
            s->finalize();
        if (db)
            sqlite3_close(db);
        db = nullptr;
        atEnd = true;
        pendingNew = false;
        deleted = false;
        record = {};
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
        return Status::failure(path + " is not a Tagsmith label database: " + reason);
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
        if (empty && sqlite3_exec(db, kCreateSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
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

    // The table, its first `columns` columns of kLabelColumns, and the index.
    Status verifySchema(std::size_t columns)
    {
        sqlite3_stmt* s = nullptr;
        const auto query = [&](const char* sql) {
            sqlite3_finalize(s);
            s = nullptr;
            return sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        };
        struct Finalizer {
            sqlite3_stmt*& s;
            ~Finalizer() { sqlite3_finalize(s); }
        } finalizer{s};

        // The first read of the file: an Access file or a text file fails here.
        int rc = query(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'Labels' COLLATE NOCASE");
        if (rc == SQLITE_OK)
            rc = sqlite3_step(s);
        if (rc != SQLITE_ROW) {
            if (sqlite3_errcode(db) == SQLITE_NOTADB)
                return notCatalogue(sqlite3_errmsg(db));
            return error("Cannot read");
        }
        if (sqlite3_column_int64(s, 0) == 0)
            return notCatalogue("it has no table Labels");

        bool found[kLabelColumnCount] = {};
        if (query("PRAGMA table_info(Labels)") != SQLITE_OK)
            return error("Cannot read");
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
            for (std::size_t c = 0; c < columns; ++c)
                found[c] = found[c] || equalIgnoringCase(name, kLabelColumns[c]);
        }
        if (rc != SQLITE_DONE)
            return error("Cannot read");
        for (std::size_t c = 0; c < columns; ++c) {
            if (!found[c])
                return notCatalogue(std::string("table Labels has no column ") + kLabelColumns[c]);
        }

        // Lookups and LabelID order rest on this index; without it every operation would scan.
        bool unique = false;
        if (query("PRAGMA index_list(Labels)") != SQLITE_OK)
            return error("Cannot read");
        while (sqlite3_step(s) == SQLITE_ROW) {
            if (equalIgnoringCase(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), "LabelID"))
                unique = sqlite3_column_int(s, 2) == 1;
        }
        bool keyed = false;
        if (query("PRAGMA index_xinfo(LabelID)") != SQLITE_OK)
            return error("Cannot read");
        while (sqlite3_step(s) == SQLITE_ROW) {
            if (sqlite3_column_int(s, 5) == 1 && sqlite3_column_int(s, 0) == 0) {
                keyed =
                    equalIgnoringCase(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)), "LabelID") &&
                    equalIgnoringCase(reinterpret_cast<const char*>(sqlite3_column_text(s, 4)), "NOCASE");
            }
        }
        if (!unique || !keyed)
            return notCatalogue("it lacks the unique, case-insensitive index LabelID on Labels (LabelID)");
        return {};
    }

    Status readVersion(int& version)
    {
        sqlite3_stmt* s = nullptr;
        const bool read = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK &&
                          sqlite3_step(s) == SQLITE_ROW;
        if (read)
            version = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
        return read ? Status{} : error("Cannot read");
    }

    // Version 0 to 1: how each line prints on the spooled path, empty (text) for every design.
    Status addLineBarcodeColumns()
    {
        for (std::size_t c = kLegacyLabelColumnCount; c < kLabelColumnCount; ++c) {
            const std::string sql = std::string("ALTER TABLE Labels ADD COLUMN ") + kLabelColumns[c] +
                                    " TEXT NOT NULL DEFAULT ''";
            if (Status status = execute(sql.c_str(), "Cannot bring up to date"); !status)
                return status;
        }
        return {};
    }

    // Brings an older catalogue up to kCatalogueVersion in one transaction: an interrupted
    // upgrade leaves the catalogue as it was. A catalogue of a later Tagsmith is refused rather
    // than written in a layout this program does not know.
    Status upgrade()
    {
        int version = 0;
        if (Status status = readVersion(version); !status)
            return status;
        if (version == kCatalogueVersion)
            return {};
        if (version < 0 || version > kCatalogueVersion) {
            return notCatalogue("its layout is version " + std::to_string(version) +
                                ", from a later Tagsmith; " + "this one knows versions up to " +
                                std::to_string(kCatalogueVersion));
        }
        if (Status status = execute("BEGIN IMMEDIATE", "Cannot bring up to date"); !status)
            return status;
        Status status = readVersion(version); // another program may have upgraded it meanwhile
        for (; status && version < kCatalogueVersion; ++version) {
            if (version == 0)
                status = addLineBarcodeColumns();
        }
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

    Status prepareStatements()
    {
        const std::string select = std::string("SELECT rowid, ") + kColumns + " FROM Labels ";
        const std::string byKey = " ORDER BY LabelID COLLATE NOCASE LIMIT 1";
        const std::string assignments =
            "LabelID = ?1, Line1 = ?2, Line2 = ?3, Line3 = ?4, Line4 = ?5, Line5 = ?6, Line6 = ?7, "
            "NumberOfLabelsAcross = ?8, LabelSeperation = ?9, LabelWidth = ?10, PrintHeadPasses = ?11, "
            "PrinterControls = ?12, CharactersAcross = ?13, Line1Barcode = ?14, Line2Barcode = ?15, "
            "Line3Barcode = ?16, Line4Barcode = ?17, Line5Barcode = ?18, Line6Barcode = ?19";
        const std::pair<Statement*, std::string> all[] = {
            {&begin, "BEGIN IMMEDIATE"},
            {&commit, "COMMIT"},
            {&rollback, "ROLLBACK"},
            {&exists, "SELECT 1 FROM Labels WHERE LabelID = ?1 COLLATE NOCASE LIMIT 1"},
            {&count, "SELECT count(*) FROM Labels"},
            {&findById, select + "WHERE LabelID = ?1 COLLATE NOCASE LIMIT 1"},
            {&firstByRow, select + "ORDER BY rowid LIMIT 1"},
            {&nextByRow, select + "WHERE rowid > ?1 ORDER BY rowid LIMIT 1"},
            {&firstById, select + byKey},
            {&nextById, select + "WHERE LabelID > ?1 COLLATE NOCASE" + byKey},
            {&allById, select + "ORDER BY LabelID COLLATE NOCASE"},
            {&insert,
             std::string("INSERT INTO Labels (") + kColumns +
                 ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
                 "?19)"},
            {&updateByRow, "UPDATE Labels SET " + assignments + " WHERE rowid = ?20"},
            {&updateById, "UPDATE Labels SET " + assignments + " WHERE LabelID = ?1 COLLATE NOCASE"},
            {&deleteByRow, "DELETE FROM Labels WHERE rowid = ?1"},
        };
        for (const auto& [statement, sql] : all) {
            if (statement->prepare(db, sql) != SQLITE_OK)
                return error("Cannot use");
        }
        return {};
    }

    // Puts the cursor on the row `use` yields, or past the end when it yields none.
    Status place(Statement& statement, const std::function<void(Statement::Use&)>& bind)
    {
        Statement::Use use(statement);
        bind(use);
        const int rc = use.step();
        if (rc == SQLITE_ROW) {
            record = readRecord(use.get(), &rowid);
            key = record.LabelID;
            atEnd = false;
        } else if (rc == SQLITE_DONE) {
            atEnd = true;
            record = {};
        } else {
            return error("Cannot read");
        }
        pendingNew = false;
        deleted = false;
        return {};
    }

    void bindRecord(Statement::Use& use, const LabelDefinition& d)
    {
        for (int c = 0; c < kColumnCount; ++c)
            use.bind(c + 1, d.column(static_cast<std::size_t>(c)));
    }

    Status notOpen() const { return Status::failure("No label database is open"); }
};

LabelStore::LabelStore() : impl_(std::make_unique<Impl>())
{
}
LabelStore::~LabelStore() = default;

Status LabelStore::open(const std::string& databasePath)
{
    impl_->close();
    impl_->path = databasePath;
    if (databasePath.empty())
        return Status::failure("No label database named");

    // An empty file holds nothing to lose (it is what a create cut short leaves behind), so it
    // gets the table like a missing one; anything else must already be a catalogue.
    struct stat info {};
    const bool fresh = ::stat(databasePath.c_str(), &info) != 0 || info.st_size == 0;
    const int flags = SQLITE_OPEN_READWRITE | (fresh ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(databasePath.c_str(), &impl_->db, flags, nullptr) != SQLITE_OK) {
        Status failed = impl_->error("Cannot open");
        impl_->close();
        return failed;
    }
    sqlite3_busy_timeout(impl_->db, kBusyTimeoutMs);

    Status status = fresh ? impl_->createSchemaIfEmpty() : Status{};
    if (status)
        status = impl_->verifySchema(kLegacyLabelColumnCount);
    if (status)
        status = impl_->upgrade();
    if (status)
        status = impl_->verifySchema(kLabelColumnCount);
    if (status)
        status = impl_->prepareStatements();
    if (status)
        status = refresh();
    if (!status)
        impl_->close();
    return status;
}

void LabelStore::close()
{
    impl_->close();
}

bool LabelStore::isOpen() const
{
    return impl_->db != nullptr;
}

const std::string& LabelStore::path() const
{
    return impl_->path;
}

bool LabelStore::exists(const std::string& id)
{
    bool found = false;
    return exists(id, found) && found;
}

Status LabelStore::exists(const std::string& id, bool& found)
{
    found = false;
    if (!isOpen())
        return impl_->notOpen();
    Statement::Use use(impl_->exists);
    use.bind(1, id);
    const int rc = use.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return impl_->error("Cannot read");
    found = rc == SQLITE_ROW;
    return {};
}

Status LabelStore::refresh()
{
    if (!isOpen())
        return impl_->notOpen();
    impl_->order = Impl::Order::Table;
    return moveFirst();
}

Status LabelStore::seek(const std::string& id)
{
    if (!isOpen())
        return impl_->notOpen();
    Statement::Use use(impl_->findById);
    use.bind(1, id);
    const int rc = use.step();
    if (rc == SQLITE_DONE)
        return Status::failure("There is no label design '" + id + "' in " + impl_->path);
    if (rc != SQLITE_ROW)
        return impl_->error("Cannot read");
    impl_->record = readRecord(use.get(), &impl_->rowid);
    impl_->key = impl_->record.LabelID;
    impl_->order = Impl::Order::Key;
    impl_->atEnd = false;
    impl_->pendingNew = false;
    impl_->deleted = false;
    return {};
}

std::int64_t LabelStore::recordCount()
{
    std::int64_t count = 0;
    return recordCount(count) ? count : 0;
}

Status LabelStore::recordCount(std::int64_t& count)
{
    count = 0;
    if (!isOpen())
        return impl_->notOpen();
    Statement::Use use(impl_->count);
    if (use.step() != SQLITE_ROW)
        return impl_->error("Cannot read");
    count = sqlite3_column_int64(use.get(), 0);
    return {};
}

bool LabelStore::atEnd() const
{
    return !isOpen() || (impl_->atEnd && !impl_->pendingNew);
}

Status LabelStore::moveNext()
{
    if (!isOpen())
        return impl_->notOpen();
    if (impl_->atEnd) {
        impl_->pendingNew = false;
        return {};
    }
    if (impl_->order == Impl::Order::Table)
        return impl_->place(impl_->nextByRow, [&](Statement::Use& use) { use.bind(1, impl_->rowid); });
    return impl_->place(impl_->nextById, [&](Statement::Use& use) { use.bind(1, impl_->key); });
}

Status LabelStore::moveFirst()
{
    if (!isOpen())
        return impl_->notOpen();
    Statement& first = impl_->order == Impl::Order::Table ? impl_->firstByRow : impl_->firstById;
    return impl_->place(first, [](Statement::Use&) {});
}

LabelDefinition LabelStore::current()
{
    if (!isOpen() || impl_->atEnd || impl_->pendingNew || impl_->deleted)
        return {};
    return impl_->record;
}

void LabelStore::addNew()
{
    impl_->pendingNew = true;
}

Status LabelStore::writeCurrent(const LabelDefinition& definition)
{
    if (!isOpen())
        return impl_->notOpen();
    // The editor deletes a design only when its Label ID is not empty; one without could never
    // be removed again.
    if (definition.LabelID.empty())
        return Status::failure("A label design needs a Label ID before it can be saved in " + impl_->path);
    const bool adding = impl_->pendingNew;
    if (!adding && (impl_->atEnd || impl_->deleted))
        return Status::failure("There is no current label design to save in " + impl_->path);

    std::int64_t rowid = impl_->rowid;
    const auto constraintMessage = [&] {
        return Status::failure("Label ID '" + definition.LabelID + "' is already used by another design in " +
                               impl_->path);
    };
    Status status = impl_->transaction("Cannot save to", [&]() -> Status {
        if (adding) {
            Statement::Use use(impl_->insert);
            impl_->bindRecord(use, definition);
            const int rc = use.step();
            if (rc == SQLITE_CONSTRAINT)
                return constraintMessage();
            if (rc != SQLITE_DONE)
                return impl_->error("Cannot save to");
            rowid = sqlite3_last_insert_rowid(impl_->db);
            return {};
        }
        Statement::Use use(impl_->updateByRow);
        impl_->bindRecord(use, definition);
        use.bind(kColumnCount + 1, rowid);
        const int rc = use.step();
        if (rc == SQLITE_CONSTRAINT)
            return constraintMessage();
        if (rc != SQLITE_DONE)
            return impl_->error("Cannot save to");
        if (sqlite3_changes(impl_->db) == 0)
            return Status::failure("The label design '" + impl_->record.LabelID + "' is no longer in " +
                                   impl_->path + " (another program deleted it)");
        return {};
    });
    if (!status)
        return status;
    impl_->rowid = rowid;
    impl_->key = definition.LabelID;
    impl_->record = definition;
    impl_->atEnd = false;
    impl_->pendingNew = false;
    impl_->deleted = false;
    return {};
}

Status LabelStore::deleteCurrent()
{
    if (!isOpen())
        return impl_->notOpen();
    if (impl_->pendingNew) { // never stored: dropping it is all there is to do
        impl_->pendingNew = false;
        return {};
    }
    if (impl_->atEnd || impl_->deleted)
        return Status::failure("There is no current label design to delete in " + impl_->path);
    Status status = impl_->transaction("Cannot delete from", [&]() -> Status {
        Statement::Use use(impl_->deleteByRow);
        use.bind(1, impl_->rowid);
        if (use.step() != SQLITE_DONE)
            return impl_->error("Cannot delete from");
        return {};
    });
    if (!status)
        return status;
    impl_->deleted = true;
    impl_->record = {};
    return {};
}

Status LabelStore::forEachInIdOrder(const std::function<Status(const LabelDefinition&)>& visit)
{
    if (!isOpen())
        return impl_->notOpen();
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

Status LabelStore::importDesigns(const std::vector<LabelDefinition>& designs, ImportCounts& counts)
{
    counts = {};
    if (!isOpen())
        return impl_->notOpen();
    ImportCounts done;
    Status status = impl_->transaction("Cannot import into", [&]() -> Status {
        for (const auto& design : designs) {
            if (design.LabelID.empty())
                return Status::failure("A label design without a Label ID cannot be imported into " +
                                       impl_->path);
            {
                Statement::Use use(impl_->updateById);
                impl_->bindRecord(use, design);
                if (use.step() != SQLITE_DONE)
                    return impl_->error("Cannot import into");
            }
            if (sqlite3_changes(impl_->db) > 0) {
                ++done.replaced;
                continue;
            }
            Statement::Use use(impl_->insert);
            impl_->bindRecord(use, design);
            if (use.step() != SQLITE_DONE)
                return impl_->error("Cannot import into");
            ++done.added;
        }
        return {};
    });
    if (status)
        counts = done;
    return status;
}

} // namespace tagsmith
