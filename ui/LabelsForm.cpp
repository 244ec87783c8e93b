/*
 * Builds the editor form's controls at fixed pixel places and converts between their text and the
 * engine's records (LabelDefinition, JobSettings, PrintRequest), in both directions. Each line's
 * font and barcode key are not held in any widget: they live in lineFonts and lineBarcodes, and
 * together with toolTipSizes_ they make each line's tooltip and feed the print request.
 * showSerialMode switches between the first/last serial range and up to kSerialSlots single serial
 * fields, depending on the Non Sequential box and the labels-across number. Every control is a
 * child of the form, so Qt deletes them with it.
 */
#include "ui/LabelsForm.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <optional>
#include <vector>

#include "engine/Barcode.h"
#include "engine/Numbers.h"
#include "qtprint/QtText.h"
#include "ui/CaptionCheckBox.h"

namespace tagsmith::ui {
// Lays out every control once; nothing here moves later except through showSerialMode, which only
// hides and shows.
LabelsForm::LabelsForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("clientArea"));
    setFixedSize(kWidth, kHeight);
    auto field = [this](const QString& name, QRect geometry, const QString& toolTip) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setGeometry(geometry);
        edit->setToolTip(toolTip);
        return edit;
    };
    // Captions of the text fields stand left of their field on the same row. A caption that
    // this font draws wider than its place may run on up to its field.
    auto caption = [this](const QString& name, const QString& text, QRect geometry, int limit = 0) {
        auto* label = new QLabel(text, this);
        label->setObjectName(name);
        // A caption is widened only when a limit is given and the text is too wide. In layoutRow
        // (left 8, width 121, limit 144), a text needing 150 pixels gets min(150, 144 - 8) = 136
        // and ends where its field starts.
        const int needed = label->fontMetrics().horizontalAdvance(text) + 1;
        if (limit > 0 && needed > geometry.width())
            geometry.setWidth(std::min(needed, limit - geometry.left()));
        label->setGeometry(geometry);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    };
    auto checkBox = [this](const QString& name, const QString& text, QRect geometry, const QString& toolTip) {
        auto* box = new CaptionCheckBox(text, this);
        box->setObjectName(name);
        box->setToolTip(toolTip);
        // When the caption fits neither on one line nor wrapped, the box grows to the left and
        // keeps its right edge, where the box itself stands.
        // Two lines fit a box one pixel short of two line spacings: the leading stays empty.
        const QFontMetrics metrics = box->fontMetrics();
        // The one-line width is the caption's advance plus 2, the spacing and the indicator.
        const int oneLine =
            metrics.horizontalAdvance(text) + 2 + CaptionCheckBox::kSpacing + box->indicatorWidth();
        // The box widens only if the caption is too wide for one line and the height cannot hold
        // two lines. With a line spacing of 13, a 17-pixel box widens (18 < 26), but the 25-pixel
        // Non Sequential box does not (26 < 26 is false) and wraps instead. Setting left to right
        // + 1 - oneLine makes the width exactly oneLine.
        if (oneLine > geometry.width() && geometry.height() + 1 < 2 * metrics.lineSpacing())
            geometry.setLeft(geometry.right() + 1 - oneLine);
        box->setGeometry(geometry);
        return box;
    };

    caption(QStringLiteral("lblLabelID"), QStringLiteral("Label ID"), {8, 8, 49, 19});
    txtLabelID = field(QStringLiteral("txtLabelID"), {64, 8, 153, 19}, QStringLiteral("Label ID"));
    txtLabelID->setEnabled(false);

    chkPrtViaSpooler =
        checkBox(QStringLiteral("ChkPrtViaSpooler"), QStringLiteral("Print Via Spooler"), {232, 8, 105, 17},
                 QStringLiteral("When not set for spooler print is sent directly to parallel port"));
    // Ticked at start, so spoolerValue reads Spooler until the settings are loaded.
    chkPrtViaSpooler->setChecked(true);

    auto* fontCaption = new QLabel(QStringLiteral("Change Printed Font "), this);
    fontCaption->setObjectName(QStringLiteral("lblChangePrintedFont"));
    fontCaption->setGeometry(352, 0, 49, 41);
    fontCaption->setAlignment(Qt::AlignCenter);
    fontCaption->setWordWrap(true);

    QFont lineFont(QStringLiteral("Courier New"));
    lineFont.setPointSizeF(8.25);
    lineFont.setBold(true);
    // Rows are 24 pixels apart from y 40; the caption, field and font button of one line share a
    // top. Only lines from index 3 on get the bold Courier New font; the first three keep the
    // window font.
    for (std::size_t i = 0; i < kLineCount; ++i) {
        const int top = 40 + 24 * static_cast<int>(i);
        const QString index = QString::number(i);
        caption(QStringLiteral("lblLine(%1)").arg(index), QStringLiteral("Line %1").arg(i + 1),
                {8, top, 49, 19});
        txtLine[i] = field(QStringLiteral("txtLine(%1)").arg(index), {64, top, 297, 19},
                           QStringLiteral("Printer Font = Courier New"));
        if (i >= 3)
            txtLine[i]->setFont(lineFont);
        cmdFont[i] = new QPushButton(this);
        cmdFont[i]->setObjectName(QStringLiteral("cmdFont(%1)").arg(index));
        cmdFont[i]->setGeometry(368, top, 17, 17);
        cmdFont[i]->setAccessibleName(QStringLiteral("Change Printed Font of Line %1").arg(i + 1));
    }

    constexpr int kCaptionLeft = 8;
    constexpr int kCaptionWidth = 121;
    constexpr int kFieldLeft = 144;
    // The caption's name comes from the field's name with its first three characters replaced:
    // "txtPageWidth" gives "lblPageWidth". kFieldLeft is passed as the limit so a long caption
    // stops at its field.
    auto layoutRow = [&](const QString& name, const QString& text, int top, int width,
                         const QString& toolTip) {
        caption(QStringLiteral("lbl") + name.mid(3), text, {kCaptionLeft, top, kCaptionWidth, 19},
                kFieldLeft);
        return field(name, {kFieldLeft, top, width, 19}, toolTip);
    };
    txtPrintHeadPasses =
        layoutRow(QStringLiteral("txtPrintHeadPasses"), QStringLiteral("Print Head Passes"), 184, 65,
                  QStringLiteral("When not in Spooler mode the number of printer head passes"));
    txtPrinterControls = layoutRow(
        QStringLiteral("txtPrinterControls"), QStringLiteral("Printer Controls"), 208, 241,
        QStringLiteral("Configuration characters that may be passed to a printer prior to printing"));
    txtLabelSeparation =
        layoutRow(QStringLiteral("txtLabelSeparation"), QStringLiteral("Label Separation (Lines)"), 232, 65,
                  QStringLiteral("Character Spacing Between Labels"));
    txtLabelWidth = layoutRow(QStringLiteral("txtLabelWidth"), QStringLiteral("Label Width (Characters)"),
                              256, 65, QStringLiteral("Label Width in Characters"));
    txtLabelsAcross = layoutRow(QStringLiteral("txtLabelsAcross"), QStringLiteral("Number of Labels Across"),
                                280, 65, QStringLiteral("Labels to print across"));
    txtPageWidth = layoutRow(QStringLiteral("txtPageWidth"), QStringLiteral("Page Width (Characters)"), 304,
                             65, QStringLiteral("Page width in characters"));

    // The default font size sits right of the layout numbers; its caption ends just before it.
    txtFontSize = field(QStringLiteral("txtFontSize"), {328, 240, 25, 19},
                        QStringLiteral("Sets default font size at startup"));
    // Given zero width and no limit, the caption is not widened by the lambda. It is measured next
    // and placed so its right edge falls at x 323, just before the field at 328.
    QLabel* fontSizeCaption =
        caption(QStringLiteral("lblFontSize"), QStringLiteral("Default Font Size"), {0, 240, 0, 19});
    const int fontSizeCaptionWidth =
        fontSizeCaption->fontMetrics().horizontalAdvance(fontSizeCaption->text()) + 1;
    fontSizeCaption->setGeometry(324 - fontSizeCaptionWidth, 240, fontSizeCaptionWidth, 19);

    chkNonSequentialSerials =
        checkBox(QStringLiteral("chkNonSequentialSerials"), QStringLiteral("Non Sequential Serial Numbers"),
                 {232, 272, 129, 25}, QStringLiteral("Indicates that serials are non sequential"));

    lblFirstSerialNumber = caption(QStringLiteral("lblFirstSerialNumber"),
                                   QStringLiteral("First Serial Number"), {80, 344, 113, 19});
    txtFirstSerialNumber = field(QStringLiteral("txtFirstSerialNumber"), {200, 344, 113, 19},
                                 QStringLiteral("Last three digits must be numeric"));
    lblLastSerialNumber = caption(QStringLiteral("lblLastSerialNumber"), QStringLiteral("Last Serial Number"),
                                  {80, 384, 113, 19});
    txtLastSerialNumber = field(QStringLiteral("txtLastSerialNumber"), {200, 384, 113, 19},
                                QStringLiteral("Last three digits must be numeric"));

    // The single serial fields sit over the range fields' area; each caption is 16 pixels above
    // its field. They start hidden and only showSerialMode shows them.
    constexpr QPoint kSerialPositions[kSerialSlots] = {{88, 352}, {208, 352}, {88, 392}, {208, 392}};
    for (std::size_t i = 0; i < kSerialSlots; ++i) {
        const QPoint at = kSerialPositions[i];
        lblSerial[i] = caption(QStringLiteral("lblSerial(%1)").arg(i), QStringLiteral("Serial %1").arg(i + 1),
                               {at.x(), at.y() - 16, 97, 16});
        txtSerial[i] = field(QStringLiteral("txtSerial(%1)").arg(i), {at.x(), at.y(), 97, 19}, QString());
        lblSerial[i]->hide();
        txtSerial[i]->hide();
    }
    setFocusOrder();
}

