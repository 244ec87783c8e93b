// What only the catalogue on a PostgreSQL server has to show: its name is a URI that never holds a
// password, several workstations write at once, and a server that goes away is reported and
// found again.

#include "store/PgLabelStore.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PgTestServer.h"
#include "StoreQueries.h"
#include "TempFolder.h"
#include "store/CatalogueName.h"
#include "store/SqliteLabelStore.h"

namespace tagsmith {
namespace {

using test::countOf;
using test::has;
using test::PgTestDatabase;

LabelDefinition design(const std::string& id, const std::string& line1 = "line")
{
    return LabelDefinition{
        .LabelID = id,
        .Lines = {line1, "Serial #", "", "", "", ""},
        .NumberOfLabelsAcross = "2",
        .LabelSeperation = "6",
        .LabelWidth = "40",
        .PrintHeadPasses = "3",
        .CharactersAcross = "80",
    };
}

TEST(ServerCatalogueName, UrisAreToldFromFilesAndPasswordsAreRefused)
{
    struct Case {
        const char* name;
        bool server;
        const char* refusal; // part of the message, or nullptr when the name is accepted
    };
    const Case cases[] = {
        {"Labels.db", false, nullptr},
        {"/srv/share/postgresql-labels.db", false, nullptr},
        {"postgresql://db.example.com/labels", true, nullptr},
        {"postgres://db.example.com:5433/labels?sslmode=verify-full&connect_timeout=3", true, nullptr},
        {"postgresql://labeller@%2Fvar%2Frun%2Fpostgresql/labels", true, nullptr},
        {"postgresql:///labels?host=/var/run/postgresql&application_name=bench-2", true, nullptr},
        {"postgresql://labeller:s3cret@db.example.com/labels", true, "~/.pgpass"},
        {"postgresql://db.example.com/labels?password=s3cret", true, "PGPASSFILE"},
        {"postgresql://db.example.com/labels?colour=blue", true, "not a PostgreSQL connection URI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isServerCatalogueName(c.name), c.server);
        if (!c.server)
            continue;
        const Status checked = checkServerCatalogueName(c.name);
        if (!c.refusal) {
            EXPECT_TRUE(checked) << checked.message();
            continue;
        }
        ASSERT_FALSE(checked);
        EXPECT_NE(checked.message().find(c.refusal), std::string::npos) << checked.message();
        EXPECT_EQ(checked.message().find("s3cret"), std::string::npos) << checked.message();
    }
}

TEST(ServerCatalogueName, PasswordIsRefusedBeforeAnyConnection)
{
    PgLabelStore store;
    // Nothing listens at this address: a connection attempt would report that instead.
    const Status status = store.open("postgresql://labeller:s3cret@192.0.2.1:1/labels?connect_timeout=1");
    ASSERT_FALSE(status);
    EXPECT_NE(status.message().find("password file"), std::string::npos) << status.message();
    EXPECT_FALSE(store.isOpen());
}

class PgLabelStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string reason = test::pgServerUnavailable(); !reason.empty())
            GTEST_SKIP() << reason;
        database = std::make_unique<PgTestDatabase>();
    }
    std::unique_ptr<PgTestDatabase> database;
};

TEST_F(PgLabelStoreTest, SchemaIsCreatedOnFirstUseWithAUniqueIndexOnTheFoldedId)
{
    PgLabelStore store;
    ASSERT_TRUE(store.open(database->uri())) << store.open(database->uri()).message();
    EXPECT_EQ(database->query("SELECT \"Version\" FROM \"TagsmithSchema\""),
              std::to_string(kCatalogueVersion) + "\n");
    EXPECT_EQ(database->query("SELECT indexdef FROM pg_indexes WHERE indexname = 'LabelID'"),
              "CREATE UNIQUE INDEX \"LabelID\" ON public.\"Labels\" USING btree (\"LabelKey\")\n");
    store.addNew();
    ASSERT_TRUE(store.writeCurrent(design("Mixed-Case")));
    EXPECT_EQ(database->query("SELECT \"LabelID\", \"LabelKey\" FROM \"Labels\""), "Mixed-Case|mixed-case\n");
}

