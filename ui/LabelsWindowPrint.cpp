// The editor window's Print and Preview: the fields as they stand, checked once, to the target
// LabelsPos.ini names, the job on a worker thread (PrintProgress).

#include <QApplication>
#include <QMenuBar>
#include <iostream>
#include <memory>

#include "engine/PrintDispatch.h"
#include "qtprint/PrintPreview.h"
#include "qtprint/QtText.h"
#include "qtprint/SystemPrinter.h"
#include "store/PrintTargets.h"
#include "ui/JobJournal.h"
#include "ui/LabelsForm.h"
#include "ui/LabelsWindow.h"
#include "ui/PreviewWindow.h"
#include "ui/PrintProgress.h"

namespace tagsmith::ui {

void LabelsWindow::print()
{
    printRequest(form_->request());
}

void LabelsWindow::preview()
{
    if (runningJob_)
        return; // the menu is off while a job runs; a queued click finds it running
    // The fields as they stand, checked as Print checks them; nothing is stored or printed.
    CheckedJob job;
    PrintTarget target;
    if (!checkJob(form_->request(), job) || !targetOf(job, target))
        return;
    std::unique_ptr<qtprint::PrintPreview> pages;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Status status = qtprint::PrintPreview::open(job, target, pages);
    QApplication::restoreOverrideCursor();
    if (!status) {
        report(status);
        return;
    }

    PreviewWindow window(*pages, this);
    const bool print = window.exec() == QDialog::Accepted;
    regainFocus();
    if (print)
        printJob(job);
}

bool LabelsWindow::checkJob(const PrintRequest& request, CheckedJob& job)
{
    // The largest job is a setting of the workstation; its other settings reach the job through
    // its target, once the job is known to be one.
    WorkstationSettings settings;
    Status status = settings_.readWorkstationSettings(settings);
    if (status)
        status = checkPrintRequest(request, job, settings.maxJobLabels);
    if (status)
        return true;
    if (request.printViaSpooler == PrintVia::Greyed)
        tell(qs(status.message())); // the greyed box, set by LabelDetail.ini, selects neither path
    else
        report(status);
    return false;
}

bool LabelsWindow::targetOf(const CheckedJob& job, PrintTarget& target)
{
    std::vector<std::string> warnings;
    const Status status = printTarget(settings_, job, {}, target, warnings);
    for (const std::string& warning : warnings)
        std::cerr << "tagsmith: " << warning << '\n';
    if (!status)
        report(status);
    return status.ok();
}

void LabelsWindow::printRequest(const PrintRequest& request)
{
    if (runningJob_)
        return; // one job at a time
    CheckedJob job;
    if (checkJob(request, job))
        printJob(job);
}

void LabelsWindow::printJob(const CheckedJob& job)
{
    PrintTarget target;
    if (runningJob_ || !targetOf(job, target))
        return;
    if (job.path() == PrintPath::Spooled) {
        target.openPrinter = [printerSetting = target.printer](std::unique_ptr<LinePrinter>& opened) {
            std::unique_ptr<qtprint::SystemPrinter> printer;
            Status opening = qtprint::SystemPrinter::open(printerSetting, printer);
            opened = std::move(printer);
            return opening;
        };
    }

    // Checked against the print journal and recorded before the first byte.
    JournalJob recorded;
    if (!recordWindowJob(this, *store_, job, target, recorded)) {
        regainFocus();
        return;
    }

    // The job runs on a worker thread; the menu waits for it, the window goes on painting.
    PrintProgress progress(this, target.name());
    if (recorded.recorded()) {
        progress.onTick([this, &recorded](const JobControl& control) {
            recorded.progress(*store_, {static_cast<std::int64_t>(control.rowsDelivered()), 0});
        });
    }
    runningJob_ = &progress;
    menuBar()->setEnabled(false);
    const JobOutcome outcome = progress.run(job, target);
    menuBar()->setEnabled(true);
    runningJob_ = nullptr;
    const Status finished =
        recorded.finish(*store_, journalOutcomeOf(outcome), deliveredBy(outcome), outcome.message);
    if (!finished)
        report(finished);
    if (closeAfterJob_) {
        // Closed during the job: the operator still learns how much was sent, then the window
        // closes.
        if (outcome.cancelled())
            tell(qs(outcome.message));
        else if (outcome.failed())
            report(Status::failure(outcome.message));
        close();
        return;
    }
    PrintRequest rest;
    if (!outcome.complete() && offerTheRest(this, job, outcome, rest)) {
        regainFocus();
        printRequest(rest);
        return;
    }
    if (!outcome.complete() || progress.progressShown())
        regainFocus();
}

} // namespace tagsmith::ui
