#pragma once
// The catalogue of label designs: table `Labels` in an SQLite file, with a main cursor (current
// record, navigation, edits) and an independent lookup. Label IDs compare without regard to
// letter case and keep the case they were typed in. Every write is committed at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "engine/Status.h"

namespace tagsmith {

class LabelStore {
public:
    LabelStore();
    ~LabelStore();
    LabelStore(const LabelStore&) = delete;
    LabelStore& operator=(const LabelStore&) = delete;

    // Opens (or re-opens) the catalogue. A missing file is created with an empty table; a file
    // that is not a Tagsmith catalogue is an error naming it and is left untouched.
    Status open(const std::string& databasePath);
    void close();
    bool isOpen() const;
    const std::string& path() const;

    // Lookup view: does not move the main cursor. A failure reads as "no".
    bool exists(const std::string& id);
    Status exists(const std::string& id, bool& found);

    Status refresh();                   // main cursor back on the first record, table order
    Status seek(const std::string& id); // from now on the cursor follows LabelID order
    std::int64_t recordCount();         // 0 when the count fails
    Status recordCount(std::int64_t& count);
    bool atEnd() const;
    Status moveNext();
    Status moveFirst();
    LabelDefinition current(); // all empty when there is no current record
    void addNew();             // a new, empty record becomes current (stored by writeCurrent)
    Status writeCurrent(const LabelDefinition& definition); // an empty LabelID is refused
    Status deleteCurrent(); // afterwards there is no current record until the next move

    // Whole-catalogue work of tagsmith-batch; the main cursor does not move.
    // Visits every design in LabelID order; a failure returned by `visit` stops the walk.
    Status forEachInIdOrder(const std::function<Status(const LabelDefinition&)>& visit);
    struct ImportCounts {
        std::size_t added = 0;
        std::size_t replaced = 0; // an existing ID (any letter case) takes the new record whole
    };
    // Adds or replaces every design in one transaction: all of them, or none on failure.
    Status importDesigns(const std::vector<LabelDefinition>& designs, ImportCounts& counts);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tagsmith