TEST_F(PgLabelStoreTest, ForeignTablesAndNewerSchemasAreRefusedAndLeftAlone)
{
    struct Case {
        const char* name;
        const char* sql;
        const char* reason;
        const char* tables;
    };
    const Case cases[] = {
        {"another program's table", "CREATE TABLE \"Labels\" (\"LabelID\" text)", "not made by Tagsmith",
         "1\n"},
        {"a newer Tagsmith",
         "CREATE TABLE \"Labels\" (\"LabelID\" text); CREATE TABLE \"TagsmithSchema\" (\"Version\" integer); "
         "INSERT INTO \"TagsmithSchema\" VALUES (99)",
         "newer Tagsmith", "2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PgTestDatabase foreign;
        ASSERT_EQ(foreign.query(c.sql), "");
        PgLabelStore store;
        const Status status = store.open(foreign.uri());
        ASSERT_FALSE(status);
        EXPECT_NE(status.message().find(c.reason), std::string::npos) << status.message();
        EXPECT_NE(status.message().find(foreign.uri()), std::string::npos) << status.message();
        EXPECT_FALSE(store.isOpen());
        EXPECT_EQ(foreign.query("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), c.tables);
    }
}

// A table whose writes something on the server would change (a trigger that drops or deletes
// rows, a rule, row-level security) is refused on opening and left as it is; one that gets such a
// trigger while a store has it open makes every write fail instead of reporting what did not
// happen.
TEST_F(PgLabelStoreTest, WritesThatTheServerWouldChangeAreRefused)
{
    const std::string dropRows =
        "CREATE FUNCTION drop_rows() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NULL; "
        "END$$; CREATE TRIGGER \"Drop\" BEFORE INSERT OR UPDATE ON \"Labels\" FOR EACH ROW "
        "EXECUTE FUNCTION drop_rows()";
    struct Case {
        const char* name;
        std::string sql;
        const char* reason;
    };
    const Case cases[] = {
        {"a trigger that drops every row", dropRows, "the trigger \"Drop\""},
        {"a trigger that deletes rows",
         "CREATE FUNCTION delete_rows() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN DELETE FROM \"Labels\"; "
         "RETURN "
         "NULL; END$$; CREATE TRIGGER \"Wipe\" AFTER INSERT ON \"Labels\" FOR EACH STATEMENT EXECUTE "
         "FUNCTION "
         "delete_rows()",
         "the trigger \"Wipe\""},
        {"a rule", "CREATE RULE quiet AS ON INSERT TO \"Labels\" DO INSTEAD NOTHING", "the rule quiet"},
        {"row-level security", "ALTER TABLE \"Labels\" ENABLE ROW LEVEL SECURITY", "row-level security"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PgTestDatabase changed;
        PgLabelStore store;
        ASSERT_TRUE(store.open(changed.uri()));
        store.addNew();
        ASSERT_TRUE(store.writeCurrent(design("Kept")));
        ASSERT_EQ(changed.query(c.sql), "");
        const Status status = store.open(changed.uri());
        ASSERT_FALSE(status);
        EXPECT_NE(status.message().find(std::string("its table Labels has ") + c.reason), std::string::npos)
            << status.message();
        EXPECT_EQ(changed.query("SELECT \"LabelID\" FROM \"Labels\""), "Kept\n");
    }

    // Made while a store has the table open: the writes fail, none reads as done.
    PgLabelStore store;
    ASSERT_TRUE(store.open(database->uri()));
    store.addNew();
    ASSERT_TRUE(store.writeCurrent(design("Kept")));
    ASSERT_EQ(database->query(dropRows), "");
    const std::string notWritten = "did not write what it was asked to";
    LabelStore::ImportCounts counts;
    const Status imported = store.importDesigns({design("kept", "replaced"), design("New")}, counts);
    EXPECT_NE(imported.message().find(notWritten), std::string::npos) << imported.message();
    EXPECT_EQ(counts.added + counts.replaced, 0u);
    store.addNew();
    const Status added = store.writeCurrent(design("Another"));
    EXPECT_NE(added.message().find(notWritten), std::string::npos) << added.message();
    EXPECT_EQ(database->query("SELECT \"LabelID\", \"Line1\" FROM \"Labels\""), "Kept|line\n");
}

// The server's notices (a temporary table that is there already, on a second import that replaces
// designs) go nowhere by themselves, least of all to stderr.
TEST_F(PgLabelStoreTest, NoticesDoNotReachStderr)
{
    PgLabelStore store;
    ASSERT_TRUE(store.open(database->uri()));
    LabelStore::ImportCounts counts;
    ::testing::internal::CaptureStderr();
    for (int round = 0; round < 3; ++round)
        EXPECT_TRUE(store.importDesigns({design("A"), design("B")}, counts));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(counts.replaced, 2u);
}

TEST_F(PgLabelStoreTest, TextTheServerCannotHoldIsRefusedWhole)
{
    PgLabelStore store;
    ASSERT_TRUE(store.open(database->uri())) << store.open(database->uri()).message();
    LabelDefinition withNul = design("Nul", std::string("before\0after", 12));
    store.addNew();
    const Status saved = store.writeCurrent(withNul);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.message().find("NUL"), std::string::npos) << saved.message();
    PgLabelStore::ImportCounts counts;
    const Status imported = store.importDesigns({design("Fine"), withNul}, counts);
    ASSERT_FALSE(imported);
    EXPECT_NE(imported.message().find("Line1"), std::string::npos) << imported.message();
    // Bytes that are not UTF-8 are the server's to refuse; nothing of the import stays.
    const Status invalid = store.importDesigns({design("Fine"), design("Bad", "caf\xE9")}, counts);
    ASSERT_FALSE(invalid);
    EXPECT_NE(invalid.message().find("UTF8"), std::string::npos) << invalid.message();
    EXPECT_EQ(countOf(store), 0);
}

TEST_F(PgLabelStoreTest, ARecordChangedElsewhereIsSeenByTheNextStepAfterAPause)
{
    PgLabelStore store;
    PgLabelStore other;
    ASSERT_TRUE(store.open(database->uri())) << store.open(database->uri()).message();
    ASSERT_TRUE(other.open(database->uri()));
    PgLabelStore::ImportCounts counts;
    ASSERT_TRUE(store.importDesigns({design("A"), design("B"), design("C")}, counts));
    ASSERT_TRUE(store.refresh());
    ASSERT_TRUE(other.seek("B"));
    ASSERT_TRUE(other.writeCurrent(design("B", "changed at the other workstation")));
    ::usleep(1'200'000); // the operator reads the screen before clicking "Next"
    ASSERT_TRUE(store.moveNext());
    EXPECT_EQ(store.current().Lines[0], "changed at the other workstation");
}

// Two workstations at once: both start on an empty database, add designs, rewrite one shared
// design and import overlapping files. Nothing is lost, no failure reads as success.
TEST_F(PgLabelStoreTest, TwoProcessesWritingAndImportingAtOnceLoseNothing)
{
    constexpr int kPerProcess = 100;
    constexpr int kImported = 3000;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PgLabelStore store;
            bool ok = static_cast<bool>(store.open(database->uri()));
            // Overlapping halves: designs 0..1999 from the first, 1000..2999 from the second.
            std::vector<LabelDefinition> file;
            for (int i = p * 1000; ok && i < p * 1000 + 2000; ++i)
                file.push_back(design("Imported-" + std::to_string(i), "from " + std::to_string(p)));
            PgLabelStore::ImportCounts counts;
            for (int i = 0; ok && i < kPerProcess; ++i) {
                if (i == kPerProcess / 2)
                    ok = static_cast<bool>(store.importDesigns(file, counts)) &&
                         counts.added + counts.replaced == file.size();
                const std::string id = "P" + std::to_string(p) + "-" + std::to_string(i);
                store.addNew();
                ok = ok && store.writeCurrent(design(id)) && has(store, id);
                if (ok && has(store, "Shared")) {
                    ok = store.seek("Shared") && store.writeCurrent(design("Shared", id));
                } else if (ok) {
                    store.addNew();
                    const Status added = store.writeCurrent(design("Shared", id));
                    ok = added || added.message().find("already used") != std::string::npos;
                }
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int result = 0;
        ASSERT_EQ(::waitpid(child, &result, 0), child);
        EXPECT_TRUE(WIFEXITED(result) && WEXITSTATUS(result) == 0);
    }
    PgLabelStore store;
    ASSERT_TRUE(store.open(database->uri())) << store.open(database->uri()).message();
    EXPECT_EQ(countOf(store), 2 * kPerProcess + 1 + kImported);
    EXPECT_EQ(database->query("SELECT count(DISTINCT \"LabelKey\") FROM \"Labels\""),
              std::to_string(2 * kPerProcess + 1 + kImported) + "\n");
}

// A second private server of its own, halted and resumed under a store that stays open.
TEST_F(PgLabelStoreTest, AServerThatGoesAwayIsReportedAndTheNextCommandReconnects)
{
    test::TempFolder scratch;
    const std::string dir = "/tmp/tagsmith-pg-gone-" + std::to_string(::getpid());
    const std::string script = std::string("bash ") + TAGSMITH_PG_SCRIPT + " ";
    ASSERT_EQ(std::system((script + "start " + dir + " 2>/dev/null").c_str()), 0);
    struct Cleanup {
        std::string command;
        ~Cleanup() { [[maybe_unused]] const int ignored = std::system(command.c_str()); }
    } cleanup{script + "stop " + dir};
    if (std::ifstream(dir + "/unavailable"))
        GTEST_SKIP() << "a second private server did not start";
    const std::string uri = "postgresql:///postgres?host=" + dir + "&user=tagsmith";

    PgLabelStore store;
    ASSERT_TRUE(store.open(uri));
    store.addNew();
    ASSERT_TRUE(store.writeCurrent(design("Kept")));

    ASSERT_EQ(std::system((script + "halt " + dir).c_str()), 0);
    struct Step {
        const char* name;
        std::function<Status()> run;
    };
    const Step steps[] = {
        {"exists",
         [&] {
             bool found = false;
             return store.exists("Kept", found);
         }},
        {"seek", [&] { return store.seek("Kept"); }},
        {"save", [&] { return store.writeCurrent(design("Kept", "typed while the server was away")); }},
        {"count",
         [&] {
             std::int64_t n = 0;
             return store.recordCount(n);
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const Status status = step.run();
        ASSERT_FALSE(status);
        EXPECT_EQ(status.message().rfind("The catalogue server at " + dir + " is not reachable: ", 0), 0u)
            << status.message();
    }
    EXPECT_TRUE(store.isOpen());

    ASSERT_EQ(std::system((script + "resume " + dir).c_str()), 0);
    ASSERT_TRUE(store.seek("kept"));
    ASSERT_TRUE(store.writeCurrent(design("Kept", "saved once it was back")));
    EXPECT_EQ(test::pgQuery(uri, "SELECT \"Line1\" FROM \"Labels\""), "saved once it was back\n");

    // A restart between two commands goes unnoticed: nothing was under way.
    ASSERT_EQ(std::system((script + "halt " + dir).c_str()), 0);
    ASSERT_EQ(std::system((script + "resume " + dir).c_str()), 0);
    std::vector<std::string> walked;
    ASSERT_TRUE(store.forEachInIdOrder([&](const LabelDefinition& d) {
        walked.push_back(d.LabelID);
        return Status{};
    }));
    EXPECT_EQ(walked, std::vector<std::string>{"Kept"});
}

// A server that stops answering (its processes frozen with SIGSTOP) is given up after ServerTimeout:
// the command fails saying so, nothing changes, and once the server runs again the next command
// connects anew. Connecting to a frozen server is bounded the same way.
TEST_F(PgLabelStoreTest, AFrozenServerIsGivenUpAfterTheTimeoutAndNothingChanges)
{
    test::PrivatePgServer server(TAGSMITH_PG_SCRIPT, "frozen");
    if (!server.started())
        GTEST_SKIP() << "a private server of this test's own did not start";
    PgLabelStore store;
    store.setOptions({.serverTimeoutSeconds = 1});
    ASSERT_TRUE(store.open(server.uri()));
    store.addNew();
    ASSERT_TRUE(store.writeCurrent(design("Kept")));

    struct Step {
        const char* name;
        std::function<Status()> run;
    };
    LabelStore::ImportCounts counts;
    const Step steps[] = {
        {"exists",
         [&] {
             bool found = false;
             return store.exists("Kept", found);
         }},
        {"seek", [&] { return store.seek("Kept"); }},
        {"next", [&] { return store.moveNext(); }},
        {"save", [&] { return store.writeCurrent(design("Kept", "typed while the server was frozen")); }},
        {"delete", [&] { return store.deleteCurrent(); }},
        {"count",
         [&] {
             std::int64_t n = 0;
             return store.recordCount(n);
         }},
        {"import",
         [&] {
             return store.importDesigns({design("New1"), design("New2")}, counts);
         }},
        {"walk", [&] { return store.forEachInIdOrder([](const LabelDefinition&) { return Status{}; }); }},
    };
    const std::string silent = "The catalogue server at " + server.dir() + " did not answer for 1 s; ";
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(server.run("thaw"));
        ASSERT_TRUE(store.seek("Kept")); // connects again after the step before
        ASSERT_TRUE(server.run("freeze"));
        const Status status = step.run();
        ASSERT_FALSE(status);
        EXPECT_EQ(status.message(), silent + "nothing was changed");
    }
    ASSERT_TRUE(server.run("thaw"));
    EXPECT_EQ(countOf(store), 1);
    ASSERT_TRUE(store.seek("Kept"));
    EXPECT_EQ(store.current(), design("Kept"));

    ASSERT_TRUE(server.run("freeze"));
    PgLabelStore other;
    other.setOptions({.serverTimeoutSeconds = 1});
    const Status opened = other.open(server.uri());
    EXPECT_EQ(opened.message(), silent + "nothing was changed");
    ASSERT_TRUE(server.run("thaw"));
}

// A COMMIT the server does not confirm may have been saved or not: the message says so. (The
// server waits for a standby that does not exist, so every commit of a write hangs.)
TEST_F(PgLabelStoreTest, ACommitWithoutAnAnswerIsToldAsUnknown)
{
    test::PrivatePgServer server(TAGSMITH_PG_SCRIPT, "commit");
    if (!server.started())
        GTEST_SKIP() << "a private server of this test's own did not start";
    PgLabelStore store;
    store.setOptions({.serverTimeoutSeconds = 1});
    ASSERT_TRUE(store.open(server.uri())); // makes the table while commits are still confirmed
    ASSERT_EQ(test::pgQuery(server.uri(), "ALTER SYSTEM SET synchronous_standby_names = 'nobody'"), "");
    ASSERT_EQ(test::pgQuery(server.uri(), "SELECT pg_reload_conf()"), "t\n");
    while (test::pgQuery(server.uri(), "SHOW synchronous_standby_names") != "nobody\n")
        ::usleep(100'000);
    ASSERT_TRUE(store.open(server.uri())); // a connection that started with the setting
    const std::string unknown = "The catalogue server at " + server.dir() +
                                " did not answer for 1 s; it is not known whether the change was saved";
    store.addNew();
    EXPECT_EQ(store.writeCurrent(design("Maybe")).message(), unknown);
    LabelStore::ImportCounts counts;
    EXPECT_EQ(store.importDesigns({design("Perhaps")}, counts).message(), unknown);
    EXPECT_EQ(counts.added, 0u);
}

// A copy from a frozen server into a catalogue file gives the file's lock back once the server
// has been silent for ServerTimeout: the file's other users wait no longer than that.
TEST_F(PgLabelStoreTest, AFrozenServerHoldsACatalogueFilesLockNoLongerThanTheTimeout)
{
    test::PrivatePgServer server(TAGSMITH_PG_SCRIPT, "lock");
    if (!server.started())
        GTEST_SKIP() << "a private server of this test's own did not start";
    PgLabelStore source;
    source.setOptions({.serverTimeoutSeconds = 1});
    ASSERT_TRUE(source.open(server.uri()));
    LabelStore::ImportCounts counts;
    ASSERT_TRUE(source.importDesigns({design("A"), design("B")}, counts));

    // The designs of the server in table order; the server freezes as the copy begins.
    class FreezingSource : public DesignSource {
    public:
        FreezingSource(LabelStore& store, const test::PrivatePgServer& server)
            : store_(store), server_(server)
        {
        }
        Status next(LabelDefinition& design, std::size_t& line, bool& more) override
        {
            if (line_ == 0 && !server_.run("freeze"))
                return Status::failure("cannot freeze the server");
            const Status stepped = line_ == 0 ? store_.refresh() : store_.moveNext();
            if (!stepped)
                return stepped;
            more = !store_.atEnd();
            design = store_.current();
            line = ++line_;
            return {};
        }
        std::string where(std::size_t line) const override { return "design " + std::to_string(line); }

    private:
        LabelStore& store_;
        const test::PrivatePgServer& server_;
        std::size_t line_ = 0;
    };
    test::TempFolder folder;
    const std::string file = folder.file("copy.db");
    SqliteLabelStore target;
    ASSERT_TRUE(target.open(file));
    FreezingSource designs(source, server);
    const Status copied = target.importDesigns(designs, counts);
    ASSERT_FALSE(copied);
    EXPECT_NE(copied.message().find("did not answer for 1 s"), std::string::npos) << copied.message();

    // Another program writes at once, without waiting for a lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(countOf(target), 0);
    ASSERT_TRUE(server.run("thaw"));
}

} // namespace
} // namespace tagsmith
