#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PgTestServer.h"
#include "StoreQueries.h"
#include "TempFolder.h"
#include "store/LabelIdentity.h"
#include "store/SqliteLabelStore.h"

namespace tagsmith {
namespace {

using test::countOf;
using test::has;
using test::TempFolder;

LabelDefinition design(const std::string& id, const std::string& line1 = "line of " + std::string("x"))
{
    return LabelDefinition{
        .LabelID = id,
        .Lines = {line1, "Serial #", "", "4", "5", "6"},
        .NumberOfLabelsAcross = "2",
        .LabelSeperation = "6",
        .LabelWidth = "40",
        .PrintHeadPasses = "3",
        .PrinterControls = "27,64",
        .CharactersAcross = "80",
        .LineBarcodes = {"", "code128", "", "", "", ""}, // every store keeps how a line prints, too
    };
}

// Runs SQL on a database file through a connection of its own, as another program would.
std::string querySql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::string result;
    char* error = nullptr;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int columns, char** values, char**) {
            auto& text = *static_cast<std::string*>(out);
            for (int c = 0; c < columns; ++c)
                text += std::string(values[c] ? values[c] : "NULL") + (c + 1 < columns ? "|" : "\n");
            return 0;
        },
        &result, &error);
    if (error) {
        result += std::string("error: ") + error;
        sqlite3_free(error);
    }
    sqlite3_close(db);
    return result;
}

// The two kinds of catalogue, which every behaviour of the store must show alike.
enum class Kind { SqliteFile, PostgreSQL };

const char* nameOf(Kind kind)
{
    return kind == Kind::SqliteFile ? "SqliteFile" : "PostgreSQL";
}

std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    return nameOf(info.param);
}

// How GoogleTest shows a kind in messages and in the names of the cases: by name, not its bytes.
void PrintTo(Kind kind, std::ostream* out)
{
    *out << nameOf(kind);
}

// A fresh catalogue of one kind, open in `store`.
class CatalogueFixture {
protected:
    // Leaves `skipReason` set when the kind cannot be had here.
    void openCatalogue(Kind kind)
    {
        if (kind == Kind::PostgreSQL) {
            skipReason = test::pgServerUnavailable();
            if (!skipReason.empty())
                return;
            database = std::make_unique<test::PgTestDatabase>();
            path = database->uri();
        }
        store = LabelStore::forName(path);
        ASSERT_TRUE(store->open(path)) << store->open(path).message();
    }
    // Another store on the same catalogue, as another program or workstation would open it.
    std::unique_ptr<LabelStore> another() const
    {
        auto other = LabelStore::forName(path);
        EXPECT_TRUE(other->open(path));
        return other;
    }

    void add(const LabelDefinition& d)
    {
        store->addNew();
        ASSERT_TRUE(store->writeCurrent(d));
    }
    // IDs met by moveNext from where the cursor stands to the end.
    std::vector<std::string> walk()
    {
        std::vector<std::string> ids;
        while (!store->atEnd()) {
            ids.push_back(store->current().LabelID);
            EXPECT_TRUE(store->moveNext());
        }
        return ids;
    }

    TempFolder folder;
    std::unique_ptr<test::PgTestDatabase> database;
    std::string path = folder.file("Labels.db");
    std::unique_ptr<LabelStore> store;
    std::string skipReason;
};

// The store's behaviour, run against an SQLite file and against a PostgreSQL database.
class LabelStoreTest : public ::testing::TestWithParam<Kind>, protected CatalogueFixture {
protected:
    void SetUp() override
    {
        openCatalogue(GetParam());
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
    }
};

INSTANTIATE_TEST_SUITE_P(BothKinds, LabelStoreTest, ::testing::Values(Kind::SqliteFile, Kind::PostgreSQL),
                         kindName);

// What only the SQLite file has: its layout and its file lock.
class SqliteLabelStoreTest : public ::testing::Test, protected CatalogueFixture {
protected:
    void SetUp() override { openCatalogue(Kind::SqliteFile); }
};

using Ids = std::vector<std::string>;

TEST_F(SqliteLabelStoreTest, MissingFileIsCreatedEmptyWithTableAndUniqueKeyIndex)
{
    EXPECT_TRUE(folder.exists("Labels.db"));
    EXPECT_TRUE(store->createdCatalogue());
    EXPECT_EQ(countOf(*store), 0);
    EXPECT_TRUE(store->atEnd());
    EXPECT_EQ(store->current(), LabelDefinition{});
    EXPECT_EQ(querySql(path, "SELECT name, \"unique\" FROM pragma_index_list('Labels')"), "LabelID|1\n");
    // A plain index on the stored key: the sqlite3 shell reads and writes the file as it is.
    EXPECT_EQ(querySql(path, "SELECT name, coll FROM pragma_index_xinfo('LabelID') WHERE key = 1"),
              "LabelKey|BINARY\n");
    EXPECT_EQ(querySql(path, "PRAGMA user_version"), std::to_string(kCatalogueVersion) + "\n");
    // Network folders do not work with WAL; the rollback journal stays.
    EXPECT_EQ(querySql(path, "PRAGMA journal_mode"), "delete\n");
}

