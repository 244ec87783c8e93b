#include "ui/LabelsWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <cstdint>
#include <optional>
#include <utility>

#include "engine/Numbers.h"
#include "qtprint/Fonts.h"
#include "qtprint/QtText.h"
#include "store/LabelIdentity.h"
#include "ui/FieldChecks.h"
#include "ui/FontChooser.h"
#include "ui/HelpWindows.h"
#include "ui/LabelsForm.h"
#include "ui/PrintProgress.h"
#include "ui/ProgramWindowTracker.h"

namespace tagsmith::ui {
namespace {

const QString kTitle = QStringLiteral("Tagsmith");
const QString kNeedsLabelIdMessage =
    QStringLiteral("Nothing was stored: a label design needs a Label ID. Choose Add Find to give it one.");

} // namespace

LabelsWindow::LabelsWindow(std::string folder, QWidget* parent)
    : QMainWindow(parent), folder_(std::move(folder)), settings_(folder_)
{
    qtprint::installFontStandIns();
    setObjectName(QStringLiteral("Labels"));
    setWindowTitle(kTitle);
    // Qt::Tool keeps the window out of the task bar; it also drops the window from the count of
    // windows that end the program when closed, which the editor must be part of.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_QuitOnClose, true);

    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPointSizeF(8.25);
    setFont(windowFont);

    form_ = new LabelsForm(this);
    setCentralWidget(form_);
    buildMenuBar();
    setFixedSize(kClientWidth, menuBar()->sizeHint().height() + kClientHeight);
    for (std::size_t i = 0; i < kLineCount; ++i)
        connect(form_->cmdFont[i], &QPushButton::clicked, this, [this, i] { chooseFont(i); });
    connect(form_->chkNonSequentialSerials, &QCheckBox::clicked, form_, &LabelsForm::showSerialMode);
    fieldChecks_ = new FieldChecks(
        form_, [this](const QString& text, const QString& caption) { tell(text, caption); }, this);
    form_->txtLine[0]->setFocus(Qt::OtherFocusReason);
    placeCentred();

    ProgramWindowTracker::instance();
}

LabelsWindow::~LabelsWindow() = default;

const LineFont& LabelsWindow::lineFont(std::size_t line) const
{
    return form_->lineFonts.at(line);
}

const std::string& LabelsWindow::lineBarcode(std::size_t line) const
{
    return form_->lineBarcodes.at(line);
}

void LabelsWindow::buildMenuBar()
{
    struct Command {
        const char* name;
        const char* text;
        void (LabelsWindow::*handler)();
    };
    static constexpr Command kCommands[] = {
        {"mnuAddFind", "Add Find", &LabelsWindow::addFind},
        {"mnuNext", "Next", &LabelsWindow::next},
        {"mnuSave", "Save", &LabelsWindow::save},
        {"mnuDelete", "Delete", &LabelsWindow::deleteRecord},
        {"mnuPrint", "Print", &LabelsWindow::print},
        {"mnuPreview", "Preview", &LabelsWindow::preview},
    };
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    for (const Command& command : kCommands) {
        QAction* action = bar->addAction(QString::fromUtf8(command.text));
        action->setObjectName(QString::fromUtf8(command.name));
        connect(action, &QAction::triggered, this, command.handler);
    }
    QAction* help = bar->addAction(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    connect(help, &QAction::triggered, this, [this] { showHelpViewer(qs(folder_)); });
    QAction* about = bar->addAction(QStringLiteral("About"));
    about->setObjectName(QStringLiteral("mnuAbout"));
    connect(about, &QAction::triggered, this, [this] {
        showAboutMessage(this, qs(folder_));
        regainFocus();
    });
}

void LabelsWindow::placeCentred()
{
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    move(frame.topLeft());
}

void LabelsWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The frame around the window is known once it is shown; centre it with its frame.
    if (!centred_ && !event->spontaneous()) {
        centred_ = true;
        placeCentred();
    }
}

// --- Activation and the start-up load ------------------------------------------------------

bool LabelsWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        const bool fromAnotherWindow = ProgramWindowTracker::instance().arrive(windowHandle());
        // The load runs when the window first becomes active and when the operator comes back
        // from another window of the program; not after a dialog of this window closes, and not
        // when the operator returns from another application.
        if (!startupLoadQueued_ && (startupLoads_ == 0 || fromAnotherWindow)) {
            // Dialogs must not open while the platform is still switching the active window.
            startupLoadQueued_ = true;
            QMetaObject::invokeMethod(this, &LabelsWindow::runStartupLoad, Qt::QueuedConnection);
        }
    }
    return QMainWindow::event(event);
}

