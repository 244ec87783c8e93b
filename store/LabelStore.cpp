/*
 * Holds the catalogue's rules and main cursor above the back ends' row operations. forName and
 * openLabelStore pick SQLite or PostgreSQL by the name. open resets the cursor, asks openRows,
 * then refresh. The cursor state (row_, atEnd_, pendingNew_, deleted_, order_) changes on each
 * move through place. writeCurrent and importDesigns check designs with designProblem and store
 * them under labelIdKey. check walks the stored keys to find IDs that fold together and wrong
 * keys, and decides which keys can be repaired.
 */
#include "store/LabelStore.h"

#include <map>

#include "store/CatalogueName.h"
#include "store/LabelIdentity.h"
#include "store/PgLabelStore.h"
#include "store/SqliteLabelStore.h"

namespace tagsmith {

std::unique_ptr<LabelStore> LabelStore::forName(const std::string& name)
{
    if (isServerCatalogueName(name))
        return std::make_unique<PgLabelStore>();
    return std::make_unique<SqliteLabelStore>();
}

Status openLabelStore(const std::string& name, std::unique_ptr<LabelStore>& store,
                      LabelStore::IfMissing ifMissing, const CatalogueOptions& options)
{
    const bool server = isServerCatalogueName(name);
    if (!store || server != (dynamic_cast<PgLabelStore*>(store.get()) != nullptr))
        store = LabelStore::forName(name);
    // Options are set before open, so openRows can read them through options().
    store->setOptions(options);
    return store->open(name, ifMissing);
}

Status LabelStore::notOpen() const
{
    return Status::failure("No catalogue is open");
}

Status LabelStore::open(const std::string& name, IfMissing ifMissing)
{
    // Closing first resets the cursor and releases the back end's rows, so a re-open starts clean.
    close();
    name_ = name;
    created_ = false;
    missing_ = false;
    Status status = openRows(name, ifMissing, created_, missing_);
    // open_ must be true before refresh, which otherwise fails with notOpen.
    open_ = static_cast<bool>(status);
    if (status)
        status = refresh();
    // A failed openRows or refresh both end closed, so isOpen() is false after any failed open.
    if (!status)
        close();
    return status;
}

void LabelStore::close()
{
    closeRows();
    open_ = false;
    order_ = Order::Table;
    atEnd_ = true;
    pendingNew_ = false;
    deleted_ = false;
    row_ = {};
}

Status LabelStore::exists(const std::string& id, bool& found)
{
    found = false;
    if (!open_)
        return notOpen();
    // Found by folded key, so 'ABC' finds 'abc'; the main cursor is not touched.
    return hasRow(labelIdKey(id), found);
}

Status LabelStore::place(const std::optional<Row>& row)
{
    // Past the end only the record is cleared; position and key stay, and every placement drops a
    // pending new record and the deleted mark.
    atEnd_ = !row;
    if (row)
        row_ = *row;
    else
        row_.record = {};
    pendingNew_ = false;
    deleted_ = false;
    return {};
}

Status LabelStore::refresh()
{
    if (!open_)
        return notOpen();
    order_ = Order::Table;
    return moveFirst();
}

Status LabelStore::seek(const std::string& id)
{
    if (!open_)
        return notOpen();
    std::optional<Row> row;
    if (Status found = findRow(labelIdKey(id), row); !found)
        return found;
    if (!row)
        return Status::failure("There is no label design '" + id + "' in " + name_);
    // From here on moveNext follows key order from the found row, until refresh sets table order
    // again.
    order_ = Order::Key;
    return place(row);
}

Status LabelStore::recordCount(std::int64_t& count)
{
    count = 0;
    if (!open_)
        return notOpen();
    return countRows(count);
}

bool LabelStore::atEnd() const
{
    // A pending new record counts as a current place even past the last row.
    return !open_ || (atEnd_ && !pendingNew_);
}

Status LabelStore::moveNext()
{
    if (!open_)
        return notOpen();
    // At the end a move only drops a pending new record.
    if (atEnd_) {
        pendingNew_ = false;
        return {};
    }
    std::optional<Row> next;
    // After deleteCurrent, row_ still has the deleted row's position and key, so the walk goes on
    // from where it was.
    if (Status stepped = rowAfter(order_, row_, next); !stepped)
        return stepped;
    return place(next);
}

Status LabelStore::moveFirst()
{
    if (!open_)
        return notOpen();
    std::optional<Row> first;
    if (Status stepped = firstRow(order_, first); !stepped)
        return stepped;
    return place(first);
}

LabelDefinition LabelStore::current() const
{
    if (!open_ || atEnd_ || pendingNew_ || deleted_)
        return {};
    return row_.record;
}

bool LabelStore::isCurrentRecord(const std::string& labelId) const
{
    const std::string id = current().LabelID;
    // An empty current ID never matches, so "no current record" is never taken for a design.
    return !id.empty() && sameLabelId(id, labelId);
}

void LabelStore::addNew()
{
    pendingNew_ = true;
}

Status LabelStore::writeCurrent(const LabelDefinition& definition)
{
    if (!open_)
        return notOpen();
    // The editor deletes a design only when its Label ID is not empty; one without could never
    // be removed again.
    if (definition.LabelID.empty())
        return Status::failure("A label design needs a Label ID before it can be saved in " + name_);
    if (const std::string problem = designProblem(definition); !problem.empty())
        return Status::failure("Cannot save to " + name_ + ": " + problem);
    // Adding follows addNew; an update needs a current row that is neither past the end nor
    // deleted.
    const bool adding = pendingNew_;
    if (!adding && (atEnd_ || deleted_))
        return Status::failure("There is no current label design to save in " + name_);

    // The old position serves an update; insertRow overwrites it with the new row's position.
    Row written{row_.position, labelIdKey(definition.LabelID), definition};
    Write write = Write::Done;
    const Status status = adding ? insertRow(written.key, definition, written.position, write)
                                 : updateRow(written.position, written.key, definition, write);
    // These outcomes get their own messages before the back end's status is looked at.
    if (write == Write::KeyTaken)
        return Status::failure("Label ID '" + definition.LabelID + "' is already used by another design in " +
                               name_);
    if (write == Write::RowGone)
        return Status::failure("The label design '" + row_.record.LabelID + "' is no longer in " + name_ +
                               " (another program deleted it)");
    if (!status)
        return status;
    // The written design becomes current, and a pending new record is no longer pending.
    return place(written);
}

Status LabelStore::deleteCurrent()
{
    if (!open_)
        return notOpen();
    if (pendingNew_) { // never stored: dropping it is all there is to do
        pendingNew_ = false;
        return {};
    }
    if (atEnd_ || deleted_)
        return Status::failure("There is no current label design to delete in " + name_);
    if (Status deletedRow = deleteRow(row_.position); !deletedRow)
        return deletedRow;
    // Only the record is cleared; the position stays for moveNext.
    deleted_ = true;
    row_.record = {};
    return {};
}

Status LabelStore::tablePage(std::int64_t& after, std::size_t limit, std::vector<LabelDefinition>& designs)
{
    designs.clear();
    if (!open_)
        return notOpen();
    std::vector<Row> rows;
    if (Status read = rowsInTableOrder(after, limit, rows); !read)
        return read;
    designs.reserve(rows.size());
    for (Row& row : rows) {
        // `after` ends on the last row's position (after 0, rows 5 and 9: 9), or stays put when
        // the page is empty.
        after = row.position;
        designs.push_back(std::move(row.record));
    }
    return {};
}

Status LabelStore::forEachInIdOrder(const std::function<Status(const LabelDefinition&)>& visit)
{
    if (!open_)
        return notOpen();
    return walkRowsInKeyOrder(visit);
}

Status LabelStore::CheckedDesigns::repeated(std::size_t line, const std::string& id,
                                            std::size_t earlierLine) const
{
    return Status::failure(where(line) + ": LabelID '" + id + "' appeared before, on line " +
                           std::to_string(earlierLine));
}

Status LabelStore::importDesigns(DesignSource& source, ImportCounts& counts)
{
    // counts is set only after success, so a failed import reports zero of each.
    counts = {};
    if (!open_)
        return notOpen();

    // Each design of the source is checked against the catalogue's rules as the back end takes it.
    class Checked : public CheckedDesigns {
    public:
        explicit Checked(DesignSource& source) : source_(source) {}
        Status next(const LabelDefinition*& design, const std::string*& key, std::size_t& line,
                    bool& more) override
        {
            // A read failure or the end is passed on without a check.
            if (Status read = source_.next(design_, line, more); !read || !more)
                return read;
            if (const std::string problem = designProblem(design_); !problem.empty())
                return Status::failure(source_.where(line) + ": " + problem);
            // Held in members so the pointers handed out stay valid until the next call.
            key_ = labelIdKey(design_.LabelID);
            design = &design_;
            key = &key_;
            return {};
        }
        std::string where(std::size_t line) const override { return source_.where(line); }

    private:
        DesignSource& source_;
        LabelDefinition design_;
        std::string key_;
    };
    Checked designs(source);
    ImportCounts done;
    if (Status imported = importRows(designs, done); !imported)
        return imported;
    counts = done;
    return {};
}

Status LabelStore::importDesigns(const std::vector<LabelDefinition>& designs, ImportCounts& counts)
{
    // The designs of a list are numbered from 1, as lines of a file would be.
    class ListSource : public DesignSource {
    public:
        explicit ListSource(const std::vector<LabelDefinition>& list) : list_(list) {}
        Status next(LabelDefinition& design, std::size_t& line, bool& more) override
        {
            more = next_ < list_.size();
            if (more) {
                design = list_[next_++];
                line = next_;
            }
            return {};
        }
        std::string where(std::size_t line) const override { return "design " + std::to_string(line); }

    private:
        const std::vector<LabelDefinition>& list_;
        std::size_t next_ = 0;
    };
    ListSource source(designs);
    return importDesigns(source, counts);
}

Status LabelStore::check(bool repair, CheckReport& report)
{
    report = {};
    if (!open_)
        return notOpen();
    if (Status integrity = checkIntegrity(report.findings); !integrity)
        return integrity;

    // Rows whose key is not their ID's folded key, the IDs each folded key belongs to, and the row
    // that holds each stored key.
    struct Stored {
        std::int64_t position;
        std::string id;
        std::string key;
    };
    std::map<std::string, std::vector<std::size_t>> byFolded;
    std::map<std::string, std::size_t> holderOfKey;
    std::vector<Stored> rows;
    std::vector<std::size_t> wrong;
    const Status walked =
        walkStoredKeys([&](std::int64_t position, const std::string& id, const std::string& key) {
            // Row indexes grouped by the ID's folded key, and each stored key mapped to the row
            // holding it.
            byFolded[labelIdKey(id)].push_back(rows.size());
            holderOfKey[key] = rows.size();
            if (key != labelIdKey(id))
                wrong.push_back(rows.size());
            rows.push_back({position, id, key});
            return Status{};
        });
    if (!walked)
        return walked;
    // Two or more IDs under one folded key, such as 'Abc' and 'ABC', give one finding listing them
    // all.
    for (const auto& [key, same] : byFolded) {
        if (same.size() < 2)
            continue;
        std::string ids;
        for (const std::size_t row : same)
            ids += (ids.empty() ? "'" : ", '") + rows[row].id + "'";
        report.findings.push_back("The Label IDs " + ids +
                                  " name the same design (letter case is ignored); rename all but one");
    }
    // A key is repaired when its ID names no other design, and the key it should have is not held
    // by a row that keeps its own (wrong) key; taking one repair away can stop another.
    std::vector<bool> repairing(rows.size(), false);
    for (const std::size_t row : wrong)
        repairing[row] = byFolded[labelIdKey(rows[row].id)].size() == 1;
    // Turns repairs off until nothing changes: a row loses its repair when the key it needs is
    // held by another row that keeps its own key. Repairs only go from true to false, so the loop
    // ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (const std::size_t row : wrong) {
            const auto holder = holderOfKey.find(labelIdKey(rows[row].id));
            if (repairing[row] && holder != holderOfKey.end() && holder->second != row &&
                !repairing[holder->second]) {
                repairing[row] = false;
                changed = true;
            }
        }
    }
    std::vector<std::pair<std::int64_t, std::string>> repairs;
    for (const std::size_t row : wrong) {
        const Stored& stored = rows[row];
        const std::string folded = labelIdKey(stored.id);
        // Every wrong key is reported, with or without repair.
        std::string finding = "The design '" + stored.id + "' has the LabelKey '" + stored.key +
                              "' instead of '" + folded + "'";
        if (!repairing[row])
            finding += " (not repaired: another design has that ID or key)";
        else if (repair)
            finding += " (repaired)";
        report.findings.push_back(finding);
        if (repair && repairing[row])
            repairs.emplace_back(stored.position, folded);
    }
    if (!repairs.empty()) {
        // All repairs go in one setKeys call, and repaired is counted only once it succeeds.
        if (Status set = setKeys(repairs); !set)
            return set;
        report.repaired = repairs.size();
    }
    return {};
}

} // namespace tagsmith
