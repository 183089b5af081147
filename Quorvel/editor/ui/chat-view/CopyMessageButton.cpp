/*
 * Paints a capsule button that runs a copy callback and then confirms the press for a while. The
 * click reaches press(), which copies and starts the feedback; the feedback's callback replaces
 * the tooltip and repaints. Symbol, tooltip and ink all read the same feedback flag, so they
 * change together, while hover and the plain look affect the painting alone.
 */
#include "Quorvel/editor/ui/chat-view/CopyMessageButton.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel {

namespace {

constexpr int copyButtonInsetX = 4;
constexpr int copyButtonInsetY = 2;
constexpr int copyButtonCircle = 16;

} // namespace

CopyMessageButton::CopyMessageButton(std::function<void()> onCopy, QWidget *parent, std::chrono::milliseconds copiedDuration)
    : QAbstractButton(parent)
    , m_onCopy(std::move(onCopy))
    , m_feedback(this, copiedDuration, [this] {
        refreshTooltip();
        update();
    })
{
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was, for example in the composer.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &CopyMessageButton::press);
    refreshTooltip();
}

QString CopyMessageButton::symbolName() const
{
    return showCopiedMessageFeedback() ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
}

QString CopyMessageButton::tooltipText() const
{
    return showCopiedMessageFeedback() ? QStringLiteral("Copied") : QStringLiteral("Copy message");
}

void CopyMessageButton::press()
{
    if (m_onCopy)
        m_onCopy();
    m_feedback.press();
}

void CopyMessageButton::refreshTooltip()
{
    // The kit's tooltip carries one text; a new state gets a new one.
    delete m_tooltip;
    m_tooltip = hoverTooltip(this, tooltipText());
}

QSize CopyMessageButton::sizeHint() const
{
    // 16 plus 2 times 4 is 24 wide, and 16 plus 2 times 2 is 20 high; the fixed size policy holds
    // the button to that.
    return QSize(copyButtonCircle + 2 * copyButtonInsetX, copyButtonCircle + 2 * copyButtonInsetY);
}

void CopyMessageButton::enterEvent(QEnterEvent *event)
{
    m_isHovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CopyMessageButton::leaveEvent(QEvent *event)
{
    m_isHovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CopyMessageButton::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    m_isHovered = false; // a hidden button comes back at rest
}

void CopyMessageButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF bounds(rect());
    // A radius of half the height rounds the ends fully: 10 for a height of 20.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, SystemColors::withOpacity(SystemColors::secondaryText(), 0.08));
    const QRectF circle(copyButtonInsetX, copyButtonInsetY, copyButtonCircle, copyButtonCircle);
    // The disc lies between the capsule and the symbol, so it has to be filled before the text is
    // drawn.
    if (m_isHovered && !m_isPlain) {
        QPainterPath disc;
        disc.addEllipse(circle);
        painter.fillPath(disc, QColor(255, 255, 255, int(0.2 * 255)));
    }
    const bool copied = showCopiedMessageFeedback();
    // The first match wins: a copied button is green even when plain or hovered, and a plain one
    // ignores hover. The hover alpha is 229, since 0.9 times 255 is 229.5 and the fraction is cut.
    const QColor ink = copied                    ? SystemColors::green()
                     : m_isPlain                 ? SystemColors::secondaryText()
                     : m_isHovered               ? QColor(255, 255, 255, int(0.9 * 255))
                                                 : SystemColors::withOpacity(SystemColors::secondaryText(), 0.4);
    painter.setPen(ink);
    QFont font = Theme::font(Theme::Fonts::bodyMedium);
    // Replaces the size of the theme font, so the symbol stays at 9 pixels inside the 16 pixel
    // circle.
    font.setPixelSize(9);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.drawText(circle, Qt::AlignCenter, symbolGlyph(symbolName()));
}

} // namespace quorvel
