/*
 * Builds the pages a checked print job would produce and draws them one at a time, for both print
 * paths. `PrintPreview::open` picks the path: the spooled path takes the system printer's page
 * layout, then runs the job once against a measuring recorder to learn which rows start pages.
 * Each later `load` reruns only that page's rows into a one-page recorder. The direct path takes
 * pages from `DirectPreview` and draws them as continuous tractor paper with a fixed-pitch
 * character grid. `load` sets the current page that `paperInches` and `paint` use, and `writePng`
 * chains load, paint and an all-or-nothing file save.
 */
#include "qtprint/PrintPreview.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "engine/Barcode.h"
#include "engine/DirectPreview.h"
#include "engine/Numbers.h"
#include "engine/PrintJobs.h"
#include "qtprint/Fonts.h"
#include "qtprint/PageRecorder.h"
#include "qtprint/QtText.h"
#include "qtprint/SystemPrinter.h"

namespace tagsmith::qtprint {
namespace {

QString grouped(std::uint64_t number)
{
    return qs(groupedCount(number));
}

// --- Direct path -----------------------------------------------------------------------------

// Continuous paper: half an inch of tractor holes on each side, characters at 10 per inch and
// lines at 6 per inch. Pages wider than a wide carriage keep its width and narrow the pitch.
constexpr qreal kStripInches = 0.5;
// Distance from the paper's left edge to the first character cell; `paperInches` adds the same
// amount on the right.
constexpr qreal kGridLeftInches = 0.75;
constexpr qreal kCharactersPerInch = 10.0;
constexpr qreal kWidestGridInches = 13.6;
constexpr qreal kLinesPerInch = 6.0;
// Lower bound on the sheet width; narrow pages still draw on this width.
constexpr qreal kNarrowestPaperInches = 9.5; // 8.5 inches once the strips are torn off

class DirectPrintPreview : public PrintPreview {
public:
    explicit DirectPrintPreview(DirectPreview preview) : preview_(std::move(preview)) {}

    std::optional<std::uint64_t> pageCount() const override { return preview_.pageCount(); }

    // The page is fetched into a local first, so a failing index leaves the current page as it
    // was.
    Status load(std::uint64_t index) override
    {
        DirectPreview::Page page;
        if (Status status = preview_.page(index, page); !status)
            return status;
        page_ = std::move(page);
        return {};
    }

    // The width is the grid plus a margin each side, but never under 9.5: 80 columns give 8.0 +
    // 1.5 = 9.5, and 136 columns give 13.6 + 1.5 = 15.1. The height is the fixed number of lines
    // per page at 6 per inch.
    QSizeF paperInches() const override
    {
        return {std::max(kNarrowestPaperInches, 2 * kGridLeftInches + gridInches()),
                double(DirectPreview::kLinesPerPage) / kLinesPerInch};
    }

