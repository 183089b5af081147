/*
 * Draws a square toolbar tile whose colours, shadow and scale are blended between a resting, a
 * hovered and a pressed look. Pointer, press and enabled changes meet in followState(), which
 * gives two animated values new targets and kicks the ticker; painting then reads those values
 * through currentLook(). Hiding takes another path and sets the values directly, without an
 * animation. A subclass can replace the label by overriding paintLabel(), while fill, outline and
 * shadow stay as drawn here.
 */
#include "Quorvel/editor/ui/chrome/ToolbarIconButton.h"

#include "Quorvel/editor/ui/chrome/ChromeSymbol.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include <algorithm>

namespace quorvel {

namespace {

QColor mixed(const QColor &from, const QColor &to, double t)
{
    // Linear in each channel, alpha included: from 0.2 to 0.6 at t = 0.25 gives 0.3. Nothing is
    // clamped, so t has to stay within 0 to 1 for the result to lie between the two colours.
    const auto channel = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
}

ToolbarIconButtonStyle::Look mixed(const ToolbarIconButtonStyle::Look &from, const ToolbarIconButtonStyle::Look &to,
                                   double t)
{
    // The braces fill Look by position, so the order must match its fields: swapped, the two
    // doubles at the end would still compile.
    return {mixed(from.label, to.label, t), mixed(from.fill, to.fill, t), mixed(from.outline, to.outline, t),
            from.shadowOpacity + (to.shadowOpacity - from.shadowOpacity) * t, from.scale + (to.scale - from.scale) * t};
}

} // namespace

ToolbarIconButtonStyle::Look ToolbarIconButtonStyle::look(bool hovering, bool pressed) const
{
    using SystemColors::withOpacity;
    const QColor tone = isPrimary ? SystemColors::accent() : SystemColors::primaryText();
    // Pressed is tested before hovering, so a neutral tile that is both takes 0.16, not 0.10.
    const double fill = isPrimary ? (pressed ? 0.28 : hovering ? 0.22 : 0.16) : (pressed ? 0.16 : hovering ? 0.10 : 0.06);
    // The shadow depends on hovering alone and the scale on pressing alone: a tile held down under
    // the pointer keeps its 0.12 shadow while it shrinks to 0.97.
    return {isPrimary ? SystemColors::accent() : SystemColors::secondaryText(), withOpacity(tone, fill),
            withOpacity(tone, isPrimary ? 0.28 : 0.12), hovering ? 0.12 : 0.0, pressed ? 0.97 : 1.0};
}

ToolbarIconButton::ToolbarIconButton(QString symbolName, ToolbarIconButtonStyle style, QWidget *parent)
    : HoverTrackingButton(parent)
    , m_symbolName(std::move(symbolName))
    , m_style(style)
    , m_ticker(new FrameTicker(this, [this] { return !m_hover.isSettled() || !m_press.isSettled(); }))
    , m_shadow(new QGraphicsDropShadowEffect(this))
{
    // A blur of twice the shadow's 3-point radius spreads as far as the platform's shadow does.
    m_shadow->setBlurRadius(6);
    m_shadow->setOffset(0, 1);
    // Matches the resting look, whose shadow opacity is 0; castShadow() switches the effect on
    // from the paint.
    m_shadow->setEnabled(false);
    setGraphicsEffect(m_shadow);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    // During construction this resolves to this class's own sizeHint(), even when a subclass
    // overrides it.
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::pressed, this, &ToolbarIconButton::followState);
    connect(this, &QAbstractButton::released, this, &ToolbarIconButton::followState);
}

QSize ToolbarIconButton::sizeHint() const { return QSizeF(m_style.size, m_style.size).toSize(); }

ToolbarIconButtonStyle::Look ToolbarIconButton::targetLook() const { return m_style.look(showsHover(), isDown()); }

