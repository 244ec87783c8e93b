#include "store/PrintJournal.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <set>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PgTestServer.h"
#include "TempFolder.h"
#include "store/LabelStore.h"

namespace tagsmith {
namespace {

enum class Kind { SqliteFile, PostgreSQL };

JournalFilter filter(std::string labelId, std::string serial = {}, std::int64_t sinceMs = 0)
{
    JournalFilter f;
    f.labelId = std::move(labelId);
    f.serial = std::move(serial);
    f.sinceMs = sinceMs;
    return f;
}

std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::SqliteFile ? "SqliteFile" : "PostgreSQL";
}

// A job of a sequential run ("A001", "A010") or of listed serials ({"K1", "", "K9"}).
JournalEntry rangeJob(const std::string& labelId, const std::string& first, const std::string& last,
                      std::int64_t across = 1)
{
    JournalEntry e;
    e.workstation = "WS-3";
    e.user = "ana";
    e.program = "tagsmith-batch";
    e.labelId = labelId;
    e.lines = {"ASSET NO. #", "", "", "", "", ""};
    e.firstSerial = first;
    e.lastSerial = last;
    e.labelsAcross = across;
    e.path = "direct";
    e.target = "/dev/usb/lp0";
    return e;
}

JournalEntry listJob(const std::string& labelId, std::array<std::string, kSerialSlots> serials)
{
    JournalEntry e = rangeJob(labelId, "", "", 4);
    e.listedSerials = true;
    e.serials = std::move(serials);
    return e;
}

// A fresh catalogue of one kind, and SQL run on it as another program would.
class JournalFixture {
protected:
    std::string open(Kind kind)
    {
        if (kind == Kind::PostgreSQL) {
            if (std::string reason = test::pgServerUnavailable(); !reason.empty())
                return reason;
            database = std::make_unique<test::PgTestDatabase>();
            path = database->uri();
        }
        store = LabelStore::forName(path);
        const Status opened = store->open(path);
        EXPECT_TRUE(opened) << opened.message();
        return {};
    }
    std::string sql(const std::string& text) const
    {
        if (database)
            return database->query(text);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        std::string out;
        char* error = nullptr;
        sqlite3_exec(
            db, text.c_str(),
            [](void* o, int n, char** values, char**) {
                for (int c = 0; c < n; ++c)
                    *static_cast<std::string*>(o) +=
                        std::string(values[c] ? values[c] : "") + (c + 1 < n ? "|" : "\n");
                return 0;
            },
            &out, &error);
        if (error) {
            out += std::string("error: ") + error;
            sqlite3_free(error);
        }
        sqlite3_close(db);
        return out;
    }
    // Records `job` and ends it with `outcome` after `rows` whole rows and `partial` bytes.
    JournalJob run(const JournalEntry& job, JournalOutcome outcome, std::int64_t rows = 0,
                   std::int64_t partial = 0)
    {
        DuplicateSerials duplicates;
        JournalJob recorded;
        const Status started = startJob(*store, job, true, duplicates, recorded);
        EXPECT_TRUE(started) << started.message();
        if (outcome != JournalOutcome::Running) {
            const Status finished = recorded.finish(*store, outcome, {rows, partial}, "done");
            EXPECT_TRUE(finished) << finished.message();
        }
        return recorded;
    }
    DuplicateSerials check(const JournalEntry& job)
    {
        DuplicateSerials duplicates;
        JournalJob recorded;
        const Status started = startJob(*store, job, false, duplicates, recorded);
        EXPECT_TRUE(started) << started.message();
        EXPECT_EQ(recorded.recorded(), !duplicates.any());
        return duplicates;
    }
    std::vector<JournalEntry> list(const JournalFilter& filter = {})
    {
        std::vector<JournalEntry> entries;
        const Status listed = listJournal(*store, filter, [&](const JournalEntry& e) {
            entries.push_back(e);
            return Status{};
        });
        EXPECT_TRUE(listed) << listed.message();
        return entries;
    }
    // Makes a running entry look as if its program stopped updating it two minutes ago.
    void ageRunningEntries()
    {
        sql("UPDATE \"PrintJournal\" SET \"Updated\" = \"Updated\" - 120000 WHERE \"Outcome\" = 'running'");
    }

