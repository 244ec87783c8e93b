#include "ui/FieldChecks.h"

#include <QAbstractButton>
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
    // A click on another control runs the check of the field left before that control acts (see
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
        leftByClick_) {
        // The clicked control must not act before the check of the field left: a font button
        // would open its chooser under the message, the serial mode box would hide the very
        // field the message speaks of, Print would work with a value about to be replaced. So
        // the check runs on the press, before the control sees it.
        const QPointer<QLineEdit> field = std::exchange(leftByClick_, nullptr);
        if (field && numericCheckFor(field->objectName())) {
            if (!checkNumericField(field)) {
                // The message took the click's release; the focus moves on as the operator asked,
                // and a clicked button acts once the message is read, with the fallback value.
                if (auto* button = qobject_cast<QAbstractButton*>(watched))
                    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
                return true;
            }
        } else if (field && !checkSerialField(field)) {
            // A serial that fails keeps the focus, and the click is swallowed.
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut && isUserFocusMove(static_cast<QFocusEvent*>(event)->reason())) {
        auto* field = qobject_cast<QLineEdit*>(watched);
        const bool checked =
            field && (numericCheckFor(field->objectName()) || field == form_->txtFirstSerialNumber ||
                      field == form_->txtLastSerialNumber);
        if (checked && static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
            leftByClick_ = field;
            // Should no press follow (a control that is not watched), the check runs as below.
            QMetaObject::invokeMethod(
                this,
                [this, field = QPointer<QLineEdit>(field)] {
                    if (field && leftByClick_ == field) {
                        leftByClick_ = nullptr;
                        checkLeftField(field);
                    }
                },
                Qt::QueuedConnection);
        } else if (checked) {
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
