#include "Quorvel/editor/ui/chrome/TimelineIconHoverButton.h"

#include "Quorvel/editor/ui/chrome/ChromeSymbol.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

namespace quorvel {

QColor TimelineIconHoverButtonStyle::tint(bool isEnabled, bool isPressed, bool isHovering) const
{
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
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

QColor TimelineIconHoverButton::currentTint() const { return m_style.tint(isEnabled(), isDown(), m_isHoverLit); }

QSize TimelineIconHoverButton::sizeHint() const
{
    if (ChromeSymbol::has(m_symbolName))
        return QSizeF(m_symbolSize * 1.25 + 4, m_symbolSize * 1.25 + 4).toSize();
    const QFontMetricsF metrics(Theme::font({m_symbolSize, QFont::Medium}));
    return QSizeF(metrics.horizontalAdvance(symbolGlyph(m_symbolName)) + 4, metrics.height()).toSize();
}

void TimelineIconHoverButton::enterEvent(QEnterEvent *event)
{
    HoverTrackingButton::enterEvent(event);
    m_isHoverLit = isEnabled();
    update();
}

void TimelineIconHoverButton::leaveEvent(QEvent *event)
{
    HoverTrackingButton::leaveEvent(event);
    m_isHoverLit = false;
    update();
}

void TimelineIconHoverButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF box(0, 0, m_symbolSize * 1.25, m_symbolSize * 1.25);
    box.moveCenter(QRectF(rect()).center());
    if (ChromeSymbol::draw(painter, m_symbolName, box, currentTint()))
        return;
    painter.setFont(Theme::font({m_symbolSize, QFont::Medium}));
    painter.setPen(currentTint());
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, symbolGlyph(m_symbolName));
}

} // namespace quorvel
