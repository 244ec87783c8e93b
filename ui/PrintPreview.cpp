#include "ui/PrintPreview.h"

#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include "engine/DirectPreview.h"
#include "engine/PrintJobs.h"
#include "ui/Fonts.h"
#include "ui/PageRecorder.h"
#include "ui/SystemPrinter.h"

namespace tagsmith::ui {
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

// A line printer that notes which font every line of one row is printed in, as runs of lines in
// the same font: rows differ only in their text, so one row tells the height of every row.
class RowFontRecorder : public LinePrinter {
public:
    struct Run {
        LineFont font;
        std::uint64_t lines = 0;
    };

    void setFontName(const std::string& name) override { font_.name = name; }
    void setFontBold(bool bold) override { font_.bold = bold; }
    void setFontItalic(bool italic) override { font_.italic = italic; }
    void setFontSize(float points) override
    {
        if (points > 0.0f)
            font_.size = points;
    }
    Status printLine(const std::string&) override
    {
        if (runs.empty() || !(runs.back().font == font_))
            runs.push_back({font_, 0});
        ++runs.back().lines;
        return {};
    }
    Status endDocument() override { return {}; }

    std::vector<Run> runs;

private:
    LineFont font_; // the system printer starts in the same font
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
        if (skip_ > 0) {
            --skip_;
            return {};
        }
        if (lines_ == 0)
            return {};
        --lines_;
        return printer_.printLine(text);
    }
    Status endDocument() override { return printer_.endDocument(); }

    bool done() const { return skip_ == 0 && lines_ == 0; }

private:
    LinePrinter& printer_;
    std::uint64_t skip_;
    std::uint64_t lines_;
};

class SpooledPrintPreview : public PrintPreview {
public:
    SpooledPrintPreview(const PrintRequest& request, const QPageLayout& layout, int resolution)
        : request_(request), layout_(layout), resolution_(resolution), recorder_(layout, resolution)
    {
    }

    Status layOut()
    {
        // One row through the spooled job itself gives the fonts of its lines and the rows.
        RowFontRecorder row;
        SpooledJob job(row);
        job.setRows({0, 1});
        rows_ = 0;
        if (Status status = job.run(request_,
                                    [this](std::uint64_t, std::uint64_t total) {
                                        rows_ = total;
                                        return false;
                                    });
            !status)
            return status;
        PageRecorder measuring(layout_, resolution_);
        const std::unique_ptr<SystemPrinter> printer = SystemPrinter::onRecorder(measuring);
        pageHeight_ = printer->pageHeight();
        for (const RowFontRecorder::Run& run : row.runs) {
            printer->setFontName(run.font.name);
            printer->setFontBold(run.font.bold);
            printer->setFontItalic(run.font.italic);
            printer->setFontSize(run.font.size);
            runs_.push_back({printer->lineHeight(), rowLines_});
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
        const Start next = nextStart(start);
        const std::uint64_t lines = (next.row - start.row) * rowLines_ + next.line - start.line;

        recorder_.keepPages(0, 1);
        const std::unique_ptr<SystemPrinter> printer = SystemPrinter::onRecorder(recorder_);
        PageWindow window(*printer, start.line, lines);
        SpooledJob job(window);
        job.setRows({start.row, std::numeric_limits<std::uint64_t>::max()});
        if (Status status =
                job.run(request_, [&window](std::uint64_t, std::uint64_t) { return !window.done(); });
            !status)
            return status;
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
        qreal height;
        std::uint64_t firstLine;
    };

    // Pages are kept explicitly up to this many before the page starts repeat.
    static constexpr std::size_t kMaxExplicitPages = 1u << 20;

    qreal heightOf(std::uint64_t line) const
    {
        const auto after =
            std::upper_bound(runs_.begin(), runs_.end(), line,
                             [](std::uint64_t at, const Run& run) { return at < run.firstLine; });
        return std::prev(after)->height;
    }

    // The start of the page after the one at `start`, by the system printer's own rule; a row
    // past the last one when the job ends on that page.
    Start nextStart(Start start) const
    {
        qreal top = 0;
        while (start.row < rows_) {
            const qreal height = heightOf(start.line);
            if (SystemPrinter::startsNewPage(top, height, pageHeight_))
                break;
            top += height;
            if (++start.line == rowLines_) {
                start.line = 0;
                ++start.row;
            }
        }
        return start;
    }

    // Every row has the same lines in the same fonts, so a page starting at the same line of a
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

    PrintRequest request_;
    QPageLayout layout_;
    int resolution_;
    PageRecorder recorder_;
    std::uint64_t rows_ = 0;
    std::uint64_t rowLines_ = 0;
    std::vector<Run> runs_;
    qreal pageHeight_ = 0;
    std::vector<Start> starts_;
    std::size_t cycleFirst_ = 0;
    std::uint64_t cyclePages_ = 0;
    std::uint64_t cycleRows_ = 0;
    std::optional<std::uint64_t> pageCount_;
    std::vector<RecordedText> page_;
};

} // namespace

Status PrintPreview::open(const PrintRequest& request, const PreviewTarget& target,
                          std::unique_ptr<PrintPreview>& preview)
{
    preview.reset();
    if (Status status = checkPrintRequest(request); !status)
        return status;
    if (request.printViaSpooler == 1) {
        QPageLayout layout;
        int resolution = 0;
        if (Status status = SystemPrinter::pageFormat(target.printer, layout, resolution); !status)
            return status;
        auto spooled = std::make_unique<SpooledPrintPreview>(request, layout, resolution);
        if (Status status = spooled->layOut(); !status)
            return status;
        preview = std::move(spooled);
        return {};
    }
    DirectPreview direct;
    if (Status status = DirectPreview::open(request, target.codePage, direct); !status)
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

QString pageCaption(std::uint64_t index, std::optional<std::uint64_t> count)
{
    if (count)
        return QStringLiteral("Page %1 of %2").arg(grouped(index + 1), grouped(*count));
    return QStringLiteral("Page %1").arg(grouped(index + 1));
}

} // namespace tagsmith::ui
