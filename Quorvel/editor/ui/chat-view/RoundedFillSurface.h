#pragma once

#include "shared/ui-kit/ContinuousCorners.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace quorvel {

// A box with a rounded fill behind its layout, as the chat's bubbles draw them; a negative
// radius makes a capsule. An inner ground (a second fill behind one of its descendants) is
// clipped to the same rounded shape, so a part that reaches a corner keeps the corner round.
class RoundedFillSurface : public QWidget {
public:
    RoundedFillSurface(QColor fill, double radius, QWidget *parent = nullptr) : QWidget(parent), m_fill(fill), m_radius(radius) {}

    void setInnerGround(QWidget *descendant, QColor fill)
    {
        m_inner = descendant;
        m_innerFill = fill;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const double radius = m_radius < 0 ? height() / 2.0 : m_radius;
        shape.addPath(continuousRoundedRect(QRectF(rect()), radius));
        painter.fillPath(shape, m_fill);
        if (m_inner && m_inner->isVisible()) {
            painter.setClipPath(shape);
            painter.fillRect(QRect(m_inner->mapTo(this, QPoint(0, 0)), m_inner->size()), m_innerFill);
        }
    }

private:
    QColor m_fill;
    double m_radius;
    QPointer<QWidget> m_inner;
    QColor m_innerFill;
};

} // namespace quorvel
