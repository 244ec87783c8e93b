/*
 * Lays out its items left to right and starts a new row whenever the next item would pass the
 * right edge, so the height depends on the width it is given. Both setGeometry and heightForWidth
 * go through arrange: the first places the items, the second only measures. sizeHint describes a
 * single row, and minimumSize describes the widest item. items_ owns the items, and the destructor
 * deletes each one.
 */
#include "ui/FlowLayout.h"

#include <QPair>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace tagsmith::ui {

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent)
{
}

FlowLayout::~FlowLayout()
{
    // takeAt gives nullptr once the list is empty, which ends the loop after every owned item is
    // deleted.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

int FlowLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    // Claims no extra space in either direction, so neighbouring layouts get what is left over.
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // A measuring pass only: the rect's height is unused, and with place false no item is moved.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        // The gap goes only between items, so widths 40, 50 and 60 with a gap of 6 give
        // 40+6+50+6+60 = 162.
        width += (width > 0 ? gap(Qt::Horizontal) : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::gap(Qt::Orientation orientation) const
{
    // A negative spacing() means none was set. The style's push-button spacing is used instead, or
    // 6 when there is no parent widget.
    if (spacing() >= 0)
        return spacing();
    const QWidget* owner = parentWidget();
    if (!owner)
        return 6;
    return owner->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, orientation,
                                         nullptr, owner);
}

int FlowLayout::arrange(const QRect& rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int across = gap(Qt::Horizontal);
    const int down = gap(Qt::Vertical);
    int y = area.y();
    // Row by row: the controls that fit across, then placed centred on the row's height.
    QList<QPair<QLayoutItem*, QSize>> row;
    int rowWidth = 0;
    int rowHeight = 0;
    const auto endRow = [&] {
        int x = area.x();
        for (const auto& [item, size] : row) {
            if (place)
                item->setGeometry(QRect(QPoint(x, y + (rowHeight - size.height()) / 2), size));
            x += size.width() + across;
        }
        y += rowHeight + down;
        row.clear();
        rowWidth = 0;
        rowHeight = 0;
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        // An item wider than the area is narrowed to the area's width, so it still fits a row of
        // its own.
        const QSize size = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
        // A new row starts only when the current row already holds an item, so each row takes at
        // least one item.
        if (!row.isEmpty() && rowWidth + across + size.width() > area.width())
            endRow();
        rowWidth += (row.isEmpty() ? 0 : across) + size.width();
        rowHeight = std::max(rowHeight, size.height());
        row.append({item, size});
    }
    if (!row.isEmpty())
        endRow();
    // The gap after the last row is taken off, and the height is counted from rect's top, top
    // margin included. With a top margin of 9, rows 20 and 30 high and a gap of 6, y ends at 71
    // and used is 65. With no visible items, only the bottom margin is returned.
    const int used = y > area.y() ? y - down - rect.y() : 0;
    return used + contentsMargins().bottom();
}

} // namespace tagsmith::ui