    void paint(QPainter& painter, const QRectF& paper) const override
    {
        // One scale serves both axes, which assumes `paper` has the aspect of `paperInches`.
        const qreal dotsPerInch = paper.width() / paperInches().width();
        const auto at = [&](qreal xInches, qreal yInches) {
            return paper.topLeft() + QPointF(xInches, yInches) * dotsPerInch;
        };
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(paper, Qt::white);

        // Tractor strips: holes every half inch and the perforation that tears them off.
        const QColor faint(220, 220, 220);
        // Pen widths grow with the resolution but stay at least one device dot; the dashed lines
        // sit half an inch in from each edge.
        painter.setPen(QPen(faint, std::max<qreal>(1.0, dotsPerInch / 150), Qt::DashLine));
        const qreal height = paperInches().height();
        const qreal width = paperInches().width();
        for (const qreal x : {kStripInches, width - kStripInches})
            painter.drawLine(at(x, 0), at(x, height));
        painter.setPen(QPen(faint, std::max<qreal>(1.0, dotsPerInch / 150)));
        const qreal radius = 0.075 * dotsPerInch;
        // Holes are centred in each strip at a quarter inch, then every half inch down the sheet.
        for (qreal y = 0.25; y < height; y += 0.5) {
            for (const qreal x : {kStripInches / 2, width - kStripInches / 2})
                painter.drawEllipse(at(x, y), radius, radius);
        }

        // An 80-column page gives 8.0 / 80 = 0.1 inch a cell.
        const qreal pitch = gridInches() / std::max<qreal>(1.0, double(columns()));
        const qreal lineInches = 1.0 / kLinesPerInch;
        // The right edge of the page width: nothing the job prints goes past it.
        painter.setPen(QPen(QColor(120, 160, 220), std::max<qreal>(1.0, dotsPerInch / 100)));
        // Clamped only from above, so a page width of 0 puts the edge line at the grid's left
        // edge.
        const qreal edge =
            kGridLeftInches +
            pitch * double(std::min<std::uint64_t>(page_.pageWidth, DirectPreview::kMaxColumns));
        painter.drawLine(at(edge, 0), at(edge, height));

        // A heavy fixed-pitch face, sized so that its characters are one cell wide: an impact
        // printer's draft characters are heavy, and its zeros must not be taken for an O, by the
        // operator checking serials nor by a text reader.
        QFont face(QStringLiteral("DejaVu Sans Mono"));
        face.setStyleHint(QFont::Monospace);
        face.setBold(true);
        // Without a device the font is sized for 96 dpi.
        const qreal targetDpi = painter.device() ? painter.device()->logicalDpiY() : 96;
        // Takes a character's advance as 0.6 of the font size, then converts the em from inches to
        // dots to points. A 0.1-inch pitch drawn at 96 dots per inch on a 96 dpi device gives 0.1
        // / 0.6 × 96 × 72 / 96 = 12 pt.
        face.setPointSizeF(std::max(1.0, pitch / 0.6 * dotsPerInch * 72 / targetDpi));
        painter.setFont(face);
        for (std::size_t line = 0; line < page_.lines.size(); ++line) {
            const std::vector<DirectPreview::Cell>& cells = page_.lines[line];
            // The baseline sits 0.78 of the way down each line's cell.
            const qreal baseline = (double(line) + 0.78) * lineInches;
            for (std::size_t column = 0; column < cells.size(); ++column) {
                const DirectPreview::Cell& cell = cells[column];
                // A cell never struck is blank paper.
                if (cell.strikes == 0)
                    continue;
                // Every pass of the head adds ink: the more passes, the darker the character.
                const int level = static_cast<int>(std::lround(255 * std::pow(0.45, double(cell.strikes))));
                painter.setPen(QColor(level, level, level));
                const char32_t character = cell.character;
                painter.drawText(at(kGridLeftInches + pitch * double(column), baseline),
                                 QString::fromUcs4(&character, 1));
            }
        }

        // Printer controls: small grey tags where the printer received them.
        QFont tagFont(QStringLiteral("Liberation Sans"));
        tagFont.setPointSizeF(std::max(1.0, 0.07 * dotsPerInch * 72 / targetDpi));
        painter.setFont(tagFont);
        const QFontMetricsF tagMetrics(tagFont, painter.device());
        // Starts at a value no tag line has, so the first tag always sets its own position.
        std::uint64_t tagLine = std::numeric_limits<std::uint64_t>::max();
        qreal tagX = 0;
        for (const DirectPreview::Tag& tag : page_.tags) {
            // Only the first tag of a run on one line is placed at its column; the tags after it
            // on that line follow end to end, whatever their own columns.
            if (tag.line != tagLine) {
                tagLine = tag.line;
                tagX = (kGridLeftInches + pitch * double(tag.column)) * dotsPerInch;
            }
            const QString text = qs(tag.text);
            const qreal padding = 0.02 * dotsPerInch;
            // The box spans from 0.2 to 0.8 of the line's height.
            const QRectF box(
                paper.left() + tagX, paper.top() + (double(tag.line) + 0.2) * lineInches * dotsPerInch,
                tagMetrics.horizontalAdvance(text) + 2 * padding, 0.6 * lineInches * dotsPerInch);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(225, 225, 225));
            painter.drawRoundedRect(box, box.height() / 4, box.height() / 4);
            painter.setPen(QColor(110, 110, 110));
            painter.drawText(box, Qt::AlignCenter, text);
            // The next tag starts after this box plus one padding of gap.
            tagX += box.width() + padding;
        }
        // The page was cut to the widest grid, so a note at the foot says how much is shown.
        if (page_.cut) {
            painter.setPen(QColor(110, 110, 110));
            painter.drawText(at(kGridLeftInches, height - 0.05),
                             QStringLiteral("Only the first %1 characters of each line are shown")
                                 .arg(grouped(DirectPreview::kMaxColumns)));
        }
        painter.restore();
    }

private:
    // The lower bound of 1 keeps the pitch division from dividing by zero.
    std::uint64_t columns() const
    {
        return std::clamp<std::uint64_t>(page_.pageWidth, 1, DirectPreview::kMaxColumns);
    }

