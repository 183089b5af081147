/*
 * Sizes a push button from its title and, while it is checked, replaces the style's drawing with a
 * filled plate and centred title.
 */
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorTitleButton.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SystemColors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorvel {

InspectorTitleButton::InspectorTitleButton(const QString &title, int inset, QWidget *parent)
    : QPushButton(title, parent)
    , m_inset(inset)
{
}

QSize InspectorTitleButton::sizeHint() const
{
    const QSize styled = QPushButton::sizeHint();
    const int natural = QFontMetrics(font()).horizontalAdvance(text()) + 2 * m_inset;
    // The smaller width wins, so a long title never exceeds the style's own hint: with an inset of
    // 10, a 12-wide title under a styled width of 80 gives 32.
    return {std::min(styled.width(), natural), styled.height()};
}

void InspectorTitleButton::paintEvent(QPaintEvent *event)
{
    // An unchecked button is left to the style; a checked one gets nothing from it, so whatever it
    // must show is drawn below.
    if (!isCheckable() || !isChecked()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inside the bevel the style leaves around a bordered button, with a small button's corners.
    const QRectF plate = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QPainterPath shape = continuousRoundedRect(plate, onCornerRadius);
    QColor fill = SystemColors::accent();
    if (!isEnabled())
        fill.setAlphaF(0.5f);
    painter.fillPath(shape, fill);
    painter.setPen(isEnabled() ? QColor(Qt::white) : QColor(255, 255, 255, 140));
    painter.setFont(font());
    painter.drawText(plate, Qt::AlignCenter, text());
}

} // namespace quorvel
