#pragma once
// The catalogue of label designs: table `Labels` with a main cursor (current record, navigation,
// edits) and an independent lookup. Two kinds share this interface and behave alike, chosen by
// the catalogue's name: an SQLite file, the catalogue of one workstation (SqliteLabelStore), and a
// database on a PostgreSQL server, the catalogue of several (PgLabelStore). Label IDs keep the
// case they were typed in and are the same design when sameLabelId (store/LabelIdentity.h) says
// so: each row stores its ID's folded key in column `LabelKey`, and the unique index `LabelID` is
// on that column. Every write is committed at once, in a transaction of its own.
//
// The catalogue's rules live here, once: which designs may be stored (a Label ID, no control
// character in it, no NUL anywhere), the key each is stored under, the cursor and every message
// about them. The two back ends below do row operations only.
//
// The catalogue's layout has a version, the same for both kinds. Opening an older catalogue
// brings it up to date in one transaction (nothing changes when a step fails); a newer one is
// refused.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

inline constexpr int kDefaultServerTimeoutSeconds = 30;
// An hour: a longer ServerTimeout is a typing mistake.
inline constexpr int kMaxServerTimeoutSeconds = 3600;

// Options of opening a catalogue that are not part of its name.
struct CatalogueOptions {
    // Seconds a catalogue server may take to answer one request (LabelsPos.ini `ServerTimeout`):
    // a query, a part of a COPY, a COMMIT.
    int serverTimeoutSeconds = kDefaultServerTimeoutSeconds;
};

class LabelStore {
public:
    enum class IfMissing {
        Create, // a missing catalogue is made, new and empty
        Fail,   // a missing catalogue is the error "The catalogue NAME does not exist"
        // A missing catalogue is made for a write and appears whole when that write commits: a
        // file is built under a temporary name and gets its name at the commit, so that a write
        // that fails or is killed leaves no catalogue behind. (On a server the table is made at
        // once, as with Create: the database itself is the administrator's.)
        CreateAtCommit,
    };

    virtual ~LabelStore() = default;
    LabelStore(const LabelStore&) = delete;
    LabelStore& operator=(const LabelStore&) = delete;

    // The kind of store a catalogue's name calls for, not yet open: a PostgreSQL connection URI
    // (postgresql://… or postgres://…) names a database on a server, anything else an SQLite file.
    static std::unique_ptr<LabelStore> forName(const std::string& name);

    // Opens (or re-opens) the catalogue of that name. One that is not a Tagsmith catalogue is an
    // error naming it and is left untouched.
    Status open(const std::string& name, IfMissing ifMissing = IfMissing::Create);
    // Whether the last open made the catalogue (the file, or the table on the server).
    bool createdCatalogue() const { return created_; }
    // Whether the last open failed because there is no catalogue of that name.
    bool missing() const { return missing_; }
    void close();
    bool isOpen() const { return open_; }
    // The catalogue's name as it was opened and as messages give it: a file's path, or a server
    // database's connection URI.
    const std::string& name() const { return name_; }
    void setOptions(const CatalogueOptions& options) { options_ = options; }

    // Lookup view: does not move the main cursor.
    Status exists(const std::string& id, bool& found);

    Status refresh();                   // main cursor back on the first record, table order
    Status seek(const std::string& id); // from now on the cursor follows LabelID order
    Status recordCount(std::int64_t& count);
    bool atEnd() const;
    Status moveNext();
    Status moveFirst();
    LabelDefinition current() const; // all empty when there is no current record
    // Whether `labelId` names the current record. The design on screen is not always the current
    // record: after a delete, or after "Add Find" of a new ID, or when another program stored
    // that ID meanwhile; writing or deleting the current record would then lose another design.
    bool isCurrentRecord(const std::string& labelId) const;
    void addNew(); // a new, empty record becomes current (stored by writeCurrent)
    // A design without a Label ID, with a control character in its ID or a NUL in any field is
    // refused.
    Status writeCurrent(const LabelDefinition& definition);
    Status deleteCurrent(); // afterwards there is no current record until the next move

    // Whole-catalogue work of tagsmith-batch; the main cursor does not move.
    // The designs after table position `after` (0: from the first) in table order, at most
    // `limit` of them; `after` becomes the position of the last one. A whole catalogue is read
    // page by page this way, each page in one request.
    Status tablePage(std::int64_t& after, std::size_t limit, std::vector<LabelDefinition>& designs);
    // Visits every design in LabelID order; a failure returned by `visit` stops the walk.
    Status forEachInIdOrder(const std::function<Status(const LabelDefinition&)>& visit);
    struct ImportCounts {
        std::size_t added = 0;
        std::size_t replaced = 0; // an existing ID (any letter case) takes the new record whole
    };
    // Adds or replaces every design in one transaction: all of them, or none on failure. A design
    // without a Label ID, with a control character in its ID or a NUL in any field, or naming the
    // same design as an earlier one of the source is an error naming its line.
    Status importDesigns(DesignSource& source, ImportCounts& counts);
    Status importDesigns(const std::vector<LabelDefinition>& designs, ImportCounts& counts);

