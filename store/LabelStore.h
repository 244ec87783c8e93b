#pragma once
// The catalogue of label designs: table `Labels` in an SQLite file, with a main cursor (current
// record, navigation, edits) and an independent lookup. Label IDs keep the case they were typed
// in and are the same design when sameLabelId (store/LabelIdentity.h) says so: each row stores
// its ID's folded key in column `LabelKey`, and the unique index `LabelID` is on that column.
// Every write is committed at once.
//
// The file's layout has a version, kept in PRAGMA user_version. Opening an older catalogue
// brings it up to date in one transaction (nothing changes when a step fails); a newer one is
// refused.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "engine/Status.h"

namespace tagsmith {

// The designs of an import, handed over one at a time so that a file of any size is never held
// in memory whole.
class DesignSource {
public:
    virtual ~DesignSource() = default;
    // Sets the next design and the line of the source it comes from; `more` is false at the end.
    virtual Status next(LabelDefinition& design, std::size_t& line, bool& more) = 0;
    // Where a line is, for messages: "in.csv line 3".
    virtual std::string where(std::size_t line) const = 0;
};

// The version of the catalogue's layout that this program writes.
inline constexpr int kCatalogueVersion = 2;

class LabelStore {
public:
    enum class IfMissing {
        Create, // a missing file becomes a new, empty catalogue
        Fail,   // a missing file is the error "The catalogue NAME does not exist"
    };

    LabelStore();
    ~LabelStore();
    LabelStore(const LabelStore&) = delete;
    LabelStore& operator=(const LabelStore&) = delete;

    // Opens (or re-opens) the catalogue. A file that is not a Tagsmith catalogue (also one with
    // triggers or constraints that would change what a write does) is an error naming it and is
    // left untouched. A new file gets the permissions the umask allows, like any other file.
    Status open(const std::string& databasePath, IfMissing ifMissing = IfMissing::Create);
    // Whether the last open created the file.
    bool createdFile() const;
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
    // Adds or replaces every design in one transaction: all of them, or none on failure. A design
    // without a Label ID, with a control character in it, or naming the same design as an
    // earlier one of the source is an error naming its line.
    Status importDesigns(DesignSource& source, ImportCounts& counts);
    Status importDesigns(const std::vector<LabelDefinition>& designs, ImportCounts& counts);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tagsmith
