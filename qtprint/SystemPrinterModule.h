#pragma once
// The system printer as a module that tagsmith-batch loads only when a job goes to the system
// printer: a direct job then starts without loading the window system's libraries at all.
// Plain C++ without Qt, so that the loader needs none of it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/LinePrinter.h"
#include "engine/PrintDispatch.h"
#include "engine/PrintJobs.h"
#include "engine/Status.h"

namespace tagsmith {

class SystemPrinterSession {
public:
    virtual ~SystemPrinterSession() = default;
    // Opens the printer a Printer setting names (see qtprint/SystemPrinter.h).
    virtual Status open(const std::string& printerSetting, std::unique_ptr<LinePrinter>& printer) = 0;
    // tagsmith-batch preview (see qtprint/PrintPreview.h, previewPage): page `index` of the job on the
    // path it names, going to `target`, written as a PNG into `pngPath` unless it is empty.
    virtual Status previewPage(const CheckedJob& job, const PrintTarget& target, std::uint64_t index, int dpi,
                               const std::string& pngPath, std::optional<std::uint64_t>& pageCount) = 0;
};

// The module's file name, and the one function it exports.
inline constexpr const char* kSystemPrinterModuleFile = "tagsmith-system-printer.so";
inline constexpr const char* kSystemPrinterModuleEntry = "tagsmith_start_system_printer";

// Starts the window system's application object, off screen when there is no display; Qt's
// notices go to stderr after "PROGRAM: ". Deleting the session ends it.
using StartSystemPrinter = SystemPrinterSession* (*)(const char* program);

} // namespace tagsmith
