#pragma once
// The print journal: table `PrintJournal` of the catalogue, one entry per print job, written
// before the job's first byte, brought up to date while it runs and finished with its outcome.
// Before a job is recorded, its serials are checked against the serials that earlier jobs of the
// same Label ID delivered (or may have delivered, or are about to print); the check and the
// record are one transaction, so of two jobs that start at the same moment on one catalogue the
// second sees the first.
//
// A job's serials are kept beside its entry, in table `PrintJournalSerials`, as runs that compare
// by the text a label prints in place of `#`: a prefixed run as its prefix and a range of
// three-digit counters, a plain run as a range of numbers, a listed serial as the same forms when
// its text has them and as its text otherwise. Each run sits in a size class (a power of two),
// so that finding the runs that overlap a range is a handful of index ranges, however many jobs
// the journal holds. A finished job keeps the runs it delivered (whole or in part); a running or
// interrupted job keeps all of its runs.
//
// The two kinds of catalogue run the same SQL through a JournalSession; only the table layout,
// the clock and the lock that serialises the start of jobs differ.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "engine/JobOutcome.h"
#include "engine/Records.h"
#include "engine/Status.h"

namespace tagsmith {

class CheckedJob;
class LabelStore;

enum class JournalOutcome { Running, Complete, Cancelled, Failed, Interrupted };

// "running", "complete", "cancelled", "failed", "interrupted": the words the journal stores and
// shows.
const char* outcomeWord(JournalOutcome outcome);

// One entry of the journal. Times are milliseconds since 1970 in UTC, from the catalogue's clock
// (the server's, for a catalogue on a server).
struct JournalEntry {
    std::int64_t jobId = 0;
    std::int64_t started = 0;
    std::int64_t updated = 0;
    std::int64_t ended = 0; // 0 while running
    std::string workstation;
    std::string user;
    std::string program;
    std::string labelId; // as on screen
    std::array<std::string, kLineCount> lines{};
    bool listedSerials = false; // the list of up to four serials rather than a run
    std::string firstSerial;
    std::string lastSerial;
    std::array<std::string, kSerialSlots> serials{};
    std::int64_t labelsAcross = 1;
    std::int64_t rowsTotal = 0;
    std::int64_t rowsDelivered = 0;   // rows the printer took whole
    std::int64_t partialRowBytes = 0; // bytes of the next row it took
    std::string path;                 // "direct" or "spooled"
    std::string target;               // port, printer or PDF file; never a password
    JournalOutcome outcome = JournalOutcome::Running;
    bool reprint = false;
    std::string message;
};

// The serials of a job that an earlier job delivered, may have delivered, or is printing.
struct DuplicateSerials {
    std::string firstSerial; // the first and last of them, in the order of the new job
    std::string lastSerial;
    std::vector<JournalEntry> earlierJobs; // oldest first
    bool any() const { return !earlierJobs.empty(); }
    // "Serials A12005 to A12010 of ASSET-TAG were printed on 2026-12-01 at 14:03 by ana at WS-3
    // (job 412, complete). Print them again?", naming the first two earlier jobs and how many
    // more. Times are shown in the local time zone.
    std::string question(const std::string& labelId) const;
};

// What a running job tells the journal.
struct JournalProgress {
    std::int64_t rowsDelivered = 0;
    std::int64_t partialRowBytes = 0;
};

// A job's serials in the forms they compare by. Made from the job's entry (its serial mode,
// serials and labels across); `labels` limits them to the first labels of the job.
struct SerialRun {
    char form = 'N';  // 'S' prefix and counters, 'N' numbers, 'T' a text of its own
    std::string stem; // the prefix ('S'), the text ('T'), empty ('N')
    std::int64_t low = 0;
    std::int64_t high = 0;
    std::int64_t firstLabel = 0; // the job's label that prints `low` (0 for the first)
    bool descending = false;     // higher values are earlier labels (numbers of a negative prefix)
};
Status serialRuns(const JournalEntry& job, std::int64_t labels, std::vector<SerialRun>& runs);
// The serial text of label `index` of the job (0 for the first), or empty past its end.
std::string serialOfLabel(const JournalEntry& job, std::int64_t index);

// The rows of a query, each value as text (numbers in decimal, NULL as empty).
using JournalRows = std::vector<std::vector<std::string>>;
using JournalValue = std::variant<std::int64_t, std::string>;

// What the journal needs of a catalogue's connection. SQL is written once for both kinds: "$1"
// parameters, quoted names, CAST(... AS BIGINT) where a parameter's type matters.
class JournalSession {
public:
    virtual ~JournalSession() = default;
    // Runs `sql`; `columns` values of each row go into `rows` when it is given. A back end may
    // also end the work by throwing a failure of its own, which LabelStore::withJournal turns
    // into a Status.
    virtual Status run(const std::string& sql, const std::vector<JournalValue>& parameters = {},
                       JournalRows* rows = nullptr, int columns = 0) = 0;
    // Begins the transaction of a job's start: on a file it holds the file's write lock from the
    // first statement; on a server, lockLabel serialises the starts of one Label ID.
    virtual Status beginWrite() = 0;
    virtual Status lockLabel(const std::string& labelKey) = 0;
    virtual Status commit() = 0;
    // The catalogue's clock in SQL: milliseconds since 1970, UTC.
    virtual const char* nowSql() const = 0;
    // The catalogue's name, for messages.
    virtual const std::string& catalogue() const = 0;
};

using JournalWork = std::function<Status(JournalSession&)>;

// The tables of the journal, as the layout step of each kind creates them; `run` executes one
// statement.
Status createSqlitePrintJournal(const std::function<Status(const std::string& sql)>& run);
Status createPgPrintJournal(const std::function<Status(const std::string& sql)>& run);

// A job started with startJob: its entry and whether it can still be written.
class JournalJob {
public:
    bool recorded() const { return entry_.jobId != 0; }
    const JournalEntry& entry() const { return entry_; }

