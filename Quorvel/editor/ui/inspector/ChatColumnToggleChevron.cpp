#include "Quorvel/editor/ui/inspector/ChatColumnToggleChevron.h"

#include "Quorvel/editor/ui/settings/HelpTipPopover.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel {

ChatColumnToggleChevron::ChatColumnToggleChevron(bool isChatExpanded, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_isChatExpanded(isChatExpanded)
    , m_action(std::move(action))
{
    setObjectName(QStringLiteral("ChatColumnToggleChevron"));
    setFixedSize(sizeHint());
    setCursor(Qt::ArrowCursor);
    setAccessibleName(tooltipText());
    hoverTooltip(this, tooltipText());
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

void ChatColumnToggleChevron::press()
{
    // The tip that points at the chevron has done its job once the chevron is used.
    TipStore::shared().invalidate(CollapseChatColumnTip::tip(), TipInvalidationReason::actionPerformed);
    if (m_action)
        m_action();
}

void ChatColumnToggleChevron::enterEvent(QEnterEvent *event)
{
    m_isHovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChatColumnToggleChevron::leaveEvent(QEvent *event)
{
    m_isHovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ChatColumnToggleChevron::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    QColor fill(142, 142, 147);
    fill.setAlphaF(m_isHovered ? 0.30f : 0.12f);
    painter.fillPath(shape, fill);
    QFont font = painter.font();
    font.setPixelSize(9);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    QColor ink = palette().color(QPalette::WindowText);
    if (!m_isHovered)
        ink.setAlphaF(0.55f);
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter, symbolGlyph(symbolName()));
}

} // namespace quorvel
