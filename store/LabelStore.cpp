#include "store/LabelStore.h"

#include "store/CatalogueName.h"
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
                      LabelStore::IfMissing ifMissing)
{
    const bool server = isServerCatalogueName(name);
    if (!store || server != (dynamic_cast<PgLabelStore*>(store.get()) != nullptr))
        store = LabelStore::forName(name);
    return store->open(name, ifMissing);
}

bool LabelStore::exists(const std::string& id)
{
    bool found = false;
    return exists(id, found) && found;
}

std::int64_t LabelStore::recordCount()
{
    std::int64_t count = 0;
    return recordCount(count) ? count : 0;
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

} // namespace tagsmith