    test::TempFolder folder;
    std::unique_ptr<test::PgTestDatabase> database;
    std::string path = folder.file("Labels.db");
    std::unique_ptr<LabelStore> store;
};

class PrintJournalTest : public ::testing::TestWithParam<Kind>, protected JournalFixture {
protected:
    void SetUp() override
    {
        if (std::string reason = open(GetParam()); !reason.empty())
            GTEST_SKIP() << reason;
    }
};

INSTANTIATE_TEST_SUITE_P(BothKinds, PrintJournalTest, ::testing::Values(Kind::SqliteFile, Kind::PostgreSQL),
                         kindName);

TEST_P(PrintJournalTest, EntryIsWrittenBeforeTheJobAndFinishedOnceWithItsOutcome)
{
    DuplicateSerials duplicates;
    JournalJob job;
    ASSERT_TRUE(startJob(*store, rangeJob("ASSET-TAG", "A001", "A999", 3), false, duplicates, job));
    ASSERT_TRUE(job.recorded());
    std::vector<JournalEntry> entries = list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, JournalOutcome::Running);
    EXPECT_EQ(entries[0].labelId, "ASSET-TAG");
    EXPECT_EQ(entries[0].lines[0], "ASSET NO. #");
    EXPECT_EQ(entries[0].user, "ana");
    EXPECT_GT(entries[0].started, 1'600'000'000'000);
    EXPECT_EQ(entries[0].ended, 0);

    job.progress(*store, {10, 0}); // the first progress is written at once
    EXPECT_EQ(list()[0].rowsDelivered, 10);
    ASSERT_TRUE(
        job.finish(*store, JournalOutcome::Cancelled, {345, 7788}, "Cancelled: the printer took 345"));
    entries = list();
    EXPECT_EQ(entries[0].outcome, JournalOutcome::Cancelled);
    EXPECT_EQ(entries[0].rowsDelivered, 345);
    EXPECT_EQ(entries[0].partialRowBytes, 7788);
    EXPECT_GE(entries[0].ended, entries[0].started);
    EXPECT_EQ(entries[0].message, "Cancelled: the printer took 345");

    // A finished entry stays as it is.
    ASSERT_TRUE(job.finish(*store, JournalOutcome::Complete, {999, 0}, "again"));
    EXPECT_EQ(list()[0].outcome, JournalOutcome::Cancelled);
    ageRunningEntries();
    ASSERT_TRUE(markInterruptedJobs(*store));
    EXPECT_EQ(list()[0].outcome, JournalOutcome::Cancelled);
}