    // Writes the rows delivered so far, at most once a second (and at least every fifteen
    // seconds while the job runs, so that no other program takes it for interrupted). Failures
    // are kept for finish(): a job is not stopped because its progress could not be written.
    void progress(LabelStore& store, const JournalProgress& progress);
    // Finishes the entry with its outcome; the serials it did not deliver stop counting.
    Status finish(LabelStore& store, JournalOutcome outcome, const JournalProgress& delivered,
                  const std::string& message);

private:
    friend Status startJob(LabelStore&, JournalEntry, bool, DuplicateSerials&, JournalJob&);
    JournalEntry entry_;
    std::int64_t lastWrite_ = 0; // steady clock, milliseconds
    JournalProgress written_;
};

// The check and the record, in one transaction. `entry` describes the job (its times, id and
// outcome are set here). When earlier jobs hold any of its serials, `duplicates` names them and,
// unless `reprintAllowed`, nothing is recorded (job.recorded() is false) and the call succeeds.
// With `reprintAllowed` the job is recorded as a reprint when there were duplicates. A job
// without a Label ID is recorded unchecked. Running entries of any Label ID last updated more
// than a minute ago are marked interrupted first.
Status startJob(LabelStore& store, JournalEntry entry, bool reprintAllowed, DuplicateSerials& duplicates,
                JournalJob& job);

// Marks running entries last updated more than a minute ago interrupted, and tells how many.
Status markInterruptedJobs(LabelStore& store, std::int64_t* marked = nullptr);

// Which entries listJournal visits, oldest first.
struct JournalFilter {
    std::string labelId;      // empty: every Label ID
    std::string serial;       // empty: every job; else the jobs that delivered that printed text
    std::int64_t sinceMs = 0; // started at or after this time (0: from the beginning)
};
Status listJournal(LabelStore& store, const JournalFilter& filter,
                   const std::function<Status(const JournalEntry&)>& visit);

// The entry of a job about to print: this workstation and user, the design and serials as the
// request has them, the path and `target` (a port, printer or PDF file, as the operator named it).
JournalEntry journalEntryFor(const CheckedJob& job, const std::string& program, const std::string& target);
JournalOutcome journalOutcomeOf(const JobOutcome& outcome);
JournalProgress deliveredBy(const JobOutcome& outcome);

// The rest of a job that did not complete: the same request from the first serial after the
// last row the printer took, whole or in part (a row taken in part counts as printed). False when
// nothing is left, or when the rest is not one sequential run (a plain run whose rest starts past
// 999 would read as a prefixed one); `why` then says so.
bool restOfJob(const PrintRequest& request, const JobOutcome& outcome, PrintRequest& rest, std::string& why);

// Who and where: the login name and the host name of this workstation.
std::string loginName();
std::string hostName();

// "2026-12-01T14:03:05Z".
std::string isoUtc(std::int64_t ms);

} // namespace tagsmith
