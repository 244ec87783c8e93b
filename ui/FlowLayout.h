#pragma once
// A row of controls that wraps onto further rows when the window is too narrow for it, so that
// every control stays reachable on a small screen or at a large scale.

#include <QLayout>
#include <QList>

namespace tagsmith::ui {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;
    FlowLayout(const FlowLayout&) = delete;
    FlowLayout& operator=(const FlowLayout&) = delete;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // At least as wide as its widest control; as wide as all of them in one row, at best.
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the controls out in `rect` (when `place`) and gives the height they take.
    int arrange(const QRect& rect, bool place) const;
    int gap(Qt::Orientation orientation) const;

    QList<QLayoutItem*> items_;
};

} // namespace tagsmith::ui