void LabelsForm::setFocusOrder()
{
    // Tab order: the lines, then the layout fields, the serial range, the Non Sequential box, the
    // single serials, page width, the spooler box, the font buttons and the font size last. The
    // disabled Label ID is left out. Each consecutive pair is linked.
    std::vector<QWidget*> chain(txtLine.begin(), txtLine.end());
    chain.insert(chain.end(),
                 {txtPrintHeadPasses, txtPrinterControls, txtLabelSeparation, txtLabelWidth, txtLabelsAcross,
                  txtFirstSerialNumber, txtLastSerialNumber, chkNonSequentialSerials});
    chain.insert(chain.end(), txtSerial.begin(), txtSerial.end());
    chain.insert(chain.end(), {txtPageWidth, chkPrtViaSpooler});
    chain.insert(chain.end(), cmdFont.begin(), cmdFont.end());
    chain.push_back(txtFontSize);
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

LabelDefinition LabelsForm::definition() const
{
    LabelDefinition definition;
    definition.LabelID = utf8(txtLabelID->text());
    for (std::size_t i = 0; i < kLineCount; ++i)
        definition.Lines[i] = utf8(txtLine[i]->text());
    definition.NumberOfLabelsAcross = utf8(txtLabelsAcross->text());
    definition.LabelSeperation = utf8(txtLabelSeparation->text());
    definition.LabelWidth = utf8(txtLabelWidth->text());
    definition.PrintHeadPasses = utf8(txtPrintHeadPasses->text());
    definition.PrinterControls = utf8(txtPrinterControls->text());
    definition.CharactersAcross = utf8(txtPageWidth->text());
    // No control shows the barcode keys, so they come from the member that showDefinition last
    // set.
    definition.LineBarcodes = lineBarcodes;
    return definition;
}

void LabelsForm::showDefinition(const LabelDefinition& definition)
{
    txtLabelID->setText(qs(definition.LabelID));
    for (std::size_t i = 0; i < kLineCount; ++i)
        txtLine[i]->setText(qs(definition.Lines[i]));
    txtLabelsAcross->setText(qs(definition.NumberOfLabelsAcross));
    txtLabelSeparation->setText(qs(definition.LabelSeperation));
    txtLabelWidth->setText(qs(definition.LabelWidth));
    txtPrintHeadPasses->setText(qs(definition.PrintHeadPasses));
    txtPrinterControls->setText(qs(definition.PrinterControls));
    txtPageWidth->setText(qs(definition.CharactersAcross));
    // lineBarcodes is assigned before the loop because showLineToolTip reads it. Tooltips are
    // rebuilt only when some key changed; a definition carries no fonts, so lineFonts stays.
    if (lineBarcodes != definition.LineBarcodes) {
        lineBarcodes = definition.LineBarcodes;
        for (std::size_t i = 0; i < kLineCount; ++i)
            showLineToolTip(i);
    }
}

JobSettings LabelsForm::jobSettings() const
{
    JobSettings job;
    job.lastLabelId = utf8(txtLabelID->text());
    job.firstSerial = utf8(txtFirstSerialNumber->text());
    job.lastSerial = utf8(txtLastSerialNumber->text());
    job.defaultFontSize = utf8(txtFontSize->text());
    job.printViaSpooler = spoolerValue();
    return job;
}

PrintVia LabelsForm::spoolerValue() const
{
    // Any state other than unticked or greyed counts as Spooler; setSpoolerValue maps the three
    // values back, so the two round-trip.
    switch (chkPrtViaSpooler->checkState()) {
    case Qt::Unchecked:
        return PrintVia::Direct;
    case Qt::PartiallyChecked:
        return PrintVia::Greyed;
    default:
        return PrintVia::Spooler;
    }
}

void LabelsForm::setSpoolerValue(PrintVia value)
{
    chkPrtViaSpooler->setCheckState(value == PrintVia::Direct   ? Qt::Unchecked
                                    : value == PrintVia::Greyed ? Qt::PartiallyChecked
                                                                : Qt::Checked);
}

// line must be below kLineCount, since the arrays are indexed unchecked. The size text is kept so
// that a later tooltip refresh from showDefinition reuses it.
void LabelsForm::setLineFont(std::size_t line, const LineFont& font, const QString& sizeText)
{
    lineFonts[line] = font;
    toolTipSizes_[line] = sizeText;
    showLineToolTip(line);
}

void LabelsForm::showLineToolTip(std::size_t line)
{
    QString text = lineToolTip(line, toolTipSizes_[line]);
    const std::string& key = lineBarcodes[line];
    // A Text symbology adds nothing; another known symbology appends its title; a key that
    // symbologyFromKey cannot read is appended as it stands.
    if (const std::optional<Symbology> symbology = symbologyFromKey(key)) {
        if (*symbology != Symbology::Text)
            text += QStringLiteral(", ") + QString::fromUtf8(symbologyName(*symbology).title);
    } else {
        text += QStringLiteral(", ") + qs(key); // a symbology this program does not know
    }
    txtLine[line]->setToolTip(text);
}

// For a bold Courier New font and " Size 8", this gives "Printer Font = Courier New(Bold) Size 8";
// bold and italic together give "(Bold)(Italic)".
QString LabelsForm::lineToolTip(std::size_t line, const QString& sizeText) const
{
    const LineFont& font = lineFonts[line];
    QString text = QStringLiteral("Printer Font = ") + qs(font.name);
    if (font.bold)
        text += QStringLiteral("(Bold)");
    if (font.italic)
        text += QStringLiteral("(Italic)");
    return text + sizeText;
}

void LabelsForm::showSerialMode()
{
    const bool list = chkNonSequentialSerials->isChecked();
    for (QWidget* rangeWidget :
         {static_cast<QWidget*>(lblFirstSerialNumber), static_cast<QWidget*>(txtFirstSerialNumber),
          static_cast<QWidget*>(lblLastSerialNumber), static_cast<QWidget*>(txtLastSerialNumber)})
        rangeWidget->setVisible(!list);
    // In range mode every single serial field is hidden, whatever labels-across says.
    if (!list) {
        for (std::size_t i = 0; i < kSerialSlots; ++i) {
            lblSerial[i]->hide();
            txtSerial[i]->hide();
        }
        return;
    }
    // Labels across that do not read as a number show no serial field; fields beyond the
    // number across stay as they were.
    std::size_t shown = 0;
    // The number is rounded half to even, then clamped to 0..kSerialSlots: "2.5" shows 2 fields,
    // "3.5" shows 4, and "-1" shows none.
    if (const std::optional<double> across = readNumber(utf8(txtLabelsAcross->text())))
        shown = static_cast<std::size_t>(std::clamp(roundHalfEven(*across), 0.0, double(kSerialSlots)));
    for (std::size_t i = 0; i < shown; ++i) {
        lblSerial[i]->show();
        txtSerial[i]->show();
    }
}

PrintRequest LabelsForm::request() const
{
    PrintRequest request;
    request.definition = definition();
    request.firstSerial = utf8(txtFirstSerialNumber->text());
    request.lastSerial = utf8(txtLastSerialNumber->text());
    request.nonSequential = chkNonSequentialSerials->isChecked() ? SerialMode::List : SerialMode::Sequential;
    // All single serial fields are read, visible or not, along with the range, so the request
    // carries both; nonSequential tells which one applies.
    for (std::size_t i = 0; i < kSerialSlots; ++i)
        request.serialList[i] = utf8(txtSerial[i]->text());
    request.printViaSpooler = spoolerValue();
    request.lineFonts = lineFonts;
    return request;
}

} // namespace tagsmith::ui
