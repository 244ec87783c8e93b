#pragma once
// Qt's font chooser for a label line's printer font, with what the editor window adds to it.

#include <string>

#include "engine/Records.h"

class QComboBox;
class QFontDialog;
class QWidget;

namespace tagsmith::ui {

// The line's "Print as" choice, in the font chooser's own dialog beside the font: text, or one of
// the barcodes of the spooled path; `current` is the line's stored choice. The item's data is the
// symbology's key, empty for text.
QComboBox* addPrintAsChoice(QFontDialog& chooser, const std::string& current);

// Lets the chooser's size field take halves and tenths of a point.
void acceptFractionalSizes(QFontDialog& chooser);

// Shows the font chooser for a label line's printer font `font` and its "Print as" choice
// `barcode`, which an accepted chooser replaces. Returns the font the line prints in: the chosen
// one, or when the chooser is cancelled `font` at the whole size the chooser was preset to.
LineFont chooseLineFont(QWidget* parent, const LineFont& font, std::string& barcode);

} // namespace tagsmith::ui