    // What `check` finds: each finding in a line of its own; `repaired` those it fixed.
    struct CheckReport {
        std::vector<std::string> findings;
        std::size_t repaired = 0;
    };
    // Checks the catalogue as another program may have left it: the integrity of the file or
    // table, rows whose LabelKey is not their ID's folded form, and IDs that fold together. With
    // `repair`, rows whose key is wrong get their ID's key, in one transaction, unless that key
    // is another row's too (those are left for the operator to rename).
    Status check(bool repair, CheckReport& report);

    // Runs `work` on this catalogue's connection, for the print journal (store/PrintJournal.h).
    // A failure starts with `what` and names the catalogue.
    virtual Status withJournal(const std::string& what,
                               const std::function<Status(JournalSession&)>& work) = 0;

protected:
    LabelStore() = default;

    // The order the main cursor walks: the table's (the order designs were added), or LabelID's.
    enum class Order { Table, Key };
    // One row as a back end hands it over: its place in the table, its stored key, the design.
    struct Row {
        std::int64_t position = 0;
        std::string key;
        LabelDefinition record;
    };
    // How a write went, when the back end could ask the catalogue at all.
    enum class Write {
        Done,
        KeyTaken, // another row holds the key
        RowGone,  // the row to update is no longer there
    };

    // An import's designs, already checked against the catalogue's rules, with their keys.
    class CheckedDesigns {
    public:
        virtual ~CheckedDesigns() = default;
        // The next design, the key it is stored under and its line; `more` is false at the end.
        virtual Status next(const LabelDefinition*& design, const std::string*& key, std::size_t& line,
                            bool& more) = 0;
        // Where a line is, for messages: "in.csv line 3".
        virtual std::string where(std::size_t line) const = 0;
        // The message of a design whose key an earlier line of the source had.
        Status repeated(std::size_t line, const std::string& id, std::size_t earlierLine) const;
    };

    // Row operations of a back end. Failures name the catalogue and the back end's reason.
    // `created` and `missing` as createdCatalogue() and missing() tell them.
    virtual Status openRows(const std::string& name, IfMissing ifMissing, bool& created, bool& missing) = 0;
    virtual void closeRows() = 0;
    virtual Status hasRow(const std::string& key, bool& found) = 0;
    virtual Status findRow(const std::string& key, std::optional<Row>& row) = 0;
    virtual Status countRows(std::int64_t& count) = 0;
    virtual Status firstRow(Order order, std::optional<Row>& row) = 0;
    // The row after `after` (which may be gone meanwhile) in `order`.
    virtual Status rowAfter(Order order, const Row& after, std::optional<Row>& row) = 0;
    // At most `limit` rows after table position `after`, in table order.
    virtual Status rowsInTableOrder(std::int64_t after, std::size_t limit, std::vector<Row>& rows) = 0;
    virtual Status insertRow(const std::string& key, const LabelDefinition& record, std::int64_t& position,
                             Write& write) = 0;
    virtual Status updateRow(std::int64_t position, const std::string& key, const LabelDefinition& record,
                             Write& write) = 0;
    virtual Status deleteRow(std::int64_t position) = 0;
    virtual Status walkRowsInKeyOrder(const std::function<Status(const LabelDefinition&)>& visit) = 0;
    // Adds or replaces the designs in one transaction; a repeated key is refused with
    // CheckedDesigns::repeated.
    virtual Status importRows(CheckedDesigns& designs, ImportCounts& counts) = 0;
    // The back end's own check of its file or table: a finding per problem.
    virtual Status checkIntegrity(std::vector<std::string>& findings) = 0;
    // Every row with the ID and key it holds, in table order.
    virtual Status walkStoredKeys(const std::function<Status(std::int64_t position, const std::string& id,
                                                             const std::string& key)>& visit) = 0;
    // Sets the keys of these rows in one transaction.
    virtual Status setKeys(const std::vector<std::pair<std::int64_t, std::string>>& keys) = 0;

    // The message of a back end that is not open.
    Status notOpen() const;
    const CatalogueOptions& options() const { return options_; }

private:
    Status place(const std::optional<Row>& row);

    std::string name_;
    CatalogueOptions options_;
    bool open_ = false;
    bool created_ = false;
    bool missing_ = false;
    Order order_ = Order::Table;
    bool atEnd_ = true;
    bool pendingNew_ = false; // addNew called, writeCurrent not yet
    bool deleted_ = false;    // the current record was deleted; moveNext goes on from its place
    Row row_;
};

// Opens the catalogue `name` in `store`, first making a store of the kind the name calls for
// when `store` is empty or of another kind.
Status openLabelStore(const std::string& name, std::unique_ptr<LabelStore>& store,
                      LabelStore::IfMissing ifMissing = LabelStore::IfMissing::Create,
                      const CatalogueOptions& options = {});

} // namespace tagsmith