    qreal gridInches() const { return std::min(kWidestGridInches, double(columns()) / kCharactersPerInch); }

    DirectPreview preview_;
    DirectPreview::Page page_;
};

// --- Spooled path ----------------------------------------------------------------------------

// The spooled job run against the page rule of the system printer without drawing anything:
// heights are measured by the system printer itself on a device of the target printer's
// format, and the rows that start a new page are told.
class RowFlow : public LinePrinter {
public:
    // The flow starts from the printer's page height in dots, the same rule the spooled job pages
    // by.
    explicit RowFlow(SystemPrinter& printer) : printer_(printer), flow_(printer.pageHeight().dots) {}

    void setFontName(const std::string& name) override { printer_.setFontName(name); }
    void setFontBold(bool bold) override { printer_.setFontBold(bold); }
    void setFontItalic(bool italic) override { printer_.setFontItalic(italic); }
    void setFontSize(float points) override { printer_.setFontSize(points); }
    double textLineHeight() override { return printer_.textLineHeight(); }
    double barcodeLineHeight(const std::vector<BarcodeCell>& cells) override
    {
        return printer_.barcodeLineHeight(cells);
    }
    PageHeight pageHeight() override { return printer_.pageHeight(); }
    // `row_` is read before it is incremented, so rows are reported from 0.
    Status beginRow(const std::vector<LineShape>& lines) override
    {
        if (flow_.startRow(lines) && onNewPage)
            onNewPage(row_);
        ++row_;
        return {};
    }
    Status printLine(const std::string& text) override
    {
        // Only the line's height and whether it is blank reach the flow; nothing is drawn.
        flow_.placeLine({false, printer_.textLineHeight()}, text.empty());
        return {};
    }
    Status printBarcodes(const std::vector<BarcodeCell>& cells) override
    {
        const double height = printer_.barcodeLineHeight(cells);
        // `barcodeLineHeight` gives a negative height when a module would be under one dot.
        if (height < 0)
            return Status::failure("A barcode does not fit its cell in the preview");
        flow_.placeLine({true, height}, false);
        return {};
    }
    Status checkBarcode(const BarcodeCell& cell) override { return printer_.checkBarcode(cell); }
    std::uint64_t charactersThatFit(const std::string& text, const LineFont& font) override
    {
        return printer_.charactersThatFit(text, font);
    }
    // Nothing was drawn, so there is nothing to finish or abandon.
    Status endDocument() override { return {}; }
    void abortDocument() override {}

    // Told of each row (counted from the first the job prints) that starts a new page.
    std::function<void(std::uint64_t row)> onNewPage;

private:
    SystemPrinter& printer_;
    PageFlow flow_;
    std::uint64_t row_ = 0;
};

// A barcode line whose symbols change with the serial and are 2-D codes changes its height with
// the serial's length; every other line is as tall in every row.
bool rowsAlike(const PrintRequest& request)
{
    for (std::size_t line = 0; line < kLineCount; ++line) {
        const std::optional<Symbology> symbology = symbologyFromKey(request.definition.LineBarcodes[line]);
        if (!request.definition.Lines[line].empty() && symbology && isTwoDimensional(*symbology) &&
            request.definition.Lines[line].find('#') != std::string::npos)
            return false;
    }
    return true;
}

// A row of labels is never split across pages, so every page starts with a row. When the rows
// are alike every page holds as many rows as the first; otherwise every row is measured once and
// each page's first row kept.
class SpooledPrintPreview : public PrintPreview {
public:
    // `recorder_` is reused by every `load`, while layout measuring uses a recorder of its own.
    SpooledPrintPreview(const CheckedJob& job, const QPageLayout& layout, int resolution,
                        std::string printerName)
        : job_(job), layout_(layout), resolution_(resolution), printerName_(std::move(printerName)),
          recorder_(layout, resolution)
    {
    }

