#pragma once
// The print journal's connection to a catalogue file: the file's own SQLite connection, whose
// statements it keeps prepared for as long as that connection is open.

#include <map>
#include <memory>
#include <string>

#include "store/PrintJournal.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tagsmith {

class SqliteJournalSession final : public JournalSession {
public:
    SqliteJournalSession(sqlite3* db, const std::string& path);
    // Finalizes every statement: the connection cannot be closed while one is left.
    ~SqliteJournalSession() override;

    // Runs `work`; a transaction it leaves open (because it failed) is rolled back.
    Status runWork(const std::string& what, const JournalWork& work);

    Status run(const std::string& sql, const std::vector<JournalValue>& parameters, JournalRows* rows,
               int columns) override;
    Status beginWrite() override;
    Status lockLabel(const std::string& labelKey) override;
    Status commit() override;
    const char* nowSql() const override;
    const std::string& catalogue() const override { return path_; }

private:
    Status error() const;

    sqlite3* db_;
    std::string path_;
    std::string what_;
    std::map<std::string, sqlite3_stmt*> statements_;
};

} // namespace tagsmith
