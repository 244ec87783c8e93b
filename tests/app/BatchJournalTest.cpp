// tagsmith-batch and the print journal: jobs recorded, duplicate serials refused unless
// --reprint, a catalogue that cannot record refusing unless --no-journal, how to print the rest,
// and the journal command.

#include <regex>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/Csv.h"
#include "store/SqliteLabelStore.h"
#include "tests/app/BatchRunner.h"

namespace tagsmith {
namespace {

using test::Outcome;
using test::runBatch;
using test::TempFolder;
using Args = std::vector<std::string>;

// A folder whose LabelsPos.ini names Labels.db, holding design TAG (two across).
void writeCatalogue(const TempFolder& folder)
{
    // The first line of LabelsPos.ini names the catalogue. Print and journal use it when no
    // --database is given.
    folder.write("LabelsPos.ini", "Labels.db\r\n");
    SqliteLabelStore store;
    LabelStore::ImportCounts counts;
    LabelDefinition tag = LabelDefinition::newDesign("TAG", {});
    // The '#' marks where the serial goes, so this line prints as "SN A001", "SN A002" and so on.
    tag.Lines[0] = "SN #";
    // Two labels across put two serials on each row. A001 to A010 therefore makes five rows, which
    // the first test checks as RowsTotal and RowsDelivered.
    tag.NumberOfLabelsAcross = "2";
    tag.LabelWidth = "10";
    tag.PrintHeadPasses = "1";
    tag.LabelSeperation = "0";
    // An ASSERT in this void helper returns only from the helper. The calling test goes on, and
    // its own checks then fail.
    ASSERT_TRUE(store.open(folder.file("Labels.db")));
    ASSERT_TRUE(store.importDesigns({tag}, counts));
}

std::vector<csv::Row> journalRows(const TempFolder& folder, const Args& filter = {})
{
    // The journal is asked for CSV, and the filter options are appended after the format.
    Args args = {"journal", "--format", "csv"};
    args.insert(args.end(), filter.begin(), filter.end());
    const Outcome run = runBatch(folder, args);
    // This is EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in
    // functions that return void.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<csv::Row> rows;
    // Row 0 of the parsed CSV is the header, so job N is row N.
    EXPECT_TRUE(csv::parse(run.out, rows));
    return rows;
}

// The column is found by its name in the header row. A missing column returns a marker text, so
// the test's equality check fails instead of throwing. A missing row still throws from at().
std::string field(const std::vector<csv::Row>& rows, std::size_t row, const std::string& name)
{
    const auto& header = rows.at(0).fields;
    const auto at = std::find(header.begin(), header.end(), name);
    return at == header.end() ? "(no column " + name + ")"
                              : rows.at(row).fields.at(static_cast<std::size_t>(at - header.begin()));
}

TEST(BatchJournal, DuplicateSerialsAreRefusedUnlessReprintAndEveryJobIsListed)
{
    TempFolder folder;
    writeCatalogue(folder);
    // The first job prints serials A001 to A010 and becomes job 1. With two labels across, that is
    // five rows.
    Outcome run = runBatch(
        folder, {"print", "--label", "TAG", "--first", "A001", "--last", "A010", "--output", "one.prn"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    run = runBatch(folder,
                   {"print", "--label", "tag", "--first", "A005", "--last", "A020", "--output", "two.prn"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(
        std::regex_match(run.err, std::regex("tagsmith-batch: Serials A005 to A010 of TAG were printed on "
                                             "\\d{4}-\\d\\d-\\d\\d at \\d\\d:\\d\\d by .+ at .+ \\(job 1, "
                                             "complete\\)\\. Print them again\\? .*\n")))
        << run.err;
    EXPECT_FALSE(folder.exists("two.prn")); // nothing written

    run = runBatch(folder, {"print", "--label", "tag", "--first", "A005", "--last", "A020", "--output",
                            "two.prn", "--reprint"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Line options without --label: recorded, not checked.
    run = runBatch(folder,
                   {"print", "--line1", "N #", "--first", "A001", "--last", "A002", "--output", "three.prn"});
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // The header plus three jobs makes four rows, because the refused request was never recorded.
    const std::vector<csv::Row> rows = journalRows(folder);
    ASSERT_EQ(rows.size(), 4u);
    // Every journal column must be in the header; their order is not checked.
    for (const char* name : {"JobID", "Started", "Ended", "Workstation", "User", "Program", "LabelID",
                             "FirstSerial", "LastSerial", "Serials", "RowsTotal", "RowsDelivered",
                             "PartialRowBytes", "Path", "Target", "Outcome", "Reprint", "Message"})
        EXPECT_NE(std::find(rows[0].fields.begin(), rows[0].fields.end(), name), rows[0].fields.end())
            << name;
    EXPECT_EQ(field(rows, 1, "LabelID"), "TAG");
    EXPECT_EQ(field(rows, 1, "RowsTotal"), "5");
    EXPECT_EQ(field(rows, 1, "RowsDelivered"), "5");
    EXPECT_EQ(field(rows, 1, "Outcome"), "complete");
    EXPECT_EQ(field(rows, 1, "Reprint"), "no");
    EXPECT_EQ(field(rows, 1, "Program"), "tagsmith-batch");
    EXPECT_EQ(field(rows, 1, "Target"), "one.prn");
    // Started is a UTC time, with a 'T' between date and time and a final 'Z'.
    EXPECT_TRUE(std::regex_match(field(rows, 1, "Started"),
                                 std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")));
    EXPECT_EQ(field(rows, 2, "Reprint"), "yes");
    EXPECT_EQ(field(rows, 3, "LabelID"), "");

    // The auditor's question, and the other filters.
    EXPECT_EQ(journalRows(folder, {"--serial", "A007"}).size(), 3u); // jobs 1 and 2
    // A015 lies only in job 2 (A005 to A020), so the result is the header plus one row.
    EXPECT_EQ(journalRows(folder, {"--serial", "A015", "--label", "TAG"}).size(), 2u);
    // No job started after a date far in the future, so only the header comes back.
    EXPECT_EQ(journalRows(folder, {"--since", "2999-01-01"}).size(), 1u);
    // The text format gives one line per job. Job 3 has no label, so the TAG filter leaves jobs 1
    // and 2.
    const Outcome text = runBatch(folder, {"journal", "--label", "TAG"});
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 2) << text.out;
    EXPECT_NE(text.out.find("job 2 complete reprint: TAG, serials A005 to A020"), std::string::npos)
        << text.out;
    // 30 February is not a date, so the filter is refused.
    EXPECT_EQ(runBatch(folder, {"journal", "--since", "2026-02-30"}).exitCode, 2);

    // Designs move without the journal.
    ASSERT_EQ(runBatch(folder, {"copy", "--from", "Labels.db", "--to", "Other.db"}).exitCode, 0);
    // copy carries designs but not journal rows, so Other.db's journal holds only the header, and
    // Labels.db keeps all three jobs.
    EXPECT_EQ(journalRows(folder, {"--database", "Other.db"}).size(), 1u);
    EXPECT_EQ(journalRows(folder).size(), 4u);
}

TEST(BatchJournal, WithoutACatalogueTheJobPrintsUnrecordedAndSaysSo)
{
    TempFolder folder;
    // The folder has no LabelsPos.ini and so no catalogue. The job still prints, is flagged
    // unrecorded, and no Labels.db is created.
    const Outcome run = runBatch(folder, {"print", "--line1", "N #", "--output", "out.prn"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.unrecorded);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(folder.exists("out.prn"));
    EXPECT_FALSE(folder.exists("Labels.db"));
}

TEST(BatchJournal, CatalogueThatCannotRecordRefusesUnlessNoJournal)
{
    TempFolder folder;
    // A PostgreSQL host given as a path is a Unix socket folder. Nothing listens in this one, so
    // the catalogue cannot record.
    const std::string gone = "postgresql:///labels?host=" + folder.file("no-server");
    const Args job = {"print", "--line1", "N #", "--database", gone, "--output", "out.prn"};
    Outcome run = runBatch(folder, job);
    EXPECT_EQ(run.exitCode, 2);
    // rfind with position 0 matches only at the start, so this is a starts-with check.
    EXPECT_EQ(run.err.rfind("tagsmith-batch: The job cannot be recorded in the print journal: ", 0), 0u)
        << run.err;
    EXPECT_FALSE(folder.exists("out.prn"));
    Args anyway = job;
    anyway.push_back("--no-journal");
    run = runBatch(folder, anyway);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(folder.exists("out.prn"));
}

// A printer that goes away mid-job: stderr names the --first that prints the rest, from the
// serial after the last row it took, and the journal holds the same numbers.
TEST(BatchJournal, JobCutShortTellsHowToPrintTheRest)
{
    TempFolder folder;
    writeCatalogue(folder);
    const std::string pipe = folder.file("printer.fifo");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reader takes at least 3000 bytes (unless the writer stops first), then closes the FIFO,
    // so the job loses its printer mid-stream.
    std::thread printer([&] {
        const int fd = ::open(pipe.c_str(), O_RDONLY);
        char buffer[1000];
        std::size_t got = 0;
        while (got < 3000) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd); // the printer goes away
    });
    // Two labels of 200 characters struck 20 times make rows of 20 × 401 + 2 = 8022 bytes, well
    // past what the reader takes.
    const Outcome run = runBatch(folder, {"print", "--label", "TAG", "--first", "A001", "--last", "A999",
                                          "--port", pipe, "--width", "200", "--passes", "20", "--page-width",
                                          "400"}); // more than the pipe holds
    printer.join();
    EXPECT_EQ(run.exitCode, 2);
    const std::vector<csv::Row> rows = journalRows(folder);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(field(rows, 1, "Outcome"), "failed");
    // A row only partly delivered counts as taken, and each row holds two serials, so the rest
    // starts at serial 2 × rows + 1. For example, three whole rows and a part give 4 × 2 + 1 = 9,
    // which is A009.
    const int delivered =
        std::stoi(field(rows, 1, "RowsDelivered")) + (field(rows, 1, "PartialRowBytes") != "0");
    char next[24];
    std::snprintf(next, sizeof next, "A%03d", delivered * 2 + 1);
    EXPECT_NE(run.err.find("to print the rest, run the job again with --first " + std::string(next) +
                           " --last A999\n"),
              std::string::npos)
        << run.err;
}

} // namespace
} // namespace tagsmith