    Status layOut()
    {
        // Measuring draws onto a separate recorder so the one that holds the shown page is left
        // alone.
        PageRecorder measuring(layout_, resolution_);
        const std::unique_ptr<SystemPrinter> printer = SystemPrinter::onRecorder(measuring, printerName_);
        RowFlow flow(*printer);
        // The checks of the job itself, barcodes measured on this printer's format.
        if (Status status = checkSpooledJob(job_, flow); !status)
            return status;
        const bool alike = rowsAlike(job_.request());
        // Row 0 always starts page 0; `onNewPage` appends the rows that start the later pages.
        starts_.assign(1, 0);
        flow.onNewPage = [this](std::uint64_t row) { starts_.push_back(row); };
        SpooledJob job(flow);
        rows_ = 0;
        // Returning false from the progress callback stops the run. For alike rows it stops once
        // the second page's first row is known, and `rows_` still takes the job's total.
        const JobOutcome measured = job.run(job_, [&](std::uint64_t, std::uint64_t total) {
            rows_ = total;
            return !alike || starts_.size() < 2; // alike rows: the first page tells every page
        });
        if (measured.failed())
            return Status::failure(measured.message);
        if (rows_ == 0) {
            pageCount_ = 0;
            starts_.clear();
        } else if (alike) {
            // With 1,000 rows and a second page starting at row 12, each page holds 12 rows and
            // there are (1000 + 11) / 12 = 84 pages. With no second start, every row fits on one
            // page.
            rowsPerPage_ = starts_.size() < 2 ? rows_ : starts_[1];
            pageCount_ = (rows_ + rowsPerPage_ - 1) / rowsPerPage_;
        } else {
            // `rowsPerPage_` stays 0 here, which tells `load` to use `starts_`.
            pageCount_ = starts_.size();
        }
        return {};
    }

    std::optional<std::uint64_t> pageCount() const override { return pageCount_; }

    Status load(std::uint64_t index) override
    {
        // Also refuses every index when the job has no rows.
        if (index >= pageCount_) {
            return Status::failure("Page " + groupedCount(index + 1) + " is past the end: the job has " +
                                   groupedCount(pageCount_) + (pageCount_ == 1 ? " page" : " pages"));
        }
        // For alike rows, page 83 of 12 rows a page starts at row 996 and ends at min(1000, 1008)
        // = 1000, so it draws 4 rows.
        const std::uint64_t first = rowsPerPage_ > 0 ? index * rowsPerPage_ : starts_[index];
        const std::uint64_t end = rowsPerPage_ > 0             ? std::min(rows_, first + rowsPerPage_)
                                  : index + 1 < starts_.size() ? starts_[index + 1]
                                                               : rows_;
        recorder_.keepPages(0, 1);
        const std::unique_ptr<SystemPrinter> printer = SystemPrinter::onRecorder(recorder_, printerName_);
        SpooledJob job(*printer);
        // Only the rows of this page are run, which is why `page(0)` holds the wanted page.
        job.setRows({first, end - first});
        if (const JobOutcome drawn = job.run(job_); drawn.failed())
            return Status::failure(drawn.message);
        page_ = recorder_.page(0);
        return {};
    }

    // The sheet is the whole layout, the same for every page.
    QSizeF paperInches() const override { return layout_.fullRect(QPageLayout::Inch).size(); }

