// tagsmith-batch journal, and the record that `print` keeps of each job.

#include "app/BatchJournal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include "engine/JobControl.h"
#include "engine/Numbers.h"
#include "engine/PrintJobs.h"
#include "store/Csv.h"

namespace tagsmith::batch {

namespace {

// "2026-12-01" as the first millisecond of that day in UTC.
bool readDate(const std::string& text, std::int64_t& ms)
{
    // All three fields stay 0 unless sscanf fills them.
    int year = 0;
    int month = 0;
    int day = 0;
    // Catches any character after the day, so trailing text makes sscanf return 4.
    char end = 0;
    // The length must be exactly 10, and sscanf must fill exactly three fields. Example:
    // "2026-1-011" reads month 1 and day 01, then %c takes the final '1', so sscanf returns 4 and
    // the text is refused.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &end) != 3 ||
        month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    // timegm normalizes an out-of-range day instead of refusing it: 2026-02-30 becomes 2 March.
    // The round trip through gmtime_r exposes this, because tm_mday then differs from `day`.
    const std::time_t seconds = ::timegm(&parts);
    std::tm check{};
    ::gmtime_r(&seconds, &check);
    if (check.tm_mday != day) // 2026-02-30
        return false;
    // Seconds since the epoch, times 1000, gives the millisecond value the filter compares with.
    ms = static_cast<std::int64_t>(seconds) * 1000;
    return true;
}

// Joins the serials with commas. Empty entries in the middle keep their place, and trailing ones
// are stripped. Example: {"K1","","K9",""} gives "K1,,K9".
std::string listedSerials(const JournalEntry& e)
{
    std::string text;
    for (const std::string& serial : e.serials) {
        if (!text.empty())
            text += ',';
        text += serial;
    }
    while (!text.empty() && text.back() == ',')
        text.pop_back();
    return text;
}

// The column order here must match the order in which csvRow fills a row.
const std::vector<std::string>& csvHeader()
{
    static const std::vector<std::string> header = {
        "JobID",     "Started",       "Ended",           "Workstation", "User",    "Program",
        "LabelID",   "Line1",         "Line2",           "Line3",       "Line4",   "Line5",
        "Line6",     "SerialMode",    "FirstSerial",     "LastSerial",  "Serials", "LabelsAcross",
        "RowsTotal", "RowsDelivered", "PartialRowBytes", "Path",        "Target",  "Outcome",
        "Reprint",   "Message"};
    return header;
}

// The row is built field by field in the same order as csvHeader: job fields, then the label
// lines, then the serial, row, target and outcome fields.
std::vector<std::string> csvRow(const JournalEntry& e)
{
    std::vector<std::string> row = {std::to_string(e.jobId),
                                    isoUtc(e.started),
                                    isoUtc(e.ended),
                                    e.workstation,
                                    e.user,
                                    e.program,
                                    e.labelId};
    row.insert(row.end(), e.lines.begin(), e.lines.end());
    // The serial mode is written as "list" or "range", and reprint as "yes" or "no".
    row.insert(row.end(), {e.listedSerials ? "list" : "range", e.firstSerial, e.lastSerial, listedSerials(e),
                           std::to_string(e.labelsAcross), std::to_string(e.rowsTotal),
                           std::to_string(e.rowsDelivered), std::to_string(e.partialRowBytes), e.path,
                           e.target, outcomeWord(e.outcome), e.reprint ? "yes" : "no", e.message});
    return row;
}

// One line per job: "job 412 complete 2026-12-01T14:03:05Z ..".
std::string textLine(const JournalEntry& e)
{
    // Traced for job 412, complete, label A1, range 1 to 3: "job 412 complete: A1, serials 1 to 3,
    // ...". An empty Label ID shows as "(no Label ID)".
    std::string line = "job " + std::to_string(e.jobId) + " " + outcomeWord(e.outcome) +
                       (e.reprint ? " reprint" : "") + ": " +
                       (e.labelId.empty() ? "(no Label ID)" : e.labelId) + ", serials ";
    line += e.listedSerials ? listedSerials(e) : e.firstSerial + " to " + e.lastSerial;
    line += ", " + groupedCount(static_cast<std::uint64_t>(e.rowsDelivered)) + " of " +
            groupedCount(static_cast<std::uint64_t>(e.rowsTotal)) + " rows delivered whole";
    // The partial row is mentioned only when some bytes of it were delivered.
    if (e.partialRowBytes > 0)
        line += " and " + groupedCount(static_cast<std::uint64_t>(e.partialRowBytes)) + " bytes of the next";
    line += "; started " + isoUtc(e.started);
    // An `ended` of 0 is left out of the line.
    if (e.ended > 0)
        line += ", ended " + isoUtc(e.ended);
    line +=
        ", by " + e.user + " at " + e.workstation + " with " + e.program + ", " + e.path + " to " + e.target;
    if (!e.message.empty())
        line += ": " + e.message;
    return line + "\n";
}

// Bound to the journal options. `format` defaults to "text" when --format is not given.
struct JournalOptions {
    std::string database;
    std::string label;
    std::string serial;
    std::string since;
    std::string format = "text";
};

int listJournalCommand(const JournalOptions& options)
{
    JournalFilter filter;
    filter.labelId = options.label;
    filter.serial = options.serial;
    // --since is parsed only when given. Otherwise filter.sinceMs keeps its default.
    if (!options.since.empty() && !readDate(options.since, filter.sinceMs))
        return fail("--since '" + options.since + "' is not a date of the form YYYY-MM-DD");
    // The options are checked before the catalogue is opened, so a bad option fails without
    // touching it.
    if (options.format != "text" && options.format != "csv")
        return fail("--format '" + options.format + "' is neither text nor csv");
    std::unique_ptr<LabelStore> store;
    if (Status opened = openCatalogue(options.database, store); !opened)
        return fail(opened.message());
    // Jobs whose program was killed are told as interrupted. A catalogue this user cannot write
    // is still read: those stay running until a program that can write looks.
    (void)markInterruptedJobs(*store);
    const bool csv = options.format == "csv";
    std::string out;
    if (csv)
        csv::appendRow(out, csvHeader());
    // Writes what is buffered and empties the buffer. fflush is left for the end of the listing.
    const auto flush = [&]() -> Status {
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
            return Status::failure(std::string("Cannot write to standard output: ") + std::strerror(errno));
        out.clear();
        return {};
    };
    Status listed = listJournal(*store, filter, [&](const JournalEntry& e) -> Status {
        if (csv)
            csv::appendRow(out, csvRow(e));
        else
            out += textLine(e);
        // The buffer is written whenever it passes 64 KiB, which bounds memory for a long journal.
        // A write failure is returned to listJournal.
        return out.size() > 64 * 1024 ? flush() : Status{};
    });
    // The rest is written only if the listing succeeded. A failure keeps the first error.
    if (listed)
        listed = flush();
    // Buffered bytes may still fail when flushed, so that result is checked too.
    if (listed && std::fflush(stdout) != 0)
        listed = Status::failure(std::string("Cannot write to standard output: ") + std::strerror(errno));
    return listed ? 0 : fail(listed.message());
}

} // namespace

void addJournalCommand(CLI::App& app, Action& action)
{
    // Shared with the callback and the action it stores, which run after this function has
    // returned.
    auto options = std::make_shared<JournalOptions>();
    CLI::App* command = app.add_subcommand(
        "journal", "List the print jobs recorded in the catalogue's print journal, oldest first");
    command->add_option(
        "--database", options->database,
        "Catalogue to read instead of the one LabelsPos.ini names in the current directory: a "
        "file, or a PostgreSQL URI");
    command->add_option("--label", options->label, "Only the jobs of this Label ID (any letter case)");
    command->add_option("--serial", options->serial,
                        "Only the jobs that printed this serial, as the label shows it (A12005)");
    command->add_option("--since", options->since,
                        "Only the jobs started on or after this day (YYYY-MM-DD, UTC)");
    command->add_option("--format", options->format, "text (default) or csv, with a header line");
    addServerTimeoutOption(*command);
    command->callback([options, &action] { action = [options] { return listJournalCommand(*options); }; });
}

int recordJob(const std::string& database, const CheckedJob& job, const PrintTarget& target, bool reprint,
              bool noJournal, JobRecord& record)
{
    Status opened = openCatalogue(database, record.store);
    // A missing catalogue counts as "no journal" only when no --database was given. A named
    // catalogue that is missing is refused below, unless `noJournal` is set.
    if (!opened && record.store && record.store->missing() && database.empty()) {
        std::cerr << "tagsmith-batch: there is no catalogue here (" << record.store->name()
                  << "), so the job is not recorded in a print journal\n";
        record.store.reset();
        // -1 tells runPrint to go on printing. The reset store makes finishRecord do nothing.
        return -1;
    }
    DuplicateSerials duplicates;
    // startJob runs only after a successful open, so `opened` holds whichever step failed first.
    if (opened)
        opened = startJob(*record.store, journalEntryFor(job, "tagsmith-batch", target.name()), reprint,
                          duplicates, record.job);
    // The store is reset on either branch, so an unrecorded job leaves no half-made record for
    // finishRecord.
    if (!opened) {
        record.store.reset();
        if (noJournal)
            return -1;
        return fail("The job cannot be recorded in the print journal: " + opened.message() +
                    ". Nothing was printed; --no-journal prints it without a record");
    }
    // Duplicates are refused only without `reprint`. With it, the job goes on recorded.
    if (duplicates.any() && !reprint) {
        record.store.reset();
        return fail(duplicates.question(job.request().definition.LabelID) +
                    " Nothing was printed; --reprint prints them again");
    }
    return -1;
}

void finishRecord(JobRecord& record, const JobOutcome& outcome)
{
    // Nothing to finish for a job that prints without a record.
    if (!record.store)
        return;
    // A failure to finish is only told on stderr; it does not change the job's exit status.
    if (Status finished = record.job.finish(*record.store, journalOutcomeOf(outcome), deliveredBy(outcome),
                                            outcome.message);
        !finished)
        std::cerr << "tagsmith-batch: " << finished.message() << '\n';
}

void tellRest(const CheckedJob& job, const JobOutcome& outcome)
{
    PrintRequest rest;
    std::string why;
    // restOfJob fills `rest` when there is a rest to print. Otherwise `why` may hold a reason, and
    // an empty `why` prints nothing.
    if (restOfJob(job.request(), outcome, rest, why)) {
        if (rest.nonSequential == SerialMode::List)
            std::cerr << "tagsmith-batch: to print the rest, run the job again with --serials "
                      << listedSerials(journalEntryFor(job, {}, {})) << '\n';
        else
            std::cerr << "tagsmith-batch: to print the rest, run the job again with --first "
                      << rest.firstSerial << " --last " << rest.lastSerial << '\n';
    } else if (!why.empty()) {
        std::cerr << "tagsmith-batch: " << why << '\n';
    }
}

} // namespace tagsmith::batch
