#pragma once
// What the editor window adds to Qt's font chooser for a label line's printer font.

#include <string>

class QComboBox;
class QFontDialog;

namespace tagsmith::ui {

// The line's "Print as" choice, in the font chooser's own dialog beside the font: text, or one of
// the barcodes of the spooled path; `current` is the line's stored choice. The item's data is the
// symbology's key, empty for text.
QComboBox* addPrintAsChoice(QFontDialog& chooser, const std::string& current);

// Lets the chooser's size field take halves and tenths of a point.
void acceptFractionalSizes(QFontDialog& chooser);

} // namespace tagsmith::ui
