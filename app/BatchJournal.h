#pragma once
// The print journal in tagsmith-batch: `journal`, which lists it, and the recording of the jobs
// of `print`.

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "app/BatchCommands.h"
#include "engine/PrintDispatch.h"
#include "store/LabelStore.h"
#include "store/PrintJournal.h"

namespace tagsmith::batch {

// The record of one print job: the catalogue it is kept in and its entry.
struct JobRecord {
    std::unique_ptr<LabelStore> store;
    JournalJob job;
};

// Checks the job's serials against the journal of the catalogue (--database, else the one
// LabelsPos.ini names) and records it, before the first byte. Returns -1 when the job may print
// (recorded, or unrecorded because there is no catalogue or `noJournal` allows it), else the
// exit status of a refusal, already told on stderr: duplicates without `reprint`, or a catalogue
// that cannot record the job.
int recordJob(const std::string& database, const CheckedJob& job, const PrintTarget& target, bool reprint,
              bool noJournal, JobRecord& record);

// Finishes the entry with the job's outcome; a failure to do so is told on stderr.
void finishRecord(JobRecord& record, const JobOutcome& outcome);
// For a job that did not complete, tells on stderr the --first or --serials that print the rest.
void tellRest(const CheckedJob& job, const JobOutcome& outcome);

} // namespace tagsmith::batch
