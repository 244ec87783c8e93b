#pragma once
// What the window asks and tells around the print journal: the duplicate serials box before a
// job, the box of a job that cannot be recorded, and the message after a job that did not
// complete, with "Print the Rest".

#include "engine/PrintDispatch.h"
#include "store/LabelStore.h"
#include "store/PrintJournal.h"

class QWidget;

namespace tagsmith::ui {

// Checks the job's serials against the journal of `store` and records it. False when the job is
// not to print: the operator answered No to the duplicates, or to printing without a record.
// `recorded` holds the entry when there is one.
bool recordWindowJob(QWidget* parent, LabelStore& store, const CheckedJob& job, const PrintTarget& target,
                     JournalJob& recorded);

// Tells how a job that did not complete ended. True when the operator chose "Print the Rest";
// `rest` is then the request that prints it.
bool offerTheRest(QWidget* parent, const CheckedJob& job, const JobOutcome& outcome, PrintRequest& rest);

} // namespace tagsmith::ui
