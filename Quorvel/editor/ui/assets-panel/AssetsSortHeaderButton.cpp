/*
 * Measures and paints the panel's two-line heading as a button without the style's own drawing.
 * The title, chevron and count fonts are read afresh through small helpers, which sizeHint,
 * chevronRect and paintEvent share so that the measured and the drawn text agree. Count changes
 * ask for a new layout, while hover changes only repaint, because the chevron's room is reserved
 * even when it is not drawn.
 */
#include "Quorvel/editor/ui/assets-panel/AssetsSortHeaderButton.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/Theme.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorvel {

namespace {

// The vertical gap between the title and the count; sizeHint and paintEvent must both use it or
// the count line would be cut off.
constexpr int lineSpacing = 4;
// The horizontal gap between the end of the title's text and the chevron.
constexpr int chevronSpacing = 4;
constexpr double plateRadius = 6;

QFont titleFont()
{
    return textStyleFont(QApplication::font(), TextStyle::headline);
}

QFont chevronFont()
{
    return Theme::font({9, QFont::DemiBold});
}

QFont countFont()
{
    return textStyleFont(QApplication::font(), TextStyle::caption);
}

QString titleText()
{
    return QStringLiteral("Assets");
}

QString chevronText()
{
    return symbolGlyph(QStringLiteral("chevron.down"));
}

} // namespace

AssetsSortHeaderButton::AssetsSortHeaderButton(QWidget *parent) : QToolButton(parent)
{
    // Hover is tracked by the enter and leave events, and clicks come through the inherited
    // clicked signal, so only the pointer's look and focus behaviour are set here. Without focus,
    // a click on the heading leaves the keyboard with whoever had it.
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setToolTip(QStringLiteral("Sort assets"));
    // Fills the second line before the first layout; the text is still empty at this point, so the
    // early return in setCount does not apply.
    setCount(0);
}

void AssetsSortHeaderButton::setCount(qsizetype count)
{
    // Plain decimal digits in every locale ("1234 items").
    const QString text = QString::number(count) + QStringLiteral(" items");
    // The panel sets the count on every refresh, so an unchanged text must not cost a new layout
    // and repaint.
    if (text == m_countText)
        return;
    m_countText = text;
    updateGeometry();
    update();
}

// Places the chevron right after the title's advance and centres it in the title's line. With a
// title 50 wide and 20 high and a chevron 12 high, it starts at x = 50 + 4 = 54 and y = (20 - 12)
// / 2 = 4.
QRect AssetsSortHeaderButton::chevronRect() const
{
    const QFontMetrics title(titleFont());
    const QFontMetrics chevron(chevronFont());
    const int left = title.horizontalAdvance(titleText()) + chevronSpacing;
    const int top = (title.height() - chevron.height()) / 2;
    return {left, top, chevron.horizontalAdvance(chevronText()), chevron.height()};
}

QSize AssetsSortHeaderButton::sizeHint() const
{
    const QFontMetrics title(titleFont());
    const QFontMetrics count(countFont());
    // QRect::right is the last column inside the rectangle, so 1 is added to turn it into a width.
    const int firstLine = chevronRect().right() + 1;
    // The wider line wins: a long count can reach beyond the chevron, and a short one leaves the
    // title line in charge.
    const int width = std::max(firstLine, count.horizontalAdvance(m_countText));
    return {width, title.height() + lineSpacing + count.height()};
}

void AssetsSortHeaderButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The plate is filled before any text, since it covers the whole widget and would otherwise
    // tint the words.
    if (m_hovered) {
        QPainterPath plate;
        plate.addPath(continuousRoundedRect(QRectF(rect()), plateRadius));
        painter.fillPath(plate, SystemColors::withOpacity(SystemColors::gray(), 0.12));
    }
    const QFontMetrics title(titleFont());
    painter.setFont(titleFont());
    painter.setPen(SystemColors::primaryText());
    painter.drawText(QRect(0, 0, width(), title.height()), Qt::AlignLeft | Qt::AlignVCenter, titleText());
    if (m_hovered) {
        painter.setFont(chevronFont());
        painter.setPen(SystemColors::secondaryText());
        painter.drawText(chevronRect(), Qt::AlignCenter, chevronText());
    }
    const QFontMetrics count(countFont());
    painter.setFont(countFont());
    painter.setPen(SystemColors::secondaryText());
    painter.drawText(QRect(0, title.height() + lineSpacing, width(), count.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     m_countText);
}

void AssetsSortHeaderButton::enterEvent(QEnterEvent *event)
{
    QToolButton::enterEvent(event);
    setHovered(true);
}

void AssetsSortHeaderButton::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    setHovered(false);
}

// Both pointer events end here, and a repeated state returns without a repaint.
void AssetsSortHeaderButton::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    update();
}

} // namespace quorvel
