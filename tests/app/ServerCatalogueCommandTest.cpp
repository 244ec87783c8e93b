// tagsmith-batch on a catalogue that a PostgreSQL URI names (the private server of the test
// fixture): list, export, import and print --label behave as on a file, and copy moves every
// design between a file and a server, either way, all or nothing.

#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "tests/app/BatchRunner.h"
#include "tests/store/PgTestServer.h"

namespace tagsmith {
namespace {

using test::Outcome;
using test::PgTestDatabase;
using test::TempFolder;

const std::string kHeader =
    "LabelID,Line1,Line2,Line3,Line4,Line5,Line6,NumberOfLabelsAcross,LabelSeperation,LabelWidth,"
    "PrintHeadPasses,PrinterControls,CharactersAcross,Line1Barcode,Line2Barcode,Line3Barcode,Line4Barcode,"
    "Line5Barcode,Line6Barcode\r\n";

// Quoting, non-ASCII text, a line break inside a field, COPY's own escapes, a hostile ID and lines
// printing as barcodes, in LabelID order.
const std::string kCatalogue = kHeader +
                               "\"A,1\",\"say \"\"hi\"\"\",,,,,,1,6,80,6,\"27,64\",80,,,,,,\r\n"
                               "b-Gr\xC3\xB6\xC3\x9F"
                               "e,\xE2\x82\xAC #,\"two\r\nlines\",,,,,2,6,40,3,*27*64*,80,code128,qr,,,,\r\n"
                               "C,x\\y\ttab,,,,,,1,0,80,1,,132,,,,,,datamatrix\r\n"
                               "x' OR '1'='1,hostile,,,,,,1,6,80,6,,80,,,ean13,code39,,\r\n";

Outcome batch(const TempFolder& folder, const std::vector<std::string>& args, const std::string& input = {})
{
    return test::runBatch(folder, args, input);
}

class ServerCatalogueCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string reason = test::pgServerUnavailable(); !reason.empty())
            GTEST_SKIP() << reason;
        database = std::make_unique<PgTestDatabase>();
    }
    std::unique_ptr<PgTestDatabase> database;
    TempFolder folder;
};

