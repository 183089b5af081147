#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace quorvel {

// A box with a rounded fill behind its layout, as the chat's bubbles draw them; a negative
// radius makes a capsule.
class RoundedFillSurface : public QWidget {
public:
    RoundedFillSurface(QColor fill, double radius, QWidget *parent = nullptr) : QWidget(parent), m_fill(fill), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const double radius = m_radius < 0 ? height() / 2.0 : m_radius;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(shape, m_fill);
    }

private:
    QColor m_fill;
    double m_radius;
};

} // namespace quorvel
