#include "ui/SystemPrinter.h"
#include "ui/Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPrinter>
#include <QPrinterInfo>

namespace tagsmith::ui {
namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The Windows fonts that designs name, mapped to the metric-compatible fonts Debian ships, so the
// choice does not depend on the order fontconfig happens to try.
} // namespace

Status SystemPrinter::open(const std::string& printerSetting, std::unique_ptr<SystemPrinter>& printer)
{
    printer.reset();
    if (!QGuiApplication::instance())
        return Status::failure("The system printer needs the window system's application object");
    installFontStandIns();

    auto device = std::make_unique<QPrinter>(QPrinter::HighResolution);
    device->setDocName(QStringLiteral("Tagsmith labels"));
    device->setFullPage(false);
    if (printerSetting.rfind("pdf:", 0) == 0) {
        const QString path = fromUtf8(printerSetting.substr(4));
        if (path.isEmpty())
            return Status::failure("The printer '" + printerSetting + "' names no PDF file (pdf:PATH)");
        device->setOutputFormat(QPrinter::PdfFormat);
        device->setOutputFileName(path);
        printer.reset(new SystemPrinter(std::move(device), printerSetting, path));
        return {};
    }

    QString name = fromUtf8(printerSetting);
    std::string description = printerSetting;
    if (name.isEmpty()) {
        name = QPrinterInfo::defaultPrinterName();
        if (name.isEmpty())
            return Status::failure(
                "There is no default system printer; set the Printer setting in LabelsPos.ini");
        description = name.toStdString();
    }
    device->setPrinterName(name);
    // Qt falls back to PDF output with no file when the printer does not exist.
    if (device->outputFormat() != QPrinter::NativeFormat || device->printerName() != name ||
        !device->isValid())
        return Status::failure("The system printer '" + description + "' does not exist");
    printer.reset(new SystemPrinter(std::move(device), description, {}));
    return {};
}

SystemPrinter::SystemPrinter(std::unique_ptr<QPrinter> printer, std::string description, QString pdfPath)
    : printer_(std::move(printer)), description_(std::move(description)), pdfPath_(std::move(pdfPath)),
      font_(QStringLiteral("Courier New"))
{
    font_.setPointSizeF(8.25);
}

SystemPrinter::~SystemPrinter()
{
    if (painter_.isActive())
        painter_.end();
}

void SystemPrinter::setFontName(const std::string& name)
{
    font_.setFamily(fromUtf8(name));
}

void SystemPrinter::setFontBold(bool bold)
{
    font_.setBold(bold);
}

void SystemPrinter::setFontItalic(bool italic)
{
    font_.setItalic(italic);
}

void SystemPrinter::setFontSize(float points)
{
    if (points > 0.0f)
        font_.setPointSizeF(static_cast<qreal>(points));
}

Status SystemPrinter::begin()
{
    if (!pdfPath_.isEmpty()) {
        // QPainter::begin only says no; the file tells why.
        QFile probe(pdfPath_);
        if (!probe.open(QIODevice::WriteOnly))
            return Status::failure("Cannot write the PDF file '" + pdfPath_.toStdString() +
                                   "': " + probe.errorString().toStdString());
        probe.close();
    }
    if (!painter_.begin(printer_.get()))
        return Status::failure("Cannot start printing on the system printer '" + description_ + "'");
    begun_ = true;
    top_ = 0;
    measured_ = false;
    pageHeight_ = printer_->pageLayout().paintRectPixels(printer_->resolution()).height();
    return {};
}

Status SystemPrinter::printLine(const std::string& text)
{
    if (failed_)
        return Status::failure("The system printer '" + description_ + "' failed earlier in this job");
    if (!begun_) {
        if (Status started = begin(); !started) {
            failed_ = true;
            return started;
        }
    }
    if (!measured_ || font_ != paintedFont_) {
        painter_.setFont(font_);
        paintedFont_ = font_;
        const QFontMetricsF metrics(font_, printer_.get());
        lineSpacing_ = metrics.lineSpacing();
        ascent_ = metrics.ascent();
        measured_ = true;
    }
    const qreal height = lineSpacing_;
    if (top_ > 0 && top_ + height > pageHeight_) {
        if (!printer_->newPage()) {
            failed_ = true;
            return Status::failure("Cannot start a new page on the system printer '" + description_ + "'");
        }
        top_ = 0;
        painter_.setFont(font_); // a new page starts from the painter's state, set it anyway
    }
    if (!text.empty())
        painter_.drawText(QPointF(0, top_ + ascent_), fromUtf8(text));
    top_ += height;
    return {};
}

Status SystemPrinter::endDocument()
{
    if (!begun_ || failed_)
        return failed_ ? Status::failure("The system printer '" + description_ + "' failed in this job")
                       : Status{};
    begun_ = false;
    if (!painter_.end() || printer_->printerState() == QPrinter::Error)
        return Status::failure("The system printer '" + description_ + "' did not take the document");
    if (!pdfPath_.isEmpty() && QFile(pdfPath_).size() == 0)
        return Status::failure("The PDF file '" + pdfPath_.toStdString() + "' was left empty");
    return {};
}

} // namespace tagsmith::ui
