// The module tagsmith-batch loads for the spooled path (qtprint/SystemPrinterModule.h).

#include "qtprint/SystemPrinterModule.h"

#include <QByteArray>
#include <QGuiApplication>
#include <cstdio>
#include <string>

#include "qtprint/PrintPreview.h"
#include "qtprint/SystemPrinter.h"

namespace tagsmith {
namespace {

// Set by each Session's constructor before the handler is installed, so every forwarded notice
// carries the program's name.
std::string messagePrefix;

// Qt's notices reach stderr like the program's own; the one about a missing XDG_RUNTIME_DIR,
// normal for a headless run, is not news for the operator.
void forwardQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Debug and info notices are dropped, and so is every message that begins with
    // "QStandardPaths:", not only the one about XDG_RUNTIME_DIR.
    if (type == QtDebugMsg || type == QtInfoMsg || message.startsWith(QStringLiteral("QStandardPaths:")))
        return;
    std::fprintf(stderr, "%s: %s\n", messagePrefix.c_str(), message.toLocal8Bit().constData());
}

class Session : public SystemPrinterSession {
public:
    explicit Session(const char* program)
    {
        messagePrefix = program;
        // The offscreen platform is chosen only when neither a display nor QT_QPA_PLATFORM is set.
        // The handler is installed before the application exists, so its start-up notices are
        // forwarded too.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        qInstallMessageHandler(forwardQtMessage);
        name_ = QByteArray(program);
        // QGuiApplication needs argc and argv to stay valid for its whole life, so both live in
        // members. name_ owns the bytes argv points at, and arguments_ ends in a null pointer.
        arguments_[0] = name_.data();
        application_ = std::make_unique<QGuiApplication>(argc_, arguments_);
    }

    Status open(const std::string& printerSetting, std::unique_ptr<LinePrinter>& printer) override
    {
        std::unique_ptr<qtprint::SystemPrinter> opened;
        Status status = qtprint::SystemPrinter::open(printerSetting, opened);
        // `printer` is set even when opening fails.
        printer = std::move(opened);
        return status;
    }

    Status previewPage(const CheckedJob& job, const PrintTarget& target, std::uint64_t index, int dpi,
                       const std::string& pngPath, std::optional<std::uint64_t>& pageCount) override
    {
        return qtprint::previewPage(job, target, index, dpi, pngPath, pageCount);
    }

private:
    QByteArray name_;
    int argc_ = 1;
    char* arguments_[2] = {nullptr, nullptr};
    // Declared last, so the application is destroyed before the name and the argument array it was
    // given.
    std::unique_ptr<QGuiApplication> application_;
};

} // namespace
} // namespace tagsmith

// C linkage and default visibility keep this name exactly as kSystemPrinterModuleEntry spells it,
// so the loader can look it up.
extern "C" __attribute__((visibility("default"))) tagsmith::SystemPrinterSession*
tagsmith_start_system_printer(const char* program)
{
    return new tagsmith::Session(program);
}