TEST_P(LabelStoreTest, CursorFollowsTableOrderUntilASeekThenLabelIdOrder)
{
    for (const char* id : {"C", "a", "B", "d"})
        add(design(id));
    ASSERT_TRUE(store->open(path)); // stands on the first record in table order
    EXPECT_EQ(walk(), (Ids{"C", "a", "B", "d"}));

    ASSERT_TRUE(store->seek("b")); // any letter case finds it; the stored case is kept
    EXPECT_EQ(walk(), (Ids{"B", "C", "d"}));
    ASSERT_TRUE(store->moveFirst());
    EXPECT_EQ(walk(), (Ids{"a", "B", "C", "d"}));

    ASSERT_TRUE(store->refresh());
    EXPECT_EQ(walk(), (Ids{"C", "a", "B", "d"}));
    EXPECT_EQ(countOf(*store), 4);
}

// More designs than a server fetches at a time, so the walk crosses pages in both orders, and a
// write in the middle of the walk does not lose its place.
TEST_P(LabelStoreTest, LongWalksKeepTheirOrderAcrossAWrite)
{
    std::vector<LabelDefinition> designs;
    Ids tableOrder;
    for (int i = 0; i < 1234; ++i) {
        const int n = (i * 7919) % 1234; // every number once, out of order
        tableOrder.push_back("D-" + std::to_string(n));
        designs.push_back(design(tableOrder.back()));
    }
    Ids idOrder = tableOrder;
    std::sort(idOrder.begin(), idOrder.end(),
              [](const auto& a, const auto& b) { return labelIdKey(a) < labelIdKey(b); });
    LabelStore::ImportCounts counts;
    ASSERT_TRUE(store->importDesigns(designs, counts));
    ASSERT_TRUE(store->refresh());
    EXPECT_EQ(walk(), tableOrder);

    ASSERT_TRUE(store->seek(idOrder[600]));
    ASSERT_TRUE(store->writeCurrent(design(idOrder[600], "edited on the way")));
    ASSERT_TRUE(store->moveNext());
    EXPECT_EQ(walk(), Ids(idOrder.begin() + 601, idOrder.end()));
    ASSERT_TRUE(store->moveFirst());
    EXPECT_EQ(walk(), idOrder);
}

// The window writes and deletes the current record only when it is the design on screen.
TEST_P(LabelStoreTest, TellsWhetherAnIdNamesTheCurrentRecord)
{
    add(design("First"));
    add(design("Second"));
    ASSERT_TRUE(store->refresh());
    EXPECT_TRUE(store->isCurrentRecord("FIRST"));
    EXPECT_FALSE(store->isCurrentRecord("Second")); // stored, but not where the cursor stands
    EXPECT_FALSE(store->isCurrentRecord(""));
    store->addNew(); // a new record has no ID until it is written
    EXPECT_FALSE(store->isCurrentRecord(""));
    EXPECT_FALSE(store->isCurrentRecord("First"));
    ASSERT_TRUE(store->seek("second"));
    ASSERT_TRUE(store->deleteCurrent());
    EXPECT_FALSE(store->isCurrentRecord("Second"));
}

TEST_P(LabelStoreTest, LookupDoesNotMoveTheMainCursor)
{
    add(design("First"));
    add(design("Second"));
    ASSERT_TRUE(store->refresh());
    EXPECT_TRUE(has(*store, "SECOND"));
    EXPECT_TRUE(has(*store, "first"));
    EXPECT_FALSE(has(*store, "Third"));
    EXPECT_FALSE(has(*store, ""));
    EXPECT_EQ(store->current().LabelID, "First");
    // IDs no design can have are simply not there: bytes that are not UTF-8, a NUL.
    for (const std::string& id : {std::string("Third"), std::string("caf\xE9"), std::string("nul\0x", 5)}) {
        SCOPED_TRACE(id);
        bool found = true;
        ASSERT_TRUE(store->exists(id, found));
        EXPECT_FALSE(found);
        const Status missing = store->seek(id);
        ASSERT_FALSE(missing);
        EXPECT_NE(missing.message().find("There is no label design"), std::string::npos) << missing.message();
        EXPECT_EQ(store->current().LabelID, "First");
    }
}

TEST_P(LabelStoreTest, WriteCurrentReplacesTheCurrentRecordOrAddsTheNewOne)
{
    add(design("A1", "old"));
    add(design("B2"));
    ASSERT_TRUE(store->seek("a1"));
    LabelDefinition changed = design("A1", "new text");
    changed.PrinterControls = "";
    ASSERT_TRUE(store->writeCurrent(changed));
    EXPECT_EQ(store->current(), changed);
    EXPECT_EQ(countOf(*store), 2);

    const auto other = another(); // committed at once: another connection sees it
    ASSERT_TRUE(other->seek("A1"));
    EXPECT_EQ(other->current(), changed);
}

