#include "qtprint/SystemPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIODevice>
#include <QImage>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/FilePaths.h"
#include "engine/Utf8.h"
#include "qtprint/Fonts.h"
#include "qtprint/PageRecorder.h"

namespace tagsmith::qtprint {
namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toUtf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

// The private file the document is drawn into. Qt's PDF engine ignores a failing write of its own
// file (a full disk gave a short PDF and no reason), so it writes through this device, which
// keeps the system's reason for the first write that fails.
class DrawingFile : public QIODevice {
public:
    explicit DrawingFile(int fd) : fd_(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    ~DrawingFile() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    DrawingFile(const DrawingFile&) = delete;
    DrawingFile& operator=(const DrawingFile&) = delete;

    bool isSequential() const override { return true; }

    // Flushes the file to the disk and closes it; false, with `reason`, when anything failed.
    bool finish(std::string& reason)
    {
        if (failedErrno_ == 0 && ::fsync(fd_) != 0)
            failedErrno_ = errno;
        if (::close(std::exchange(fd_, -1)) != 0 && failedErrno_ == 0)
            failedErrno_ = errno;
        close();
        if (failedErrno_ == 0)
            return true;
        reason = std::strerror(failedErrno_);
        return false;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (failedErrno_ != 0)
            return -1;
        qint64 written = 0;
        while (written < size) {
            const ssize_t n = ::write(fd_, data + written, static_cast<std::size_t>(size - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failedErrno_ = n < 0 ? errno : ENOSPC;
                return -1;
            }
            written += n;
        }
        return written;
    }

private:
    int fd_;
    int failedErrno_ = 0;
};

namespace {

QFont fontOf(const LineFont& line)
{
    QFont font(fromUtf8(line.name));
    font.setBold(line.bold);
    font.setItalic(line.italic);
    font.setPointSizeF(line.size > 0.0f ? static_cast<qreal>(line.size) : 8.25);
    return font;
}

// A PDF printer drawing into `path` on the page layout of `layoutFrom`.
std::unique_ptr<QPrinter> pdfPrinter(const QPrinter* layoutFrom)
{
    auto device = std::make_unique<QPrinter>(QPrinter::HighResolution);
    device->setDocName(QStringLiteral("Tagsmith labels"));
    device->setFullPage(false);
    device->setOutputFormat(QPrinter::PdfFormat);
    if (layoutFrom)
        device->setPageLayout(layoutFrom->pageLayout());
    return device;
}

// The printer the document for a Printer setting is drawn on (see the header), not begun; for a
// CUPS printer, `queue` gets its name.
Status makePrinter(const std::string& printerSetting, std::unique_ptr<QPrinter>& made,
                   std::string& description, QString& pdfPath, QString& queue)
{
    if (!QGuiApplication::instance())
        return Status::failure("The system printer needs the window system's application object");
    installFontStandIns();

    if (printerSetting.rfind("pdf:", 0) == 0) {
        const QString path = fromUtf8(printerSetting.substr(4));
        if (path.isEmpty())
            return Status::failure("The printer '" + printerSetting + "' names no PDF file (pdf:PATH)");
        made = pdfPrinter(nullptr);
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
        description = toUtf8(name);
    }
    QPrinter native(QPrinter::HighResolution);
    native.setPrinterName(name);
    // Qt falls back to PDF output with no file when the printer does not exist.
    if (native.outputFormat() != QPrinter::NativeFormat || native.printerName() != name || !native.isValid())
        return Status::failure("The system printer '" + description + "' does not exist");
    made = pdfPrinter(&native);
    queue = name;
    return {};
}

} // namespace

Status SystemPrinter::open(const std::string& printerSetting, std::unique_ptr<SystemPrinter>& printer)
{
    printer.reset();
    std::unique_ptr<QPrinter> device;
    std::string description;
    QString pdfPath;
    QString queue;
    if (Status made = makePrinter(printerSetting, device, description, pdfPath, queue); !made)
        return made;
    printer.reset(new SystemPrinter(std::move(device), description, pdfPath, queue));
    return {};
}

Status SystemPrinter::pageFormat(const std::string& printerSetting, QPageLayout& layout, int& resolution,
                                 std::string& printerName)
{
    std::unique_ptr<QPrinter> device;
    std::string description;
    QString pdfPath;
    QString queue;
    if (Status made = makePrinter(printerSetting, device, description, pdfPath, queue); !made)
        return made;
    layout = device->pageLayout();
    resolution = device->resolution();
    printerName = description;
    return {};
}

std::unique_ptr<SystemPrinter> SystemPrinter::onRecorder(PageRecorder& recorder,
                                                         const std::string& printerName)
{
    return std::unique_ptr<SystemPrinter>(new SystemPrinter(recorder, printerName));
}

SystemPrinter::SystemPrinter(std::unique_ptr<QPrinter> printer, std::string description, QString pdfPath,
                             QString queue)
    : printer_(std::move(printer)), description_(std::move(description)), pdfPath_(std::move(pdfPath)),
      queue_(std::move(queue)), font_(QStringLiteral("Courier New")), fontName_("Courier New")
{
    font_.setPointSizeF(8.25);
}

SystemPrinter::SystemPrinter(PageRecorder& recorder, const std::string& printerName)
    : recorder_(&recorder), description_(printerName), font_(QStringLiteral("Courier New")),
      fontName_("Courier New")
{
    font_.setPointSizeF(8.25);
}

std::string SystemPrinter::where() const
{
    return (recorder_ ? "in the preview for the printer '" : "on the printer '") + description_ + "'";
}

QPaintDevice* SystemPrinter::device() const
{
    if (recorder_)
        return recorder_;
    return printer_.get();
}

int SystemPrinter::resolution() const
{
    return recorder_ ? recorder_->resolution() : printer_->resolution();
}

QRect SystemPrinter::paintRect() const
{
    const QPageLayout layout = recorder_ ? recorder_->layout() : printer_->pageLayout();
    return layout.paintRectPixels(resolution());
}

bool SystemPrinter::newPage()
{
    return recorder_ ? recorder_->newPage() : writer_->newPage();
}

double SystemPrinter::textLineHeight()
{
    measure();
    return lineSpacing_;
}

PageHeight SystemPrinter::pageHeight()
{
    return {pageDots(), static_cast<double>(resolution())};
}

Status SystemPrinter::beginRow(const std::vector<LineShape>& lines)
{
    if (!begun_)
        return {}; // the first row starts the first page
    if (flow_.startRow(lines))
        return turnPage({true, true, 0});
    return {};
}

Status SystemPrinter::turnPage(const PageFlow::Placed& placed)
{
    if (!placed.newPage)
        return {};
    if (!newPage()) {
        failed_ = true;
        return Status::failure("Cannot start a new page " + where());
    }
    painter_.setFont(font_); // a new page starts from the painter's state, set it anyway
    return {};
}

SystemPrinter::~SystemPrinter()
{
    // A document that was not ended belongs to a job that did not finish.
    if (begun_)
        abortDocument();
}

// Every line sets all four, nearly always to what they were: a font left untouched stays shared
// with the painter's, so the next line needs no new font and no comparison of two.
void SystemPrinter::setFontName(const std::string& name)
{
    if (name != fontName_) {
        fontName_ = name;
        font_.setFamily(fromUtf8(name));
    }
}

void SystemPrinter::setFontBold(bool bold)
{
    if (font_.bold() != bold)
        font_.setBold(bold);
}

void SystemPrinter::setFontItalic(bool italic)
{
    if (font_.italic() != italic)
        font_.setItalic(italic);
}

void SystemPrinter::setFontSize(float points)
{
    if (points > 0.0f && font_.pointSizeF() != static_cast<qreal>(points))
        font_.setPointSizeF(static_cast<qreal>(points));
}

std::uint64_t SystemPrinter::charactersThatFit(const std::string& text, const LineFont& font)
{
    const QFontMetricsF metrics(fontOf(font), device());
    const qreal width = paintRect().width();
    const auto advance = [&](std::uint64_t characters) {
        const utf8::Prefix prefix = utf8::prefix(text, characters);
        return metrics.horizontalAdvance(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(prefix.bytes)));
    };
    std::uint64_t all = utf8::countCharacters(text);
    if (advance(all) <= width)
        return all;
    // The longest start of the line that fits.
    std::uint64_t fits = 0;
    while (fits < all) {
        const std::uint64_t middle = fits + (all - fits + 1) / 2;
        if (advance(middle) <= width)
            fits = middle;
        else
            all = middle - 1;
    }
    return fits;
}

Status SystemPrinter::begin()
{
    if (recorder_) {
        if (!painter_.begin(recorder_))
            return Status::failure("Cannot start the preview");
        begun_ = true;
        flow_ = PageFlow(pageDots());
        painted_ = false;
        return {};
    }
    // The document is drawn into a private file: beside the PDF that it will replace (a rename
    // within one folder is atomic), or in the temporary folder for a CUPS printer. A PDF named
    // through a symbolic link is written at the link's target, so the link stays as it was.
    std::string pattern;
    int suffix = 0;
    if (pdfPath_.isEmpty()) {
        pattern = QFile::encodeName(QDir::tempPath()).toStdString() + "/tagsmith-labels-XXXXXX.pdf";
        suffix = 4;
    } else {
        pdfTarget_ = QFile::decodeName(
            QByteArray::fromStdString(followLinks(QFile::encodeName(pdfPath_).toStdString())));
        const QFileInfo target(pdfTarget_);
        pattern = QFile::encodeName(target.dir().filePath(QStringLiteral(".") + target.fileName() +
                                                          QStringLiteral(".XXXXXX")))
                      .toStdString();
    }
    const int fd = ::mkostemps(pattern.data(), suffix, O_CLOEXEC);
    if (fd < 0) {
        const std::string reason = std::strerror(errno);
        if (!pdfPath_.isEmpty())
            return Status::failure("Cannot write the PDF file '" + toUtf8(pdfPath_) + "': " + reason);
        return Status::failure("Cannot prepare the document for the system printer '" + description_ +
                               "' in " + toUtf8(QDir::tempPath()) + ": " + reason);
    }
    drawing_ = QFile::decodeName(QByteArray::fromStdString(pattern));
    drawingFile_ = std::make_unique<DrawingFile>(fd);
    writer_ = std::make_unique<QPdfWriter>(drawingFile_.get());
    writer_->setTitle(QStringLiteral("Tagsmith labels"));
    writer_->setResolution(printer_->resolution());
    writer_->setPageLayout(printer_->pageLayout());
    if (!painter_.begin(writer_.get())) {
        writer_.reset();
        discard();
        return Status::failure("Cannot start printing on the system printer '" + description_ + "'");
    }
    begun_ = true;
    flow_ = PageFlow(pageDots());
    painted_ = false;
    return {};
}

qreal SystemPrinter::pageDots() const
{
    return paintRect().height();
}

Status SystemPrinter::ready()
{
    if (failed_)
        return Status::failure("The system printer '" + description_ + "' failed earlier in this job");
    if (!begun_) {
        errno = 0;
        if (Status started = begin(); !started) {
            failed_ = true;
            return started;
        }
    }
    measure();
    if (!painted_ || font_ != paintedFont_) {
        painter_.setFont(font_);
        paintedFont_ = font_;
        painted_ = true;
    }
    return {};
}

void SystemPrinter::measure()
{
    if (measured_ && font_ == measuredFont_)
        return;
    const QFontMetricsF metrics(font_, device());
    lineSpacing_ = metrics.lineSpacing();
    ascent_ = metrics.ascent();
    characterWidth_ = metrics.averageCharWidth();
    measuredFont_ = font_;
    measured_ = true;
}

SystemPrinter::CellDots SystemPrinter::cellDots(const BarcodeCell& cell) const
{
    // Cells meet on whole dots, so neighbours never share one.
    const qreal left = std::round(static_cast<qreal>(cell.startCharacter) * characterWidth_);
    const qreal right =
        std::round(static_cast<qreal>(cell.startCharacter + cell.characters) * characterWidth_);
    return {left, std::max<qreal>(right - left, 0)};
}

int SystemPrinter::moduleDots(const BarcodeSymbol& symbol, const CellDots& dots)
{
    if (symbol.totalColumns() <= 0)
        return 0;
    // Every module is the same whole number of dots: a bar a fraction of a dot wider than its
    // neighbour prints a dot wider on one printer and not on another, which scanners misread.
    return static_cast<int>(std::min<qreal>(std::floor(dots.width / symbol.totalColumns()), 1 << 16));
}

Status SystemPrinter::checkBarcode(const BarcodeCell& cell)
{
    if (!cell.symbol)
        return {};
    measure();
    const BarcodeSymbol& symbol = *cell.symbol;
    const CellDots dots = cellDots(cell);
    const int module = moduleDots(symbol, dots);
    const std::string font = font_.family().toStdString() + " " +
                             QString::number(font_.pointSizeF(), 'g', 6).toStdString() + " pt";
    if (module < 1) {
        return Status::failure("with its quiet zones the symbol is " + std::to_string(symbol.totalColumns()) +
                               " modules wide, and its cell of " + std::to_string(cell.characters) +
                               (cell.characters == 1 ? " character of " : " characters of ") + font + " is " +
                               std::to_string(static_cast<long long>(dots.width)) + " dots wide " + where() +
                               " (" + std::to_string(resolution()) +
                               " dpi); widen the label (Label Width) or choose a larger font size");
    }
    // A cell reaching past the printable width would lose the end of its symbol, and a symbol
    // cut short does not scan.
    const qreal pageWidth = paintRect().width();
    const qreal right = dots.left + static_cast<qreal>(symbol.totalColumns()) * module;
    if (right > pageWidth) {
        return Status::failure("its cell ends " +
                               std::to_string(static_cast<long long>(std::ceil(right - pageWidth))) +
                               " dots past the printable width of the page " + where() +
                               "; narrow the labels (Label Width) or the page (Page Width)");
    }
    if (isTwoDimensional(symbol.symbology)) {
        const qreal height = static_cast<qreal>(symbol.totalRows()) * module;
        if (height > pageDots()) {
            return Status::failure(
                "drawn " + std::to_string(module) + " dots to the module to fill its cell, the symbol is " +
                std::to_string(static_cast<long long>(height)) + " dots tall, more than a page holds " +
                where() + "; narrow the label (Label Width) or choose a smaller font size");
        }
    }
    return {};
}

double SystemPrinter::barcodeLineHeight(const std::vector<BarcodeCell>& cells)
{
    measure();
    // A linear code's bars are one line tall with their text under them; a 2-D code is as tall
    // as its modules make it.
    const qreal barHeight = std::max<qreal>(std::floor(lineSpacing_), 1);
    qreal height = lineSpacing_;
    for (const BarcodeCell& cell : cells) {
        if (!cell.symbol)
            continue;
        const BarcodeSymbol& symbol = *cell.symbol;
        const int module = moduleDots(symbol, cellDots(cell));
        if (module < 1)
            return -1;
        height = std::max(height, isTwoDimensional(symbol.symbology)
                                      ? static_cast<qreal>(symbol.totalRows()) * module
                                      : barHeight + lineSpacing_);
    }
    return height;
}

Status SystemPrinter::printBarcodes(const std::vector<BarcodeCell>& cells)
{
    if (Status status = ready(); !status)
        return status;
    const qreal barHeight = std::max<qreal>(std::floor(lineSpacing_), 1);
    const qreal height = barcodeLineHeight(cells);
    if (height < 0)
        return Status::failure("A barcode does not fit its cell " + where());
    const PageFlow::Placed placed = flow_.placeLine({true, height}, false);
    if (Status status = turnPage(placed); !status)
        return status;
    const qreal top = placed.top;
    for (const BarcodeCell& cell : cells) {
        if (!cell.symbol)
            continue;
        const BarcodeSymbol& symbol = *cell.symbol;
        const CellDots dots = cellDots(cell);
        const int module = moduleDots(symbol, dots);
        const bool linear = !isTwoDimensional(symbol.symbology);
        const qreal left = dots.left + symbol.quietLeft * module;
        const qreal symbolTop = top + symbol.quietVertical * module;
        if (linear) {
            bars_.clear();
            for (const BarcodeSymbol::Rect& dark : symbol.dark)
                bars_.append(QRectF(left + dark.x * module, symbolTop, dark.width * module, barHeight));
            painter_.setPen(Qt::NoPen);
            painter_.setBrush(Qt::black);
            painter_.drawRects(bars_.constData(), static_cast<int>(bars_.size()));
            painter_.setBrush(Qt::NoBrush);
            painter_.setPen(Qt::black);
        } else {
            // A 2-D code as one image of a bit a module, each module scaled to the same whole
            // number of dots, without smoothing: a printer gets one small image rather than a
            // shape for every run of modules.
            // Black first: Qt's PDF writer takes such an image as a stencil (an image mask),
            // not as a picture to compress as JPEG.
            QImage image(symbol.columns, symbol.rows, QImage::Format_Mono);
            image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            image.fill(1);
            for (const BarcodeSymbol::Rect& dark : symbol.dark) {
                for (int y = dark.y; y < dark.y + dark.height; ++y)
                    for (int x = dark.x; x < dark.x + dark.width; ++x)
                        image.setPixel(x, y, 0);
            }
            painter_.save();
            painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter_.drawImage(QRectF(left, symbolTop, symbol.columns * module, symbol.rows * module), image);
            painter_.restore();
        }
        if (linear && !symbol.humanReadable.empty()) {
            painter_.drawText(QRectF(left, top + barHeight, symbol.columns * module, lineSpacing_),
                              Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
                              fromUtf8(symbol.humanReadable));
        }
    }
    return {};
}

Status SystemPrinter::printLine(const std::string& text)
{
    if (Status status = ready(); !status)
        return status;
    const PageFlow::Placed placed = flow_.placeLine({false, lineSpacing_}, text.empty());
    if (Status status = turnPage(placed); !status)
        return status;
    if (placed.drawn && !text.empty())
        painter_.drawText(QPointF(0, placed.top + ascent_), fromUtf8(text));
    return {};
}

Status SystemPrinter::endDocument()
{
    if (failed_) {
        abortDocument();
        return Status::failure("The system printer '" + description_ + "' failed in this job");
    }
    if (!begun_)
        return {}; // nothing was printed: an older PDF of that name stays as it was
    begun_ = false;
    if (recorder_)
        return painter_.end() ? Status{} : Status::failure("The preview could not be finished");
    const bool ended = painter_.end();
    writer_.reset();
    if (std::string failed; !drawingFile_->finish(failed)) {
        discard();
        if (!pdfPath_.isEmpty())
            return Status::failure("Cannot write the PDF file '" + toUtf8(pdfPath_) + "': " + failed);
        return Status::failure("Cannot prepare the document for the system printer '" + description_ +
                               "' in " + toUtf8(QDir::tempPath()) + ": " + failed);
    }
    if (!ended) {
        discard();
        return Status::failure("The system printer '" + description_ + "' did not take the document");
    }
    if (QFileInfo(drawing_).size() == 0) {
        discard();
        return Status::failure("The document for the system printer '" + description_ + "' was left empty");
    }

    if (!pdfPath_.isEmpty()) {
        // The PDF keeps the permissions of the file it replaces; a new one gets the usual ones.
        QFile::Permissions permissions =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (QFileInfo::exists(pdfTarget_))
            permissions = QFile::permissions(pdfTarget_);
        QFile::setPermissions(drawing_, permissions);
        if (std::rename(QFile::encodeName(drawing_).constData(), QFile::encodeName(pdfTarget_).constData()) !=
            0) {
            const std::string failed = std::strerror(errno);
            discard();
            return Status::failure("Cannot write the PDF file '" + toUtf8(pdfPath_) + "': " + failed);
        }
        drawing_.clear();
        // The new name reaches the disk with the folder.
        const int folder = ::open(QFile::encodeName(QFileInfo(pdfTarget_).absolutePath()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return {};
    }

    const int job = cupsPrintFile(queue_.toUtf8().constData(), QFile::encodeName(drawing_).constData(),
                                  "Tagsmith labels", 0, nullptr);
    const std::string reason = cupsLastErrorString() ? cupsLastErrorString() : "unknown error";
    discard();
    if (job <= 0)
        return Status::failure("The system printer '" + description_ +
                               "' did not take the document: " + reason);
    return {};
}

void SystemPrinter::abortDocument()
{
    if (begun_) {
        begun_ = false;
        if (painter_.isActive())
            painter_.end();
    }
    failed_ = false;
    discard();
}

void SystemPrinter::discard()
{
    writer_.reset();
    drawingFile_.reset();
    if (!drawing_.isEmpty())
        QFile::remove(std::exchange(drawing_, QString()));
}

} // namespace tagsmith::qtprint
