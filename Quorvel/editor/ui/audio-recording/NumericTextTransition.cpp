/*
 * Blends two texts by a single progress value, which setLook restarts at 0 and paint turns into
 * the opacity and height of both.
 */
#include "Quorvel/editor/ui/audio-recording/NumericTextTransition.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace quorvel {

namespace {

// How far a text travels while it enters or leaves: a third of its line.
constexpr double travelShare = 0.35;

void drawLook(QPainter &painter, const QRectF &rect, const NumericTextTransition::Look &look, double opacity, double rise)
{
    if (opacity <= 0)
        return;
    painter.save();
    painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
    painter.setFont(look.font);
    painter.setPen(look.color);
    painter.drawText(rect.translated(0, -rise * QFontMetricsF(look.font).height() * travelShare), Qt::AlignCenter, look.text);
    painter.restore();
}

} // namespace

bool NumericTextTransition::setLook(const Look &look)
{
    if (m_hasLook && look == m_current)
        return false;
    if (!m_hasLook) {
        m_current = look;
        m_hasLook = true;
        m_progress.set(1);
        return false;
    }
    // A change in mid-move drops the older outgoing text and starts again from the current one.
    m_previous = m_current;
    m_current = look;
    m_progress.set(0);
    transition(m_progress, 1, m_timing);
    return true;
}

void NumericTextTransition::paint(QPainter &painter, const QRectF &rect) const
{
    const double progress = m_progress.value();
    if (m_previous && progress < 1)
        drawLook(painter, rect, *m_previous, 1 - progress, progress);
    // Past 1 the opacity is held but the rise is not, so a spring's overshoot shows as movement.
    drawLook(painter, rect, m_current, std::clamp(progress, 0.0, 1.0), progress - 1);
}

} // namespace quorvel
