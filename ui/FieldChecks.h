#pragma once
// The editor window's field checks, run as the operator leaves a field: a numeric field whose text
// does not read as a number gets its fallback value and a message, and a serial whose last three
// characters are not digits is refused with the focus kept in its field.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QEvent;
class QLineEdit;

namespace tagsmith::ui {

class LabelsForm;

class FieldChecks : public QObject {
public:
    // Shows a message box: `caption` empty for the program's title.
    using Tell = std::function<void(const QString& text, const QString& caption)>;

    // Watches the fields and controls of `form`, which must outlive this object.
    FieldChecks(LabelsForm* form, Tell tell, QObject* parent);

    // A numeric field whose text does not read as a number gets its fallback value, and the
    // operator is told; false then. True for a number and for any other field.
    bool checkNumericField(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void checkLeftField(QLineEdit* field);
    // The check of the first or last serial field; on failure it tells the operator and keeps
    // the focus in the field.
    bool checkSerialField(QLineEdit* field);

    LabelsForm* form_;
    Tell tell_;
    // A checked field the operator left by a click, checked when the press reaches the clicked
    // control (Qt moves the focus before it delivers the press).
    QPointer<QLineEdit> leftByClick_;
};

} // namespace tagsmith::ui
