/*
 * Test helpers that put one editor window on its own temporary working folder and act in it as an
 * operator would. WindowSession writes the folder's files and catalogue before start, then shows
 * the window, waits for its start-up load, types into fields and triggers menu actions found by
 * object name. ModalAnswerer polls every 5 ms for the active modal widget and hands each new box
 * the next queued answer, recording what it saw. Answers must be queued with expect before the
 * action that opens the box; endSession then reports every box that found no answer.
 */
#pragma once
// Drives the editor window the way an operator does: a working folder of its own, typing, Tab,
// menu commands, and answers to the modal boxes the window opens.

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "store/SqliteLabelStore.h"
#include "ui/LabelsWindow.h"

namespace tagsmith::test {

// What a modal box showed.
struct SeenModal {
    QString kind; // "message", "input", "font", "progress" or the class name
    QString title;
    QString text;
};

// Answers the modal boxes of a test, in the order they open. A box that no answer was queued
// for is recorded as unexpected and closed, so a wrong turn fails the test instead of hanging it.
class ModalAnswerer : public QObject {
public:
    using Answer = std::function<void(QWidget*)>;

    // The timer runs from construction, so polling also happens inside a modal box's own event
    // loop, which is how a box that blocks the test's call gets answered.
    ModalAnswerer()
    {
        connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
        timer_.start(5);
    }

    void expect(Answer answer) { answers_.push_back(std::move(answer)); }
    // True once every queued answer has been used, which lets a test check that each box it
    // expected did open.
    bool allAnswered() const { return answers_.empty(); }
    const std::vector<SeenModal>& seen() const { return seen_; }
    const std::vector<SeenModal>& unexpected() const { return unexpected_; }
    // Only the seen list is cleared; unexpected boxes stay recorded for endSession.
    void clearSeen() { seen_.clear(); }

    static Answer pressOk()
    {
        return [](QWidget* modal) {
            // A message box is answered with its Ok button; any other modal is treated as a
            // QDialog and accepted.
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->button(QMessageBox::Ok)->click();
            else
                static_cast<QDialog*>(modal)->accept();
        };
    }
    static Answer pressCancel()
    {
        return [](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->button(QMessageBox::Cancel)->click();
            else
                static_cast<QDialog*>(modal)->reject();
        };
    }
    static Answer enterText(const QString& text)
    {
        return [text](QWidget* modal) {
            // Assumes the box is an input dialog: the text is set first, so accepting hands it to
            // the caller.
            auto* input = qobject_cast<QInputDialog*>(modal);
            input->setTextValue(text);
            input->accept();
        };
    }
    static Answer chooseFont(const QFont& font)
    {
        return [font](QWidget* modal) {
            auto* chooser = qobject_cast<QFontDialog*>(modal);
            chooser->setCurrentFont(font);
            chooser->accept();
        };
    }

    // Chooses the font's family and style, then types the size into the chooser's size field
    // as the operator would.
    static Answer chooseFontTypingSize(const QFont& font, const QString& size)
    {
        return [font, size](QWidget* modal) {
            auto* chooser = qobject_cast<QFontDialog*>(modal);
            chooser->setCurrentFont(font);
            // The chooser's size field is looked up by object name; when none is found the chooser
            // is rejected rather than accepted with the wrong size.
            auto* sizeField = chooser->findChild<QLineEdit*>(QStringLiteral("fontChooserSize"));
            if (!sizeField) {
                chooser->reject();
                return;
            }
            sizeField->setFocus();
            sizeField->selectAll();
            // Select-all and Delete empty the field first, so the typed size replaces the old one
            // instead of being appended to it.
            QTest::keyClick(sizeField, Qt::Key_Delete);
            QTest::keyClicks(sizeField, size);
            chooser->accept();
        };
    }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // handled_ keeps a box that stays open across several ticks from being answered twice;
        // being a QPointer, it turns null when that box is deleted, so a later box at the same
        // address still counts as new.
        if (!modal || !modal->isVisible() || modal == handled_)
            return;
        handled_ = modal;
        // kind keeps the class name unless the modal is one of the three recognised dialog types.
        SeenModal seen{QString::fromUtf8(modal->metaObject()->className()), modal->windowTitle(), {}};
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.kind = QStringLiteral("message");
            seen.text = box->text();
        } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            seen.kind = QStringLiteral("input");
            seen.text = input->labelText();
        } else if (qobject_cast<QFontDialog*>(modal)) {
            seen.kind = QStringLiteral("font");
        }
        // With no answer left, the box is recorded as unexpected and a dialog is rejected, while
        // any other modal widget is closed, so the test goes on and fails later instead of waiting
        // forever.
        if (answers_.empty()) {
            unexpected_.push_back(seen);
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            return;
        }
        seen_.push_back(seen);
        // The answer leaves the queue before it runs, because answering may open the next box at
        // once, and the poll inside that box's loop must then find the following answer at the
        // front.
        Answer answer = std::move(answers_.front());
        answers_.erase(answers_.begin());
        answer(modal);
    }

    QTimer timer_;
    QPointer<QWidget> handled_;
    std::vector<Answer> answers_;
    std::vector<SeenModal> seen_;
    std::vector<SeenModal> unexpected_;
};

// One working folder and one editor window on it.
class WindowSession {
public:
    // The temporary folder exists from construction, but no window does until start(), so files
    // can be prepared first.
    WindowSession() = default;

    QString path(const QString& name) const { return QDir(folder_.path()).filePath(name); }
    std::string folder() const { return folder_.path().toStdString(); }

