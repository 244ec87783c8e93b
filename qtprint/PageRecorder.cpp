/*
 * Collects what a painter draws on a PageRecorder instead of printing it: the RecordingEngine
 * below gets the painter's calls, tracks transform, pen and brush from state updates, and hands
 * text pieces and dark rectangles to the recorder. The recorder counts pages through newPage and
 * stores only those inside the window set by keepPages, indexed from the first kept page. metric
 * reports the printer's printable area and resolution, so layout matches the real printer. paint
 * later replays one stored page, scaled into any rectangle on another device. Call keepPages
 * before each document, since it resets the page count and the storage.
 */
#include "qtprint/PageRecorder.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <algorithm>

namespace tagsmith::qtprint {

// Takes the text the painter hands over, already resolved for this device's resolution, and
// keeps it with the place it was drawn at; draws nothing.
class RecordingEngine : public QPaintEngine {
public:
    // Claiming every feature should keep QPainter from turning text or fills into other primitives
    // before they reach this engine.
    explicit RecordingEngine(PageRecorder& recorder) : QPaintEngine(AllFeatures), recorder_(recorder) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }

    // Only the changed parts are copied; the transform is kept so later positions land in device
    // pixels.
    void updateState(const QPaintEngineState& changed) override
    {
        if (changed.state() & DirtyTransform)
            transform_ = changed.transform();
        if (changed.state() & DirtyPen)
            color_ = changed.pen().color();
        if (changed.state() & DirtyBrush)
            brush_ = changed.brush();
    }

    void drawTextItem(const QPointF& position, const QTextItem& item) override
    {
        // Text takes the pen's colour, the only colour a text item is drawn with here.
        recorder_.record({transform_.map(position), item.text(), item.font(), color_});
    }

    // Barcodes are filled rectangles without an outline.
    void drawRects(const QRectF* rects, int count) override
    {
        // Rectangles drawn with an outline only carry no brush and are not barcode bars.
        if (brush_.style() == Qt::NoBrush)
            return;
        for (int at = 0; at < count; ++at)
            recorder_.record(RecordedRect{transform_.mapRect(rects[at]), brush_.color()});
    }
    // Integer rectangles go through the same brush check and transform as the floating-point ones.
    void drawRects(const QRect* rects, int count) override
    {
        for (int at = 0; at < count; ++at) {
            const QRectF rect(rects[at]);
            drawRects(&rect, 1);
        }
    }

    // A 2-D code comes as an image of a bit a module, black on white: each run of dark modules of
    // a row is kept as a rectangle, as the bars of a linear code are.
    void drawImage(const QRectF& target, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags) override
    {
        if (source.isEmpty())
            return;
        // Image pixels to target units: a 21-pixel source drawn 42 units wide gives 2 units a
        // module.
        const qreal scaleX = target.width() / source.width();
        const qreal scaleY = target.height() / source.height();
        // Clipped to the image, so pixel() is never asked for a point outside it.
        const QRect pixels = source.toAlignedRect() & image.rect();
        const auto dark = [&image](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right();) {
                if (!dark(x, y)) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x <= pixels.right() && dark(x, y))
                    ++x;
                // A run from x = 3 up to x = 7 becomes one rectangle 4 * scaleX wide and one
                // module high.
                const QRectF run(target.x() + (start - source.x()) * scaleX,
                                 target.y() + (y - source.y()) * scaleY, (x - start) * scaleX, scaleY);
                // Recorded as black whatever the brush, since the image's dark modules are black.
                recorder_.record(RecordedRect{transform_.mapRect(run), Qt::black});
            }
        }
    }

    // The spooled job draws nothing else.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}

private:
    PageRecorder& recorder_;
    QTransform transform_;
    QColor color_ = Qt::black;
    QBrush brush_;
};

PageRecorder::PageRecorder(const QPageLayout& layout, int resolution)
    : layout_(layout), resolution_(resolution), engine_(std::make_unique<RecordingEngine>(*this))
{
}

PageRecorder::~PageRecorder() = default;

