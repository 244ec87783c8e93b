#include "ui/FontChooser.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "engine/Barcode.h"
#include "engine/Numbers.h"
#include "qtprint/QtText.h"

namespace tagsmith::ui {
namespace {

// The row below the font chooser's lists when it holds no control, only spacing.
std::optional<int> freeRowUnderLists(const QGridLayout& grid)
{
    int listsEnd = -1;
    for (int index = 0; index < grid.count(); ++index) {
        int row = 0;
        int column = 0;
        int rows = 0;
        int columns = 0;
        grid.getItemPosition(index, &row, &column, &rows, &columns);
        if (qobject_cast<QListView*>(grid.itemAt(index)->widget()))
            listsEnd = std::max(listsEnd, row + rows);
    }
    if (listsEnd < 0 || listsEnd >= grid.rowCount())
        return std::nullopt;
    for (int index = 0; index < grid.count(); ++index) {
        int row = 0;
        int column = 0;
        int rows = 0;
        int columns = 0;
        grid.getItemPosition(index, &row, &column, &rows, &columns);
        if (grid.itemAt(index)->widget() && row <= listsEnd && listsEnd < row + rows)
            return std::nullopt;
    }
    return listsEnd;
}

} // namespace

// The line's "Print as" choice, in the font chooser's own dialog beside the font: text, or one of
// the barcodes of the spooled path. A symbology this program does not know (stored by a later
// one) stays selectable, so that choosing a font does not lose it.
QComboBox* addPrintAsChoice(QFontDialog& chooser, const std::string& current)
{
    auto* row = new QWidget(&chooser);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 6, 0, 0);
    auto* caption = new QLabel(QStringLiteral("Print as"), row);
    caption->setObjectName(QStringLiteral("lblPrintAs"));
    auto* choice = new QComboBox(row);
    choice->setObjectName(QStringLiteral("cboPrintAs"));
    caption->setBuddy(choice);
    for (const SymbologyName& name : kSymbologies) {
        const QString key = name.symbology == Symbology::Text ? QString() : QString::fromUtf8(name.key);
        choice->addItem(QString::fromUtf8(name.title), key);
    }
    const std::optional<Symbology> symbology = symbologyFromKey(current);
    if (!symbology)
        choice->addItem(qs(current), qs(current));
    const QString stored = symbology && *symbology == Symbology::Text
                               ? QString()
                               : (symbology ? QString::fromUtf8(symbologyName(*symbology).key) : qs(current));
    choice->setCurrentIndex(std::max(0, choice->findData(stored)));
    choice->setToolTip(QStringLiteral("On the system printer the line prints as text or as a barcode of its "
                                      "text; the printer port always prints text"));
    rowLayout->addWidget(caption);
    rowLayout->addWidget(choice, 1);
    // Across the dialog, right under the font lists, where its list of choices opens over the
    // dialog's lower half and stays within the dialog (at the foot it hung below the dialog).
    // Qt leaves a row of spacing there; without one, it goes above the dialog's buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(chooser.layout()))
        grid->addWidget(row, freeRowUnderLists(*grid).value_or(grid->rowCount() - 2), 0, 1,
                        grid->columnCount());
    else
        chooser.layout()->addWidget(row);
    return choice;
}

// Qt's font chooser takes whole point sizes only: its size field refuses the point of '10.5'
// (typing it gives 105) and its own reading of the field is a whole number. The field is made
// to take halves and tenths, and the chosen size is put into the sample font, which is what the
// chooser returns.
void acceptFractionalSizes(QFontDialog& chooser)
{
    QLineEdit* sizeField = nullptr;
    QLineEdit* sample = nullptr;
    for (QLineEdit* edit : chooser.findChildren<QLineEdit*>()) {
        if (edit->objectName() == QLatin1String("qt_fontDialog_sampleEdit"))
            sample = edit;
        else if (!edit->isReadOnly() && edit->validator() != nullptr)
            sizeField = edit;
    }
    if (!sizeField || !sample)
        return;
    sizeField->setObjectName(QStringLiteral("fontChooserSize"));
    // A comma is taken as the point, as a German operator may type it.
    sizeField->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,3}([.,][0-9]?)?")), sizeField));

    auto typedSize = std::make_shared<double>(0.0);
    const auto applyTypedSize = [sample, typedSize] {
        if (*typedSize <= 0)
            return;
        QFont font = sample->font();
        if (font.pointSizeF() != *typedSize) {
            font.setPointSizeF(*typedSize);
            sample->setFont(font);
        }
    };
    QObject::connect(sizeField, &QLineEdit::textChanged, &chooser, [sizeField, typedSize, applyTypedSize] {
        QString text = sizeField->text();
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        const std::optional<double> size = readNumber(text.toStdString());
        *typedSize = size && *size > 0 ? *size : 0.0;
        applyTypedSize();
    });
    // Picking another family or style makes the chooser write its whole-number size back into
    // the field and the sample; a fractional size typed before is kept.
    QObject::connect(&chooser, &QFontDialog::currentFontChanged, &chooser,
                     [sizeField, typedSize, applyTypedSize] {
                         if (*typedSize <= 0 || *typedSize == std::floor(*typedSize))
                             return;
                         const QString shown = QString::number(*typedSize, 'g', 6);
                         if (sizeField->text() != shown) {
                             const QSignalBlocker quiet(sizeField);
                             sizeField->setText(shown);
                         }
                         applyTypedSize();
                     });
}

LineFont chooseLineFont(QWidget* parent, const LineFont& font, std::string& barcode)
{
    const auto presetSize = static_cast<float>(roundHalfEven(font.size));
    QFont preset(qs(font.name));
    if (presetSize > 0)
        preset.setPointSizeF(presetSize);
    preset.setBold(font.bold);
    preset.setItalic(font.italic);
    // The chooser lists only fonts that exist. For a name that a stand-in prints (Courier New is
    // Liberation Mono on Linux) it shows the stand-in, and the name stays unless the operator
    // picks another family.
    if (!QFontDatabase::families().contains(preset.family()))
        preset.setFamily(QFontInfo(preset).family());

    QFontDialog chooser(parent);
    chooser.setObjectName(QStringLiteral("fontChooser"));
    chooser.setOption(QFontDialog::DontUseNativeDialog);
    chooser.setCurrentFont(preset);
    acceptFractionalSizes(chooser);
    QComboBox* printAs = addPrintAsChoice(chooser, barcode);
    const QString shownFamily = chooser.currentFont().family();
    const bool chosen = chooser.exec() == QDialog::Accepted;
    if (chosen)
        barcode = utf8(printAs->currentData().toString());

    LineFont result = font;
    result.size = presetSize;
    if (chosen) {
        const QFont selected = chooser.selectedFont();
        if (selected.family() != shownFamily)
            result.name = utf8(selected.family());
        if (selected.pointSizeF() > 0)
            result.size = static_cast<float>(selected.pointSizeF());
        result.bold = selected.bold();
        result.italic = selected.italic();
    }
    return result;
}

} // namespace tagsmith::ui