TEST_F(ServerCatalogueCommands, BehaveAsOnAFile)
{
    folder.write("LabelsPos.ini", database->uri() + "\r\nPrinterPort=port.prn\r\n");
    folder.write("in.csv", kCatalogue);
    Outcome run = batch(folder, {"import", "in.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "in.csv: added 4, replaced 0 (new catalogue " + database->uri() + ")\n");
    EXPECT_EQ(batch(folder, {"export"}).out, kCatalogue);
    EXPECT_EQ(batch(folder, {"list"}).out, "A,1\nb-Gr\xC3\xB6\xC3\x9F"
                                           "e\nC\nx' OR '1'='1\n");
    run = batch(folder, {"import", "-"}, kHeader + "c,replaced,,,,,,1,6,80,6,,80,,,,,,\r\n");
    EXPECT_EQ(run.out, "standard input: added 0, replaced 1\n");

    // The same print from the same design in a file catalogue gives the same bytes.
    TempFolder file;
    file.write("in.csv", kCatalogue);
    ASSERT_EQ(batch(file, {"import", "in.csv"}).exitCode, 0);
    const std::vector<std::string> print = {"print",
                                            "--label",
                                            "B-GR\xC3\x96\xC3\x9F"
                                            "E",
                                            "--first",
                                            "A007",
                                            "--last",
                                            "A009",
                                            "--output",
                                            "-"};
    const Outcome fromServer = batch(folder, print);
    ASSERT_EQ(fromServer.exitCode, 0) << fromServer.err;
    EXPECT_EQ(fromServer.out, batch(file, print).out);
    EXPECT_NE(fromServer.out.find("A008"), std::string::npos);
}

TEST_F(ServerCatalogueCommands, CopyMovesEveryDesignEitherWay)
{
    folder.write("in.csv", kCatalogue);
    ASSERT_EQ(batch(folder, {"import", "--database", "one.db", "in.csv"}).exitCode, 0);

    Outcome run = batch(folder, {"copy", "--from", "one.db", "--to", database->uri()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "one.db to " + database->uri() + ": copied 4 designs (added 4, replaced 0)\n");
    EXPECT_EQ(batch(folder, {"export", "--database", database->uri()}).out, kCatalogue);

    run = batch(folder, {"copy", "--from", database->uri(), "--to", "two.db"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, database->uri() + " to two.db: copied 4 designs (added 4, replaced 0)\n");
    EXPECT_EQ(batch(folder, {"export", "--database", "two.db"}).out, kCatalogue);
    // Table order comes across too: the cursor before a seek walks the designs as they were added.
    EXPECT_EQ(database->query("SELECT \"LabelID\" FROM \"Labels\" ORDER BY \"InsertionOrder\""),
              "A,1\nb-Gr\xC3\xB6\xC3\x9F"
              "e\nC\nx' OR '1'='1\n");
}

TEST_F(ServerCatalogueCommands, CopyIsAllOrNothing)
{
    // A file catalogue may hold bytes that are not UTF-8; the server refuses them, and with them
    // the whole copy.
    folder.write("in.csv", kCatalogue);
    ASSERT_EQ(batch(folder, {"import", "--database", "one.db", "in.csv"}).exitCode, 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(folder.file("one.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE Labels SET Line3 = CAST(X'4361E9' AS TEXT) WHERE LabelID = 'C'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    const Outcome run = batch(folder, {"copy", "--from", "one.db", "--to", database->uri()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("nothing copied"), std::string::npos) << run.err;
    EXPECT_EQ(batch(folder, {"list", "--database", database->uri()}).out, "");

    const Outcome missing = batch(folder, {"copy", "--from", "typo.db", "--to", database->uri()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("typo.db"), std::string::npos) << missing.err;
    EXPECT_FALSE(folder.exists("typo.db"));
}

TEST_F(ServerCatalogueCommands, TwoImportsAtOnceLeaveTheUnionOfBothFiles)
{
    std::string first = kHeader, second = kHeader;
    for (int i = 0; i < 3000; ++i) {
        const std::string row = "ID-" + std::to_string(i) + ",line,,,,,,1,6,80,6,,80,,,,,,\r\n";
        if (i < 2000)
            first += row;
        if (i >= 1000)
            second += row;
    }
    TempFolder other;
    folder.write("first.csv", first);
    other.write("second.csv", second);
    auto one = std::async(std::launch::async, [&] {
        return batch(folder, {"import", "--database", database->uri(), "first.csv"});
    });
    auto two = std::async(std::launch::async, [&] {
        return batch(other, {"import", "--database", database->uri(), "second.csv"});
    });
    const Outcome a = one.get();
    const Outcome b = two.get();
    EXPECT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(b.exitCode, 0) << b.err;
    EXPECT_EQ(database->query("SELECT count(*) FROM \"Labels\""), "3000\n");
}

TEST_F(ServerCatalogueCommands, PasswordsAndUnreachableServersAreRefusedInOneLine)
{
    struct Case {
        const char* name;
        std::string database;
        std::string message;
    };
    const Case cases[] = {
        {"password in the URI", "postgresql://labeller:s3cret@localhost/labels", "~/.pgpass"},
        {"no server there", "postgresql:///labels?host=/nonexistent/folder",
         "The catalogue server at /nonexistent/folder is not reachable: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& args : {std::vector<std::string>{"list", "--database", c.database},
                                 std::vector<std::string>{"copy", "--from", c.database, "--to", "x.db"}}) {
            const Outcome run = batch(folder, args);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << run.err;
        }
        EXPECT_FALSE(folder.exists("x.db"));
    }
    // LabelsPos.ini is refused the same way.
    folder.write("LabelsPos.ini", "postgresql://labeller:s3cret@localhost/labels\r\n");
    const Outcome run = batch(folder, {"list"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("LabelsPos.ini"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << run.err;
}

// libpq's own lines never reach stderr by themselves: a password file that others may read, which
// libpq ignores with a warning of its own, and the server's notices.
TEST_F(ServerCatalogueCommands, LibpqSaysNothingOnStderrByItself)
{
    folder.write("pgpass", "*:*:*:*:unused\n");
    ASSERT_EQ(::chmod(folder.file("pgpass").c_str(), 0644), 0);
    folder.write("in.csv", kCatalogue);
    for (const auto& args : {std::vector<std::string>{"import", "--database", database->uri(), "in.csv"},
                             std::vector<std::string>{"import", "--database", database->uri(), "in.csv"},
                             std::vector<std::string>{"list", "--database", database->uri()}}) {
        SCOPED_TRACE(args[0]);
        const Outcome run = test::runBatch(folder, args, {}, {"PGPASSFILE=" + folder.file("pgpass")});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
    }
}

// A BEFORE INSERT trigger made with psql that drops every row once made import and copy report
// success: the table is refused instead, and nothing reads as done.
TEST_F(ServerCatalogueCommands, ATableWithATriggerIsRefused)
{
    folder.write("in.csv", kCatalogue);
    ASSERT_EQ(batch(folder, {"import", "--database", database->uri(), "in.csv"}).exitCode, 0);
    ASSERT_EQ(batch(folder, {"import", "--database", "one.db", "in.csv"}).exitCode, 0);
    const std::string psql =
        "psql -q -v ON_ERROR_STOP=1 " + test::shellQuoted(database->uri()) +
        " -c 'CREATE FUNCTION swallow() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NULL; END$$' -c "
        "'CREATE TRIGGER swallow BEFORE INSERT ON \"Labels\" FOR EACH ROW EXECUTE FUNCTION swallow()'";
    ASSERT_EQ(std::system(psql.c_str()), 0);
    for (const auto& args : {std::vector<std::string>{"import", "--database", database->uri(), "in.csv"},
                             std::vector<std::string>{"copy", "--from", "one.db", "--to", database->uri()}}) {
        SCOPED_TRACE(args[0]);
        const Outcome run = batch(folder, args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("its table Labels has the trigger swallow"), std::string::npos) << run.err;
    }
}

// An import into a server that freezes midway fails once the server has been silent for
// --server-timeout, saying so, and the server holds nothing of it when it runs again.
TEST_F(ServerCatalogueCommands, AnImportIntoAServerThatFreezesFailsAfterTheTimeout)
{
    test::PrivatePgServer server(TAGSMITH_PG_SCRIPT, "import");
    if (!server.started())
        GTEST_SKIP() << "a private server of this test's own did not start";
    const std::string fifo = folder.file("in.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A write to a pipe returns once the reader has taken all but the pipe's buffer of it: after a
    // megabyte, the import is reading designs inside its transaction.
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        out << kHeader;
        int row = 0;
        const auto rows = [&](std::size_t bytes) {
            std::string text;
            while (text.size() < bytes)
                text += "ID-" + std::to_string(++row) + ",line,,,,,,1,6,80,6,,80,,,,,,\r\n";
            out << text << std::flush;
        };
        rows(1 << 20);
        server.run("freeze");
        rows(1000);
    });
    const Outcome run =
        batch(folder, {"import", "--server-timeout", "1", "--database", server.uri(), "in.csv"});
    writer.join();
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "tagsmith-batch: The catalogue server at " + server.dir() +
                           " did not answer for 1 s; nothing was changed; nothing imported\n");
    EXPECT_EQ(run.out, "");
    ASSERT_TRUE(server.run("thaw"));
    EXPECT_EQ(test::pgQuery(server.uri(), "SELECT count(*) FROM \"Labels\""), "0\n");

    for (const char* value : {"0", "3601", "soon"}) {
        SCOPED_TRACE(value);
        const Outcome refused =
            batch(folder, {"list", "--database", server.uri(), "--server-timeout", value});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_NE(refused.err.find("--server-timeout '" + std::string(value) + "' must be a whole number"),
                  std::string::npos)
            << refused.err;
    }
}

} // namespace
} // namespace tagsmith
