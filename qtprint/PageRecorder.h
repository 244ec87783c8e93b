#pragma once
// A paint device with the page format and resolution of a real printer that keeps what is drawn
// on it (text, and the bars and modules of barcodes) instead of printing it. The spooled job's own painter
// calls land here when it is previewed, so the preview is laid out with the printer's font metrics; only the
// pages asked for are kept, so a long job costs no more memory than one page.

#include <QColor>
#include <QFont>
#include <QPageLayout>
#include <QPaintDevice>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

class QPainter;
class QPaintEngine;

namespace tagsmith::qtprint {

// One piece of text as the printer received it: where its baseline starts, in device pixels from
// the top left of the printable area.
struct RecordedText {
    QPointF baseline;
    QString text;
    QFont font;
    QColor color;
};

// A filled rectangle, as the bars and modules of a barcode are drawn.
struct RecordedRect {
    QRectF rect;
    QColor color;
};

struct RecordedPage {
    std::vector<RecordedText> text;
    std::vector<RecordedRect> rects;
};

class PageRecorder : public QPaintDevice {
public:
    // `layout` and `resolution` (dots per inch) are those of the printer the job would go to.
    PageRecorder(const QPageLayout& layout, int resolution);
    ~PageRecorder() override;
    PageRecorder(const PageRecorder&) = delete;
    PageRecorder& operator=(const PageRecorder&) = delete;

    // Starts a new document of which pages [first, first + count) are kept; every page is counted.
    void keepPages(std::uint64_t first, std::uint64_t count);
    bool newPage();

    // Pages begun so far (the first one begins with the first painting).
    std::uint64_t pagesBegun() const { return pagesBegun_; }
    // Kept page `index` (counted from the first page drawn), in drawing order.
    const RecordedPage& page(std::uint64_t index) const;

    const QPageLayout& layout() const { return layout_; }
    int resolution() const { return resolution_; }

    QPaintEngine* paintEngine() const override;

    // Draws a recorded page into `paper`, a rectangle standing for the whole sheet (margins
    // included) on `painter`'s device: white paper, the text at its places and sizes.
    void paint(QPainter& painter, const QRectF& paper, const RecordedPage& page) const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    friend class RecordingEngine;
    void record(RecordedText text);
    void record(RecordedRect rect);
    RecordedPage* current();

    QPageLayout layout_;
    int resolution_;
    std::unique_ptr<QPaintEngine> engine_;
    std::uint64_t firstKept_ = 0;
    std::uint64_t keptCount_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t pagesBegun_ = 1;
    std::vector<RecordedPage> pages_;
};

} // namespace tagsmith::qtprint
