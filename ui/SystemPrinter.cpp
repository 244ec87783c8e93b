#include "ui/SystemPrinter.h"

namespace tagsmith::ui {

Status SystemPrinter::open(const std::string& printerSetting, std::unique_ptr<SystemPrinter>& printer)
{
    printer.reset();
    return Status::failure("The system printer '" + printerSetting + "' is not available yet");
}

}  // namespace tagsmith::ui