bool LabelsWindow::openStore()
{
    std::string databaseName;
    bool positionFileCreated = false;
    Status status = settings_.readOrCreateDatabaseName(
        databaseName, SettingsFiles::IfPositionFileMissing::Create, &positionFileCreated);
    if (status) {
        // A first start creates everything. A LabelsPos.ini that names a missing catalogue is
        // more often a mistyped name or a share that is not mounted than a wish for a new one.
        const std::string path = settings_.resolve(databaseName);
        CatalogueOptions options;
        status = settings_.readCatalogueOptions(options);
        if (status) {
            status = openLabelStore(
                path, store_,
                positionFileCreated ? LabelStore::IfMissing::Create : LabelStore::IfMissing::Fail, options);
            if (!status && !positionFileCreated && store_->missing()) {
                const QString question = QStringLiteral("The catalogue %1 that LabelsPos.ini names does not "
                                                        "exist. Create an empty catalogue there?")
                                             .arg(qs(path));
                if (ask(question, kTitle) != QMessageBox::Ok) {
                    store_->close();
                    return false;
                }
                status = openLabelStore(path, store_, LabelStore::IfMissing::Create, options);
            }
        }
    }
    if (!status) {
        store_->close();
        report(status);
        return false;
    }
    return true;
}

void LabelsWindow::warnOfUnknownSettings()
{
    // A mistyped key would otherwise go unseen: "PrinterProt=" leaves the port at /dev/lp0.
    WorkstationSettings ports;
    if (!settings_.readWorkstationSettings(ports) || ports.warnings.empty())
        return;
    QStringList lines;
    for (const std::string& warning : ports.warnings)
        lines.append(qs(warning));
    QMessageBox box(QMessageBox::Warning, kTitle, QStringLiteral("Unknown settings in LabelsPos.ini"),
                    QMessageBox::Ok, this);
    box.setInformativeText(lines.join(QLatin1Char('\n')));
    box.exec();
    regainFocus();
}

void LabelsWindow::runStartupLoad()
{
    startupLoadQueued_ = false;
    const bool storeOpen = openStore();
    if (startupLoads_ == 0)
        warnOfUnknownSettings();

    JobSettings job;
    if (Status status = settings_.readJobSettings(job); !status) {
        report(status);
    } else {
        form_->txtFirstSerialNumber->setText(qs(job.firstSerial));
        form_->txtLastSerialNumber->setText(qs(job.lastSerial));
        form_->txtFontSize->setText(qs(job.defaultFontSize));
        applyDefaultFontSize();
        form_->setSpoolerValue(job.printViaSpooler);

        const std::string& id = job.lastLabelId;
        bool found = false;
        if (!id.empty() && storeOpen) {
            if (Status lookup = store_->exists(id, found); !lookup) {
                report(lookup);
            } else if (!found) {
                form_->showDefinition(LabelDefinition::newDesign(id, form_->definition()));
            } else if (Status moved = store_->seek(id); !moved) {
                report(moved);
            } else {
                form_->showDefinition(store_->current());
            }
        }
    }
    ++startupLoads_;
    Q_EMIT startupLoadFinished();
}

void LabelsWindow::applyDefaultFontSize()
{
    std::optional<double> size = readNumber(utf8(form_->txtFontSize->text()));
    if (!size) {
        // The same fallback as when the operator leaves the field with such a text.
        fieldChecks_->checkNumericField(form_->txtFontSize);
        size = readNumber(utf8(form_->txtFontSize->text()));
    }
    const QString sizeText = form_->txtFontSize->text();
    for (std::size_t i = 0; i < kLineCount; ++i) {
        LineFont font = form_->lineFonts[i];
        font.size = static_cast<float>(*size);
        form_->setLineFont(i, font, QStringLiteral(" Size ") + sizeText);
    }
}

// --- Fields and records --------------------------------------------------------------------