    void paint(QPainter& painter, const QRectF& paper) const override
    {
        recorder_.paint(painter, paper, page_);
    }

private:
    CheckedJob job_;
    QPageLayout layout_;
    int resolution_;
    std::string printerName_;
    PageRecorder recorder_;
    std::uint64_t rows_ = 0;
    std::uint64_t rowsPerPage_ = 0;     // when the rows are alike
    std::vector<std::uint64_t> starts_; // the first row of each page, when they are not
    std::uint64_t pageCount_ = 0;
    RecordedPage page_;
};

} // namespace

Status PrintPreview::open(const CheckedJob& job, const PrintTarget& target,
                          std::unique_ptr<PrintPreview>& preview)
{
    // Cleared first, so every failure leaves `preview` empty.
    preview.reset();
    if (job.path() == PrintPath::Spooled) {
        QPageLayout layout;
        int resolution = 0;
        std::string printerName;
        // `printerName` receives the printer's description, which is used in messages as "the
        // preview for the printer".
        if (Status status = SystemPrinter::pageFormat(target.printer, layout, resolution, printerName);
            !status)
            return status;
        auto spooled = std::make_unique<SpooledPrintPreview>(job, layout, resolution, printerName);
        // Paging is done here, so the page count is known before any page is shown.
        if (Status status = spooled->layOut(); !status)
            return status;
        preview = std::move(spooled);
        return {};
    }
    DirectPreview direct;
    if (Status status = DirectPreview::open(job, target.codePage, direct); !status)
        return status;
    preview = std::make_unique<DirectPrintPreview>(std::move(direct));
    return {};
}

// The page is loaded before its size is read, because the direct path's sheet width depends on the
// page.
Status PrintPreview::writePng(std::uint64_t index, int dpi, const QString& path)
{
    if (Status status = load(index); !status)
        return status;
    const QSizeF inches = paperInches();
    const double pixels = inches.width() * dpi * inches.height() * dpi;
    // Refuses more than 400 million pixels: a letter page at 2,000 dpi is 17,000 × 22,000, which
    // passes, while at 2,200 dpi it is 18,700 × 24,200, which is refused.
    if (dpi < 1 || pixels > 400e6) {
        return Status::failure("A page of " + std::to_string(inches.width()) + " by " +
                               std::to_string(inches.height()) + " inches at " + std::to_string(dpi) +
                               " dots per inch is too large an image");
    }
    QImage image(qRound(inches.width() * dpi), qRound(inches.height() * dpi), QImage::Format_RGB32);
    // 300 dpi gives 11,811 dots per metre.
    const int dotsPerMeter = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    {
        // The painter is scoped so that it ends before the image is encoded.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paint(painter, QRectF(0, 0, image.width(), image.height()));
    }
    // `QSaveFile` writes beside the target and replaces it only on `commit`, and `cancelWriting`
    // discards the partial write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Status::failure("Cannot write the PNG file '" + path.toStdString() +
                               "': " + file.errorString().toStdString());
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        file.cancelWriting();
        return Status::failure("Cannot write the PNG file '" + path.toStdString() +
                               "': " + writer.errorString().toStdString());
    }
    if (!file.commit())
        return Status::failure("Cannot write the PNG file '" + path.toStdString() +
                               "': " + file.errorString().toStdString());
    return {};
}

Status previewPage(const CheckedJob& job, const PrintTarget& target, std::uint64_t index, int dpi,
                   const std::string& pngPath, std::optional<std::uint64_t>& pageCount)
{
    std::unique_ptr<PrintPreview> preview;
    if (Status opened = PrintPreview::open(job, target, preview); !opened)
        return opened;
    // With no path, only `load` runs, which still reports an index past the end.
    const Status shown = pngPath.empty() ? preview->load(index)
                                         : preview->writePng(index, dpi, QFile::decodeName(pngPath.c_str()));
    if (!shown)
        return shown;
    // Read after the page is made, for either path.
    pageCount = preview->pageCount();
    return {};
}

QString pageCaption(std::uint64_t index, std::optional<std::uint64_t> count)
{
    // The index counts from 0 and is shown from 1, both numbers grouped.
    if (count)
        return QStringLiteral("Page %1 of %2").arg(grouped(index + 1), grouped(*count));
    return QStringLiteral("Page %1").arg(grouped(index + 1));
}

} // namespace tagsmith::qtprint
