/*
 * Keeps a journal of print jobs in the catalogue and uses it to warn before serials are printed
 * twice. journalEntryFor describes a job. startJob looks for earlier jobs of the same Label ID
 * whose serials overlap, then records the job as running. JournalJob::progress keeps its row
 * counts and Updated time current, and finish sets its outcome and cuts its stored serials down to
 * the labels that reached the printer. Serials are stored as runs in PrintJournalSerials, each
 * filed under a size class, and PrintJournalLabels keeps a bitmask of the classes in use per label
 * key, so an overlap search only queries those classes. All reads and writes go through
 * LabelStore::withJournal.
 */
#include "store/PrintJournal.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <ctime>
#include <limits>
#include <map>
#include <set>

#include <pwd.h>
#include <unistd.h>

#include "engine/Numbers.h"
#include "engine/PrintJobs.h"
#include "engine/SerialPlan.h"
#include "engine/Utf8.h"
#include "store/LabelIdentity.h"
#include "store/LabelStore.h"

namespace tagsmith {

namespace {

// A running entry not brought up to date for this long belongs to a program that is gone.
constexpr std::int64_t kStaleAfterMs = 60 * 1000;
// Progress is written at most this often, and at least this often while the job runs.
constexpr std::int64_t kProgressEveryMs = 1000;
// With no change in progress, a write still happens this often as long as progress is called. This
// keeps Updated well inside kStaleAfterMs, so markStale does not take a live job for interrupted.
constexpr std::int64_t kHeartbeatMs = 15 * 1000;
// Size classes of serial runs: a run of class L holds at least 2^L and fewer than 2^(L+1)
// serials; the last class takes every longer run.
constexpr int kLastLevel = 62;
// Entries read from the catalogue at a time while listing.
constexpr std::int64_t kListPage = 500;

// Stored as the Message of every entry that markStale turns from running to interrupted.
constexpr const char* kInterruptedMessage =
    "The program that ran this job stopped before the job ended; the printer took at least the rows "
    "delivered, and may have taken more";

// The columns of an entry, in the order of every INSERT and SELECT below.
constexpr const char* kEntryColumns =
    "\"JobID\", \"Started\", \"Updated\", \"Ended\", \"Workstation\", \"User\", \"Program\", \"LabelID\", "
    "\"Line1\", \"Line2\", \"Line3\", \"Line4\", \"Line5\", \"Line6\", \"SerialMode\", \"FirstSerial\", "
    "\"LastSerial\", \"Serial1\", \"Serial2\", \"Serial3\", \"Serial4\", \"LabelsAcross\", \"RowsTotal\", "
    "\"RowsDelivered\", \"PartialRowBytes\", \"Path\", \"Target\", \"Outcome\", \"Reprint\", \"Message\"";
// Must equal the 30 names in kEntryColumns, because readEntry reads exactly that many fields in
// that order. So e.lines and e.serials must have as many members as there are Line and Serial
// columns, six and four. LabelKey is a table column but is not among them, so it is never read
// back into an entry.
constexpr int kEntryColumnCount = 30;

// The tables, apart from the job number's column, which each kind declares its own way.
std::string journalTables(const std::string& jobIdColumn, const std::string& textType)
{
    // Text columns default to '' and number columns to 0. Columns an INSERT leaves out, such as
    // Ended, RowsDelivered and PartialRowBytes in startJob, therefore read back as empty or 0.
    const std::string text = textType + " NOT NULL DEFAULT ''";
    const std::string number = " bigint NOT NULL DEFAULT 0";
    std::string sql = "CREATE TABLE \"PrintJournal\" (" + jobIdColumn + ", \"Started\"" + number +
                      ", \"Updated\"" + number + ", \"Ended\"" + number;
    // LabelKey sits beside LabelID and holds labelIdKey of it; startJob writes it and listJournal
    // filters on it.
    for (const char* name : {"Workstation", "User", "Program", "LabelID", "LabelKey", "Line1", "Line2",
                             "Line3", "Line4", "Line5", "Line6", "SerialMode", "FirstSerial", "LastSerial",
                             "Serial1", "Serial2", "Serial3", "Serial4"})
        sql += std::string(", \"") + name + "\" " + text;
    for (const char* name : {"LabelsAcross", "RowsTotal", "RowsDelivered", "PartialRowBytes"})
        sql += std::string(", \"") + name + "\"" + number;
    // Reprint is a number column holding 0 or 1; readEntry takes anything but "0" as true.
    sql += ", \"Path\" " + text + ", \"Target\" " + text + ", \"Outcome\" " + text + ", \"Reprint\"" +
           number + ", \"Message\" " + text + ")";
    return sql;
}

// Each index serves a query in this file. PrintJournalLabel serves listJournal's Label ID filter
// in job order, and PrintJournalStarted its since filter. The partial PrintJournalRunning index
// serves markStale's search. PrintJournalSerialRuns serves the equality and Low range of
// findOverlaps, and PrintJournalSerialJobs the delete by job in finish. PrintJournalLabels holds
// one row per label key with its bitmask of size classes.
std::vector<std::string> journalSchema(const std::string& jobIdColumn, const std::string& textType)
{
    return {
        journalTables(jobIdColumn, textType),
        "CREATE INDEX \"PrintJournalLabel\" ON \"PrintJournal\" (\"LabelKey\", \"JobID\")",
        "CREATE INDEX \"PrintJournalStarted\" ON \"PrintJournal\" (\"Started\")",
        "CREATE INDEX \"PrintJournalRunning\" ON \"PrintJournal\" (\"Updated\") WHERE \"Outcome\" = "
        "'running'",
        "CREATE TABLE \"PrintJournalSerials\" (\"JobID\" bigint NOT NULL, \"LabelKey\" " + textType +
            " NOT NULL, \"Form\" " + textType + " NOT NULL, \"Stem\" " + textType +
            " NOT NULL, \"Level\" integer NOT NULL, \"Low\" bigint NOT NULL, \"High\" bigint NOT NULL)",
        "CREATE INDEX \"PrintJournalSerialRuns\" ON \"PrintJournalSerials\" (\"LabelKey\", \"Form\", "
        "\"Stem\", "
        "\"Level\", \"Low\")",
        "CREATE INDEX \"PrintJournalSerialJobs\" ON \"PrintJournalSerials\" (\"JobID\")",
        "CREATE TABLE \"PrintJournalLabels\" (\"LabelKey\" " + textType +
            " NOT NULL PRIMARY KEY, \"Levels\" bigint NOT NULL)",
    };
}

// Runs the statements in order and returns the first failure without running the rest; statements
// already run are not undone here.
Status createTables(const std::vector<std::string>& statements,
                    const std::function<Status(const std::string& sql)>& run)
{
    for (const std::string& sql : statements) {
        if (Status status = run(sql); !status)
            return status;
    }
    return {};
}

// Reads a leading decimal number and ignores what follows, so "12ab" gives 12. An empty or
// unreadable text, a leading '+' or an overflow gives 0, since from_chars leaves value untouched
// on error.
std::int64_t toNumber(const std::string& text)
{
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Monotonic milliseconds, used only to space progress writes; times stored in the journal come
// from the database through nowSql.
std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A word that matches no outcome, an empty one included, is read as Failed.
JournalOutcome outcomeFromWord(const std::string& word)
{
    for (const JournalOutcome outcome :
         {JournalOutcome::Running, JournalOutcome::Complete, JournalOutcome::Cancelled,
          JournalOutcome::Failed, JournalOutcome::Interrupted}) {
        if (word == outcomeWord(outcome))
            return outcome;
    }
    return JournalOutcome::Failed;
}

// `row` must hold kEntryColumnCount fields in the order of kEntryColumns. A SerialMode other than
// "list" reads as a range of serials.
JournalEntry readEntry(const std::vector<std::string>& row)
{
    JournalEntry e;
    std::size_t c = 0;
    e.jobId = toNumber(row[c++]);
    e.started = toNumber(row[c++]);
    e.updated = toNumber(row[c++]);
    e.ended = toNumber(row[c++]);
    e.workstation = row[c++];
    e.user = row[c++];
    e.program = row[c++];
    e.labelId = row[c++];
    for (std::string& line : e.lines)
        line = row[c++];
    e.listedSerials = row[c++] == "list";
    e.firstSerial = row[c++];
    e.lastSerial = row[c++];
    for (std::string& serial : e.serials)
        serial = row[c++];
    e.labelsAcross = toNumber(row[c++]);
    e.rowsTotal = toNumber(row[c++]);
    e.rowsDelivered = toNumber(row[c++]);
    e.partialRowBytes = toNumber(row[c++]);
    e.path = row[c++];
    e.target = row[c++];
    e.outcome = outcomeFromWord(row[c++]);
    e.reprint = row[c++] != "0";
    e.message = row[c++];
    return e;
}

// `where` is appended after the table name and may carry ORDER BY and LIMIT. Entries are appended
// and `entries` is not cleared, so startJob can gather several jobs into one list.
Status readEntries(JournalSession& session, const std::string& where,
                   const std::vector<JournalValue>& parameters, std::vector<JournalEntry>& entries)
{
    JournalRows rows;
    if (Status s = session.run(std::string("SELECT ") + kEntryColumns + " FROM \"PrintJournal\" " + where,
                               parameters, &rows, kEntryColumnCount);
        !s)
        return s;
    for (const auto& row : rows)
        entries.push_back(readEntry(row));
    return {};
}

// A serial counter of 0 or more, or a plain number, written as the engine writes it: decimal,
// no leading zeros, '-' for a negative one.
bool readCanonicalNumber(std::string_view text, std::int64_t& value)
{
    if (text.empty())
        return false;
    const std::size_t digits = text[0] == '-' ? 1 : 0;
    // `digits` counts the sign characters, 0 or 1, and so indexes the first digit. "-" and "042"
    // fail here. "-0" needs its own test, since its zero is also its last character. "+5" fails
    // the digit loop, and a twenty-digit number fails from_chars on overflow.
    if (text.size() == digits || (text[digits] == '0' && text.size() > digits + 1) ||
        (digits == 1 && text == "-0"))
        return false;
    for (std::size_t i = digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The numbers a prefix `stem` and counters low..high (three digits each) print as, when every
// one of them is a number as the engine writes numbers.
bool numbersOfPrefixedRun(const std::string& stem, std::int64_t low, std::int64_t high, SerialRun& run)
{
    // Example: stem "12" with counters 005 to 009 prints 12005 to 12009, so low is 12005 and high
    // 12009. Stem "-12" prints -12005, -12006 and on, falling values, so low is -12009, high is
    // -12005 and the run is descending. A stem of 0 is refused.
    std::int64_t value = 0;
    if (!readCanonicalNumber(stem, value) || value == 0)
        return false;
    // The limit keeps value * 1000 plus or minus 999 inside int64, so neither the product nor the
    // sum can overflow.
    constexpr std::int64_t limit = (std::numeric_limits<std::int64_t>::max() - 999) / 1000;
    if (value > limit || value < -limit)
        return false;
    run.form = 'N';
    run.stem.clear();
    if (value > 0) {
        run.low = value * 1000 + low;
        run.high = value * 1000 + high;
    } else {
        run.low = value * 1000 - high;
        run.high = value * 1000 - low;
        run.descending = true;
    }
    return true;
}

// The length is computed unsigned, so high - low + 1 cannot overflow. The level is the position of
// the length's highest set bit, capped at kLastLevel. Example: length 5 shifts to 2, 1, then 0,
// giving level 2, the class of lengths 4 to 7; length 1 gives level 0.
int levelOf(const SerialRun& run)
{
    const auto length = static_cast<std::uint64_t>(run.high) - static_cast<std::uint64_t>(run.low) + 1;
    if (length == 0) // every 64-bit value
        return kLastLevel;
    int level = 0;
    while (level < kLastLevel && (length >> (level + 1)) != 0)
        ++level;
    return level;
}

// The lowest `low` a run of class `level` can have and still reach `value`.
std::int64_t lowestStart(std::int64_t value, int level)
{
    // The last class has no upper length, so a run of it may start anywhere and still reach
    // `value`.
    if (level >= kLastLevel)
        return std::numeric_limits<std::int64_t>::min();
    // A run of class L holds at most 2^(L+1) - 1 serials, so its High is at most Low + 2^(L+1) -
    // 2; that distance is `reach`. Example: at level 2, reach is 6, so a run starting at 94 with 7
    // serials still ends at 100.
    const std::int64_t reach = (std::int64_t{1} << (level + 1)) - 2;
    // Near the bottom of the range the subtraction would overflow, so the start is clamped to the
    // smallest int64.
    if (value < std::numeric_limits<std::int64_t>::min() + reach)
        return std::numeric_limits<std::int64_t>::min();
    return value - reach;
}

// The plan of a job's serials, as the print job makes it.
Status planOf(const JournalEntry& job, SerialPlan& plan)
{
    // Plans take at least one label across; a list plan is given at most kSerialSlots positions.
    const auto across = static_cast<std::uint64_t>(std::max<std::int64_t>(job.labelsAcross, 1));
    if (job.listedSerials)
        return SerialPlan::list(job.serials, std::min<std::uint64_t>(across, kSerialSlots), plan);
    return SerialPlan::sequential(job.firstSerial, job.lastSerial, across, plan);
}

std::string serialText(const SerialPlan::Row& row, std::uint64_t position)
{
    // Joins head and digits into an owned string while buffer is still alive.
    SerialPlan::DigitBuffer buffer;
    const SerialPlan::SerialText text = row.serial(position, buffer);
    return std::string(text.head) + std::string(text.digits);
}

// Labels of a sequential plan: full rows, then the positions of the last row that hold one.
std::int64_t labelsOfRun(const SerialPlan& plan)
{
    // A plan with no rows holds no labels.
    if (plan.rowCount() == 0)
        return 0;
    const SerialPlan::Row last = plan.row(plan.rowCount() - 1);
    std::uint64_t low = 1;
    std::uint64_t high = plan.across(); // holds(low - 1) is true; find the first that is not
    // Binary search for the count of held positions in the last row, taking held positions as a
    // prefix that includes position 0. Example: across 3 with positions 0 and 1 held. low is 1 and
    // high 3; middle 2 is not held, so high becomes 2; middle 1 is held, so low becomes 2. Labels
    // are then (rows - 1) * 3 + 2.
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (last.holds(middle))
            low = middle + 1;
        else
            high = middle;
    }
    const std::uint64_t labels = (plan.rowCount() - 1) * plan.across() + low;
    // A count beyond int64 is clamped to its largest value.
    return labels > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(labels);
}

// The forms a single printed text compares by.
void runsOfText(const std::string& text, std::int64_t label, std::vector<SerialRun>& runs)
{
    // Gives one or two runs. An 'S' run comes when the text is longer than three characters and
    // ends in three digits. An 'N' run comes when the whole text is a canonical number, and a 'T'
    // run of the whole text otherwise. Example: "AB012" gives S "AB" 12; "12005" gives both S "12"
    // 5 and N 12005; "7" gives N 7; "X1" gives T "X1". Both forms let a text meet either kind of
    // run serialRuns stores.
    bool any = false;
    if (utf8::countCharacters(text) > 3) {
        // Characters are counted as UTF-8, but the tail is the last three bytes; any non-digit
        // byte there leaves out the S form.
        const std::string_view tail = std::string_view(text).substr(text.size() - 3);
        if (std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // `label` becomes the run's first label index; low and high are the same single
            // counter.
            SerialRun run{'S', text.substr(0, text.size() - 3), toNumber(std::string(tail)), 0, label, false};
            run.high = run.low;
            runs.push_back(run);
            any = true;
        }
    }
    std::int64_t value = 0;
    if (readCanonicalNumber(text, value)) {
        runs.push_back(SerialRun{'N', {}, value, value, label, false});
        any = true;
    }
    if (!any)
        runs.push_back(SerialRun{'T', text, 0, 0, label, false});
}

Status insertRuns(JournalSession& session, std::int64_t jobId, const std::string& labelKey,
                  const std::vector<SerialRun>& runs, const std::vector<int>& levels)
{
    std::int64_t mask = 0;
    // One row is stored per run, filed under its level, so `levels` must run parallel to `runs`;
    // mask collects one bit per level used.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const SerialRun& run = runs[i];
        if (Status s =
                session.run("INSERT INTO \"PrintJournalSerials\" (\"JobID\", \"LabelKey\", \"Form\", "
                            "\"Stem\", \"Level\", \"Low\", \"High\") VALUES (CAST($1 AS BIGINT), $2, $3, "
                            "$4, CAST($5 AS INTEGER), CAST($6 AS BIGINT), CAST($7 AS BIGINT))",
                            {jobId, labelKey, std::string(1, run.form), run.stem, std::int64_t{levels[i]},
                             run.low, run.high});
            !s)
            return s;
        mask |= std::int64_t{1} << levels[i];
    }
    // With no runs nothing is stored, not even a PrintJournalLabels row.
    if (runs.empty())
        return {};
    // The upsert ORs the new bits into any stored mask, so a key's mask only ever gains bits;
    // findOverlaps relies on every stored level being in it.
    return session.run(
        "INSERT INTO \"PrintJournalLabels\" (\"LabelKey\", \"Levels\") VALUES ($1, CAST($2 AS "
        "BIGINT)) ON CONFLICT (\"LabelKey\") DO UPDATE SET \"Levels\" = \"PrintJournalLabels\".\"Levels\" "
        "| excluded.\"Levels\"",
        {labelKey, mask});
}

struct Overlap {
    std::int64_t jobId;
    // firstLabel and lastLabel are 0-based label indices of the job being checked, in the order it
    // prints them, bounding the serials it shares with job jobId.
    std::int64_t firstLabel; // of the job being checked
    std::int64_t lastLabel;
};

// The stored runs of `labelKey` that share serials with `runs`.
Status findOverlaps(JournalSession& session, const std::string& labelKey, const std::vector<SerialRun>& runs,
                    std::vector<Overlap>& overlaps)
{
    JournalRows levelRows;
    // The mask limits the search to classes that hold runs. In each query, lowestStart puts a
    // lower bound on Low that the PrintJournalSerialRuns index can serve; with Low <= run.high and
    // High >= run.low, this completes the overlap test.
    if (Status s = session.run("SELECT \"Levels\" FROM \"PrintJournalLabels\" WHERE \"LabelKey\" = $1",
                               {labelKey}, &levelRows, 1);
        !s)
        return s;
    // No PrintJournalLabels row means nothing was ever stored for the key, so there is nothing to
    // find.
    if (levelRows.empty())
        return {};
    const auto mask = static_cast<std::uint64_t>(toNumber(levelRows[0][0]));
    for (const SerialRun& run : runs) {
        for (int level = 0; level <= kLastLevel; ++level) {
            if (!(mask & (std::uint64_t{1} << level)))
                continue;
            JournalRows rows;
            if (Status s = session.run(
                    "SELECT \"JobID\", \"Low\", \"High\" FROM \"PrintJournalSerials\" WHERE \"LabelKey\" = "
                    "$1 AND "
                    "\"Form\" = $2 AND \"Stem\" = $3 AND \"Level\" = CAST($4 AS INTEGER) AND \"Low\" >= "
                    "CAST($5 AS "
                    "BIGINT) AND \"Low\" <= CAST($6 AS BIGINT) AND \"High\" >= CAST($7 AS BIGINT)",
                    {labelKey, std::string(1, run.form), run.stem, std::int64_t{level},
                     lowestStart(run.low, level), run.high, run.low},
                    &rows, 3);
                !s)
                return s;
            // The shared serials are the intersection of the two ranges, mapped to label indices
            // through offset in unsigned arithmetic. Example: an ascending run 100 to 199 from
            // label 0 against a stored 150 to 300 shares 150 to 199, labels 50 to 99. A descending
            // run -12009 to -12005 against a stored -12007 to -12000 shares -12007 to -12005,
            // which it prints first: labels 0 to 2.
            for (const auto& row : rows) {
                const std::int64_t low = std::max(run.low, toNumber(row[1]));
                const std::int64_t high = std::min(run.high, toNumber(row[2]));
                // Labels of the job in the order it prints them.
                const auto offset = [&](std::int64_t value) {
                    return run.descending ? static_cast<std::int64_t>(static_cast<std::uint64_t>(run.high) -
                                                                      static_cast<std::uint64_t>(value))
                                          : static_cast<std::int64_t>(static_cast<std::uint64_t>(value) -
                                                                      static_cast<std::uint64_t>(run.low));
                };
                std::int64_t first = run.firstLabel + offset(run.descending ? high : low);
                std::int64_t last = run.firstLabel + offset(run.descending ? low : high);
                // One job can appear more than once, as through both the S and N run of one text;
                // callers gather job numbers in a set.
                overlaps.push_back({toNumber(row[0]), first, last});
            }
        }
    }
    return {};
}

Status markStale(JournalSession& session, std::int64_t* marked)
{
    // Staleness is judged by the nowSql clock, the same expression Updated is written with. Ended
    // takes the last Updated, the last time the job was known to run. RETURNING yields one row per
    // marked entry, giving the count; `marked` is optional and set only on success.
    const std::string now = session.nowSql();
    JournalRows rows;
    Status s =
        session.run("UPDATE \"PrintJournal\" SET \"Outcome\" = 'interrupted', \"Ended\" = \"Updated\", "
                    "\"Message\" = $1 WHERE \"Outcome\" = 'running' AND \"Updated\" < " +
                        now + " - " + std::to_string(kStaleAfterMs) + " RETURNING \"JobID\"",
                    {std::string(kInterruptedMessage)}, &rows, 1);
    if (s && marked)
        *marked = static_cast<std::int64_t>(rows.size());
    return s;
}

std::string localTime(std::int64_t ms, const char* format)
{
    // Uses the local time zone, for the dates and times shown in DuplicateSerials::question.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

} // namespace

const char* outcomeWord(JournalOutcome outcome)
{
    // These words are what the Outcome column stores and what the SQL here compares with;
    // outcomeFromWord maps them back.
    switch (outcome) {
    case JournalOutcome::Running:
        return "running";
    case JournalOutcome::Complete:
        return "complete";
    case JournalOutcome::Cancelled:
        return "cancelled";
    case JournalOutcome::Failed:
        return "failed";
    case JournalOutcome::Interrupted:
        return "interrupted";
    }
    // Reached only for a value outside the enumeration.
    return "failed";
}

Status createSqlitePrintJournal(const std::function<Status(const std::string& sql)>& run)
{
    // INTEGER PRIMARY KEY is the rowid: job numbers count up from 1 and, as entries are never
    // deleted, are never given twice.
    return createTables(journalSchema("\"JobID\" INTEGER PRIMARY KEY", "TEXT"), run);
}

Status createPgPrintJournal(const std::function<Status(const std::string& sql)>& run)
{
    // COLLATE "C" makes text compare and sort byte by byte. The identity column lets the database
    // give job numbers, which RETURNING hands back to startJob.
    return createTables(
        journalSchema("\"JobID\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY", "text COLLATE \"C\""),
        run);
}

Status serialRuns(const JournalEntry& job, std::int64_t labels, std::vector<SerialRun>& runs)
{
    // `labels` caps how many of the job's labels count. startJob passes the int64 maximum for the
    // whole job; finish passes the labels delivered.
    runs.clear();
    SerialPlan plan;
    if (Status s = planOf(job, plan); !s)
        return s;
    // A list job is a single row, so any label count above 0 keeps every held position; each
    // position's text gets its own runs, with the position as first label.
    if (job.listedSerials) {
        if (labels <= 0)
            return {};
        const SerialPlan::Row row = plan.row(0);
        for (std::uint64_t p = 0; p < plan.across(); ++p) {
            if (row.holds(p))
                runsOfText(job.serials[p], static_cast<std::int64_t>(p), runs);
        }
        return {};
    }
    // Example: a first serial with head "AB" and digits "100" and 50 labels gives the S run "AB"
    // 100 to 149 from label 0. high is added unsigned so a huge count cannot overflow.
    const std::int64_t count = std::min(labels, labelsOfRun(plan));
    if (count <= 0)
        return {};
    SerialPlan::DigitBuffer buffer;
    const SerialPlan::SerialText first = plan.row(0).serial(0, buffer);
    const std::int64_t low = toNumber(std::string(first.digits));
    const std::int64_t high =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + static_cast<std::uint64_t>(count - 1));
    // A serial without a head is a plain number run. A head that is itself a canonical number also
    // yields the N run from numbersOfPrefixedRun, so a search by the whole number finds it.
    if (first.head.empty()) {
        runs.push_back(SerialRun{'N', {}, low, high, 0, false});
        return {};
    }
    const SerialRun prefixed{'S', std::string(first.head), low, high, 0, false};
    runs.push_back(prefixed);
    SerialRun numbers = prefixed;
    if (numbersOfPrefixedRun(prefixed.stem, low, high, numbers))
        runs.push_back(numbers);
    return {};
}

std::string serialOfLabel(const JournalEntry& job, std::int64_t index)
{
    SerialPlan plan;
    // The result is an empty text for a negative index, a plan that fails or has no rows, a row
    // past the end, or a position the row does not hold. Example: across 3, index 7 is row 2,
    // position 1.
    if (index < 0 || !planOf(job, plan) || plan.rowCount() == 0)
        return {};
    const auto across = plan.across();
    const auto rowIndex = static_cast<std::uint64_t>(index) / across;
    const auto position = static_cast<std::uint64_t>(index) % across;
    if (rowIndex >= plan.rowCount())
        return {};
    const SerialPlan::Row row = plan.row(rowIndex);
    return row.holds(position) ? serialText(row, position) : std::string();
}

std::string DuplicateSerials::question(const std::string& labelId) const
{
    // With no earlier jobs there is nothing to ask.
    if (earlierJobs.empty())
        return {};
    std::string text = firstSerial == lastSerial ? "Serial " + firstSerial + " of " + labelId + " was printed"
                                                 : "Serials " + firstSerial + " to " + lastSerial + " of " +
                                                       labelId + " were printed";
    const auto describe = [](const JournalEntry& e) {
        return " on " + localTime(e.started, "%Y-%m-%d") + " at " + localTime(e.started, "%H:%M") + " by " +
               e.user + " at " + e.workstation + " (job " + std::to_string(e.jobId) + ", " +
               outcomeWord(e.outcome) + ")";
    };
    // Only the first two entries are read in full by startJob, so only they are described.
    // Example: with four earlier jobs the text ends "and by 2 more jobs"; with three, "and by 1
    // more job".
    text += describe(earlierJobs[0]);
    if (earlierJobs.size() == 2)
        text += " and" + describe(earlierJobs[1]);
    else if (earlierJobs.size() > 2) {
        const std::size_t more = earlierJobs.size() - 2;
        text += "," + describe(earlierJobs[1]) + " and by " + std::to_string(more) + " more job" +
                (more == 1 ? "" : "s");
    }
    return text + (firstSerial == lastSerial ? ". Print it again?" : ". Print them again?");
}

Status startJob(LabelStore& store, JournalEntry entry, bool reprintAllowed, DuplicateSerials& duplicates,
                JournalJob& job)
{
    // Both outputs are cleared, so an early return or failure leaves no earlier result in them.
    duplicates = {};
    job = {};
    const std::string labelKey = entry.labelId.empty() ? std::string() : labelIdKey(entry.labelId);
    std::vector<SerialRun> runs;
    std::vector<int> levels;
    // Runs and levels come from the whole job and are worked out before the transaction, as the
    // job counts in full until finish.
    if (!labelKey.empty()) {
        // The whole job counts until it ends: another workstation must not start on its serials.
        if (Status s = serialRuns(entry, std::numeric_limits<std::int64_t>::max(), runs); !s)
            return s;
        for (const SerialRun& run : runs)
            levels.push_back(levelOf(run));
    }
    return store.withJournal("Cannot record the print job in", [&](JournalSession& session) -> Status {
        // Cleared again inside the work, so results do not pile up if withJournal runs the work
        // more than once.
        duplicates = {};
        if (Status s = session.beginWrite(); !s)
            return s;
        // Stale running entries are marked first, so earlier jobs named in the question show their
        // current outcome.
        if (Status s = markStale(session, nullptr); !s)
            return s;
        if (!labelKey.empty()) {
            // The lock holds starts of the same Label ID apart until commit. Without it, two
            // workstations could each find no overlap and both record the same serials.
            if (Status s = session.lockLabel(labelKey); !s)
                return s;
            std::vector<Overlap> overlaps;
            if (Status s = findOverlaps(session, labelKey, runs, overlaps); !s)
                return s;
            if (!overlaps.empty()) {
                std::set<std::int64_t> jobs;
                // first and last start outside every label index and close to the span of all
                // shared labels, which serialOfLabel turns into the serials named in the question.
                std::int64_t first = std::numeric_limits<std::int64_t>::max();
                std::int64_t last = -1;
                for (const Overlap& o : overlaps) {
                    jobs.insert(o.jobId);
                    first = std::min(first, o.firstLabel);
                    last = std::max(last, o.lastLabel);
                }
                duplicates.firstSerial = serialOfLabel(entry, first);
                duplicates.lastSerial = serialOfLabel(entry, last);
                // The first two by name; the rest are counted.
                auto named = jobs.begin();
                for (int i = 0; i < 2 && named != jobs.end(); ++i, ++named) {
                    if (Status s = readEntries(session, "WHERE \"JobID\" = CAST($1 AS BIGINT)", {*named},
                                               duplicates.earlierJobs);
                        !s)
                        return s;
                }
                for (; named != jobs.end(); ++named) {
                    JournalEntry counted;
                    counted.jobId = *named;
                    duplicates.earlierJobs.push_back(counted);
                }
                // Here the call returns success with duplicates filled and job left empty,
                // recording nothing; the caller tells the two cases apart by duplicates.
                if (!reprintAllowed)
                    return session.commit(); // the interrupted jobs marked above stay marked
                entry.reprint = true;
            }
        }
        // Started and Updated both take nowSql. RETURNING hands back the whole new entry with its
        // JobID, read by readEntry.
        JournalRows rows;
        const std::string now = session.nowSql();
        if (Status s = session.run(
                "INSERT INTO \"PrintJournal\" (\"Started\", \"Updated\", \"Workstation\", \"User\", "
                "\"Program\", "
                "\"LabelID\", \"LabelKey\", \"Line1\", \"Line2\", \"Line3\", \"Line4\", \"Line5\", "
                "\"Line6\", "
                "\"SerialMode\", \"FirstSerial\", \"LastSerial\", \"Serial1\", \"Serial2\", \"Serial3\", "
                "\"Serial4\", \"LabelsAcross\", \"RowsTotal\", \"Path\", \"Target\", \"Outcome\", "
                "\"Reprint\", "
                "\"Message\") VALUES (" +
                    now + ", " + now +
                    ", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, "
                    "CAST($19 AS BIGINT), CAST($20 AS BIGINT), $21, $22, 'running', CAST($23 AS BIGINT), '') "
                    "RETURNING " +
                    kEntryColumns,
                {entry.workstation,
                 entry.user,
                 entry.program,
                 entry.labelId,
                 labelKey,
                 entry.lines[0],
                 entry.lines[1],
                 entry.lines[2],
                 entry.lines[3],
                 entry.lines[4],
                 entry.lines[5],
                 std::string(entry.listedSerials ? "list" : "range"),
                 entry.firstSerial,
                 entry.lastSerial,
                 entry.serials[0],
                 entry.serials[1],
                 entry.serials[2],
                 entry.serials[3],
                 entry.labelsAcross,
                 entry.rowsTotal,
                 entry.path,
                 entry.target,
                 std::int64_t{entry.reprint ? 1 : 0}},
                &rows, kEntryColumnCount);
            !s)
            return s;
        if (rows.empty())
            return Status::failure("Cannot record the print job in " + session.catalogue() +
                                   ": the new entry was not returned");
        job.entry_ = readEntry(rows[0]);
        // The runs are filed under the new JobID in the same transaction as the entry.
        if (Status s = insertRuns(session, job.entry_.jobId, labelKey, runs, levels); !s)
            return s;
        return session.commit();
    });
}

void JournalJob::progress(LabelStore& store, const JournalProgress& progress)
{
    // Only a recorded job that is still running is written.
    if (!recorded() || entry_.outcome != JournalOutcome::Running)
        return;
    const std::int64_t now = steadyMs();
    const bool changed = progress.rowsDelivered != written_.rowsDelivered ||
                         progress.partialRowBytes != written_.partialRowBytes;
    // Example: a change in rows is written once 1 s has passed since the last write; an unchanged
    // state is written only after 15 s.
    if (now - lastWrite_ < (changed ? kProgressEveryMs : kHeartbeatMs))
        return;
    // lastWrite_ moves even when the write fails, so a failing catalogue is tried at most at those
    // rates; the status is not returned to the caller.
    lastWrite_ = now;
    const Status s =
        store.withJournal("Cannot record the print job's progress in", [&](JournalSession& session) {
            return session.run("UPDATE \"PrintJournal\" SET \"RowsDelivered\" = CAST($1 AS BIGINT), "
                               "\"PartialRowBytes\" = CAST($2 AS BIGINT), \"Updated\" = " +
                                   std::string(session.nowSql()) +
                                   " WHERE \"JobID\" = CAST($3 AS BIGINT) AND \"Outcome\" = 'running'",
                               {progress.rowsDelivered, progress.partialRowBytes, entry_.jobId});
        });
    // written_ moves only on success, so an unsaved change still counts as changed next time.
    if (s) {
        written_ = progress;
        entry_.rowsDelivered = progress.rowsDelivered;
        entry_.partialRowBytes = progress.partialRowBytes;
    }
}

Status JournalJob::finish(LabelStore& store, JournalOutcome outcome, const JournalProgress& delivered,
                          const std::string& message)
{
    // Returns success without writing when the job is unrecorded or already ended, so a second
    // call does nothing.
    if (!recorded() || entry_.outcome != JournalOutcome::Running)
        return {};
    const std::string labelKey = entry_.labelId.empty() ? std::string() : labelIdKey(entry_.labelId);
    // What still counts of the job's serials: the labels of the rows the printer took whole or
    // in part; all of them when it completed.
    std::vector<SerialRun> whole;
    std::vector<SerialRun> kept;
    std::vector<int> levels;
    if (!labelKey.empty()) {
        std::int64_t labels = std::numeric_limits<std::int64_t>::max();
        if (outcome != JournalOutcome::Complete) {
            // A partly delivered row counts whole. Example: 10 rows plus a partial one at 3 across
            // give 33 labels; the product is clamped instead of overflowing.
            const std::int64_t rows = delivered.rowsDelivered + (delivered.partialRowBytes > 0 ? 1 : 0);
            const std::int64_t across = std::max<std::int64_t>(entry_.labelsAcross, 1);
            labels = rows > std::numeric_limits<std::int64_t>::max() / across
                         ? std::numeric_limits<std::int64_t>::max()
                         : rows * across;
        }
        if (Status s = serialRuns(entry_, std::numeric_limits<std::int64_t>::max(), whole); !s)
            return s;
        if (Status s = serialRuns(entry_, labels, kept); !s)
            return s;
        // A shorter run keeps the size class of the whole run, which still bounds it: a job
        // checking meanwhile looks in the classes it knew.
        for (std::size_t i = 0; i < kept.size(); ++i)
            levels.push_back(levelOf(whole[i < whole.size() ? i : 0]));
    }
    // A copy, so entry_ changes only after the transaction succeeds.
    JournalEntry finished = entry_;
    const Status s =
        store.withJournal("Cannot record the end of the print job in", [&](JournalSession& session) {
            if (Status b = session.beginWrite(); !b)
                return b;
            if (!labelKey.empty()) {
                // Takes the same per-Label ID lock as startJob, so this rewrite and any start of
                // the same Label ID happen one after the other.
                if (Status l = session.lockLabel(labelKey); !l)
                    return l;
            }
            JournalRows rows;
            const std::string now = session.nowSql();
            // The guard on running makes the update miss an entry markStale has already ended; an
            // empty RETURNING tells this case apart.
            if (Status u = session.run(
                    "UPDATE \"PrintJournal\" SET \"Outcome\" = $1, \"RowsDelivered\" = CAST($2 AS "
                    "BIGINT), \"PartialRowBytes\" = CAST($3 AS BIGINT), \"Message\" = $4, "
                    "\"Updated\" = " +
                        now + ", \"Ended\" = " + now +
                        " WHERE \"JobID\" = CAST($5 AS BIGINT) AND \"Outcome\" = 'running' "
                        "RETURNING \"Ended\"",
                    {std::string(outcomeWord(outcome)), delivered.rowsDelivered, delivered.partialRowBytes,
                     message, entry_.jobId},
                    &rows, 1);
                !u)
                return u;
            if (rows.empty()) {
                // Another program took the job for interrupted (this one stood still for over a
                // minute): that finished entry stays as it is, with all of the job's serials.
                finished.outcome = JournalOutcome::Interrupted;
                return session.commit();
            }
            finished.ended = toNumber(rows[0][0]);
            finished.outcome = outcome;
            // A complete job keeps the runs written at its start. Otherwise all its runs are
            // deleted and the kept ones written in their place, while the key's mask keeps its
            // bits.
            if (!labelKey.empty() && outcome != JournalOutcome::Complete) {
                if (Status d = session.run(
                        "DELETE FROM \"PrintJournalSerials\" WHERE \"JobID\" = CAST($1 AS BIGINT)",
                        {entry_.jobId});
                    !d)
                    return d;
                if (Status i = insertRuns(session, entry_.jobId, labelKey, kept, levels); !i)
                    return i;
            }
            return session.commit();
        });
    // On failure entry_ is untouched and still running, so a later call can try again.
    if (!s)
        return s;
    // These are set even when the entry was found interrupted, so entry_ can then differ from the
    // stored row.
    finished.rowsDelivered = delivered.rowsDelivered;
    finished.partialRowBytes = delivered.partialRowBytes;
    finished.message = message;
    entry_ = finished;
    return {};
}

Status markInterruptedJobs(LabelStore& store, std::int64_t* marked)
{
    // markStale in a transaction of its own, reporting how many entries it marked.
    return store.withJournal("Cannot bring the print journal up to date in", [&](JournalSession& session) {
        if (Status s = session.beginWrite(); !s)
            return s;
        if (Status s = markStale(session, marked); !s)
            return s;
        return session.commit();
    });
}

Status listJournal(LabelStore& store, const JournalFilter& filter,
                   const std::function<Status(const JournalEntry&)>& visit)
{
    const std::string labelKey = filter.labelId.empty() ? std::string() : labelIdKey(filter.labelId);
    return store.withJournal("Cannot read the print journal of", [&](JournalSession& session) -> Status {
        // With --serial: the jobs whose serials that text is among, over every Label ID asked.
        std::set<std::int64_t> jobs;
        // A serial filter splits the text into runs and looks them up under the given key, or
        // under every key in PrintJournalLabels. No matching job means nothing is visited.
        if (!filter.serial.empty()) {
            std::vector<SerialRun> runs;
            runsOfText(filter.serial, 0, runs);
            std::vector<std::string> keys;
            if (!labelKey.empty()) {
                keys.push_back(labelKey);
            } else {
                JournalRows rows;
                if (Status s = session.run("SELECT \"LabelKey\" FROM \"PrintJournalLabels\"", {}, &rows, 1);
                    !s)
                    return s;
                for (auto& row : rows)
                    keys.push_back(std::move(row[0]));
            }
            for (const std::string& key : keys) {
                std::vector<Overlap> overlaps;
                if (Status s = findOverlaps(session, key, runs, overlaps); !s)
                    return s;
                for (const Overlap& o : overlaps)
                    jobs.insert(o.jobId);
            }
            if (jobs.empty())
                return {};
        }
        // Pages by job number: each query asks for JobID above the last one seen, in order,
        // kListPage at a time, starting above 0. Example: 1200 entries come in pages of 500, 500
        // and 200, stopping at the short page. The serial filter is applied to each page, not in
        // the query.
        std::string where = "WHERE \"JobID\" > CAST($1 AS BIGINT) AND \"Started\" >= CAST($2 AS BIGINT)";
        std::vector<JournalValue> parameters{std::int64_t{0}, filter.sinceMs};
        if (!labelKey.empty()) {
            where += " AND \"LabelKey\" = $3";
            parameters.emplace_back(labelKey);
        }
        where += " ORDER BY \"JobID\" LIMIT " + std::to_string(kListPage);
        for (;;) {
            std::vector<JournalEntry> page;
            if (Status s = readEntries(session, where, parameters, page); !s)
                return s;
            for (const JournalEntry& e : page) {
                if (!jobs.empty() && !jobs.count(e.jobId))
                    continue;
                if (Status s = visit(e); !s)
                    return s;
            }
            if (static_cast<std::int64_t>(page.size()) < kListPage)
                return {};
            parameters[0] = page.back().jobId;
        }
    });
}

std::string loginName()
{
    // Tries the effective user's account name, then getlogin, then the bare user ID.
    if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_name)
        return user->pw_name;
    if (const char* name = ::getlogin())
        return name;
    return "uid " + std::to_string(::geteuid());
}

std::string hostName()
{
    char name[256] = {};
    // Passing one byte less keeps the buffer's last byte 0 even if the name is cut short.
    if (::gethostname(name, sizeof name - 1) != 0)
        return "unknown";
    return name;
}

std::string isoUtc(std::int64_t ms)
{
    // 0 or less gives an empty text, as for an Ended not yet set.
    if (ms <= 0)
        return {};
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

JournalEntry journalEntryFor(const CheckedJob& job, const std::string& program, const std::string& target)
{
    const PrintRequest& request = job.request();
    JournalEntry e;
    e.workstation = hostName();
    e.user = loginName();
    e.program = program;
    e.labelId = request.definition.LabelID;
    e.lines = request.definition.Lines;
    e.listedSerials = request.nonSequential == SerialMode::List;
    // Only the fields of the job's serial mode are filled; the others stay empty.
    if (e.listedSerials) {
        e.serials = request.serialList;
    } else {
        e.firstSerial = request.firstSerial;
        e.lastSerial = request.lastSerial;
    }
    // One label across when the definition's number cannot be read.
    e.labelsAcross = readRoundedNumber(request.definition.NumberOfLabelsAcross).value_or(1);
    e.rowsTotal = static_cast<std::int64_t>(std::min<std::uint64_t>(
        job.rows(), static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    e.path = job.path() == PrintPath::Spooled ? "spooled" : "direct";
    // A spooled job with no target names the system's default printer.
    e.target = target.empty() && e.path == "spooled" ? "the system's default printer" : target;
    return e;
}

JournalOutcome journalOutcomeOf(const JobOutcome& outcome)
{
    // Any outcome that is neither complete nor cancelled counts as failed.
    if (outcome.complete())
        return JournalOutcome::Complete;
    return outcome.cancelled() ? JournalOutcome::Cancelled : JournalOutcome::Failed;
}

JournalProgress deliveredBy(const JobOutcome& outcome)
{
    // Counts beyond int64 are clamped to its largest value.
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return {static_cast<std::int64_t>(std::min(outcome.rowsWhole, most)),
            static_cast<std::int64_t>(std::min(outcome.partRowBytes, most))};
}

bool restOfJob(const PrintRequest& request, const JobOutcome& outcome, PrintRequest& rest, std::string& why)
{
    why.clear();
    if (outcome.complete())
        return false;
    // A partly delivered row counts as printed, so the rest begins after it.
    const std::uint64_t printed = outcome.rowsWhole + (outcome.partRowBytes > 0 ? 1 : 0);
    if (printed >= outcome.rowsTotal)
        return false; // every row reached the printer, whole or in part
    rest = request;
    if (request.nonSequential == SerialMode::List)
        return true; // the list is one row, and it did not reach the printer
    JournalEntry job;
    job.firstSerial = request.firstSerial;
    job.lastSerial = request.lastSerial;
    job.labelsAcross = readRoundedNumber(request.definition.NumberOfLabelsAcross).value_or(1);
    const auto across = static_cast<std::uint64_t>(std::max<std::int64_t>(job.labelsAcross, 1));
    if (printed > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / across)
        return false;
    // The index of the first label not reached. Example: 10 rows at 2 across give 20.
    const auto next = static_cast<std::int64_t>(printed * across);
    rest.firstSerial = serialOfLabel(job, next);
    if (rest.firstSerial.empty())
        return false;
    // The rest must print the same serials as the labels the job did not reach.
    JournalEntry resumed = job;
    resumed.firstSerial = rest.firstSerial;
    SerialPlan whole;
    SerialPlan remaining;
    // The rest's plan must hold exactly labelsOfRun(whole) - next labels and end on the whole
    // job's last serial. Example: 100 labels with next at 20 must leave 80.
    if (!planOf(job, whole) || !planOf(resumed, remaining) ||
        labelsOfRun(remaining) != labelsOfRun(whole) - next ||
        serialOfLabel(resumed, labelsOfRun(remaining) - 1) != serialOfLabel(job, labelsOfRun(whole) - 1)) {
        why = "the rest of the job, serials " + rest.firstSerial + " to " +
              serialOfLabel(job, labelsOfRun(whole) - 1) +
              ", cannot be printed as one run (a first serial of more than three characters counts in its "
              "last three digits): print it in parts";
        return false;
    }
    return true;
}

} // namespace tagsmith
