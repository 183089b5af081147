#pragma once

#include <QGraphicsEffect>

#include <functional>

namespace quorvel {

// Draws its widget at the opacity `opacity` gives and shifted down by the points `shift` gives
// (none without one), both read as it paints, so a motion on the process clock needs only
// repaints. At full opacity and no shift it draws the widget as if it had no effect.
class ShiftedFadeEffect : public QGraphicsEffect {
public:
    explicit ShiftedFadeEffect(std::function<double()> opacity, std::function<int()> shift = {},
                               QObject *parent = nullptr);

    // With a shift, room to draw the widget up to one height above or below its place.
    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    std::function<double()> m_opacity;
    std::function<int()> m_shift;
};

} // namespace quorvel
