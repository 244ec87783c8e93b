/*
 * Shows a print job's pages one at a time from a PrintPreview, in a modal dialog that the Print
 * button ends with Accepted and Close ends with Rejected. The constructor puts a PageView in a
 * scroll area above a wrapping row of controls, sizes the window to the screen, then loads page 0
 * unless the job has no pages. showPage asks the preview to make a page and only on success moves
 * current_ and sets loaded_. PageView reads loaded_ by reference, so it paints no sheet until a
 * page has loaded. updateControls derives every control's enabled state from current_, loaded_,
 * the page count (which may be unknown) and the zoom, and runs after each page change or zoom.
 */
#include "ui/PreviewWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

#include "engine/Numbers.h"
#include "ui/FlowLayout.h"

namespace tagsmith::ui {
namespace {

const QString kNothingToPrint = QStringLiteral("The job prints nothing");
constexpr int kFrameAllowance = 24;

// The current page on a grey desk: as large as the view allows, or at a chosen zoom (1 is the
// sheet's real size on the screen) in a scroll area.
class PageView : public QWidget {
public:
    static constexpr int kDesk = 12; // grey around the sheet
    static constexpr QColor kDeskColor{128, 128, 128};
    // Small, so that the view shrinks with the window on a small screen.
    static constexpr QSize kMinimumView{120, 160};

    // `loaded` is the dialog's own flag, held by reference; the dialog owns this view, so the flag
    // outlives it.
    explicit PageView(qtprint::PrintPreview& preview, const bool& loaded, QWidget* parent)
        : QWidget(parent), preview_(preview), loaded_(loaded)
    {
        setObjectName(QStringLiteral("pageView"));
        setMinimumSize(kMinimumView);
    }

    // 0 fits the page into the view.
    double zoom() const { return zoom_; }
    // A positive zoom fixes the widget at the sheet plus the desk on each side, so the scroll area
    // scrolls; an 8.5 by 11 inch sheet at 96 dpi and zoom 1 gives 816+24 by 1056+24 = 840 by 1080
    // pixels. Zoom 0 lifts the fixed size again, so the resizable scroll area can stretch the view
    // to its viewport.
    void setZoom(double zoom)
    {
        zoom_ = zoom;
        if (zoom_ > 0) {
            const QSizeF sheet = sheetPixels(zoom_);
            setFixedSize(qCeil(sheet.width()) + 2 * kDesk, qCeil(sheet.height()) + 2 * kDesk);
        } else {
            setMinimumSize(kMinimumView);
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        update();
    }

    // The zoom at which the page is shown now.
    double shownZoom() const { return zoom_ > 0 ? zoom_ : paper().width() / sheetPixels(1).width(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), kDeskColor);
        if (!loaded_)
            return;
        const QRectF sheet = paper();
        // Drawn before the page, offset 3 pixels down and right, so the sheet is painted over it.
        painter.fillRect(sheet.translated(3, 3), QColor(90, 90, 90)); // the sheet's shadow
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        preview_.paint(painter, sheet);
    }

private:
    // Both axes use the horizontal logical dpi, so the sheet keeps the paper's proportions.
    QSizeF sheetPixels(double zoom) const { return preview_.paperInches() * logicalDpiX() * zoom; }

    QRectF paper() const
    {
        if (zoom_ > 0)
            return {QPointF(kDesk, kDesk), sheetPixels(zoom_)};
        QSizeF fitted = preview_.paperInches();
        // The paper is scaled into the view less the desk on every side and then centred. A 400 by
        // 600 view leaves 376 by 576; 8.5 by 11 inches is limited by width, giving about 376 by
        // 487, with its top about 57 pixels down.
        fitted.scale(QSizeF(size()) - QSizeF(2 * kDesk, 2 * kDesk), Qt::KeepAspectRatio);
        return {QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted};
    }

