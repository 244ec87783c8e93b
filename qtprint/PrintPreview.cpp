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
#include <unordered_map>
#include <vector>

#include "engine/Barcode.h"
#include "engine/DirectPreview.h"
#include "engine/PrintJobs.h"
#include "qtprint/Fonts.h"
#include "qtprint/PageRecorder.h"
#include "qtprint/SystemPrinter.h"

namespace tagsmith::qtprint {
namespace {

QString qs(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString grouped(std::uint64_t number)
{
    return qs(groupedNumber(number));
}

// --- Direct path -----------------------------------------------------------------------------

// Continuous paper: half an inch of tractor holes on each side, characters at 10 per inch and
// lines at 6 per inch. Pages wider than a wide carriage keep its width and narrow the pitch.
constexpr qreal kStripInches = 0.5;
constexpr qreal kGridLeftInches = 0.75;
constexpr qreal kCharactersPerInch = 10.0;
constexpr qreal kWidestGridInches = 13.6;
constexpr qreal kLinesPerInch = 6.0;
constexpr qreal kNarrowestPaperInches = 9.5; // 8.5 inches once the strips are torn off

class DirectPrintPreview : public PrintPreview {
public:
    explicit DirectPrintPreview(DirectPreview preview) : preview_(std::move(preview)) {}

    std::optional<std::uint64_t> pageCount() const override { return preview_.pageCount(); }

    Status load(std::uint64_t index) override
    {
        DirectPreview::Page page;
        if (Status status = preview_.page(index, page); !status)
            return status;
        page_ = std::move(page);
        return {};
    }

    QSizeF paperInches() const override
    {
        return {std::max(kNarrowestPaperInches, 2 * kGridLeftInches + gridInches()),
                double(DirectPreview::kLinesPerPage) / kLinesPerInch};
    }

    void paint(QPainter& painter, const QRectF& paper) const override
    {
        const qreal dotsPerInch = paper.width() / paperInches().width();
        const auto at = [&](qreal xInches, qreal yInches) {
            return paper.topLeft() + QPointF(xInches, yInches) * dotsPerInch;
        };
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(paper, Qt::white);

        // Tractor strips: holes every half inch and the perforation that tears them off.
        const QColor faint(220, 220, 220);
        painter.setPen(QPen(faint, std::max<qreal>(1.0, dotsPerInch / 150), Qt::DashLine));
        const qreal height = paperInches().height();
        const qreal width = paperInches().width();
        for (const qreal x : {kStripInches, width - kStripInches})
            painter.drawLine(at(x, 0), at(x, height));
        painter.setPen(QPen(faint, std::max<qreal>(1.0, dotsPerInch / 150)));
        const qreal radius = 0.075 * dotsPerInch;
        for (qreal y = 0.25; y < height; y += 0.5) {
            for (const qreal x : {kStripInches / 2, width - kStripInches / 2})
                painter.drawEllipse(at(x, y), radius, radius);
        }

        const qreal pitch = gridInches() / std::max<qreal>(1.0, double(columns()));
        const qreal lineInches = 1.0 / kLinesPerInch;
        // The right edge of the page width: nothing the job prints goes past it.
        painter.setPen(QPen(QColor(120, 160, 220), std::max<qreal>(1.0, dotsPerInch / 100)));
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
        const qreal targetDpi = painter.device() ? painter.device()->logicalDpiY() : 96;
        face.setPointSizeF(std::max(1.0, pitch / 0.6 * dotsPerInch * 72 / targetDpi));
        painter.setFont(face);
        for (std::size_t line = 0; line < page_.lines.size(); ++line) {
            const std::vector<DirectPreview::Cell>& cells = page_.lines[line];
            const qreal baseline = (double(line) + 0.78) * lineInches;
            for (std::size_t column = 0; column < cells.size(); ++column) {
                const DirectPreview::Cell& cell = cells[column];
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
        std::uint64_t tagLine = std::numeric_limits<std::uint64_t>::max();
        qreal tagX = 0;
        for (const DirectPreview::Tag& tag : page_.tags) {
            if (tag.line != tagLine) {
                tagLine = tag.line;
                tagX = (kGridLeftInches + pitch * double(tag.column)) * dotsPerInch;
            }
            const QString text = qs(tag.text);
            const qreal padding = 0.02 * dotsPerInch;
            const QRectF box(
                paper.left() + tagX, paper.top() + (double(tag.line) + 0.2) * lineInches * dotsPerInch,
                tagMetrics.horizontalAdvance(text) + 2 * padding, 0.6 * lineInches * dotsPerInch);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(225, 225, 225));
            painter.drawRoundedRect(box, box.height() / 4, box.height() / 4);
            painter.setPen(QColor(110, 110, 110));
            painter.drawText(box, Qt::AlignCenter, text);
            tagX += box.width() + padding;
        }
        if (page_.cut) {
            painter.setPen(QColor(110, 110, 110));
            painter.drawText(at(kGridLeftInches, height - 0.05),
                             QStringLiteral("Only the first %1 characters of each line are shown")
                                 .arg(grouped(DirectPreview::kMaxColumns)));
        }
        painter.restore();
    }

private:
    std::uint64_t columns() const
    {
        return std::clamp<std::uint64_t>(page_.pageWidth, 1, DirectPreview::kMaxColumns);
    }

    qreal gridInches() const { return std::min(kWidestGridInches, double(columns()) / kCharactersPerInch); }

    DirectPreview preview_;
    DirectPreview::Page page_;
};

// --- Spooled path ----------------------------------------------------------------------------

// How tall each line is that the spooled job prints, measured by the system printer itself on
// a device of the target printer's format, and by which rule it is placed (a barcode line starts
// on a whole dot). Lines of the same kind and height are kept as runs.
class LineMeasurer : public LinePrinter {
public:
    struct Run {
        bool barcode;
        qreal height;
        std::uint64_t lines;
    };

    explicit LineMeasurer(SystemPrinter& printer) : printer_(printer) {}

    void setFontName(const std::string& name) override { printer_.setFontName(name); }
    void setFontBold(bool bold) override { printer_.setFontBold(bold); }
    void setFontItalic(bool italic) override { printer_.setFontItalic(italic); }
    void setFontSize(float points) override { printer_.setFontSize(points); }
    Status printLine(const std::string&) override
    {
        take(false, printer_.lineHeight());
        return {};
    }
    Status printBarcodes(const std::vector<BarcodeCell>& cells) override
    {
        const qreal height = printer_.barcodeLineHeight(cells);
        if (height < 0)
            return Status::failure("A barcode does not fit its cell on the system printer");
        take(true, height);
        return {};
    }
    Status checkBarcode(const BarcodeCell& cell) override { return printer_.checkBarcode(cell); }
    std::uint64_t charactersThatFit(const std::string& text, const LineFont& font) override
    {
        return printer_.charactersThatFit(text, font);
    }
    Status endDocument() override { return {}; }
    void abortDocument() override {}

    // Told of every line as it is measured.
    std::function<void(bool barcode, qreal height)> onLine;
    std::vector<Run> runs;
    bool keepRuns = true;

private:
    void take(bool barcode, qreal height)
    {
        if (onLine)
            onLine(barcode, height);
        if (!keepRuns)
            return;
        if (runs.empty() || runs.back().barcode != barcode || runs.back().height != height)
            runs.push_back({barcode, height, 0});
        ++runs.back().lines;
    }

    SystemPrinter& printer_;
};

// Forwards the lines of one page to the system printer: the lines of the first row that belong
// to earlier pages are skipped, lines after the page are dropped. Fonts always pass, so every
// line is printed in the font it would have.
class PageWindow : public LinePrinter {
public:
    PageWindow(LinePrinter& printer, std::uint64_t skip, std::uint64_t lines)
        : printer_(printer), skip_(skip), lines_(lines)
    {
    }

    void setFontName(const std::string& name) override { printer_.setFontName(name); }
    void setFontBold(bool bold) override { printer_.setFontBold(bold); }
    void setFontItalic(bool italic) override { printer_.setFontItalic(italic); }
    void setFontSize(float points) override { printer_.setFontSize(points); }
    Status printLine(const std::string& text) override
    {
        return pass() ? printer_.printLine(text) : Status{};
    }
    Status printBarcodes(const std::vector<BarcodeCell>& cells) override
    {
        return pass() ? printer_.printBarcodes(cells) : Status{};
    }
    Status checkBarcode(const BarcodeCell& cell) override { return printer_.checkBarcode(cell); }
    std::uint64_t charactersThatFit(const std::string& text, const LineFont& font) override
    {
        return printer_.charactersThatFit(text, font);
    }
    Status endDocument() override { return printer_.endDocument(); }
    void abortDocument() override { printer_.abortDocument(); }

    bool done() const { return skip_ == 0 && lines_ == 0; }

private:
    bool pass()
    {
        if (skip_ > 0) {
            --skip_;
            return false;
        }
        if (lines_ == 0)
            return false;
        --lines_;
        return true;
    }

    LinePrinter& printer_;
    std::uint64_t skip_;
    std::uint64_t lines_;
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

class SpooledPrintPreview : public PrintPreview {
public:
    SpooledPrintPreview(const CheckedJob& job, const QPageLayout& layout, int resolution)
        : job_(job), layout_(layout), resolution_(resolution), recorder_(layout, resolution)
    {
    }

    Status layOut()
    {
        PageRecorder measuring(layout_, resolution_);
        const std::unique_ptr<SystemPrinter> printer = SystemPrinter::onRecorder(measuring);
        pageHeight_ = printer->pageHeight();
        LineMeasurer measurer(*printer);
        // The checks of the job itself, barcodes measured on this printer's format.
        if (Status status = checkSpooledJob(job_, measurer); !status)
            return status;
        if (!rowsAlike(job_.request()))
            return layOutEveryRow(measurer);

        // One row through the spooled job itself gives the heights of its lines, and the rows.
        SpooledJob job(measurer);
        job.setRows({0, 1});
        rows_ = 0;
        if (const JobOutcome measured = job.run(job_,
                                                [this](std::uint64_t, std::uint64_t total) {
                                                    rows_ = total;
                                                    return false;
                                                });
            measured.failed())
            return Status::failure(measured.message);
        for (const LineMeasurer::Run& run : measurer.runs) {
            runs_.push_back({run.barcode, run.height, rowLines_});
            rowLines_ += run.lines;
        }
        findPageStarts();
        return {};
    }

    std::optional<std::uint64_t> pageCount() const override { return pageCount_; }

    Status load(std::uint64_t index) override
    {
        Start start;
        if (!startOf(index, start)) {
            if (pageCount_) {
                return Status::failure("Page " + groupedNumber(index + 1) + " is past the end: the job has " +
                                       groupedNumber(*pageCount_) + (*pageCount_ == 1 ? " page" : " pages"));
            }
            return Status::failure("Page " + groupedNumber(index + 1) +
                                   " cannot be previewed: the pages of this job do not repeat in a way that "
                                   "finds it without printing every page before it");
        }
        const Start next = startAfter(index, start);

        recorder_.keepPages(0, 1);
        const std::unique_ptr<SystemPrinter> printer = SystemPrinter::onRecorder(recorder_);
        PageWindow window(*printer, start.line, linesBetween(start, next));
        SpooledJob job(window);
        job.setRows({start.row, std::numeric_limits<std::uint64_t>::max()});
        // The job stops once the page is full: a cancelled job here is a page made.
        if (const JobOutcome drawn =
                job.run(job_, [&window](std::uint64_t, std::uint64_t) { return !window.done(); });
            drawn.failed())
            return Status::failure(drawn.message);
        page_ = recorder_.page(0);
        return {};
    }

    QSizeF paperInches() const override { return layout_.fullRect(QPageLayout::Inch).size(); }

    void paint(QPainter& painter, const QRectF& paper) const override
    {
        recorder_.paint(painter, paper, page_);
    }

private:
    // Where a page starts: a row and a line within it, at the top of the printable area.
    struct Start {
        std::uint64_t row = 0;
        std::uint64_t line = 0;
    };

    struct Run {
        bool barcode;
        qreal height;
        std::uint64_t firstLine;
    };

    // Pages are kept explicitly up to this many before the page starts repeat.
    static constexpr std::size_t kMaxExplicitPages = 1u << 20;

    const Run& runOf(std::uint64_t line) const
    {
        const auto after =
            std::upper_bound(runs_.begin(), runs_.end(), line,
                             [](std::uint64_t at, const Run& run) { return at < run.firstLine; });
        return *std::prev(after);
    }

    // Rows whose lines differ in height: the whole job is measured once, line by line, and
    // every page start kept.
    Status layOutEveryRow(LineMeasurer& measurer)
    {
        everyRow_ = true;
        measurer.keepRuns = false;
        Start at;
        qreal top = 0;
        starts_.clear();
        measurer.onLine = [&](bool barcode, qreal height) {
            const SystemPrinter::Advance placed = SystemPrinter::place(barcode, top, height, pageHeight_);
            if (starts_.empty() || placed.newPage)
                starts_.push_back(at);
            top = placed.top + height;
            ++at.line;
        };
        SpooledJob job(measurer);
        rows_ = 0;
        const JobOutcome measured = job.run(job_, [&](std::uint64_t done, std::uint64_t total) {
            rows_ = total;
            rowLines_ = at.line; // every row prints as many lines; only their heights differ
            at = {done, 0};
            return true;
        });
        measurer.onLine = nullptr;
        if (measured.failed())
            return Status::failure(measured.message);
        if (rows_ == 0 && starts_.empty()) {
            // No row: the plan's size comes from a job that prints nothing.
            pageCount_ = 0;
            return {};
        }
        pageCount_ = starts_.size();
        return {};
    }

    std::uint64_t linesBetween(Start from, Start to) const
    {
        return (to.row - from.row) * rowLines_ + to.line - from.line;
    }

    Start startAfter(std::uint64_t index, Start start) const
    {
        if (everyRow_)
            return index + 1 < starts_.size() ? starts_[index + 1] : Start{rows_, 0};
        return nextStart(start);
    }

    // The start of the page after the one at `start`, by the system printer's own rule; a row
    // past the last one when the job ends on that page.
    Start nextStart(Start start) const
    {
        qreal top = 0;
        while (start.row < rows_) {
            const Run& run = runOf(start.line);
            const SystemPrinter::Advance placed =
                SystemPrinter::place(run.barcode, top, run.height, pageHeight_);
            if (placed.newPage)
                break;
            top = placed.top + run.height;
            if (++start.line == rowLines_) {
                start.line = 0;
                ++start.row;
            }
        }
        return start;
    }

    // Every row has the same lines of the same heights, so a page starting at the same line of a
    // row as an earlier page repeats the pages in between, a whole number of rows further on.
    void findPageStarts()
    {
        starts_.clear();
        pageCount_.reset();
        if (rows_ == 0 || rowLines_ == 0) {
            pageCount_ = 0;
            return;
        }
        std::unordered_map<std::uint64_t, std::size_t> seen;
        Start start;
        while (starts_.size() < kMaxExplicitPages) {
            if (const auto earlier = seen.find(start.line); earlier != seen.end()) {
                cycleFirst_ = earlier->second;
                cyclePages_ = starts_.size() - cycleFirst_;
                cycleRows_ = start.row - starts_[cycleFirst_].row;
                std::uint64_t count = cycleFirst_;
                for (std::size_t at = cycleFirst_; at < starts_.size(); ++at) {
                    const std::uint64_t row = starts_[at].row;
                    if (row < rows_)
                        count += (rows_ - row - 1) / cycleRows_ + 1;
                }
                pageCount_ = count;
                return;
            }
            seen.emplace(start.line, starts_.size());
            starts_.push_back(start);
            start = nextStart(start);
            if (start.row >= rows_) {
                pageCount_ = starts_.size();
                return;
            }
        }
    }

    bool startOf(std::uint64_t index, Start& start) const
    {
        if (pageCount_ && index >= *pageCount_)
            return false;
        if (index < starts_.size()) {
            start = starts_[index];
            return true;
        }
        if (cyclePages_ == 0)
            return false;
        const std::uint64_t repeats = (index - cycleFirst_) / cyclePages_;
        start = starts_[cycleFirst_ + (index - cycleFirst_) % cyclePages_];
        start.row += repeats * cycleRows_; // below rows_, as index is below the page count
        return true;
    }

    CheckedJob job_;
    QPageLayout layout_;
    int resolution_;
    PageRecorder recorder_;
    std::uint64_t rows_ = 0;
    std::uint64_t rowLines_ = 0;
    std::vector<Run> runs_;
    qreal pageHeight_ = 0;
    bool everyRow_ = false;
    std::vector<Start> starts_;
    std::size_t cycleFirst_ = 0;
    std::uint64_t cyclePages_ = 0;
    std::uint64_t cycleRows_ = 0;
    std::optional<std::uint64_t> pageCount_;
    RecordedPage page_;
};

} // namespace

Status PrintPreview::open(const CheckedJob& job, const PrintTarget& target,
                          std::unique_ptr<PrintPreview>& preview)
{
    preview.reset();
    if (job.path() == PrintPath::Spooled) {
        QPageLayout layout;
        int resolution = 0;
        if (Status status = SystemPrinter::pageFormat(target.printer, layout, resolution); !status)
            return status;
        auto spooled = std::make_unique<SpooledPrintPreview>(job, layout, resolution);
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

Status PrintPreview::writePng(std::uint64_t index, int dpi, const QString& path)
{
    if (Status status = load(index); !status)
        return status;
    const QSizeF inches = paperInches();
    const double pixels = inches.width() * dpi * inches.height() * dpi;
    if (dpi < 1 || pixels > 400e6) {
        return Status::failure("A page of " + std::to_string(inches.width()) + " by " +
                               std::to_string(inches.height()) + " inches at " + std::to_string(dpi) +
                               " dots per inch is too large an image");
    }
    QImage image(qRound(inches.width() * dpi), qRound(inches.height() * dpi), QImage::Format_RGB32);
    const int dotsPerMeter = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paint(painter, QRectF(0, 0, image.width(), image.height()));
    }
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
    const Status shown = pngPath.empty() ? preview->load(index)
                                         : preview->writePng(index, dpi, QFile::decodeName(pngPath.c_str()));
    if (!shown)
        return shown;
    pageCount = preview->pageCount();
    return {};
}

QString pageCaption(std::uint64_t index, std::optional<std::uint64_t> count)
{
    if (count)
        return QStringLiteral("Page %1 of %2").arg(grouped(index + 1), grouped(*count));
    return QStringLiteral("Page %1").arg(grouped(index + 1));
}

} // namespace tagsmith::qtprint
