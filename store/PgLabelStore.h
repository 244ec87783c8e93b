#pragma once
// The catalogue of label designs on a PostgreSQL server, reached through libpq: the catalogue of
// several workstations. It behaves as the SQLite catalogue does: the same table `Labels`, the
// same main cursor and lookup, the same rule for letter case in Label IDs, every write committed
// at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "engine/Status.h"

namespace tagsmith {

class PgLabelStore {
public:
    PgLabelStore();
    ~PgLabelStore();
    PgLabelStore(const PgLabelStore&) = delete;
    PgLabelStore& operator=(const PgLabelStore&) = delete;

    // Connects and, on first use of the database, creates the table and its index.
    Status open(const std::string& uri);
    void close();
    bool isOpen() const;
    const std::string& path() const;

    bool exists(const std::string& id);
    Status exists(const std::string& id, bool& found);

    Status refresh();
    Status seek(const std::string& id);
    std::int64_t recordCount();
    Status recordCount(std::int64_t& count);
    bool atEnd() const;
    Status moveNext();
    Status moveFirst();
    LabelDefinition current();
    void addNew();
    Status writeCurrent(const LabelDefinition& definition);
    Status deleteCurrent();

    Status forEachInIdOrder(const std::function<Status(const LabelDefinition&)>& visit);
    struct ImportCounts {
        std::size_t added = 0;
        std::size_t replaced = 0;
    };
    Status importDesigns(const std::vector<LabelDefinition>& designs, ImportCounts& counts);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tagsmith
