#pragma once
// Answers the modal boxes that a window test expects, and fails the test on any other.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

namespace tagsmith::test {

// What a modal box showed.
struct SeenModal {
    QString kind; // "message", "input", "font", "progress" or the class name
    QString title;
    QString text;
    QString informative{}; // a message box's informative text
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the modal boxes of a test, in the order they open. A box that no answer was queued
// for is recorded as unexpected and closed, so a wrong turn fails the test instead of hanging it.
class ModalAnswerer : public QObject {
public:
    using Answer = std::function<void(QWidget*)>;

    // A modal box already open is not this answerer's: an answerer made inside an answer, for
    // the boxes that the answered window opens in turn, leaves that window alone.
    ModalAnswerer() : handled_(QApplication::activeModalWidget())
    {
        connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
        timer_.start(5);
    }

    void expect(Answer answer) { answers_.push_back(std::move(answer)); }
    bool allAnswered() const { return answers_.empty(); }
    const std::vector<SeenModal>& seen() const { return seen_; }
    const std::vector<SeenModal>& unexpected() const { return unexpected_; }
    void clearSeen() { seen_.clear(); }

    static Answer pressOk()
    {
        return [](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->button(QMessageBox::Ok)->click();
            else
                static_cast<QDialog*>(modal)->accept();
        };
    }
    // OK, then what a window manager does when a box closes: the window the box belongs to is
    // active again.
    static Answer pressOkAndReturnToOwner()
    {
        return [](QWidget* modal) {
            QPointer<QWidget> owner = modal->parentWidget() ? modal->parentWidget()->window() : nullptr;
            pressOk()(modal);
            QTimer::singleShot(0, qApp, [owner] {
                if (owner)
                    owner->activateWindow();
            });
        };
    }
    // Yes or No of a question box.
    static Answer press(QMessageBox::StandardButton button)
    {
        return [button](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(button)->click(); };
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
            auto* sizeField = chooser->findChild<QLineEdit*>(QStringLiteral("fontChooserSize"));
            if (!sizeField) {
                chooser->reject();
                return;
            }
            sizeField->setFocus();
            sizeField->selectAll();
            QTest::keyClick(sizeField, Qt::Key_Delete);
            QTest::keyClicks(sizeField, size);
            chooser->accept();
        };
    }

private:
    // The print progress box is not modal (the editor takes keys and its close box during a
    // job), but is answered as the boxes are.
    static QWidget* progressBox()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->objectName() == QLatin1String("printProgress"))
                return window;
        }
        return nullptr;
    }

    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            modal = progressBox();
        if (!modal || !modal->isVisible() || modal == handled_)
            return;
        handled_ = modal;
        SeenModal seen{QString::fromUtf8(modal->metaObject()->className()), modal->windowTitle(), {}};
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.kind = QStringLiteral("message");
            seen.text = box->text();
            seen.informative = box->informativeText();
            seen.icon = box->icon();
        } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            seen.kind = QStringLiteral("input");
            seen.text = input->labelText();
        } else if (qobject_cast<QFontDialog*>(modal)) {
            seen.kind = QStringLiteral("font");
        }
        if (answers_.empty()) {
            unexpected_.push_back(seen);
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            return;
        }
        seen_.push_back(seen);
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

} // namespace tagsmith::test