ToolbarIconButtonStyle::Look ToolbarIconButton::currentLook() const
{
    const auto rest = m_style.look(false, false);
    const auto hovered = mixed(rest, m_style.look(true, false), m_hover.value());
    // Press is mixed on top of hover, and the pressed look takes its shadow from where the hover
    // is heading. With m_hover at 0.5 on its way to 1 and m_press at 0.5, the shadow is 0.06 after
    // the first mix and 0.09 after this one, and the scale is 0.985.
    return mixed(hovered, m_style.look(m_hover.target() > 0.5, true), m_press.value());
}

// Reads the state afresh instead of being told what changed, so it has to run after the base class
// has updated hovering and down.
void ToolbarIconButton::followState()
{
    m_hover.animateTo(showsHover() ? 1 : 0, {KitCurve::easeInOut, 0.12});
    m_press.animateTo(isDown() ? 1 : 0, {KitCurve::easeInOut, 0.1});
    m_ticker->kick();
    update();
}

void ToolbarIconButton::enterEvent(QEnterEvent *event)
{
    HoverTrackingButton::enterEvent(event);
    followState();
}

void ToolbarIconButton::leaveEvent(QEvent *event)
{
    HoverTrackingButton::leaveEvent(event);
    followState();
}

void ToolbarIconButton::hideEvent(QHideEvent *event)
{
    HoverTrackingButton::hideEvent(event);
    // Hidden, it never hears the pointer leave: it comes back at rest, without a fade.
    QEvent leave(QEvent::Leave);
    // Goes to the base handler, not to this class's leaveEvent(), which would call followState()
    // and start a fade.
    HoverTrackingButton::leaveEvent(&leave);
    m_hover.set(0);
    m_press.set(isDown() ? 1 : 0);
    update();
}

void ToolbarIconButton::changeEvent(QEvent *event)
{
    // The enabled state matters because showsHover() depends on it: a tile disabled under a still
    // pointer has to fade although no leave event comes.
    HoverTrackingButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        followState();
}

void ToolbarIconButton::paintLabel(QPainter &painter, const QRectF &tile, const QColor &color)
{
    // The symbol at the size a 13-point glyph has in a tile of the style's size.
    const double side = 15.0 * tile.width() / m_style.size;
    // In a 28-point tile the box is 15 wide; pressed, the tile is 27.16 wide and the box 14.55, so
    // the symbol shrinks along.
    QRectF box(0, 0, side, side);
    box.moveCenter(tile.center());
    if (ChromeSymbol::draw(painter, m_symbolName, box, color))
        return;
    QFont font = Theme::font({13, QFont::DemiBold});
    // Pixel sizes are whole numbers, so 13 * 0.97 = 12.61 becomes 13 again. The lower bound of 1
    // is needed because QFont refuses a size of 0 or less.
    font.setPixelSize(qMax(1, qRound(13 * tile.width() / m_style.size)));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(tile, Qt::AlignCenter | Qt::TextSingleLine, symbolGlyph(m_symbolName));
}

void ToolbarIconButton::castShadow(double opacity)
{
    // Both setters repaint only on a change, so following the look from the paint settles.
    m_shadow->setColor(QColor::fromRgbF(0, 0, 0, float(std::clamp(opacity, 0.0, 1.0))));
    m_shadow->setEnabled(opacity > 0);
}

void ToolbarIconButton::paintEvent(QPaintEvent *)
{
    const auto look = currentLook();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    QRectF tile = QRectF(rect());
    const QPointF centre = tile.center();
    // setSize() keeps the top left corner in place, so the centre is saved before and restored
    // after: at 0.97 a 28-point tile leaves 0.42 free on either side.
    tile.setSize(tile.size() * look.scale);
    tile.moveCenter(centre);
    const double radius = ToolbarIconButtonStyle::cornerRadius * look.scale;
    castShadow(look.shadowOpacity);
    const QPainterPath shape = continuousRoundedRect(tile, radius);
    painter.fillPath(shape, look.fill);
    painter.setPen(QPen(look.outline, ToolbarIconButtonStyle::outlineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(shape);
    paintLabel(painter, tile, look.label);
}

} // namespace quorvel
