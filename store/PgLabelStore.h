#pragma once
// The catalogue in a database on a PostgreSQL server, reached through libpq: the catalogue of
// several workstations. It behaves as the SQLite catalogue does: the same table `Labels` with a
// column `LabelKey` under the unique index `LabelID`, the same main cursor and lookup, every write
// committed at once. The layout's version is kept in table `TagsmithSchema`.

#include "store/LabelStore.h"

namespace tagsmith {

class PgLabelStore final : public LabelStore {
public:
    PgLabelStore();
    ~PgLabelStore() override;

    // Connects and, on first use of the database (when `ifMissing` allows), creates the table and
    // its index. A URI that carries a password is refused.
    Status open(const std::string& uri, IfMissing ifMissing = IfMissing::Create) override;
    bool createdCatalogue() const override;
    bool missing() const override;
    void close() override;
    bool isOpen() const override;
    const std::string& path() const override;

    using LabelStore::exists;
    Status exists(const std::string& id, bool& found) override;
    Status refresh() override;
    Status seek(const std::string& id) override;
    using LabelStore::recordCount;
    Status recordCount(std::int64_t& count) override;
    bool atEnd() const override;
    Status moveNext() override;
    Status moveFirst() override;
    LabelDefinition current() override;
    void addNew() override;
    Status writeCurrent(const LabelDefinition& definition) override;
    Status deleteCurrent() override;

    Status forEachInIdOrder(const std::function<Status(const LabelDefinition&)>& visit) override;
    using LabelStore::importDesigns;
    Status importDesigns(DesignSource& source, ImportCounts& counts) override;
    Status withJournal(const std::string& what, const std::function<Status(JournalSession&)>& work) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tagsmith