// Serials compare as the text a label prints in place of '#', under the label identity rule.
TEST_P(PrintJournalTest, DuplicatesAreTheSerialsEarlierJobsDeliveredOrMayDeliver)
{
    struct Case {
        const char* name;
        JournalEntry earlier;
        JournalOutcome outcome;
        std::int64_t rows, partial;
        JournalEntry next;
        const char* first; // the first and last duplicate, or empty for none
        const char* last;
    };
    const Case cases[] = {
        {"overlapping prefixed runs", rangeJob("TAG", "A12001", "A12010"), JournalOutcome::Complete, 10, 0,
         rangeJob("TAG", "A12005", "A12020"), "A12005", "A12010"},
        {"letter case of the Label ID", rangeJob("Äpfel", "A12001", "A12010"), JournalOutcome::Complete, 10,
         0, rangeJob("äPFEL", "A12010", "A12020"), "A12010", "A12010"},
        {"another Label ID", rangeJob("TAG", "A12001", "A12010"), JournalOutcome::Complete, 10, 0,
         rangeJob("TAG2", "A12001", "A12010"), "", ""},
        {"another prefix", rangeJob("TAG", "A12001", "A12010"), JournalOutcome::Complete, 10, 0,
         rangeJob("TAG", "B12001", "B12010"), "", ""},
        {"a cut row counts, rows after it do not", rangeJob("TAG", "A001", "A100", 2),
         JournalOutcome::Cancelled, 3, 17, rangeJob("TAG", "A008", "A020"), "A008", "A008"},
        {"nothing delivered, nothing counts", rangeJob("TAG", "A001", "A100", 2), JournalOutcome::Failed, 0,
         0, rangeJob("TAG", "A001", "A100"), "", ""},
        {"a running job holds all of its serials", rangeJob("TAG", "A001", "A100"), JournalOutcome::Running,
         0, 0, rangeJob("TAG", "A100", "A200"), "A100", "A100"},
        {"plain numbers against a listed one", rangeJob("TAG", "1", "20"), JournalOutcome::Complete, 20, 0,
         listJob("TAG", {"K1", "12", "", ""}), "12", "12"},
        {"a listed '012' is not the number 12", rangeJob("TAG", "1", "20"), JournalOutcome::Complete, 20, 0,
         listJob("TAG", {"012", "", "", ""}), "", ""},
        {"negative plain numbers", rangeJob("TAG", "-5", "5"), JournalOutcome::Complete, 11, 0,
         listJob("TAG", {"-2", "", "", ""}), "-2", "-2"},
        {"a prefixed run prints plain numbers", rangeJob("TAG", "1000", "1010"), JournalOutcome::Complete, 11,
         0, rangeJob("TAG", "995", "1005"), "1000", "1005"},
        {"a negative prefix counts down", rangeJob("TAG", "-1000", "-1010"), JournalOutcome::Complete, 11, 0,
         listJob("TAG", {"X", "-1003", "", ""}), "-1003", "-1003"},
        {"listed texts", listJob("TAG", {"ABC", "Q", "", ""}), JournalOutcome::Complete, 1, 0,
         listJob("TAG", {"", "abc", "ABC", ""}), "ABC", "ABC"},
        {"a listed serial inside a prefixed run", rangeJob("TAG", "AB12340", "AB12350"),
         JournalOutcome::Complete, 11, 0, listJob("TAG", {"AB12345", "", "", ""}), "AB12345", "AB12345"},
        {"a listed job that delivered nothing", listJob("TAG", {"ABC", "", "", ""}),
         JournalOutcome::Cancelled, 0, 0, listJob("TAG", {"ABC", "", "", ""}), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier cases' serials stop counting; their entries stay.
        sql("DELETE FROM \"PrintJournalSerials\"");
        run(c.earlier, c.outcome, c.rows, c.partial);
        const DuplicateSerials found = check(c.next);
        EXPECT_EQ(found.firstSerial, c.first);
        EXPECT_EQ(found.lastSerial, c.last);
        EXPECT_EQ(found.any(), *c.first != '\0');
        if (found.any()) {
            EXPECT_EQ(found.earlierJobs[0].outcome, c.outcome);
        }
    }
}

TEST_P(PrintJournalTest, QuestionNamesTheFirstTwoJobsAndCountsTheRest)
{
    for (int i = 0; i < 4; ++i)
        run(rangeJob("ASSET-TAG", "A12001", "A12010"), JournalOutcome::Complete, 10, 0);
    const DuplicateSerials found = check(rangeJob("asset-tag", "A12005", "A12030"));
    ASSERT_EQ(found.earlierJobs.size(), 4u);
    const std::string question = found.question("asset-tag");
    EXPECT_EQ(question.rfind("Serials A12005 to A12010 of asset-tag were printed on ", 0), 0u) << question;
    EXPECT_NE(question.find(" by ana at WS-3 (job 1, complete), on "), std::string::npos) << question;
    EXPECT_NE(question.find("(job 2, complete) and by 2 more jobs. Print them again?"), std::string::npos)
        << question;

    // Yes: the job is recorded, as a reprint.
    DuplicateSerials again;
    JournalJob job;
    ASSERT_TRUE(startJob(*store, rangeJob("asset-tag", "A12005", "A12030"), true, again, job));
    EXPECT_TRUE(job.recorded());
    EXPECT_TRUE(job.entry().reprint);
    EXPECT_TRUE(again.any());
}

TEST_P(PrintJournalTest, JobWithoutLabelIdIsRecordedUnchecked)
{
    run(rangeJob("", "A001", "A010"), JournalOutcome::Complete, 10, 0);
    EXPECT_FALSE(check(rangeJob("", "A001", "A010")).any());
    EXPECT_EQ(list().size(), 2u);
}

TEST_P(PrintJournalTest, StaleRunningJobBecomesInterruptedAndKeepsItsSerials)
{
    JournalJob job = run(rangeJob("TAG", "A001", "A100"), JournalOutcome::Running);
    job.progress(*store, {40, 100});
    ageRunningEntries();
    run(rangeJob("OTHER", "A001", "A100"), JournalOutcome::Complete, 100, 0); // a later program's job
    std::vector<JournalEntry> entries = list(filter("tag"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, JournalOutcome::Interrupted);
    EXPECT_EQ(entries[0].rowsDelivered, 40); // a lower bound
    EXPECT_GT(entries[0].ended, 0);
    // It may have printed any of its serials.
    EXPECT_EQ(check(rangeJob("TAG", "A090", "A120")).lastSerial, "A100");
    // Its own program cannot finish it any more.
    ASSERT_TRUE(job.finish(*store, JournalOutcome::Complete, {100, 0}, "done"));
    EXPECT_EQ(list(filter("TAG"))[0].outcome, JournalOutcome::Interrupted);
}

TEST_P(PrintJournalTest, ListsByLabelSerialAndDateOldestFirst)
{
    run(rangeJob("TAG", "A001", "A010"), JournalOutcome::Complete, 10, 0);
    run(rangeJob("OTHER", "A005", "A006"), JournalOutcome::Complete, 2, 0);
    run(rangeJob("TAG", "A011", "A020", 2), JournalOutcome::Cancelled, 2, 0); // A011 to A014
    run(listJob("TAG", {"A015", "", "", ""}), JournalOutcome::Complete, 1, 0);
    const auto ids = [](const std::vector<JournalEntry>& entries) {
        std::vector<std::int64_t> out;
        for (const JournalEntry& e : entries)
            out.push_back(e.jobId);
        return out;
    };
    EXPECT_EQ(ids(list()), (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(ids(list(filter("tag"))), (std::vector<std::int64_t>{1, 3, 4}));
    EXPECT_EQ(ids(list(filter("", "A005"))), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(ids(list(filter("TAG", "A005"))), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(ids(list(filter("", "A015"))), (std::vector<std::int64_t>{4})); // job 3 never got there
    EXPECT_TRUE(list(filter("", "A999")).empty());
    EXPECT_TRUE(list(filter("", "", list()[3].started + 24 * 3600 * 1000)).empty());
    EXPECT_EQ(list(filter("", "", list()[0].started)).size(), 4u);
}

TEST(PrintJournalLayout, OlderCatalogueGetsTheJournalOnFirstOpen)
{
    test::TempFolder folder;
    const std::string path = folder.file("Labels.db");
    {
        auto store = LabelStore::forName(path);
        ASSERT_TRUE(store->open(path));
    }
    // Back to version 2, as an older Tagsmith left it.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(
                  db,
                  "DROP TABLE PrintJournal; DROP TABLE PrintJournalSerials; DROP TABLE PrintJournalLabels; "
                  "PRAGMA user_version = 2",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto store = LabelStore::forName(path);
    ASSERT_TRUE(store->open(path));
    DuplicateSerials duplicates;
    JournalJob job;
    ASSERT_TRUE(startJob(*store, rangeJob("TAG", "A001", "A002"), false, duplicates, job));
    EXPECT_TRUE(job.recorded());
}

// Two programs start overlapping jobs of one Label ID at the same moment, round after round:
// exactly one of them records its job each time, the other is told of it.
class PrintJournalRace : public ::testing::TestWithParam<Kind>, protected JournalFixture {};

INSTANTIATE_TEST_SUITE_P(BothKinds, PrintJournalRace, ::testing::Values(Kind::SqliteFile, Kind::PostgreSQL),
                         kindName);

TEST_P(PrintJournalRace, ExactlyOneOfTwoOverlappingStartsPrints)
{
    if (std::string reason = open(GetParam()); !reason.empty())
        GTEST_SKIP() << reason;
    store->close();
    constexpr int kRounds = 60;
    int go[2][2];
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(::pipe(go[p]), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto own = LabelStore::forName(path);
            if (!own->open(path))
                ::_exit(3);
            for (int round = 0; round < kRounds; ++round) {
                char signal = 0;
                if (::read(go[p][0], &signal, 1) != 1)
                    ::_exit(4);
                // Overlapping, not equal: each process its own range.
                const std::string first = p == 0 ? "A001" : "A050";
                DuplicateSerials duplicates;
                JournalJob job;
                const Status started = startJob(*own, rangeJob("R" + std::to_string(round), first, "A100"),
                                                false, duplicates, job);
                char result = !started ? 'e' : job.recorded() ? 'p' : 't';
                if (job.recorded() && !job.finish(*own, JournalOutcome::Complete, {100, 0}, "done"))
                    result = 'e';
                if (::write(told[1], &result, 1) != 1)
                    ::_exit(5);
            }
            ::_exit(0);
        }
        children.push_back(child);
        ::close(go[p][0]);
    }
    ::close(told[1]); // children that fail close the pipe instead of answering
    int printed = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int p = 0; p < 2; ++p)
            ASSERT_EQ(::write(go[p][1], "g", 1), 1); // both go at once
        std::multiset<char> results;
        for (int p = 0; p < 2; ++p) {
            char result = 0;
            ASSERT_EQ(::read(told[0], &result, 1), 1);
            results.insert(result);
        }
        EXPECT_EQ(results, (std::multiset<char>{'p', 't'})) << "round " << round;
        printed += static_cast<int>(results.count('p'));
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(printed, kRounds);
    ASSERT_TRUE(store->open(path));
    EXPECT_EQ(list().size(), static_cast<std::size_t>(kRounds));
}

// A program killed in the middle of a job leaves its entry running; a later program marks it
// interrupted once it has gone a minute without an update.
TEST_P(PrintJournalRace, KilledProgramLeavesAnEntryALaterOneMarksInterrupted)
{
    if (std::string reason = open(GetParam()); !reason.empty())
        GTEST_SKIP() << reason;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto own = LabelStore::forName(path);
        DuplicateSerials duplicates;
        JournalJob job;
        if (const Status opened = own->open(path); !opened) {
            ::fprintf(stderr, "%s\n", opened.message().c_str());
            ::_exit(3);
        }
        if (const Status started = startJob(*own, rangeJob("TAG", "A001", "A999"), false, duplicates, job);
            !started) {
            ::fprintf(stderr, "%s\n", started.message().c_str());
            ::_exit(3);
        }
        job.progress(*own, {120, 0});
        if (::write(ready[1], "r", 1) != 1)
            ::_exit(4);
        for (;;)
            ::pause();
    }
    ::close(ready[1]); // a child that fails closes the pipe instead of writing
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    ASSERT_TRUE(markInterruptedJobs(*store));
    EXPECT_EQ(list()[0].outcome, JournalOutcome::Running); // not yet a minute
    ageRunningEntries();
    std::int64_t marked = 0;
    ASSERT_TRUE(markInterruptedJobs(*store, &marked));
    EXPECT_EQ(marked, 1);
    const JournalEntry entry = list()[0];
    EXPECT_EQ(entry.outcome, JournalOutcome::Interrupted);
    EXPECT_EQ(entry.rowsDelivered, 120);
}

} // namespace
} // namespace tagsmith
