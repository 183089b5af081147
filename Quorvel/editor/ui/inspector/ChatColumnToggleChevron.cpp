/*
 * Draws a small button for the chat column's state and reports clicks through a callback. The
 * expanded flag picks the glyph, the tooltip and the accessible name, and it changes only through
 * setChatExpanded: a click runs the action and leaves the flag to the owner. Hover runs
 * separately: enter and leave events start a transition of m_hover, the frame ticker runs until
 * that value settles, and paintEvent mixes its colors from the current value.
 */
#include "Quorvel/editor/ui/inspector/ChatColumnToggleChevron.h"

#include "Quorvel/editor/ui/settings/HelpTipPopover.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorvel {

ChatColumnToggleChevron::ChatColumnToggleChevron(bool isChatExpanded, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_isChatExpanded(isChatExpanded)
    , m_action(std::move(action))
    , m_hoverFrames(new FrameTicker(this, [this] { return !m_hover.isSettled(); }))
{
    setObjectName(QStringLiteral("ChatColumnToggleChevron"));
    setFixedSize(sizeHint());
    setCursor(Qt::ArrowCursor);
    setAccessibleName(tooltipText());
    m_tooltip = hoverTooltip(this, tooltipText());
    CollapseChatColumnTipModifier::apply(this);
    connect(this, &QAbstractButton::clicked, this, [this] { press(); });
}

QString ChatColumnToggleChevron::symbolName() const
{
    return m_isChatExpanded ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right");
}

QString ChatColumnToggleChevron::tooltipText() const
{
    return m_isChatExpanded ? tr("Collapse chat") : tr("Expand chat");
}

// An unchanged state returns early, which keeps the present tooltip object. On a change the flag
// must be set first, because tooltipText() and symbolName() read it; the tooltip is then deleted
// and built again with the new text.
void ChatColumnToggleChevron::setChatExpanded(bool expanded)
{
    if (expanded == m_isChatExpanded)
        return;
    m_isChatExpanded = expanded;
    setAccessibleName(tooltipText());
    delete m_tooltip;
    m_tooltip = hoverTooltip(this, tooltipText());
    update();
}

void ChatColumnToggleChevron::press()
{
    // The tip that points at the chevron has done its job once the chevron is used.
    TipStore::shared().invalidate(CollapseChatColumnTip::tip(), TipInvalidationReason::actionPerformed);
    // The action may be empty, in which case a click only retires the tip. It runs last, so
    // nothing here touches the chevron after the owner has reacted.
    if (m_action)
        m_action();
}

void ChatColumnToggleChevron::setHovered(bool hovered)
{
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    // Only a real change of hover state starts a transition, so a repeated enter does not restart
    // the easing.
    transition(m_hover, hovered ? 1.0 : 0.0, KitTiming{KitCurve::easeInOut, hoverSeconds});
    m_hoverFrames->kick();
    update();
}

void ChatColumnToggleChevron::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void ChatColumnToggleChevron::leaveEvent(QEvent *event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void ChatColumnToggleChevron::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addPath(continuousRoundedRect(QRectF(rect()), 4));
    // Gray at 0.12 at rest and 0.30 hovered; the glyph goes from secondary to primary ink.
    const double hover = std::clamp(m_hover.value(), 0.0, 1.0);
    // Halfway through the easing, hover is 0.5 and the opacity is 0.12 + 0.18 * 0.5 = 0.21.
    painter.fillPath(shape, SystemColors::withOpacity(SystemColors::gray(), 0.12 + (0.30 - 0.12) * hover));
    QFont font = painter.font();
    font.setPixelSize(9);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QColor rest = SystemColors::secondaryText();
    const QColor hovered = SystemColors::primaryText();
    // Linear mix used for each color channel, alpha included, so the ink moves in step with the
    // fill.
    const auto between = [hover](double from, double to) { return from + (to - from) * hover; };
    painter.setPen(QColor::fromRgbF(float(between(rest.redF(), hovered.redF())), float(between(rest.greenF(), hovered.greenF())),
                                    float(between(rest.blueF(), hovered.blueF())), float(between(rest.alphaF(), hovered.alphaF()))));
    painter.drawText(rect(), Qt::AlignCenter, symbolGlyph(symbolName()));
}

} // namespace quorvel