TEST_P(LabelStoreTest, RefusedWritesChangeNothing)
{
    add(design("Taken"));
    add(design("Other"));
    struct Case {
        const char* name;
        bool adding;
        std::string id;
        const char* message;
    };
    const Case cases[] = {
        {"new design without an ID", true, "", "needs a Label ID"},
        {"current design emptied of its ID", false, "", "needs a Label ID"},
        {"new design with a used ID in other letters", true, "TAKEN", "already used"},
        {"current design renamed to a used ID", false, "taken", "already used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store->seek("Other"));
        if (c.adding)
            store->addNew();
        const Status status = store->writeCurrent(design(c.id, "changed"));
        ASSERT_FALSE(status);
        EXPECT_NE(status.message().find(c.message), std::string::npos) << status.message();
        EXPECT_NE(status.message().find(path), std::string::npos);
        EXPECT_EQ(countOf(*store), 2);
        ASSERT_TRUE(store->seek("Other"));
        EXPECT_EQ(store->current(), design("Other"));
        ASSERT_TRUE(store->seek("Taken"));
        EXPECT_EQ(store->current(), design("Taken"));
    }
}

TEST_P(LabelStoreTest, DeleteThenMoveFirstStandsOnTheFirstRemaining)
{
    for (const char* id : {"A", "B", "C"})
        add(design(id));
    ASSERT_TRUE(store->seek("A"));
    ASSERT_TRUE(store->deleteCurrent());
    EXPECT_EQ(store->current(), LabelDefinition{});
    EXPECT_FALSE(store->deleteCurrent()); // nothing current any more
    ASSERT_TRUE(store->moveFirst());
    EXPECT_EQ(store->current().LabelID, "B");

    // Deleting in the middle: the next move goes on from where the deleted record stood.
    ASSERT_TRUE(store->deleteCurrent());
    ASSERT_TRUE(store->moveNext());
    EXPECT_EQ(store->current().LabelID, "C");
}

TEST_P(LabelStoreTest, MovesOnAnEmptyTableAreNoFailure)
{
    add(design("Only"));
    ASSERT_TRUE(store->deleteCurrent());
    ASSERT_TRUE(store->moveFirst()); // after the last record was deleted
    EXPECT_TRUE(store->atEnd());
    EXPECT_EQ(store->current(), LabelDefinition{});
    EXPECT_EQ(countOf(*store), 0);
    ASSERT_TRUE(store->moveNext());
    EXPECT_TRUE(store->atEnd());
    ASSERT_TRUE(store->refresh());
    EXPECT_TRUE(store->atEnd());
    EXPECT_FALSE(store->writeCurrent(design("X"))); // nothing to overwrite without addNew
    EXPECT_EQ(countOf(*store), 0);
}

TEST_P(LabelStoreTest, AddNewIsDroppedByAMoveOrADelete)
{
    add(design("Kept"));
    store->addNew();
    EXPECT_FALSE(store->atEnd());
    EXPECT_EQ(store->current(), LabelDefinition{});
    ASSERT_TRUE(store->deleteCurrent());
    EXPECT_EQ(countOf(*store), 1);
    ASSERT_TRUE(store->moveFirst());
    store->addNew();
    ASSERT_TRUE(store->moveFirst());
    EXPECT_EQ(store->current().LabelID, "Kept");
    ASSERT_TRUE(store->writeCurrent(design("Kept", "again")));
    EXPECT_EQ(countOf(*store), 1);
}

TEST_P(LabelStoreTest, HostileLabelIdIsJustAnId)
{
    const std::vector<std::string> hostile = {
        "x' OR '1'='1", "'; DROP TABLE Labels; --", "%", "_", "a\"b", "?1"};
    add(design("Victim", "must stay"));
    for (const auto& id : hostile)
        add(design(id, id));
    EXPECT_EQ(countOf(*store), static_cast<std::int64_t>(hostile.size() + 1));
    for (const auto& id : hostile) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(has(*store, id));
        ASSERT_TRUE(store->seek(id));
        EXPECT_EQ(store->current().LabelID, id);
        EXPECT_EQ(store->current().Lines[0], id);
        ASSERT_TRUE(store->deleteCurrent());
        EXPECT_FALSE(has(*store, id));
    }
    EXPECT_FALSE(has(*store, "x"));
    EXPECT_EQ(countOf(*store), 1);
    ASSERT_TRUE(store->seek("Victim"));
    EXPECT_EQ(store->current(), design("Victim", "must stay"));
}

TEST_P(LabelStoreTest, TextIsKeptExactly)
{
    LabelDefinition d = design("Gr\xC3\xB6\xC3\x9F"
                               "e-\xE2\x82\xAC",
                               "  spaces  ");
    d.Lines[1] = std::string(10000, '#');
    d.Lines[2] = "tab\there, \"quotes\", comma";
    d.PrinterControls = "27,\"E\"";
    add(d);
    store->close();
    ASSERT_TRUE(store->open(path));
    ASSERT_TRUE(store->seek(d.LabelID));
    EXPECT_EQ(store->current(), d);
}

