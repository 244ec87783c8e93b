#include "ui/SystemPrinter.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPrinter>
#include <QPrinterInfo>

#include "ui/Fonts.h"
#include "ui/PageRecorder.h"

namespace tagsmith::ui {
namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The QPrinter for a Printer setting, not begun.
Status makePrinter(const std::string& printerSetting, std::unique_ptr<QPrinter>& made,
                   std::string& description, QString& pdfPath)
{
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
        made = std::move(device);
        description = printerSetting;
        pdfPath = path;
        return {};
    }

    QString name = fromUtf8(printerSetting);
    description = printerSetting;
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
    made = std::move(device);
    return {};
}

} // namespace

Status SystemPrinter::open(const std::string& printerSetting, std::unique_ptr<SystemPrinter>& printer)
{
    printer.reset();
    std::unique_ptr<QPrinter> device;
    std::string description;
    QString pdfPath;
    if (Status made = makePrinter(printerSetting, device, description, pdfPath); !made)
        return made;
    printer.reset(new SystemPrinter(std::move(device), description, pdfPath));
    return {};
}

Status SystemPrinter::pageFormat(const std::string& printerSetting, QPageLayout& layout, int& resolution)
{
    std::unique_ptr<QPrinter> device;
    std::string description;
    QString pdfPath;
    if (Status made = makePrinter(printerSetting, device, description, pdfPath); !made)
        return made;
    layout = device->pageLayout();
    resolution = device->resolution();
    return {};
}

std::unique_ptr<SystemPrinter> SystemPrinter::onRecorder(PageRecorder& recorder)
{
    return std::unique_ptr<SystemPrinter>(new SystemPrinter(recorder));
}

SystemPrinter::SystemPrinter(std::unique_ptr<QPrinter> printer, std::string description, QString pdfPath)
    : printer_(std::move(printer)), description_(std::move(description)), pdfPath_(std::move(pdfPath)),
      font_(QStringLiteral("Courier New"))
{
    font_.setPointSizeF(8.25);
}

SystemPrinter::SystemPrinter(PageRecorder& recorder)
    : recorder_(&recorder), description_("preview"), font_(QStringLiteral("Courier New"))
{
    font_.setPointSizeF(8.25);
}

QPaintDevice* SystemPrinter::device() const
{
    if (recorder_)
        return recorder_;
    return printer_.get();
}

bool SystemPrinter::newPage()
{
    return recorder_ ? recorder_->newPage() : printer_->newPage();
}

qreal SystemPrinter::pageHeight() const
{
    if (recorder_)
        return recorder_->layout().paintRectPixels(recorder_->resolution()).height();
    return printer_->pageLayout().paintRectPixels(printer_->resolution()).height();
}

bool SystemPrinter::startsNewPage(qreal top, qreal height, qreal pageHeight)
{
    // A line taller than the page still gets a page of its own.
    return top > 0 && top + height > pageHeight;
}

void SystemPrinter::measure()
{
    if (measured_ && font_ == paintedFont_)
        return;
    if (painter_.isActive())
        painter_.setFont(font_);
    paintedFont_ = font_;
    const QFontMetricsF metrics(font_, device());
    lineSpacing_ = metrics.lineSpacing();
    ascent_ = metrics.ascent();
    measured_ = true;
}

qreal SystemPrinter::lineHeight()
{
    measure();
    return lineSpacing_;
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
    if (!pdfPath_.isEmpty() && !recorder_) {
        // QPainter::begin only says no; the file tells why.
        QFile probe(pdfPath_);
        if (!probe.open(QIODevice::WriteOnly))
            return Status::failure("Cannot write the PDF file '" + pdfPath_.toStdString() +
                                   "': " + probe.errorString().toStdString());
        probe.close();
    }
    if (!painter_.begin(device()))
        return Status::failure("Cannot start printing on the system printer '" + description_ + "'");
    begun_ = true;
    top_ = 0;
    measured_ = false;
    pageHeight_ = pageHeight();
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
    measure();
    const qreal height = lineSpacing_;
    if (startsNewPage(top_, height, pageHeight_)) {
        if (!newPage()) {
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
    if (recorder_)
        return painter_.end() ? Status{} : Status::failure("The preview could not be finished");
    if (!painter_.end() || printer_->printerState() == QPrinter::Error)
        return Status::failure("The system printer '" + description_ + "' did not take the document");
    if (!pdfPath_.isEmpty() && QFile(pdfPath_).size() == 0)
        return Status::failure("The PDF file '" + pdfPath_.toStdString() + "' was left empty");
    return {};
}

} // namespace tagsmith::ui
