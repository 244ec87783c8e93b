#include "store/SqlitePrintJournal.h"

#include <sqlite3.h>

namespace tagsmith {

SqliteJournalSession::SqliteJournalSession(sqlite3* db, const std::string& path) : db_(db), path_(path)
{
}

SqliteJournalSession::~SqliteJournalSession()
{
    for (auto& [sql, statement] : statements_)
        sqlite3_finalize(statement);
}

Status SqliteJournalSession::error() const
{
    return Status::failure(what_ + " " + path_ + ": " + sqlite3_errmsg(db_));
}

Status SqliteJournalSession::runWork(const std::string& what, const JournalWork& work)
{
    what_ = what;
    Status status = work(*this);
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return status;
}

Status SqliteJournalSession::run(const std::string& sql, const std::vector<JournalValue>& parameters,
                                 JournalRows* rows, int columns)
{
    sqlite3_stmt*& statement = statements_[sql];
    if (!statement) {
        // "$1" is PostgreSQL's way of numbering a parameter; SQLite's is "?1".
        std::string numbered = sql;
        for (std::size_t at = numbered.find('$'); at != std::string::npos; at = numbered.find('$', at + 1))
            numbered[at] = '?';
        if (sqlite3_prepare_v3(db_, numbered.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
            SQLITE_OK) {
            statements_.erase(sql);
            return error();
        }
    }
    // Reset however the step ends: a statement left stepped holds a read lock on the file.
    struct Reset {
        sqlite3_stmt* s;
        ~Reset()
        {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    } reset{statement};
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        if (const auto* number = std::get_if<std::int64_t>(&parameters[i])) {
            sqlite3_bind_int64(statement, index, *number);
        } else {
            const std::string& text = std::get<std::string>(parameters[i]);
            sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        }
    }
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!rows)
            continue;
        std::vector<std::string>& row = rows->emplace_back();
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            row.emplace_back(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
        }
    }
    if (rc != SQLITE_DONE)
        return error();
    return {};
}

Status SqliteJournalSession::beginWrite()
{
    // The file's write lock from the first statement: the check and the record of a job see no
    // other program's write between them, and two programs wait for each other (busy timeout)
    // instead of failing halfway.
    return run("BEGIN IMMEDIATE", {}, nullptr, 0);
}

Status SqliteJournalSession::lockLabel(const std::string&)
{
    return {}; // BEGIN IMMEDIATE already holds the whole file
}

Status SqliteJournalSession::commit()
{
    return run("COMMIT", {}, nullptr, 0);
}

const char* SqliteJournalSession::nowSql() const
{
    return "CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)";
}

} // namespace tagsmith
