/*
 * Shows the operator's dialogs before and after a print job. recordWindowJob records the job in
 * the print journal, asks before accepting duplicate serials, and on failure asks whether to print
 * without a record. offerTheRest shows the job's outcome and, when part of the job is left, adds a
 * button to print the rest.
 */
#include "ui/JobJournal.h"

#include <QMessageBox>
#include <QPushButton>

namespace tagsmith::ui {
namespace {

const QString kTitle = QStringLiteral("Tagsmith");

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

bool yes(QWidget* parent, const QString& question)
{
    QMessageBox box(QMessageBox::Question, kTitle, question, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No); // a reprint is never the default
    return box.exec() == QMessageBox::Yes;
}

} // namespace

bool recordWindowJob(QWidget* parent, LabelStore& store, const CheckedJob& job, const PrintTarget& target,
                     JournalJob& recorded)
{
    const JournalEntry entry = journalEntryFor(job, "tagsmith", target.name());
    DuplicateSerials duplicates;
    // The first call passes false; it is repeated with true only after the operator answers Yes to
    // the duplicates question. With no catalogue open, the code goes straight to the question
    // about printing without a record.
    Status status = store.isOpen() ? startJob(store, entry, false, duplicates, recorded)
                                   : Status::failure("no catalogue is open");
    if (status && duplicates.any()) {
        // No ends the job here, with no second question.
        if (!yes(parent, qs(duplicates.question(entry.labelId))))
            return false;
        status = startJob(store, entry, true, duplicates, recorded);
    }
    if (status)
        return true;
    std::string reason = status.message();
    // Trailing full stops are removed so the sentence has exactly one: "disk full." reads
    // "...journal: disk full. Print it without a record?"
    while (!reason.empty() && reason.back() == '.')
        reason.pop_back();
    // Yes means print anyway without a journal entry; No means do not print.
    return yes(parent, qs("The job cannot be recorded in the print journal: " + reason +
                          ". Print it without a record?"));
}

bool offerTheRest(QWidget* parent, const CheckedJob& job, const JobOutcome& outcome, PrintRequest& rest)
{
    std::string why;
    const bool restLeft = restOfJob(job.request(), outcome, rest, why);
    // The warning icon appears only for a failed outcome.
    QMessageBox box(outcome.failed() ? QMessageBox::Warning : QMessageBox::NoIcon, kTitle,
                    qs(outcome.message), QMessageBox::Ok, parent);
    if (!why.empty()) {
        // The first character is replaced by 'T', and a full stop ends the sentence.
        why[0] = 'T';
        box.setInformativeText(qs(why + "."));
    }
    QPushButton* printRest = nullptr;
    if (restLeft) {
        printRest = box.addButton(QStringLiteral("Print the Rest"), QMessageBox::AcceptRole);
        printRest->setObjectName(QStringLiteral("cmdPrintTheRest"));
    }
    box.exec();
    // True only when a rest exists and its button was the one pressed; OK or closing the box gives
    // false.
    return printRest && box.clickedButton() == printRest;
}

} // namespace tagsmith::ui
