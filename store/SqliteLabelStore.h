#pragma once
// The catalogue in an SQLite file: the catalogue of one workstation, row operations only (the
// catalogue's rules are LabelStore's). The file's layout version is kept in PRAGMA user_version.
// A file that is not a Tagsmith catalogue (also one with triggers or constraints that would change
// what a write does) is refused. A new file gets the permissions the umask allows, like any other
// file.

#include "store/LabelStore.h"

namespace tagsmith {

class SqliteLabelStore final : public LabelStore {
public:
    SqliteLabelStore();
    ~SqliteLabelStore() override;
    // The file the catalogue is in.
    const std::string& path() const;
    Status withJournal(const std::string& what, const std::function<Status(JournalSession&)>& work) override;

protected:
    Status openRows(const std::string& name, IfMissing ifMissing, bool& created, bool& missing) override;
    void closeRows() override;
    Status hasRow(const std::string& key, bool& found) override;
    Status findRow(const std::string& key, std::optional<Row>& row) override;
    Status countRows(std::int64_t& count) override;
    Status firstRow(Order order, std::optional<Row>& row) override;
    Status rowAfter(Order order, const Row& after, std::optional<Row>& row) override;
    Status rowsInTableOrder(std::int64_t after, std::size_t limit, std::vector<Row>& rows) override;
    Status insertRow(const std::string& key, const LabelDefinition& record, std::int64_t& position,
                     Write& write) override;
    Status updateRow(std::int64_t position, const std::string& key, const LabelDefinition& record,
                     Write& write) override;
    Status deleteRow(std::int64_t position) override;
    Status walkRowsInKeyOrder(const std::function<Status(const LabelDefinition&)>& visit) override;
    Status importRows(CheckedDesigns& designs, ImportCounts& counts) override;
    Status checkIntegrity(std::vector<std::string>& findings) override;
    Status walkStoredKeys(const std::function<Status(std::int64_t position, const std::string& id,
                                                     const std::string& key)>& visit) override;
    Status setKeys(const std::vector<std::pair<std::int64_t, std::string>>& keys) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tagsmith
