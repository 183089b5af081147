/*
 * Sizes, tints and paints an icon button with an optional badge. Hover and press events change
 * only state and ask for a repaint; the tint is worked out from that state while painting. The
 * size hint, the two rectangles and the badge margins share the same constants, so a change to one
 * of them has to be matched in the others.
 */
#include "Quorvel/editor/ui/chrome/TimelineIconHoverButton.h"

#include "Quorvel/editor/ui/chrome/ChromeSymbol.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace quorvel {

QColor TimelineIconHoverButtonStyle::tint(bool isEnabled, bool isPressed, bool isHovering) const
{
    // The order is the priority: disabled beats pressed, and pressed beats hovered.
    if (!isEnabled)
        return idleColor;
    if (isPressed)
        return pressedColor;
    return isHovering ? hoverColor : idleColor;
}

TimelineIconHoverButton::TimelineIconHoverButton(QString symbolName, TimelineIconHoverButtonStyle style,
                                                 double symbolSize, QWidget *parent)
    : HoverTrackingButton(parent)
    , m_symbolName(std::move(symbolName))
    , m_style(std::move(style))
    , m_symbolSize(symbolSize)
{
    setAttribute(Qt::WA_Hover);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    // currentTint reads isDown() at paint time, so both edges of a press schedule a repaint.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

QColor TimelineIconHoverButton::currentTint() const { return m_style.tint(isEnabled(), isDown(), m_isHoverLit); }

namespace {

constexpr double badgeSide = 9;
constexpr double badgeShiftRight = 4;
constexpr double badgeShiftUp = 5;

} // namespace

void TimelineIconHoverButton::setBadgeSymbol(const QString &badgeSymbolName)
{
    m_badgeSymbolName = badgeSymbolName;
    // The badge changes the size hint, so the layout has to be told as well; a repaint alone would
    // keep the old size.
    updateGeometry();
    update();
}

void TimelineIconHoverButton::setHorizontalPadding(double padding)
{
    // Negative padding counts as zero.
    m_horizontalPadding = std::max(padding, 0.0);
    updateGeometry();
    update();
}

QSize TimelineIconHoverButton::sizeHint() const
{
    QSizeF size;
    if (ChromeSymbol::has(m_symbolName)) {
        // At 13 points this gives 20.25 each way, rounded to 20 × 20 at the end. A badge makes it
        // 24.25 × 30.25, rounded to 24 × 30.
        size = QSizeF(m_symbolSize * 1.25 + 4, m_symbolSize * 1.25 + 4);
    } else {
        const QFontMetricsF metrics(Theme::font({m_symbolSize, QFont::Medium}));
        size = QSizeF(metrics.horizontalAdvance(symbolGlyph(m_symbolName)) + 4, metrics.height());
    }
    // Room for the badge on the right, and as much below as above so the symbol stays centred.
    if (!m_badgeSymbolName.isEmpty())
        size += QSizeF(badgeShiftRight, 2 * badgeShiftUp);
    size += QSizeF(2 * m_horizontalPadding, 0);
    return size.toSize();
}

// Mirrors what sizeHint adds for the badge: 24 × 30 less 4 on the right and 5 at top and bottom is
// the plain 20 × 20.
QMargins TimelineIconHoverButton::badgeRoom() const
{
    if (m_badgeSymbolName.isEmpty())
        return {};
    return QMargins(0, int(badgeShiftUp), int(badgeShiftRight), int(badgeShiftUp));
}

QRectF TimelineIconHoverButton::symbolRect() const
{
    QRectF area = QRectF(rect()).adjusted(m_horizontalPadding, 0, -m_horizontalPadding, 0);
    // Only the right side gives up room, as the height grows evenly. The symbol's centre thus
    // stays at x = 10 in both the 20-point plain button and the 24-point badged one.
    if (!m_badgeSymbolName.isEmpty())
        area.setRight(area.right() - badgeShiftRight);
    QRectF box(0, 0, m_symbolSize * 1.25, m_symbolSize * 1.25);
    box.moveCenter(area.center());
    return box;
}

QRectF TimelineIconHoverButton::badgeRect() const
{
    if (m_badgeSymbolName.isEmpty())
        return {};
    const QRectF symbol = symbolRect();
    // The shifts apply to the badge's right and top edges. In a 24 × 30 button the 16.25-point
    // symbol box ends at x = 18.125 and starts at y = 6.875, so the badge starts at (13.125,
    // 1.875).
    return QRectF(symbol.right() + badgeShiftRight - badgeSide, symbol.top() - badgeShiftUp, badgeSide, badgeSide);
}

void TimelineIconHoverButton::enterEvent(QEnterEvent *event)
{
    HoverTrackingButton::enterEvent(event);
    // Taken once, on entry. If the button is disabled while lit, tint() hides the hover colour,
    // and it shows again if the button is enabled before the pointer leaves.
    m_isHoverLit = isEnabled();
    update();
}

void TimelineIconHoverButton::leaveEvent(QEvent *event)
{
    HoverTrackingButton::leaveEvent(event);
    m_isHoverLit = false;
    update();
}

void TimelineIconHoverButton::hideEvent(QHideEvent *event)
{
    HoverTrackingButton::hideEvent(event);
    // Hidden, it never hears the pointer leave: it comes back in its idle colour.
    QEvent leave(QEvent::Leave);
    HoverTrackingButton::leaveEvent(&leave);
    m_isHoverLit = false;
}

void TimelineIconHoverButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = currentTint();
    // A symbol without a drawing of its own falls back to a text glyph, the same split sizeHint
    // makes.
    if (!ChromeSymbol::draw(painter, m_symbolName, symbolRect(), tint)) {
        painter.setFont(Theme::font({m_symbolSize, QFont::Medium}));
        painter.setPen(tint);
        painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, symbolGlyph(m_symbolName));
    }
    if (m_badgeSymbolName.isEmpty())
        return;
    if (!ChromeSymbol::draw(painter, m_badgeSymbolName, badgeRect(), tint)) {
        painter.setFont(Theme::font({badgeSide, QFont::Bold}));
        painter.setPen(tint);
        painter.drawText(badgeRect(), Qt::AlignCenter | Qt::TextSingleLine, symbolGlyph(m_badgeSymbolName));
    }
}

} // namespace quorvel
