#include "store/PgPrintJournal.h"

#include <memory>

#include "store/LibPq.h"

namespace tagsmith {

namespace {

class PgJournalSession final : public JournalSession {
public:
    PgJournalSession(const PgJournalQuery& query, const std::string& uri) : query_(query), uri_(uri) {}

    Status run(const std::string& sql, const std::vector<JournalValue>& parameters, JournalRows* rows,
               int columns) override
    {
        const std::unique_ptr<PGresult, decltype(&PQclear)> result(query_(sql, parameters), pq().PQclear);
        if (rows) {
            const int count = pq().PQntuples(result.get());
            for (int r = 0; r < count; ++r) {
                std::vector<std::string>& row = rows->emplace_back();
                row.reserve(static_cast<std::size_t>(columns));
                for (int c = 0; c < columns; ++c)
                    row.emplace_back(pq().PQgetvalue(result.get(), r, c),
                                     static_cast<std::size_t>(pq().PQgetlength(result.get(), r, c)));
            }
        }
        inTransaction_ = sql == "BEGIN" || (inTransaction_ && sql != "COMMIT" && sql != "ROLLBACK");
        return {};
    }
    Status beginWrite() override { return run("BEGIN", {}, nullptr, 0); }
    // Starts of one Label ID wait for each other, on every workstation: the second sees the
    // first's entry. Starts of other Label IDs go on side by side. The two-key form of the
    // advisory lock has a key space of its own, apart from the one that guards the schema.
    Status lockLabel(const std::string& labelKey) override
    {
        return run("SELECT pg_advisory_xact_lock(7454, hashtext($1))", {labelKey}, nullptr, 0);
    }
    Status commit() override { return run("COMMIT", {}, nullptr, 0); }
    const char* nowSql() const override
    {
        return "CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)";
    }
    const std::string& catalogue() const override { return uri_; }

    bool inTransaction() const { return inTransaction_; }

private:
    const PgJournalQuery& query_;
    const std::string& uri_;
    bool inTransaction_ = false;
};

} // namespace

Status runPgJournal(const PgJournalQuery& query, const std::string& uri, const JournalWork& work)
{
    PgJournalSession session(query, uri);
    Status status = work(session);
    if (session.inTransaction())
        (void)session.run("ROLLBACK", {}, nullptr, 0); // a failure here is thrown
    return status;
}

} // namespace tagsmith
