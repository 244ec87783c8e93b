#pragma once
// The catalogue of label designs: table `Labels` with a main cursor (current record, navigation,
// edits) and an independent lookup. Two kinds share this interface and behave alike, chosen by
// the catalogue's name: an SQLite file, the catalogue of one workstation (SqliteLabelStore), and a
// database on a PostgreSQL server, the catalogue of several (PgLabelStore). Label IDs keep the
// case they were typed in and are the same design when sameLabelId (store/LabelIdentity.h) says
// so: each row stores its ID's folded key in column `LabelKey`, and the unique index `LabelID` is
// on that column. Every write is committed at once, in a transaction of its own.
//
// The catalogue's layout has a version, the same for both kinds. Opening an older catalogue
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

class JournalSession;

// The version of the catalogue's layout that this program writes. Version 3 added the print
// journal (store/PrintJournal.h).
inline constexpr int kCatalogueVersion = 3;

class LabelStore {
public:
    enum class IfMissing {
        Create, // a missing catalogue is made, new and empty
        Fail,   // a missing catalogue is the error "The catalogue NAME does not exist"
    };

    virtual ~LabelStore() = default;
    LabelStore(const LabelStore&) = delete;
    LabelStore& operator=(const LabelStore&) = delete;

    // The kind of store a catalogue's name calls for, not yet open: a PostgreSQL connection URI
    // (postgresql://… or postgres://…) names a database on a server, anything else an SQLite file.
    static std::unique_ptr<LabelStore> forName(const std::string& name);

    // Opens (or re-opens) the catalogue of that name. One that is not a Tagsmith catalogue is an
    // error naming it and is left untouched.
    virtual Status open(const std::string& name, IfMissing ifMissing = IfMissing::Create) = 0;
    // Whether the last open made the catalogue (the file, or the table on the server).
    virtual bool createdCatalogue() const = 0;
    // Whether the last open failed because there is no catalogue of that name.
    virtual bool missing() const = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The catalogue's name, as messages give it.
    virtual const std::string& path() const = 0;

    // Lookup view: does not move the main cursor. A failure reads as "no".
    bool exists(const std::string& id);
    virtual Status exists(const std::string& id, bool& found) = 0;

    virtual Status refresh() = 0;                   // main cursor back on the first record, table order
    virtual Status seek(const std::string& id) = 0; // from now on the cursor follows LabelID order
    std::int64_t recordCount();                     // 0 when the count fails
    virtual Status recordCount(std::int64_t& count) = 0;
    virtual bool atEnd() const = 0;
    virtual Status moveNext() = 0;
    virtual Status moveFirst() = 0;
    virtual LabelDefinition current() = 0; // all empty when there is no current record
    // Whether `labelId` names the current record. The design on screen is not always the current
    // record: after a delete, or after "Add Find" of a new ID, or when another program stored
    // that ID meanwhile; writing or deleting the current record would then lose another design.
    bool isCurrentRecord(const std::string& labelId);
    virtual void addNew() = 0; // a new, empty record becomes current (stored by writeCurrent)
    virtual Status writeCurrent(const LabelDefinition& definition) = 0; // an empty LabelID is refused
    virtual Status deleteCurrent() = 0; // afterwards there is no current record until the next move

    // Whole-catalogue work of tagsmith-batch; the main cursor does not move.
    // Visits every design in LabelID order; a failure returned by `visit` stops the walk.
    virtual Status forEachInIdOrder(const std::function<Status(const LabelDefinition&)>& visit) = 0;
    struct ImportCounts {
        std::size_t added = 0;
        std::size_t replaced = 0; // an existing ID (any letter case) takes the new record whole
    };
    // Adds or replaces every design in one transaction: all of them, or none on failure. A design
    // without a Label ID, with a control character in it, or naming the same design as an
    // earlier one of the source is an error naming its line.
    virtual Status importDesigns(DesignSource& source, ImportCounts& counts) = 0;
    Status importDesigns(const std::vector<LabelDefinition>& designs, ImportCounts& counts);

    // Runs `work` on this catalogue's connection, for the print journal (store/PrintJournal.h).
    // A failure starts with `what` and names the catalogue.
    virtual Status withJournal(const std::string& what,
                               const std::function<Status(JournalSession&)>& work) = 0;

protected:
    LabelStore() = default;
};

// Opens the catalogue `name` in `store`, first making a store of the kind the name calls for
// when `store` is empty or of another kind.
Status openLabelStore(const std::string& name, std::unique_ptr<LabelStore>& store,
                      LabelStore::IfMissing ifMissing = LabelStore::IfMissing::Create);

} // namespace tagsmith
