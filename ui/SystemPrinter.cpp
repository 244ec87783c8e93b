/*
 * Puts labels on paper through one QPainter, which draws either on a QPrinter or on a PageRecorder
 * preview. The QPrinter can be a named system printer, the default printer, or a pdf:PATH file.
 * Text lines and barcode lines go down the page one after another: top_ is where the next line
 * starts, and place decides when a new page begins. The first printLine or printBarcodes call goes
 * through ready, which begins painting and sets the font on the painter only when it has changed.
 * Barcodes are sized from the font's average character width, so every module is a whole number of
 * dots. A begin or new-page failure sets failed_, and from then on every print call and
 * endDocument reports failure.
 */
#include "ui/SystemPrinter.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>

#include "ui/Fonts.h"
#include "ui/PageRecorder.h"

namespace tagsmith::ui {
namespace {

// The byte count is passed explicitly, so the whole string is converted, including any embedded
// null bytes.
QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The QPrinter for a Printer setting, not begun.
Status makePrinter(const std::string& printerSetting, std::unique_ptr<QPrinter>& made,
                   std::string& description, QString& pdfPath)
{
    // Without an application object this returns a failure and no QPrinter is ever constructed.
    if (!QGuiApplication::instance())
        return Status::failure("The system printer needs the window system's application object");
    installFontStandIns();

    auto device = std::make_unique<QPrinter>(QPrinter::HighResolution);
    device->setDocName(QStringLiteral("Tagsmith labels"));
    device->setFullPage(false);
    // rfind at position 0 tests only for the prefix. For example, "pdf:/tmp/a.pdf" writes
    // /tmp/a.pdf, while "pdf:" on its own names no file and fails.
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

    // An empty setting means the system's default printer. The description then shows that
    // printer's name instead of the empty setting.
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
    // Cleared first, so the caller's pointer is empty on every failure path.
    printer.reset();
    std::unique_ptr<QPrinter> device;
    std::string description;
    QString pdfPath;
    if (Status made = makePrinter(printerSetting, device, description, pdfPath); !made)
        return made;
    printer.reset(new SystemPrinter(std::move(device), description, pdfPath));
    return {};
}

// Builds a printer only to read its page layout and resolution, which lets pages be laid out
// without beginning a document.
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
    // Every printer starts with 8.25 pt Courier New until the setFont calls change it.
    font_.setPointSizeF(8.25);
}

// printer_ stays null here, so every member that reaches the device checks recorder_ first.
SystemPrinter::SystemPrinter(PageRecorder& recorder)
    : recorder_(&recorder), description_("preview"), font_(QStringLiteral("Courier New"))
{
    font_.setPointSizeF(8.25);
}

QPaintDevice* SystemPrinter::device() const
{
    // Fonts are measured against the same device the painter draws on, so all metrics are in that
    // device's dots.
    if (recorder_)
        return recorder_;
    return printer_.get();
}

int SystemPrinter::resolution() const
{
    return recorder_ ? recorder_->resolution() : printer_->resolution();
}

// setFullPage(false) makes this the area inside the margins, in device pixels at the device's
// resolution.
QRect SystemPrinter::paintRect() const
{
    const QPageLayout layout = recorder_ ? recorder_->layout() : printer_->pageLayout();
    return layout.paintRectPixels(resolution());
}

bool SystemPrinter::newPage()
{
    return recorder_ ? recorder_->newPage() : printer_->newPage();
}

SystemPrinter::Advance SystemPrinter::place(bool barcode, qreal top, qreal height, qreal pageHeight)
{
    // A line taller than the page still gets a page of its own. Bars start on a whole dot.
    const qreal start = barcode ? std::ceil(top) : top;
    // At top 0 nothing moves to a new page, so an oversized line cannot ask for new pages
    // endlessly.
    if (top > 0 && start + height > pageHeight)
        return {true, 0};
    return {false, start};
}

qreal SystemPrinter::lineHeight()
{
    measure();
    return lineSpacing_;
}

SystemPrinter::~SystemPrinter()
{
    // A printer destroyed without endDocument still releases its device.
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
    // Zero or negative sizes are ignored, and the previous size stays.
    if (points > 0.0f)
        font_.setPointSizeF(static_cast<qreal>(points));
}

Status SystemPrinter::begin()
{
    // Only a real PDF output is probed; the preview writes no file.
    if (!pdfPath_.isEmpty() && !recorder_) {
        // QPainter::begin only says no; the file tells why.
        QFile probe(pdfPath_);
        if (!probe.open(QIODevice::WriteOnly))
            return Status::failure("Cannot write the PDF file '" + pdfPath_.toStdString() +
                                   "': " + probe.errorString().toStdString());
        probe.close();
    }
    // The painter draws on the same device that measure used, so the cached metrics match what is
    // drawn.
    if (!painter_.begin(device()))
        return Status::failure("Cannot start printing on the system printer '" + description_ + "'");
    // A new document starts at the top of the page. Clearing painted_ makes ready set the font
    // again, and the page height is cached for place.
    begun_ = true;
    top_ = 0;
    painted_ = false;
    pageHeight_ = pageHeight();
    return {};
}

qreal SystemPrinter::pageHeight() const
{
    return paintRect().height();
}

Status SystemPrinter::ready()
{
    // A failure sticks for the rest of the job, so no later line is drawn on a half-started
    // document.
    if (failed_)
        return Status::failure("The system printer '" + description_ + "' failed earlier in this job");
    if (!begun_) {
        if (Status started = begin(); !started) {
            failed_ = true;
            return started;
        }
    }
    measure();
    // setFont is skipped while the font is unchanged since it was last applied.
    if (!painted_ || font_ != paintedFont_) {
        painter_.setFont(font_);
        paintedFont_ = font_;
        painted_ = true;
    }
    return {};
}

void SystemPrinter::measure()
{
    // The metrics are cached per font and worked out again only after a font setter changes font_.
    if (measured_ && font_ == measuredFont_)
        return;
    const QFontMetricsF metrics(font_, device());
    lineSpacing_ = metrics.lineSpacing();
    ascent_ = metrics.ascent();
    characterWidth_ = metrics.averageCharWidth();
    measuredFont_ = font_;
    measured_ = true;
}

// Example: with a character width of 25.4, a cell at character 3 that is 10 characters wide gives
// left round(76.2)=76 and right round(330.2)=330, so it is 254 dots wide.
SystemPrinter::CellDots SystemPrinter::cellDots(const BarcodeCell& cell) const
{
    // Cells meet on whole dots, so neighbours never share one.
    const qreal left = std::round(static_cast<qreal>(cell.startCharacter) * characterWidth_);
    const qreal right =
        std::round(static_cast<qreal>(cell.startCharacter + cell.characters) * characterWidth_);
    return {left, std::max<qreal>(right - left, 0)};
}

// Zero columns gives 0, which callers treat as a symbol that does not fit. Example: 254 dots for
// 95 columns is floor(2.67), so 2 dots per module. The 1<<16 cap keeps the cast within int.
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
    // A module under one dot means the cell has fewer dots than the symbol, with its quiet zones,
    // has columns.
    if (module < 1) {
        return Status::failure("with its quiet zones the symbol is " + std::to_string(symbol.totalColumns()) +
                               " modules wide, and its cell of " + std::to_string(cell.characters) +
                               (cell.characters == 1 ? " character of " : " characters of ") + font + " is " +
                               std::to_string(static_cast<long long>(dots.width)) +
                               " dots wide on the printer '" + description_ + "' (" +
                               std::to_string(resolution()) +
                               " dpi); widen the label (Label Width) or choose a larger font size");
    }
    // A cell reaching past the printable width would lose the end of its symbol, and a symbol
    // cut short does not scan.
    const qreal pageWidth = paintRect().width();
    // The right edge counts the quiet zones too. Example: left 76 with 95 columns of 2 dots ends
    // at 266.
    const qreal right = dots.left + static_cast<qreal>(symbol.totalColumns()) * module;
    if (right > pageWidth) {
        return Status::failure("its cell ends " +
                               std::to_string(static_cast<long long>(std::ceil(right - pageWidth))) +
                               " dots past the printable width of the page on the printer '" + description_ +
                               "'; narrow the labels (Label Width) or the page (Page Width)");
    }
    // Only 2-D symbols are checked against the page height, because a linear symbol is one bar
    // line plus one text line tall.
    if (isTwoDimensional(symbol.symbology)) {
        const qreal height = static_cast<qreal>(symbol.totalRows()) * module;
        if (height > pageHeight()) {
            return Status::failure("drawn " + std::to_string(module) +
                                   " dots to the module to fill its cell, the symbol is " +
                                   std::to_string(static_cast<long long>(height)) +
                                   " dots tall, more than a page of the printer '" + description_ +
                                   "' holds; narrow the label (Label Width) or choose a smaller font size");
        }
    }
    return {};
}

