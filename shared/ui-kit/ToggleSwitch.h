#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QCheckBox>

class QPainter;

namespace quorvel {

// A form's on/off switch: its title at the leading edge in the palette's text colour, and at the
// trailing edge a capsule track whose round white knob slides to the right over the accent colour
// while on and rests at the left on a faint track while off. The whole row takes the click, as a
// form's toggle row does; the knob eases across in 0.2 s (at once where the desktop reduces motion).
class ToggleSwitch : public QCheckBox {
    Q_OBJECT
public:
    static constexpr int trackWidth = 38;
    static constexpr int trackHeight = 22;
    static constexpr int titleGap = 12;

    explicit ToggleSwitch(const QString &title = QString(), QWidget *parent = nullptr);

    QRect trackRect() const;
    // Draws a switch's capsule `track`: faint text ink off, the accent on, mixed as the knob moves
    // from 0 to 1, and the white knob `knobInset` inside the capsule's edge.
    static void paintTrack(QPainter &painter, const QRect &track, double position, const QPalette &palette, int knobInset);
    // The knob's place from 0 (off, left) to 1 (on, right), as drawn now.
    double knobPosition() const { return m_knob.value(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint &position) const override;
    void checkStateSet() override;
    void nextCheckState() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void moveKnob();

    AnimatedValue m_knob;
    FrameTicker m_ticker;
};

} // namespace quorvel
