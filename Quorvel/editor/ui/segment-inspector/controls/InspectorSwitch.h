#pragma once

#include <QCheckBox>

namespace quorvel {

// The inspector's mini switch: its "On" / "Off" text (11-point semibold, secondary colour) and
// then a capsule track with a round knob, the accent colour behind the knob at the right while on,
// a dim track with the knob at the left while off. The whole face takes the click.
class InspectorSwitch : public QCheckBox {
    Q_OBJECT
public:
    static constexpr int trackWidth = 26;
    static constexpr int trackHeight = 15;
    static constexpr int textGap = 6;

    explicit InspectorSwitch(QWidget *parent = nullptr);

    QRect trackRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint &position) const override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quorvel