void PageRecorder::keepPages(std::uint64_t first, std::uint64_t count)
{
    firstKept_ = first;
    keptCount_ = count;
    // 1, not 0: the first page begins with the first painting, without a newPage call.
    pagesBegun_ = 1;
    pages_.clear();
}

bool PageRecorder::newPage()
{
    ++pagesBegun_;
    return true;
}

const RecordedPage& PageRecorder::page(std::uint64_t index) const
{
    static const RecordedPage kBlank;
    // A page outside the kept window, or one never drawn, reads as one shared blank page.
    if (index < firstKept_ || index - firstKept_ >= pages_.size())
        return kBlank;
    return pages_[static_cast<std::size_t>(index - firstKept_)];
}

RecordedPage* PageRecorder::current()
{
    // With firstKept_ 2 and keptCount_ 3, pages 2, 3 and 4 are kept, in slots 0, 1 and 2.
    const std::uint64_t page = pagesBegun_ - 1;
    if (page < firstKept_ || page - firstKept_ >= keptCount_)
        return nullptr;
    const auto slot = static_cast<std::size_t>(page - firstKept_);
    // A kept page drawn after blank ones also leaves empty slots for those blanks.
    if (pages_.size() <= slot)
        pages_.resize(slot + 1);
    return &pages_[slot];
}

void PageRecorder::record(RecordedText text)
{
    if (RecordedPage* page = current())
        page->text.push_back(std::move(text));
}

void PageRecorder::record(RecordedRect rect)
{
    if (RecordedPage* page = current())
        page->rects.push_back(rect);
}

QPaintEngine* PageRecorder::paintEngine() const
{
    return engine_.get();
}

int PageRecorder::metric(PaintDeviceMetric metric) const
{
    // The printable area, as a QPrinter that does not print on the full page reports it.
    const QRect paintRect = layout_.paintRectPixels(resolution_);
    const QRectF paintRectMm = layout_.paintRect(QPageLayout::Millimeter);
    switch (metric) {
    case PdmWidth:
        return paintRect.width();
    case PdmHeight:
        return paintRect.height();
    case PdmWidthMM:
        return qRound(paintRectMm.width());
    case PdmHeightMM:
        return qRound(paintRectMm.height());
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return resolution_;
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        // Passed on from the base class, since this device's pixel ratio is 1.
        return static_cast<int>(devicePixelRatioFScale());
    default:
        return QPaintDevice::metric(metric);
    }
}

void PageRecorder::paint(QPainter& painter, const QRectF& paper, const RecordedPage& page) const
{
    const QRect full = layout_.fullRectPixels(resolution_);
    const QRect printable = layout_.paintRectPixels(resolution_);
    // Device pixels to paper units, taken over the whole sheet, margins included.
    const qreal scale = paper.width() / full.width();
    painter.save();
    painter.fillRect(paper, Qt::white);
    // Recorded places count from the printable area, so the page margin is added back here.
    const QPointF origin = paper.topLeft() + QPointF(printable.left(), printable.top()) * scale;
    // The text keeps its size on paper: a point is a point whatever the target's resolution.
    const qreal targetDpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    painter.setPen(Qt::NoPen);
    for (const RecordedRect& dark : page.rects) {
        const QRectF rect = dark.rect;
        painter.fillRect(QRectF(origin + rect.topLeft() * scale, rect.size() * scale), dark.color);
    }
    for (const RecordedText& piece : page.text) {
        QFont font = piece.font;
        // Keeps the size on paper: at 300 dpi with a scale of 1/3, a 10-point font on a 96 dpi
        // target becomes about 10.4 points.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * scale * resolution_ / targetDpi);
        else
            font.setPixelSize(std::max(1, qRound(font.pixelSize() * scale)));
        painter.setFont(font);
        painter.setPen(piece.color);
        painter.drawText(origin + piece.baseline * scale, piece.text);
    }
    // Undoes the pen and font changes, leaving the caller's painter as it was.
    painter.restore();
}

} // namespace tagsmith::qtprint
