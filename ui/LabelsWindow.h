#pragma once
// The editor window `Labels`: one label design, the job settings and the serial numbers (the
// fields of ui/LabelsForm), under a menu bar of eight commands. This file holds the handlers: each
// reads and writes the fields and calls the settings files, the label store or a print job itself;
// there is no layer in between.

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <cstddef>
#include <string>

#include "engine/PrintDispatch.h"
#include "engine/Records.h"
#include "engine/Status.h"
#include "store/LabelStore.h"
#include "store/SettingsFiles.h"
#include "store/SqliteLabelStore.h"
#include "ui/LabelsForm.h"

class QLineEdit;

namespace tagsmith::ui {

class FieldChecks;
class PrintProgress;

class LabelsWindow : public QMainWindow {
    Q_OBJECT

public:
    // Client area below the menu bar, in pixels at 96 dots per inch.
    static constexpr int kClientWidth = LabelsForm::kWidth;
    static constexpr int kClientHeight = LabelsForm::kHeight;

    // `folder` holds LabelsPos.ini and LabelDetail.ini (the current directory when empty).
    explicit LabelsWindow(std::string folder, QWidget* parent = nullptr);
    ~LabelsWindow() override;

    // How many start-up loads have run; the first one ends the window's start.
    int startupLoadCount() const { return startupLoads_; }
    // The printer font of label line `line` (0 to 5), used by the spooled path.
    const LineFont& lineFont(std::size_t line) const;
    // How label line `line` prints on the spooled path: empty for text, else a symbology's key.
    const std::string& lineBarcode(std::size_t line) const;

Q_SIGNALS:
    void startupLoadFinished();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenuBar();
    void placeCentred();

    void runStartupLoad();
    void applyDefaultFontSize();
    bool openStore();

    void warnOfUnknownSettings();

    void addFind();
    void next();
    void save();
    void deleteRecord();
    void print();
    void preview();
    // Runs the job for `request` on its path (nothing for the greyed spooler box).
    void printRequest(const PrintRequest& request);
    // The request checked, or refused with a message; where its job goes, from LabelsPos.ini.
    bool checkJob(const PrintRequest& request, CheckedJob& job);
    bool targetOf(const CheckedJob& job, PrintTarget& target);
    void printJob(const CheckedJob& job);
    void chooseFont(std::size_t line);

    // Message boxes carry the program's title unless a caption is given; each returns the
    // button pressed and gives the focus back to this window.
    QMessageBox::StandardButton tell(const QString& text, const QString& caption = {});
    QMessageBox::StandardButton ask(const QString& text, const QString& caption);
    void report(const Status& failure);
    void regainFocus();

    std::string folder_;
    SettingsFiles settings_;
    // The kind of store that LabelsPos.ini's catalogue calls for; never null.
    std::unique_ptr<LabelStore> store_ = std::make_unique<SqliteLabelStore>();

    bool centred_ = false;
    int startupLoads_ = 0;
    bool startupLoadQueued_ = false;
    PrintProgress* runningJob_ = nullptr; // the print job under way, if any
    bool closeAfterJob_ = false;

    LabelsForm* form_ = nullptr; // the fields
    FieldChecks* fieldChecks_ = nullptr;
};

} // namespace tagsmith::ui