qreal SystemPrinter::barcodeLineHeight(const std::vector<BarcodeCell>& cells)
{
    measure();
    // A linear code's bars are one line tall with their text under them; a 2-D code is as tall
    // as its modules make it.
    const qreal barHeight = std::max<qreal>(std::floor(lineSpacing_), 1);
    // A line with no symbols still takes one text line.
    qreal height = lineSpacing_;
    for (const BarcodeCell& cell : cells) {
        if (!cell.symbol)
            continue;
        const BarcodeSymbol& symbol = *cell.symbol;
        const int module = moduleDots(symbol, cellDots(cell));
        // -1 marks a cell too narrow for its symbol; printBarcodes turns it into a failure.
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
    // This matches the bar height that barcodeLineHeight reserved, so the bars and their text fill
    // exactly the reserved height.
    const qreal barHeight = std::max<qreal>(std::floor(lineSpacing_), 1);
    const qreal height = barcodeLineHeight(cells);
    if (height < 0)
        return Status::failure("A barcode does not fit its cell on the system printer '" + description_ +
                               "'");
    const Advance placed = place(true, top_, height, pageHeight_);
    if (placed.newPage) {
        if (!newPage()) {
            failed_ = true;
            return Status::failure("Cannot start a new page on the system printer '" + description_ + "'");
        }
        // The font is applied again on the new page, as printLine does.
        painter_.setFont(font_);
    }
    const qreal top = placed.top;
    // bars_ is a member buffer reused for each line, so the bars of all cells are drawn in one
    // drawRects call.
    bars_.clear();
    for (const BarcodeCell& cell : cells) {
        if (!cell.symbol)
            continue;
        const BarcodeSymbol& symbol = *cell.symbol;
        const CellDots dots = cellDots(cell);
        const int module = moduleDots(symbol, dots);
        const bool linear = !isTwoDimensional(symbol.symbology);
        // Quiet zones shift the symbol by whole modules. Linear bars are barHeight tall whatever
        // dark.height says; 2-D modules use dark.height.
        const qreal left = dots.left + symbol.quietLeft * module;
        const qreal symbolTop = top + symbol.quietVertical * module;
        for (const BarcodeSymbol::Rect& dark : symbol.dark) {
            bars_.append(QRectF(left + dark.x * module, symbolTop + dark.y * module, dark.width * module,
                                linear ? barHeight : dark.height * module));
        }
        if (linear && !symbol.humanReadable.empty()) {
            // The text is centred under the symbol's columns without the quiet zones, and
            // TextDontClip lets wider text spill over the sides.
            painter_.drawText(QRectF(left, top + barHeight, symbol.columns * module, lineSpacing_),
                              Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
                              fromUtf8(symbol.humanReadable));
        }
    }
    if (!bars_.isEmpty()) {
        // With no pen each rectangle fills exactly its own area. Afterwards the brush is removed
        // and the pen set back to black for text.
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(Qt::black);
        painter_.drawRects(bars_.constData(), static_cast<int>(bars_.size()));
        painter_.setBrush(Qt::NoBrush);
        painter_.setPen(Qt::black);
    }
    // The next line starts below the whole reserved height, even where a cell's symbol is shorter
    // than it.
    top_ = top + height;
    return {};
}

Status SystemPrinter::printLine(const std::string& text)
{
    if (Status status = ready(); !status)
        return status;
    const qreal height = lineSpacing_;
    const Advance placed = place(false, top_, height, pageHeight_);
    if (placed.newPage) {
        if (!newPage()) {
            failed_ = true;
            return Status::failure("Cannot start a new page on the system printer '" + description_ + "'");
        }
        painter_.setFont(font_); // a new page starts from the painter's state, set it anyway
    }
    top_ = placed.top;
    // An empty line draws nothing but still moves the next line down by one line spacing.
    if (!text.empty())
        painter_.drawText(QPointF(0, top_ + ascent_), fromUtf8(text));
    top_ += height;
    return {};
}

Status SystemPrinter::endDocument()
{
    // A document that never began returns success, since nothing was drawn. A failed job fails.
    if (!begun_ || failed_)
        return failed_ ? Status::failure("The system printer '" + description_ + "' failed in this job")
                       : Status{};
    // Cleared before ending, so a later print call would begin painting again through ready.
    begun_ = false;
    if (recorder_)
        return painter_.end() ? Status{} : Status::failure("The preview could not be finished");
    // Both the painter's end and the printer's state must show success.
    if (!painter_.end() || printer_->printerState() == QPrinter::Error)
        return Status::failure("The system printer '" + description_ + "' did not take the document");
    // A PDF file that is still empty after ending counts as a failure.
    if (!pdfPath_.isEmpty() && QFile(pdfPath_).size() == 0)
        return Status::failure("The PDF file '" + pdfPath_.toStdString() + "' was left empty");
    return {};
}

} // namespace tagsmith::ui