// One rule for every letter, whatever the locale: Unicode simple case folding.
TEST_P(LabelStoreTest, IdsAreTheSameDesignUnderUnicodeCaseFolding)
{
    struct Case {
        const char* stored;
        const char* asked;
        bool same;
    };
    const Case cases[] = {
        {"\xC3\x84pfel-Kiste", "\xC3\xA4pfel-kiste", true}, // Äpfel / äpfel
        {"\xCE\xA9MEGA-7", "\xCF\x89mega-7", true},         // ΩMEGA / ωmega
        {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x82", true},     // ΣΣ / σς
        {"STRA\xE1\xBA\x9E"
         "E",
         "stra\xC3\x9F"
         "e",
         true}, // ẞ / ß
        {"STRASSE",
         "stra\xC3\x9F"
         "e",
         false},                                                        // ß is not ss
        {"TITLE", "title", true},                                       // I / i, also under tr_TR
        {"\xC4\xB0STANBUL", "istanbul", false},                         // İ stays apart
        {"\xC4\xB1rmak", "IRMAK", false},                               // ı stays apart
        {"\xD0\x96\xD0\xA3\xD0\x9A", "\xD0\xB6\xD1\x83\xD0\xBA", true}, // ЖУК / жук
    };
    std::setlocale(LC_ALL, "tr_TR.UTF-8"); // changes nothing when it is not installed, or when it is
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored + std::string(" / ") + c.asked);
        add(design(c.stored));
        EXPECT_EQ(has(*store, c.asked), c.same);
        EXPECT_EQ(sameLabelId(c.stored, c.asked), c.same);
        if (c.same) {
            ASSERT_TRUE(store->seek(c.asked));
            EXPECT_EQ(store->current().LabelID, c.stored); // the case it was typed in
            store->addNew();
            const Status taken = store->writeCurrent(design(c.asked));
            EXPECT_NE(taken.message().find("already used"), std::string::npos) << taken.message();
        }
        ASSERT_TRUE(store->seek(c.stored));
        ASSERT_TRUE(store->deleteCurrent());
    }
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(countOf(*store), 0);
}

TEST_P(LabelStoreTest, IdsWithControlCharactersAreRefused)
{
    for (const std::string& id :
         {std::string("nul\0byte", 8), std::string("tab\there"), std::string("c1\xC2\x85")}) {
        SCOPED_TRACE(id);
        store->addNew();
        const Status status = store->writeCurrent(design(id));
        ASSERT_FALSE(status);
        EXPECT_NE(status.message().find("control character"), std::string::npos) << status.message();
        LabelStore::ImportCounts counts;
        EXPECT_FALSE(store->importDesigns({design("fine"), design(id)}, counts));
    }
    EXPECT_EQ(countOf(*store), 0);
}