    qtprint::PrintPreview& preview_;
    const bool& loaded_;
    double zoom_ = 0;
};

} // namespace

PreviewWindow::PreviewWindow(qtprint::PrintPreview& preview, QWidget* parent)
    : QDialog(parent), preview_(preview)
{
    setObjectName(QStringLiteral("Preview"));
    setWindowTitle(QStringLiteral("Preview"));
    setSizeGripEnabled(true);

    // The view is resizable in the scroll area only while it fits the page; zoomBy turns this off
    // and Fit Page turns it back on.
    pageView_ = new PageView(preview_, loaded_, this);
    scrollArea_ = new QScrollArea(this);
    scrollArea_->setObjectName(QStringLiteral("pageArea"));
    scrollArea_->setWidget(pageView_);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setAlignment(Qt::AlignCenter);
    // The viewport is painted in the desk's grey, so the margin around a small fixed-size view
    // matches the desk.
    QPalette desk = scrollArea_->viewport()->palette();
    desk.setColor(QPalette::Window, PageView::kDeskColor);
    scrollArea_->viewport()->setPalette(desk);
    scrollArea_->viewport()->setAutoFillBackground(true);
    auto button = [this](const char* name, const QString& text) {
        auto* made = new QPushButton(text, this);
        made->setObjectName(QString::fromLatin1(name));
        // No button becomes the dialog's default, so Enter in the page box only goes to its page
        // and does not press Print as well.
        made->setAutoDefault(false);
        return made;
    };
    cmdFirstPage_ = button("cmdFirstPage", QStringLiteral("First"));
    cmdPreviousPage_ = button("cmdPreviousPage", QStringLiteral("Previous"));
    txtPage_ = new QLineEdit(this);
    txtPage_->setObjectName(QStringLiteral("txtPage"));
    txtPage_->setToolTip(QStringLiteral("Type a page number and press Enter to go to it"));
    txtPage_->setFixedWidth(80);
    lblPage_ = new QLabel(this);
    lblPage_->setObjectName(QStringLiteral("lblPage"));
    cmdNextPage_ = button("cmdNextPage", QStringLiteral("Next"));
    cmdLastPage_ = button("cmdLastPage", QStringLiteral("Last"));
    cmdZoomOut_ = button("cmdZoomOut", QStringLiteral("Zoom Out"));
    cmdZoomIn_ = button("cmdZoomIn", QStringLiteral("Zoom In"));
    cmdFitPage_ = button("cmdFitPage", QStringLiteral("Fit Page"));
    cmdPrint_ = button("cmdPrint", QStringLiteral("Print"));
    cmdClose_ = button("cmdClose", QStringLiteral("Close"));

    // The page caption is as wide as its widest page from the start, so the window does not widen
    // as the operator pages on.
    const std::optional<std::uint64_t> pages = preview_.pageCount();
    // With a known count the widest caption is that of the last page; with an unknown count it is
    // measured on a thirteen-digit page number. A job of no pages is measured on kNothingToPrint
    // instead.
    const QString widest = pages && *pages > 0 ? qtprint::pageCaption(*pages - 1, pages)
                                               : qtprint::pageCaption(999'999'999'999, std::nullopt);
    lblPage_->setText(pages == std::optional<std::uint64_t>(0) ? kNothingToPrint : widest);
    // Polished first, so the size hint uses the styled font.
    lblPage_->ensurePolished();
    lblPage_->setMinimumWidth(lblPage_->sizeHint().width());

    // The controls wrap onto more rows where the screen is narrow: every one stays reachable.
    auto* bar = new FlowLayout;
    for (QWidget* widget : {static_cast<QWidget*>(cmdFirstPage_), static_cast<QWidget*>(cmdPreviousPage_),
                            static_cast<QWidget*>(txtPage_), static_cast<QWidget*>(lblPage_),
                            static_cast<QWidget*>(cmdNextPage_), static_cast<QWidget*>(cmdLastPage_),
                            static_cast<QWidget*>(cmdZoomOut_), static_cast<QWidget*>(cmdZoomIn_),
                            static_cast<QWidget*>(cmdFitPage_), static_cast<QWidget*>(cmdPrint_),
                            static_cast<QWidget*>(cmdClose_)})
        bar->addWidget(widget);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scrollArea_, 1);
    layout->addLayout(bar);

    connect(cmdFirstPage_, &QPushButton::clicked, this, [this] { showPage(0); });
    // The check keeps the unsigned index from wrapping below 0.
    connect(cmdPreviousPage_, &QPushButton::clicked, this, [this] {
        if (current_ > 0)
            showPage(current_ - 1);
    });
    // Not bounded here: the button is disabled on the last known page, and a page past the end
    // fails in showPage with a message.
    connect(cmdNextPage_, &QPushButton::clicked, this, [this] { showPage(current_ + 1); });
    connect(cmdLastPage_, &QPushButton::clicked, this, [this] {
        // Last needs a known, non-zero count.
        if (const std::optional<std::uint64_t> count = preview_.pageCount(); count && *count > 0)
            showPage(*count - 1);
    });
    connect(txtPage_, &QLineEdit::returnPressed, this, &PreviewWindow::goToTypedPage);
    connect(cmdZoomIn_, &QPushButton::clicked, this, [this] { zoomBy(1.25); });
    connect(cmdZoomOut_, &QPushButton::clicked, this, [this] { zoomBy(1 / 1.25); });
    connect(cmdFitPage_, &QPushButton::clicked, this, [this] {
        // Resizable again before the zoom goes back to 0, so the view is stretched to the viewport
        // at once.
        scrollArea_->setWidgetResizable(true);
        static_cast<PageView*>(pageView_)->setZoom(0);
        updateControls();
    });
    connect(cmdPrint_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdClose_, &QPushButton::clicked, this, &QDialog::reject);

    // A page of continuous paper or A4 is taller than wide: most of the screen's height, within
    // the screen's available area at any scale (the page view shrinks to fit).
    const QScreen* where = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // With no screen known, an area of 1024 by 1000 is assumed.
    const QRect available = where ? where->availableGeometry() : QRect(0, 0, 1024, 1000);
    // The height is four fifths of the screen; the width is the largest of 620, three quarters of
    // that height and the controls' one-row width. An available 1920 by 1040 area gives a height
    // of 832 and a width of at least 624.
    const int height = available.height() * 4 / 5;
    // Wide enough for the controls in one row where the screen allows it (measured as styled).
    ensurePolished();
    const QMargins margins = layout->contentsMargins();
    const int oneRow = bar->sizeHint().width() + margins.left() + margins.right();
    QSize size(std::max({620, height * 3 / 4, oneRow}), height);
    // Room for the window's frame, which the window manager adds around it.
    size = size.boundedTo(available.size() - QSize(kFrameAllowance, 2 * kFrameAllowance));
    // Never below the layout's minimum, unless that exceeds the available area.
    resize(size.expandedTo(minimumSizeHint()).boundedTo(available.size()));

    // With no pages nothing is loaded; loaded_ stays false, so updateControls turns every page and
    // zoom control off.
    if (pages == std::optional<std::uint64_t>(0)) {
        lblPage_->setText(kNothingToPrint);
        updateControls();
    } else {
        showPage(0);
    }
}

// A failed load leaves current_ as it was.
bool PreviewWindow::showPage(std::uint64_t index)
{
    const Status status = preview_.load(index);
    if (!status) {
        QMessageBox::warning(this, QStringLiteral("Tagsmith"), QString::fromStdString(status.message()));
        // The page shown before stays; it may have been replaced half-way, so make it again.
        if (loaded_ && index != current_)
            loaded_ = static_cast<bool>(preview_.load(current_));
        if (loaded_)
            txtPage_->setText(QString::number(current_ + 1)); // the page that is shown
        updateControls();
        return false;
    }
    // current_ and loaded_ change only after a successful load.
    current_ = index;
    loaded_ = true;
    lblPage_->setText(qtprint::pageCaption(current_, preview_.pageCount()));
    txtPage_->setText(QString::number(current_ + 1));
    updateControls();
    pageView_->update();
    return true;
}

void PreviewWindow::goToTypedPage()
{
    const std::optional<std::int64_t> typed = readWholeNumber(txtPage_->text().toStdString());
    // Text that is not a whole number, and numbers below 1, are refused and the box is reset to
    // the page shown. A number past the end goes on to showPage, which reports it.
    if (!typed || *typed < 1) {
        QMessageBox::warning(this, QStringLiteral("Tagsmith"),
                             QStringLiteral("'%1' is not a page number").arg(txtPage_->text()));
        txtPage_->setText(QString::number(current_ + 1));
        return;
    }
    showPage(static_cast<std::uint64_t>(*typed - 1));
}

void PreviewWindow::zoomBy(double factor)
{
    auto* view = static_cast<PageView*>(pageView_);
    // The factor is applied to the zoom on screen and clamped: 0.5 × 1.25 = 0.625, while 3.5 ×
    // 1.25 = 4.375 becomes 4.0.
    const double zoom = std::clamp(view->shownZoom() * factor, kMinZoom, kMaxZoom);
    // Not resizable, so the scroll area keeps the view's fixed size and scrolls it.
    scrollArea_->setWidgetResizable(false);
    view->setZoom(zoom);
    updateControls();
}

void PreviewWindow::updateControls()
{
    const std::optional<std::uint64_t> count = preview_.pageCount();
    const bool any = loaded_;
    cmdFirstPage_->setEnabled(any && current_ > 0);
    cmdPreviousPage_->setEnabled(any && current_ > 0);
    // With the count unknown, Next stays on and Last stays off.
    cmdNextPage_->setEnabled(any && (!count || current_ + 1 < *count));
    cmdLastPage_->setEnabled(any && count && current_ + 1 < *count);
    txtPage_->setEnabled(any);
    const double zoom = static_cast<PageView*>(pageView_)->shownZoom();
    // Compared with the zoom on screen, so a fitted page that is already at a limit disables the
    // matching button.
    cmdZoomIn_->setEnabled(any && zoom < kMaxZoom);
    cmdZoomOut_->setEnabled(any && zoom > kMinZoom);
    // Fit Page is off while the page is already fitted (zoom 0).
    cmdFitPage_->setEnabled(any && static_cast<PageView*>(pageView_)->zoom() > 0);
    setWindowTitle(any ? QStringLiteral("Preview - ") + qtprint::pageCaption(current_, count)
                       : QStringLiteral("Preview"));
}

void PreviewWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // Page Down and Page Up need no modifier and are consumed even when their button is off.
    case Qt::Key_PageDown:
        if (cmdNextPage_->isEnabled())
            cmdNextPage_->click();
        return;
    case Qt::Key_PageUp:
        if (cmdPreviousPage_->isEnabled())
            cmdPreviousPage_->click();
        return;
    case Qt::Key_Plus:
    // Ctrl with Equal zooms in as Ctrl with Plus does.
    case Qt::Key_Equal:
        if (event->modifiers() & Qt::ControlModifier && cmdZoomIn_->isEnabled()) {
            cmdZoomIn_->click();
            return;
        }
        break;
    case Qt::Key_Minus:
        if (event->modifiers() & Qt::ControlModifier && cmdZoomOut_->isEnabled()) {
            cmdZoomOut_->click();
            return;
        }
        break;
    case Qt::Key_Home:
        if (event->modifiers() & Qt::ControlModifier && cmdFirstPage_->isEnabled()) {
            cmdFirstPage_->click();
            return;
        }
        break;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier && cmdLastPage_->isEnabled()) {
            cmdLastPage_->click();
            return;
        }
        break;
    default:
        break;
    }
    // Other keys, and the zoom and Home/End keys without Ctrl or with their button off, go to
    // QDialog, which handles Escape among others.
    QDialog::keyPressEvent(event);
}

} // namespace tagsmith::ui
