/*
 * Paints the check box with its indicator against the right edge, centred vertically, and the
 * caption word-wrapped in the space to its left. While the box has focus, a focus frame is drawn
 * around the caption text only.
 */
#include "ui/CaptionCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace tagsmith::ui {

void CaptionCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const int boxWidth = indicatorWidth();
    const int boxHeight = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
    QStyleOptionButton box = option;
    // For example, with a width of 200 and an indicator 13 pixels wide, the box starts at x 187
    // and the caption gets 200 - 13 - 4 = 183 pixels.
    box.rect = QRect(width() - boxWidth, (height() - boxHeight) / 2, boxWidth, boxHeight);
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);

    const QRect captionArea(0, 0, width() - boxWidth - kSpacing, height());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
    painter.drawItemText(captionArea, flags, palette(), isEnabled(), text(), QPalette::WindowText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The frame follows the wrapped text's bounds, widened by one pixel on each side.
        focus.rect = fontMetrics().boundingRect(captionArea, flags, text()).adjusted(-1, 0, 1, 0);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

} // namespace tagsmith::ui