// A NUL would end the line at the printer and no catalogue server can hold it: both kinds refuse
// it in any field, naming the field (and, in an import, the line of the source).
TEST_P(LabelStoreTest, NulInAnyFieldIsRefusedNamingIt)
{
    struct Case {
        const char* field;
        std::function<void(LabelDefinition&)> spoil;
    };
    const Case cases[] = {
        {"Line2", [](LabelDefinition& d) { d.Lines[1] = std::string("A\0B", 3); }},
        {"Line6", [](LabelDefinition& d) { d.Lines[5] = std::string(1, '\0'); }},
        {"PrinterControls", [](LabelDefinition& d) { d.PrinterControls = std::string("27\0", 3); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        LabelDefinition spoilt = design("Spoilt");
        c.spoil(spoilt);
        store->addNew();
        const Status saved = store->writeCurrent(spoilt);
        ASSERT_FALSE(saved);
        EXPECT_NE(saved.message().find(std::string(c.field) + " of 'Spoilt' holds a NUL"), std::string::npos)
            << saved.message();
        LabelStore::ImportCounts counts;
        const Status imported = store->importDesigns({design("Fine"), spoilt}, counts);
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.message().rfind("design 2: " + std::string(c.field), 0), 0u) << imported.message();
    }
    EXPECT_EQ(countOf(*store), 0);
}

// The lookup and the count report a failure instead of reading it as "no" or 0.
TEST_P(LabelStoreTest, LookupAndCountReportFailures)
{
    add(design("There"));
    store->close();
    bool found = true;
    std::int64_t count = -1;
    const Status looked = store->exists("There", found);
    const Status counted = store->recordCount(count);
    EXPECT_FALSE(looked);
    EXPECT_FALSE(counted);
    EXPECT_NE(looked.message().find("is open"), std::string::npos) << looked.message();
    EXPECT_FALSE(found);
    EXPECT_EQ(count, 0);
}

struct ForeignFile {
    const char* name;
    std::string bytes;  // written as the file when not empty
    const char* sql;    // else: a database made with this SQL
    const char* reason; // part of the message
};

class LabelStoreForeignFileTest : public ::testing::TestWithParam<ForeignFile> {};

TEST_P(LabelStoreForeignFileTest, IsAnErrorNamingItAndLeftUntouched)
{
    const ForeignFile& c = GetParam();
    TempFolder folder;
    const std::string path = folder.file("Labels.mdb");
    if (c.sql)
        ASSERT_EQ(querySql(path, c.sql), "");
    else
        folder.write("Labels.mdb", c.bytes);
    const std::string before = folder.read("Labels.mdb");

    SqliteLabelStore store;
    const Status status = store.open(path);
    ASSERT_FALSE(status);
    EXPECT_FALSE(store.isOpen());
    EXPECT_NE(status.message().find(path), std::string::npos);
    EXPECT_NE(status.message().find(c.reason), std::string::npos) << status.message();
    EXPECT_EQ(folder.read("Labels.mdb"), before);
    bool found = true;
    EXPECT_FALSE(store.exists("A", found)); // a store that is not open says so
    EXPECT_FALSE(found);
    EXPECT_TRUE(store.atEnd());
}

INSTANTIATE_TEST_SUITE_P(
    NotACatalogue, LabelStoreForeignFileTest,
    ::testing::Values(
        ForeignFile{"AccessFile",
                    std::string("\x00\x01\x00\x00Standard Jet DB\x00", 20) + std::string(4000, 'j'), nullptr,
                    "not a database"},
        ForeignFile{"TextFile", "Labels.mdb\r\nthis is text\r\n", nullptr, "not a database"},
        ForeignFile{"OtherDatabase", "", "CREATE TABLE Customers (Name TEXT);", "no table Labels"},
        ForeignFile{"MissingColumn", "",
                    "CREATE TABLE Labels (LabelID TEXT, Line1, Line2, Line3, Line4, Line5, Line6,"
                    " NumberOfLabelsAcross, LabelSeparation, LabelWidth, PrintHeadPasses, PrinterControls,"
                    " CharactersAcross);",
                    "no column LabelSeperation"},
        ForeignFile{"MissingIndex", "",
                    "CREATE TABLE Labels (LabelID TEXT, Line1, Line2, Line3, Line4, Line5, Line6,"
                    " NumberOfLabelsAcross, LabelSeperation, LabelWidth, PrintHeadPasses, PrinterControls,"
                    " CharactersAcross);",
                    "index LabelID"},
        ForeignFile{"CaseSensitiveIndex", "",
                    "CREATE TABLE Labels (LabelID TEXT, Line1, Line2, Line3, Line4, Line5, Line6,"
                    " NumberOfLabelsAcross, LabelSeperation, LabelWidth, PrintHeadPasses, PrinterControls,"
                    " CharactersAcross); CREATE UNIQUE INDEX LabelID ON Labels (LabelID);",
                    "index LabelID"}),
    [](const auto& param) { return std::string(param.param.name); });

// A catalogue as the first versions made it: NOCASE index, no key column, user_version 0.
constexpr const char* kVersion0 =
    "CREATE TABLE Labels (LabelID TEXT NOT NULL COLLATE NOCASE, Line1 TEXT NOT NULL DEFAULT '',"
    " Line2 TEXT NOT NULL DEFAULT '', Line3 TEXT NOT NULL DEFAULT '', Line4 TEXT NOT NULL DEFAULT '',"
    " Line5 TEXT NOT NULL DEFAULT '', Line6 TEXT NOT NULL DEFAULT '', NumberOfLabelsAcross TEXT NOT NULL "
    "DEFAULT '',"
    " LabelSeperation TEXT NOT NULL DEFAULT '', LabelWidth TEXT NOT NULL DEFAULT '',"
    " PrintHeadPasses TEXT NOT NULL DEFAULT '', PrinterControls TEXT NOT NULL DEFAULT '',"
    " CharactersAcross TEXT NOT NULL DEFAULT '');"
    "CREATE UNIQUE INDEX LabelID ON Labels (LabelID COLLATE NOCASE);";

TEST(LabelStoreUpgrade, OldCatalogueIsBroughtUpToDateOnFirstOpen)
{
    TempFolder folder;
    const std::string path = folder.file("Labels.db");
    ASSERT_EQ(
        querySql(path,
                 std::string(kVersion0) +
                     "INSERT INTO Labels (LabelID, Line1) VALUES ('\xC3\x84pfel', 'apples'), ('Bin', 'b');"),
        "");
    SqliteLabelStore store;
    ASSERT_TRUE(store.open(path));
    EXPECT_EQ(querySql(path, "PRAGMA user_version"), std::to_string(kCatalogueVersion) + "\n");
    ASSERT_TRUE(store.seek("\xC3\xA4PFEL"));
    EXPECT_EQ(store.current().Lines[0], "apples");
    EXPECT_TRUE(has(store, "BIN"));
    // The sqlite3 shell, without our code, still reads and writes it.
    EXPECT_EQ(querySql(path, "SELECT LabelID, LabelKey FROM Labels ORDER BY LabelKey"),
              "Bin|bin\n\xC3\x84pfel|\xC3\xA4pfel\n");
    EXPECT_EQ(
        querySql(path, "INSERT INTO Labels (LabelID, LabelKey) VALUES ('X', 'x'); PRAGMA integrity_check"),
        "ok\n");
}

TEST(LabelStoreUpgrade, IdsThatNowCollideStopTheUpgradeAndAreNamed)
{
    TempFolder folder;
    const std::string path = folder.file("Labels.db");
    ASSERT_EQ(
        querySql(path,
                 std::string(kVersion0) +
                     "INSERT INTO Labels (LabelID) VALUES ('\xC3\x84pfel'), ('Bin'), ('\xC3\xA4pfel');"),
        "");
    const std::string before = folder.read("Labels.db");
    SqliteLabelStore store;
    const Status status = store.open(path);
    ASSERT_FALSE(status);
    EXPECT_NE(status.message().find("'\xC3\x84pfel' and '\xC3\xA4pfel'"), std::string::npos)
        << status.message();
    EXPECT_NE(status.message().find(path), std::string::npos);
    EXPECT_EQ(folder.read("Labels.db"), before);
    EXPECT_FALSE(folder.exists("Labels.db-journal"));
}

TEST(LabelStoreUpgrade, CatalogueFromBeforeBarcodesGetsTheColumnsAndPrintsText)
{
    struct Case {
        const char* name;
        std::string sql;
    };
    const Case cases[] = {
        {"version 0", std::string(kVersion0) + "INSERT INTO Labels (LabelID, Line1) VALUES ('OLD', 'SN #');"},
        {"version 1, keyed by folded IDs",
         std::string(kVersion0) +
             "DROP INDEX LabelID; ALTER TABLE Labels ADD COLUMN LabelKey TEXT NOT NULL DEFAULT '';"
             "CREATE UNIQUE INDEX LabelID ON Labels (LabelKey); PRAGMA user_version = 1;"
             "INSERT INTO Labels (LabelID, Line1, LabelKey) VALUES ('OLD', 'SN #', 'old');"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("Labels.db");
        ASSERT_EQ(querySql(path, c.sql), "");
        {
            SqliteLabelStore store;
            ASSERT_TRUE(store.open(path));
            ASSERT_TRUE(store.seek("old"));
            EXPECT_EQ(store.current().Lines[0], "SN #");
            EXPECT_EQ(store.current().LineBarcodes, (std::array<std::string, kLineCount>{})); // text
            LabelDefinition changed = store.current();
            changed.LineBarcodes[0] = "code128";
            changed.LineBarcodes[5] = "qr";
            ASSERT_TRUE(store.writeCurrent(changed));
        }
        EXPECT_EQ(querySql(path, "PRAGMA user_version"), std::to_string(kCatalogueVersion) + "\n");
        EXPECT_EQ(querySql(path, "SELECT LabelID, Line1Barcode, Line2Barcode, Line6Barcode FROM Labels"),
                  "OLD|code128||qr\n");
        // Another program naming only the columns it knows adds a design that prints as text.
        EXPECT_EQ(querySql(path, "INSERT INTO Labels (LabelID, LabelKey) VALUES ('NEW', 'new');"
                                 "SELECT Line3Barcode FROM Labels WHERE LabelID = 'NEW'"),
                  "\n");
        SqliteLabelStore again; // up to date now: opened as it is
        ASSERT_TRUE(again.open(path));
        ASSERT_TRUE(again.seek("OLD"));
        EXPECT_EQ(again.current().LineBarcodes[5], "qr");
    }
}

TEST(LabelStoreOpen, NewerCatalogueAndMissingOneAreRefused)
{
    TempFolder folder;
    SqliteLabelStore store;
    const Status missing = store.open(folder.file("typo.db"), LabelStore::IfMissing::Fail);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "The catalogue " + folder.file("typo.db") + " does not exist");
    EXPECT_FALSE(folder.exists("typo.db"));

    ASSERT_TRUE(store.open(folder.file("Labels.db")));
    store.close();
    querySql(folder.file("Labels.db"), "PRAGMA user_version = " + std::to_string(kCatalogueVersion + 1));
    const Status newer = store.open(folder.file("Labels.db"), LabelStore::IfMissing::Fail);
    ASSERT_FALSE(newer);
    EXPECT_NE(newer.message().find("made by a newer Tagsmith"), std::string::npos) << newer.message();
}

// A trigger or constraint could make a write report success while storing nothing.
TEST(LabelStoreOpen, CatalogueWhoseWritesWouldBeChangedIsRefused)
{
    struct Case {
        const char* name;
        std::string sql;
        const char* reason;
    };
    const std::string v0 = kVersion0;
    const Case cases[] = {
        {"trigger", v0 + "CREATE TRIGGER Swallow BEFORE INSERT ON Labels BEGIN SELECT RAISE(IGNORE); END;",
         "trigger Swallow"},
        {"conflict clause",
         "CREATE TABLE Labels (LabelID TEXT NOT NULL ON CONFLICT IGNORE COLLATE NOCASE, Line1, Line2, Line3, "
         "Line4, "
         "Line5, Line6, NumberOfLabelsAcross, LabelSeperation, LabelWidth, PrintHeadPasses, PrinterControls, "
         "CharactersAcross); CREATE UNIQUE INDEX LabelID ON Labels (LabelID COLLATE NOCASE);",
         "CONFLICT"},
        {"check", v0 + "ALTER TABLE Labels ADD COLUMN Other TEXT CHECK (Other IS NULL);", "CHECK"},
        {"other unique index", v0 + "CREATE UNIQUE INDEX ByLine ON Labels (Line1);", "unique index ByLine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("Labels.db");
        ASSERT_EQ(querySql(path, c.sql), "");
        const std::string before = folder.read("Labels.db");
        SqliteLabelStore store;
        const Status status = store.open(path);
        ASSERT_FALSE(status);
        EXPECT_NE(status.message().find("is not a Tagsmith catalogue"), std::string::npos)
            << status.message();
        EXPECT_NE(status.message().find(c.reason), std::string::npos) << status.message();
        EXPECT_EQ(folder.read("Labels.db"), before);
    }
}

TEST(LabelStoreOpen, NewCatalogueFollowsTheUmaskAndOtherFilesAreRefused)
{
    TempFolder folder;
    const mode_t old = ::umask(002);
    SqliteLabelStore store;
    const Status opened = store.open(folder.file("Labels.db"));
    ::umask(old);
    ASSERT_TRUE(opened);
    struct stat info {};
    ASSERT_EQ(::stat(folder.file("Labels.db").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0664u);

    ASSERT_EQ(::mkfifo(folder.file("fifo.db").c_str(), 0666), 0);
    for (const std::string& path : {folder.file("fifo.db"), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        const Status status = store.open(path); // would block, or leave a journal in /dev
        ASSERT_FALSE(status);
        EXPECT_EQ(status.message(), "Cannot open " + path + ": it is not a regular file");
    }
    EXPECT_FALSE(std::filesystem::exists("/dev/null-journal"));
}

TEST(LabelStoreOpen, FailureNamesTheFileAndTheSystemsReason)
{
    TempFolder folder;
    const std::string path = folder.file("missing-folder/Labels.db");
    SqliteLabelStore store;
    const Status status = store.open(path);
    ASSERT_FALSE(status);
    EXPECT_NE(status.message().find(path), std::string::npos);
    EXPECT_NE(status.message().find("No such file or directory"), std::string::npos) << status.message();
    EXPECT_FALSE(store.isOpen());
}

TEST(LabelStoreOpen, EmptyFileLeftByAnInterruptedCreateGetsTheTable)
{
    TempFolder folder;
    folder.write("Labels.db", "");
    SqliteLabelStore store;
    ASSERT_TRUE(store.open(folder.file("Labels.db")));
    EXPECT_EQ(countOf(store), 0);
}

TEST_P(LabelStoreTest, TwoStoresOnOneCatalogueSeeEachOthersWrites)
{
    const auto second = another();
    add(design("FromFirst"));
    EXPECT_TRUE(has(*second, "fromfirst"));

    ASSERT_TRUE(second->seek("FromFirst"));
    ASSERT_TRUE(second->writeCurrent(design("FromFirst", "edited by second")));
    ASSERT_TRUE(store->refresh());
    EXPECT_EQ(store->current().Lines[0], "edited by second");

    // Both add the same new ID: the second is told, nothing is doubled.
    second->addNew();
    ASSERT_TRUE(second->writeCurrent(design("Both")));
    store->addNew();
    EXPECT_FALSE(store->writeCurrent(design("BOTH")));
    EXPECT_EQ(countOf(*store), 2);

    // The record under the first cursor is deleted by the second store.
    ASSERT_TRUE(store->seek("Both"));
    ASSERT_TRUE(second->seek("Both"));
    ASSERT_TRUE(second->deleteCurrent());
    const Status status = store->writeCurrent(design("Both", "late edit"));
    ASSERT_FALSE(status);
    EXPECT_NE(status.message().find("no longer"), std::string::npos);
}

TEST_F(SqliteLabelStoreTest, WriteWaitsForAnotherProgramsLock)
{
    add(design("A"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    ASSERT_TRUE(store->seek("A")); // would be "database is locked" without the busy timeout
    const Status status = store->writeCurrent(design("A", "after the lock"));
    release.join();
    sqlite3_close(other);
    ASSERT_TRUE(status) << status.message();
    EXPECT_EQ(store->current().Lines[0], "after the lock");
}

// Statements are prepared on first use: one that no longer prepares, because another program
// took the table away after the catalogue opened, is a failure naming the file and SQLite's
// reason, and the store stays usable once the table is back.
TEST_F(SqliteLabelStoreTest, StatementThatNoLongerPreparesIsReportedNotRun)
{
    add(design("A"));
    store->close();
    ASSERT_TRUE(store->open(path));
    ASSERT_EQ(querySql(path, "ALTER TABLE Labels RENAME TO Moved"), "");
    bool found = true;
    const Status looked = store->exists("A", found);
    ASSERT_FALSE(looked);
    EXPECT_NE(looked.message().find(path), std::string::npos) << looked.message();
    EXPECT_NE(looked.message().find("no such table"), std::string::npos) << looked.message();
    store->addNew();
    EXPECT_FALSE(store->writeCurrent(design("B")));

    ASSERT_EQ(querySql(path, "ALTER TABLE Moved RENAME TO Labels"), "");
    ASSERT_TRUE(store->exists("A", found));
    EXPECT_TRUE(found);
}

TEST(LabelStoreProcesses, TwoProcessesWritingAtOnceLoseNothing)
{
    TempFolder folder;
    const std::string path = folder.file("Labels.db");
    // A few rows each are enough when both start at the same moment: every write then meets the
    // other's lock. The children wait on a pipe that the parent closes once both exist.
    constexpr int kPerProcess = 25;
    int startGun[2];
    ASSERT_EQ(::pipe(startGun), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(startGun[1]);
            char ignored = 0;
            if (::read(startGun[0], &ignored, 1) != 0)
                ::_exit(2);
            // Both start on a missing file: creating it is raced as well.
            SqliteLabelStore store;
            bool ok = static_cast<bool>(store.open(path));
            for (int i = 0; ok && i < kPerProcess; ++i) {
                const std::string id = "P" + std::to_string(p) + "-" + std::to_string(i);
                store.addNew();
                ok = store.writeCurrent(design(id)) && has(store, id);
                // Both also rewrite one shared design.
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
    ::close(startGun[0]);
    ::close(startGun[1]); // both read the end of the pipe at once
    for (const pid_t child : children) {
        int result = 0;
        ASSERT_EQ(::waitpid(child, &result, 0), child);
        EXPECT_TRUE(WIFEXITED(result) && WEXITSTATUS(result) == 0);
    }
    SqliteLabelStore store;
    ASSERT_TRUE(store.open(path));
    EXPECT_EQ(countOf(store), 2 * kPerProcess + 1);
    EXPECT_EQ(querySql(path, "PRAGMA integrity_check"), "ok\n");
}

TEST_P(LabelStoreTest, ImportAddsAndReplacesAllOrNothing)
{
    add(design("Old", "before"));
    LabelStore::ImportCounts counts;
    const Status imported =
        store->importDesigns({design("OLD", "replaced"), design("New1"), design("New2")}, counts);
    ASSERT_TRUE(imported) << imported.message();
    EXPECT_EQ(counts.added, 2u);
    EXPECT_EQ(counts.replaced, 1u);
    ASSERT_TRUE(store->seek("old"));
    EXPECT_EQ(store->current(), design("OLD", "replaced"));

    const Status failed = store->importDesigns({design("New3"), design(""), design("New4")}, counts);
    ASSERT_FALSE(failed);
    EXPECT_EQ(counts.added, 0u);
    EXPECT_FALSE(has(*store, "New3"));
    EXPECT_EQ(countOf(*store), 3);
}

// A source that names one design twice is refused naming both lines, whether the design is new or
// replaces a stored one, and however far apart the lines are (a server takes an import in chunks).
TEST_P(LabelStoreTest, ImportRepeatingADesignIsRefusedNamingBothLines)
{
    add(design("Stored"));
    struct Case {
        const char* name;
        std::size_t first;
        std::size_t second;
        std::string id;
        std::string again;
    };
    const Case cases[] = {
        {"a new design, near", 1, 3, "New", "NEW"},
        {"a stored design, near", 2, 4, "stored", "STORED"},
        {"a new design, far apart", 5, 25002, "Far", "far"},
        {"a stored design, far apart", 7, 24001, "STORED", "Stored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LabelDefinition> designs;
        for (std::size_t line = 1; line <= c.second; ++line)
            designs.push_back(design(line == c.first    ? c.id
                                     : line == c.second ? c.again
                                                        : "Filler-" + std::to_string(line)));
        LabelStore::ImportCounts counts;
        const Status imported = store->importDesigns(designs, counts);
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.message(), "design " + std::to_string(c.second) + ": LabelID '" + c.again +
                                          "' appeared before, on line " + std::to_string(c.first));
        EXPECT_EQ(countOf(*store), 1);
    }
}

// Rows another program wrote: check names every key that is not its ID's folded form and every
// pair of IDs that name one design; repair fixes the keys it can, all at once, and leaves those
// whose ID names another design for the operator to rename.
TEST_P(LabelStoreTest, CheckFindsForeignRowsAndRepairsTheKeysItCan)
{
    const auto otherProgram = [&](const std::string& sql) {
        const std::string result =
            GetParam() == Kind::SqliteFile ? querySql(path, sql) : database->query(sql);
        EXPECT_EQ(result, "") << sql;
    };
    const std::string insert = "INSERT INTO \"Labels\" (\"LabelID\", \"LabelKey\") VALUES ";
    struct Case {
        const char* name;
        std::string sql;
        std::size_t findings;
        std::size_t repaired;
        std::size_t left; // findings after the repair
    };
    const Case cases[] = {
        {"all well", "", 0, 0, 0},
        {"empty key", "UPDATE \"Labels\" SET \"LabelKey\" = '' WHERE \"LabelID\" = 'Alpha'", 1, 1, 0},
        {"key in capitals", insert + "('Beta', 'BETA')", 1, 1, 0},
        {"keys swapped", insert + "('One', 'two'), ('Two', 'one')", 2, 2, 0},
        {"case twin", insert + "('ALPHA', 'ALPHA')", 2, 0, 2},
        {"key held by a twin that keeps its own", insert + "('ALPHA', 'gamma'), ('Gamma', 'x')", 3, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        otherProgram("DELETE FROM \"Labels\"");
        add(design("Alpha"));
        if (!c.sql.empty())
            otherProgram(c.sql);
        LabelStore::CheckReport report;
        ASSERT_TRUE(store->check(false, report));
        EXPECT_EQ(report.findings.size(), c.findings);
        EXPECT_EQ(report.repaired, 0u);
        ASSERT_TRUE(store->check(true, report));
        EXPECT_EQ(report.findings.size(), c.findings);
        EXPECT_EQ(report.repaired, c.repaired);
        ASSERT_TRUE(store->check(false, report));
        EXPECT_EQ(report.findings.size(), c.left);
        for (const std::string& finding : report.findings)
            EXPECT_NE(finding.find("'"), std::string::npos) << finding; // names the design
        if (c.left == 0) {
            Ids ids;
            ASSERT_TRUE(store->forEachInIdOrder([&](const LabelDefinition& d) {
                EXPECT_TRUE(has(*store, d.LabelID));
                ids.push_back(d.LabelID);
                return Status{};
            }));
        }
    }
}

TEST_P(LabelStoreTest, ForEachVisitsInLabelIdOrderAndStopsOnFailure)
{
    for (const char* id : {"b", "C", "A"})
        add(design(id));
    Ids seen;
    ASSERT_TRUE(store->forEachInIdOrder([&](const LabelDefinition& d) {
        seen.push_back(d.LabelID);
        return Status{};
    }));
    EXPECT_EQ(seen, (Ids{"A", "b", "C"}));
    seen.clear();
    const Status stopped = store->forEachInIdOrder([&](const LabelDefinition& d) {
        seen.push_back(d.LabelID);
        return Status::failure("stop");
    });
    EXPECT_EQ(stopped.message(), "stop");
    EXPECT_EQ(seen.size(), 1u);
    add(design("D")); // the walk released its read lock
}

} // namespace
} // namespace tagsmith