    // Writes a file of the folder as raw bytes; lines are joined with CR LF.
    void writeFile(const QString& name, const QStringList& lines) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(file.fileName()));
        for (const QString& line : lines)
            file.write(line.toUtf8() + "\r\n");
    }
    QStringList readLines(const QString& name) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(file.readAll());
        // One trailing CR LF is dropped so that what writeFile wrote reads back as the same lines,
        // e.g. "a\r\nb\r\n" gives ["a", "b"]; a missing file gives an empty list, but an empty
        // file gives one empty line.
        if (text.endsWith(QStringLiteral("\r\n")))
            text.chop(2);
        return text.split(QStringLiteral("\r\n"));
    }
    QByteArray readBytes(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A catalogue Labels.db holding `designs`, and LabelsPos.ini naming it.
    void writeCatalogue(const std::vector<LabelDefinition>& designs,
                        const QStringList& extraSettings = {}) const
    {
        // The first line of LabelsPos.ini names the catalogue file; extraSettings follow as
        // further lines.
        writeFile(QStringLiteral("LabelsPos.ini"), QStringList{QStringLiteral("Labels.db")} + extraSettings);
        SqliteLabelStore store;
        LabelStore::ImportCounts counts;
        Status status = store.open(path(QStringLiteral("Labels.db")).toStdString());
        // The import runs only after a successful open; either failure ends the whole test run,
        // and the import counts are not looked at.
        if (status)
            status = store.importDesigns(designs, counts);
        if (!status)
            qFatal("cannot prepare the catalogue: %s", status.message().c_str());
    }
    std::vector<LabelDefinition> storedDesigns() const
    {
        SqliteLabelStore store;
        std::vector<LabelDefinition> designs;
        Status status = store.open(path(QStringLiteral("Labels.db")).toStdString());
        if (status)
            status = store.forEachInIdOrder([&designs](const LabelDefinition& design) {
                designs.push_back(design);
                return Status();
            });
        if (!status)
            qWarning("cannot read the catalogue: %s", status.message().c_str());
        return designs;
    }

    // Shows the window and waits for its start-up load.
    bool start()
    {
        // The window works on the folder's path; a second start replaces the earlier window.
        window_ = std::make_unique<ui::LabelsWindow>(folder());
        window_->show();
        window_->activateWindow();
        // The window must become active so that focus and typed keys reach it; then the start-up
        // load gets up to 5 seconds.
        if (!QTest::qWaitForWindowActive(window_.get()))
            return false;
        return QTest::qWaitFor([this] { return window_->startupLoadCount() >= 1; }, 5000);
    }
    ui::LabelsWindow& window() { return *window_; }

    // A control missing under that name ends the run at once instead of handing back null.
    template <typename Widget = QLineEdit> Widget* find(const QString& name) const
    {
        auto* widget = window_->findChild<Widget*>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }
    QLineEdit* field(const QString& name) const { return find<QLineEdit>(name); }
    QString text(const QString& name) const { return field(name)->text(); }
    void setText(const QString& name, const QString& text) const { field(name)->setText(text); }
    // Menu commands are looked up as QActions among the window's children by object name.
    void trigger(const QString& command) const { find<QAction>(command)->trigger(); }

    // Puts the focus into a field as the operator would and replaces its text by typing.
    bool typeInto(const QString& name, const QString& text) const
    {
        QLineEdit* edit = field(name);
        // The focus-out event of the field being left carries the same reason, so FieldChecks
        // treats that field as one the operator clicked away from.
        edit->setFocus(Qt::MouseFocusReason);
        if (!QTest::qWaitFor([edit] { return edit->hasFocus(); }, 2000))
            return false;
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        // False when the field ends up holding anything other than exactly the typed text.
        return edit->text() == text;
    }
    QString focusName() const
    {
        QWidget* focus = QApplication::focusWidget();
        // Empty when no widget has the focus.
        return focus ? focus->objectName() : QString();
    }

    ModalAnswerer& answers() { return answers_; }

private:
    // Members are destroyed in reverse order: the window first, then the answerer, and the folder
    // is removed last, after nothing uses it any more.
    QTemporaryDir folder_;
    ModalAnswerer answers_;
    std::unique_ptr<ui::LabelsWindow> window_;
};

// Every setting is given as text; the defaults are 2 across, separation 1, width 10, 2 passes, no
// printer controls and a page width of 80.
inline LabelDefinition design(const std::string& id, std::array<std::string, kLineCount> lines,
                              const std::string& across = "2", const std::string& separation = "1",
                              const std::string& width = "10", const std::string& passes = "2",
                              const std::string& controls = "", const std::string& pageWidth = "80")
{
    LabelDefinition definition;
    definition.LabelID = id;
    definition.Lines = std::move(lines);
    definition.NumberOfLabelsAcross = across;
    definition.LabelSeperation = separation;
    definition.LabelWidth = width;
    definition.PrintHeadPasses = passes;
    definition.PrinterControls = controls;
    definition.CharactersAcross = pageWidth;
    return definition;
}

// Ends a test's session; a modal box that the test did not expect fails the test.
inline void endSession(std::unique_ptr<WindowSession>& session)
{
    // Copied because the answerer is destroyed together with the session.
    const auto unexpected = session->answers().unexpected();
    for (const auto& modal : unexpected)
        qWarning("unexpected %s '%s': %s", qPrintable(modal.kind), qPrintable(modal.title),
                 qPrintable(modal.text));
    // The window and folder are gone before QVERIFY, which returns early on failure.
    session.reset();
    QVERIFY2(unexpected.empty(), "a modal box opened that the test did not expect");
}

} // namespace tagsmith::test
