#pragma once
// The fields of the editor window at their fixed places, and what they mean: a label design
// (LabelDefinition), the job settings (JobSettings) and a print request taken from them, and back.
// The handlers that read and write them are the window's (ui/LabelsWindow).

#include <QString>
#include <QWidget>
#include <array>
#include <cstddef>
#include <string>

#include "engine/Records.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tagsmith::ui {

class LabelsForm : public QWidget {
public:
    // The client area below the window's menu bar, in pixels at 96 dots per inch.
    static constexpr int kWidth = 398;
    static constexpr int kHeight = 421;

    explicit LabelsForm(QWidget* parent = nullptr);

    // The design on screen, with how each line prints.
    LabelDefinition definition() const;
    void showDefinition(const LabelDefinition& definition);
    JobSettings jobSettings() const;
    // The fields as they stand, with the lines' printer fonts.
    PrintRequest request() const;
    // The Print Via Spooler box: 0 unticked, 1 ticked, 2 greyed.
    PrintVia spoolerValue() const;
    void setSpoolerValue(PrintVia value);
    // Shows the serial range, or as many single serial fields as labels across (at most four).
    void showSerialMode();

    // Sets line `line`'s printer font and its tooltip, which ends in `sizeText` (" Size 8" after
    // a load, " Size  10" after a choice, as the editor always wrote them).
    void setLineFont(std::size_t line, const LineFont& font, const QString& sizeText);

    // The printer font of each line, used by the spooled path.
    std::array<LineFont, kLineCount> lineFonts;
    // How each line prints on the spooled path, as the design stores it (empty for text).
    std::array<std::string, kLineCount> lineBarcodes;

    // The controls, named as their objectName.
    QLineEdit* txtLabelID = nullptr;
    std::array<QLineEdit*, kLineCount> txtLine{};
    std::array<QPushButton*, kLineCount> cmdFont{};
    QLineEdit* txtPrintHeadPasses = nullptr;
    QLineEdit* txtPrinterControls = nullptr;
    QLineEdit* txtLabelSeparation = nullptr;
    QLineEdit* txtFontSize = nullptr;
    QLineEdit* txtLabelWidth = nullptr;
    QLineEdit* txtLabelsAcross = nullptr;
    QLineEdit* txtPageWidth = nullptr;
    QLineEdit* txtFirstSerialNumber = nullptr;
    QLineEdit* txtLastSerialNumber = nullptr;
    QLabel* lblFirstSerialNumber = nullptr;
    QLabel* lblLastSerialNumber = nullptr;
    std::array<QLineEdit*, kSerialSlots> txtSerial{};
    std::array<QLabel*, kSerialSlots> lblSerial{};
    QCheckBox* chkPrtViaSpooler = nullptr;
    QCheckBox* chkNonSequentialSerials = nullptr;

private:
    void setFocusOrder();
    // Sets the tooltip of line `line` from its font, the size text given last, and how it prints.
    void showLineToolTip(std::size_t line);
    QString lineToolTip(std::size_t line, const QString& sizeText) const;

    std::array<QString, kLineCount> toolTipSizes_;
};

} // namespace tagsmith::ui
