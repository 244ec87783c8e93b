#pragma once
// The catalogue in an SQLite file: the catalogue of one workstation. The file's layout version is
// kept in PRAGMA user_version.

#include "store/LabelStore.h"

namespace tagsmith {

class SqliteLabelStore final : public LabelStore {
public:
    SqliteLabelStore();
    ~SqliteLabelStore() override;

    // A file that is not a Tagsmith catalogue (also one with triggers or constraints that would
    // change what a write does) is refused. A new file gets the permissions the umask allows,
    // like any other file.
    Status open(const std::string& databasePath, IfMissing ifMissing = IfMissing::Create) override;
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
