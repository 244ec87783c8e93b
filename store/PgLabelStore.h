#pragma once
// The catalogue in a database on a PostgreSQL server, reached through libpq: the catalogue of
// several workstations, row operations only (the catalogue's rules are LabelStore's). It behaves
// as the SQLite catalogue does: the same table `Labels` with a column `LabelKey` under the unique
// index `LabelID`, the same main cursor and lookup, every write committed at once. The layout's
// version is kept in table `TagsmithSchema`. Opening connects and, on first use of the database
// (when IfMissing allows), creates the table and its index; a URI that carries a password is
// refused, and so is a table whose writes triggers, rules or row-level security would change.
// Every request to the server ends within the ServerTimeout of CatalogueOptions.

#include "store/LabelStore.h"

namespace tagsmith {

class PgLabelStore final : public LabelStore {
public:
    PgLabelStore();
    ~PgLabelStore() override;
    // The connection URI of the database.
    const std::string& uri() const;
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
