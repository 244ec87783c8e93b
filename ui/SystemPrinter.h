#pragma once
// The system printer behind the spooled job: QPrinter and QPainter, one line at a time, each in
// its own font, a new page when the next line does not fit.

#include <memory>
#include <string>

#include "engine/LinePrinter.h"

namespace tagsmith::ui {

class SystemPrinter : public LinePrinter {
public:
    // `printerSetting` is the Printer setting of LabelsPos.ini: empty for the system's default
    // printer, "pdf:PATH" to print into a PDF file, otherwise a CUPS printer name. A printer
    // that does not exist is an error naming it.
    static Status open(const std::string& printerSetting, std::unique_ptr<SystemPrinter>& printer);
};

}  // namespace tagsmith::ui