void LabelsWindow::addFind()
{
    bool answered = false;
    const QString id = QInputDialog::getText(this, QStringLiteral("Label ID Add/Find"),
                                             QStringLiteral("Please Enter Label ID to Add or Find."),
                                             QLineEdit::Normal, QString(), &answered);
    regainFocus();
    if (!answered || id.isEmpty())
        return;
    if (const std::string problem = labelIdProblem(utf8(id)); !problem.empty()) {
        tell(QStringLiteral("Nothing was opened: %1.").arg(qs(problem)));
        return;
    }
    if (!store_->isOpen() && !openStore())
        return;
    bool found = false;
    if (Status status = store_->exists(utf8(id), found); !status) {
        report(status);
        return;
    }
    if (!found) {
        tell(QStringLiteral("No Current Record for ") + id);
        // The new design starts as a copy of the one on screen; the store is not touched.
        form_->showDefinition(LabelDefinition::newDesign(utf8(id), form_->definition()));
        return;
    }
    Status status = store_->refresh();
    if (status)
        status = store_->seek(utf8(id));
    if (!status) {
        report(status);
        return;
    }
    form_->showDefinition(store_->current());
}

void LabelsWindow::next()
{
    if (!store_->isOpen() && !openStore())
        return;
    std::int64_t count = 0;
    Status status = store_->recordCount(count);
    if (!status) {
        report(status);
        return;
    }
    if (count == 0)
        return;
    if (!store_->atEnd())
        status = store_->moveNext();
    if (status && store_->atEnd())
        status = store_->moveFirst(); // "Next" on the last design wraps around to the first
    if (!status) {
        report(status);
        return;
    }
    form_->showDefinition(store_->current());
}

void LabelsWindow::save()
{
    if (Status status = settings_.writeJobSettings(form_->jobSettings()); !status)
        report(status); // the design is still stored: one failure must not lose the other
    const LabelDefinition definition = form_->definition();
    if (definition.LabelID.empty()) {
        tell(kNeedsLabelIdMessage);
        return;
    }
    if (!store_->isOpen() && !openStore())
        return;
    bool found = false;
    Status status = store_->exists(definition.LabelID, found);
    if (status) {
        if (!found) {
            store_->addNew();
        } else if (!store_->isCurrentRecord(definition.LabelID)) {
            // The ID on screen was stored meanwhile (by the batch program, say).
            status = store_->seek(definition.LabelID);
        }
    }
    if (status)
        status = store_->writeCurrent(definition);
    if (!status)
        report(status);
}

void LabelsWindow::deleteRecord()
{
    if (!store_->isOpen() && !openStore())
        return;
    if (store_->current().LabelID.empty())
        return;
    // Deleting a design the operator does not see would lose it unasked.
    const QString shown = form_->txtLabelID->text();
    if (!store_->isCurrentRecord(utf8(shown))) {
        tell(QStringLiteral("Nothing was deleted: the design on screen, %1, is not stored.").arg(shown));
        return;
    }
    if (ask(QStringLiteral("Do you really want to Delete this Record"), QStringLiteral("Delete Record")) !=
        QMessageBox::Ok)
        return;
    Status status = store_->deleteCurrent();
    std::int64_t count = 0;
    if (status)
        status = store_->recordCount(count);
    if (status && count > 0)
        status = store_->moveFirst();
    if (!status)
        report(status);
}

// --- Jobs and fonts (Print and Preview: LabelsWindowPrint.cpp) ------------------------------

void LabelsWindow::closeEvent(QCloseEvent* event)
{
    // Closing during a job cancels it; the window closes once the job has stopped.
    if (runningJob_) {
        closeAfterJob_ = true;
        runningJob_->cancel();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void LabelsWindow::chooseFont(std::size_t line)
{
    const LineFont result = chooseLineFont(this, form_->lineFonts[line], form_->lineBarcodes[line]);
    regainFocus();
    form_->setLineFont(line, result,
                       QStringLiteral(" Size  ") + QString::number(double(result.size), 'g', 6));
}

// --- Messages ------------------------------------------------------------------------------

QMessageBox::StandardButton LabelsWindow::tell(const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::NoIcon, caption.isEmpty() ? kTitle : caption, text, QMessageBox::Ok, this);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    regainFocus();
    return answer;
}

QMessageBox::StandardButton LabelsWindow::ask(const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    regainFocus();
    return answer;
}

void LabelsWindow::report(const Status& failure)
{
    QMessageBox box(QMessageBox::Warning, kTitle, qs(failure.message()), QMessageBox::Ok, this);
    box.exec();
    regainFocus();
}

void LabelsWindow::regainFocus()
{
    // Without a window manager nobody gives the focus back when a dialog closes.
    if (isVisible())
        activateWindow();
}

} // namespace tagsmith::ui
