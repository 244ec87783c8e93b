#include "ui/FieldChecks.h"

#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <utility>

#include "engine/Numbers.h"
#include "ui/LabelsForm.h"

namespace tagsmith::ui {
namespace {

bool readsAsNumber(const QString& text)
{
    return readNumber(text.toStdString()).has_value();
}

// A serial is a number, or ends in three digits after its prefix.
bool serialShapeIsNumeric(const QString& text)
{
    return readsAsNumber(text) || readsAsNumber(text.right(3));
}

// The numeric fields and what replaces a text that does not read as a number.
struct NumericCheck {
    const char* field;
    const char* fallback;
    const char* message;
};

constexpr NumericCheck kNumericChecks[] = {
    {"txtFontSize", "8", "Non Numeric data entered 8 Used"},
    {"txtLabelsAcross", "1", "Non Numeric data entered 1 Used"},
    {"txtPrintHeadPasses", "1", "Non Numeric data entered 1 Used"},
    {"txtPageWidth", "80", "Non Numeric data entered 80 Used"},
    {"txtLabelSeparation", "0", "Non Numeric data entered Zero Used"},
    {"txtLabelWidth", "40", "Non Numeric data entered 40 Used"},
};

const NumericCheck* numericCheckFor(const QString& objectName)
{
    for (const NumericCheck& check : kNumericChecks) {
        if (objectName == QLatin1String(check.field))
            return &check;
    }
    return nullptr;
}

bool isUserFocusMove(Qt::FocusReason reason)
{
    // Activation, popups and the menu bar take the focus away without the operator leaving
    // the field for another one of this window; a command works with the value as typed.
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    default:
        return false;
    }
}

} // namespace

FieldChecks::FieldChecks(LabelsForm* form, Tell tell, QObject* parent)
    : QObject(parent), form_(form), tell_(std::move(tell))
{
    for (QLineEdit* checked : {form_->txtFontSize, form_->txtLabelsAcross, form_->txtPrintHeadPasses,
                               form_->txtPageWidth, form_->txtLabelSeparation, form_->txtLabelWidth,
                               form_->txtFirstSerialNumber, form_->txtLastSerialNumber})
        checked->installEventFilter(this);
    // A click on another control runs the serial checks before that control acts (see
    // eventFilter); the text fields among them are watched already.
    for (QWidget* control : form_->findChildren<QWidget*>()) {
        if ((control->focusPolicy() & Qt::ClickFocus) && !qobject_cast<QLineEdit*>(control))
            control->installEventFilter(this);
    }
    for (QLineEdit* edit : form_->findChildren<QLineEdit*>())
        edit->installEventFilter(this);
}

bool FieldChecks::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        serialLeftByClick_) {
        // A serial field whose check fails keeps the focus, and the clicked control must not
        // act first: a font button would open its chooser under the "Error" box, the serial
        // mode box would hide the very field the message speaks of. So the check runs on the
        // press, before the control sees it, and a failure swallows the click.
        const QPointer<QLineEdit> field = std::exchange(serialLeftByClick_, nullptr);
        if (field && !checkSerialField(field))
            return true;
    }
    if (event->type() == QEvent::FocusOut && isUserFocusMove(static_cast<QFocusEvent*>(event)->reason())) {
        auto* field = qobject_cast<QLineEdit*>(watched);
        if (field && (field == form_->txtFirstSerialNumber || field == form_->txtLastSerialNumber) &&
            static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
            serialLeftByClick_ = field;
            // Should no press follow (a control that is not watched), the check runs as below.
            QMetaObject::invokeMethod(
                this,
                [this, field = QPointer<QLineEdit>(field)] {
                    if (field && serialLeftByClick_ == field) {
                        serialLeftByClick_ = nullptr;
                        checkLeftField(field);
                    }
                },
                Qt::QueuedConnection);
        } else if (field) {
            // The focus has already moved on; the check (and its message box) runs once that
            // move is complete, and may then bring the focus back.
            QMetaObject::invokeMethod(
                this,
                [this, field = QPointer<QLineEdit>(field)] {
                    if (field)
                        checkLeftField(field);
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

bool FieldChecks::checkNumericField(QLineEdit* field)
{
    const NumericCheck* check = numericCheckFor(field->objectName());
    if (!check || readsAsNumber(field->text()))
        return true;
    field->setText(QString::fromUtf8(check->fallback));
    tell_(QString::fromUtf8(check->message), {});
    return false;
}

void FieldChecks::checkLeftField(QLineEdit* field)
{
    if (numericCheckFor(field->objectName()))
        checkNumericField(field);
    else
        checkSerialField(field);
}

bool FieldChecks::checkSerialField(QLineEdit* field)
{
    if (field == form_->txtFirstSerialNumber) {
        if (field->text().isEmpty())
            field->setText(QStringLiteral("1"));
        if (serialShapeIsNumeric(field->text())) {
            form_->txtLastSerialNumber->setText(field->text());
            return true;
        }
    } else if (field == form_->txtLastSerialNumber) {
        if (field->text().isEmpty())
            field->setText(form_->txtFirstSerialNumber->text());
        if (serialShapeIsNumeric(field->text()))
            return true;
    } else {
        return true;
    }
    tell_(QStringLiteral("Last 3 Digets Must be Numeric"), QStringLiteral("Error"));
    // Not a move of the operator's: the field the focus had gone to is not checked for it.
    field->setFocus(Qt::OtherFocusReason);
    return false;
}

} // namespace tagsmith::ui
