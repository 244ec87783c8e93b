#pragma once
// Runs a print job of the window on a worker thread: the window keeps repainting and answering
// while the job runs, however blocked the printer port is. After about a second a progress box
// shows what happens ("Row 120 of 1,000", or that the printer takes no data) and offers Cancel,
// which ends the job within a second.

#include <QObject>
#include <functional>
#include <string>

#include "engine/PrintDispatch.h"

class QWidget;

namespace tagsmith::ui {

class PrintProgress : public QObject {
    Q_OBJECT

public:
    // `targetName` names the printer in the progress box ("socket://printer:9100").
    PrintProgress(QWidget* parent, std::string targetName);
    ~PrintProgress() override;

    // Runs the job through runPrintJob and returns its outcome once it has ended; the calling
    // (window) thread keeps handling events meanwhile.
    JobOutcome run(const CheckedJob& job, PrintTarget& target);

    // Asks the job under way to stop (the window's close box).
    void cancel();
    bool running() const { return running_; }
    bool progressShown() const { return shown_; }
    // Called on the window's thread about twenty times a second while the job runs (the print
    // journal's progress, which writes at most once a second).
    void onTick(std::function<void(const JobControl&)> tick) { onTick_ = std::move(tick); }

private:
    QWidget* parent_;
    std::string targetName_;
    JobControl control_;
    std::function<void(const JobControl&)> onTick_;
    bool running_ = false;
    bool shown_ = false;
};

} // namespace tagsmith::ui
