#pragma once
// The editor window's check box: caption left of the box.

#include <QCheckBox>
#include <QStyle>

namespace tagsmith::ui {

// A check box whose caption stands left of the box, wrapped when it needs two lines, as the
// window's two boxes show it. A click anywhere on it toggles between checked and unchecked, also
// from the greyed state that only LabelDetail.ini can set.
class CaptionCheckBox : public QCheckBox {
public:
    CaptionCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {}

    static constexpr int kSpacing = 4;

    int indicatorWidth() const { return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this); }

protected:
    void nextCheckState() override
    {
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }

    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

    void paintEvent(QPaintEvent*) override;
};
} // namespace tagsmith::ui
