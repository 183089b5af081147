/*
 * Paints the composer's background layers: the dock slab and its shadow, the outlined content
 * field, and the action button shape. The widgets take no mouse input or focus. Setters store the
 * new state and request a repaint, and colours and line widths are worked out from that state
 * while painting. The slab and its shadow are separate widgets that share one corner radius.
 */
#include "Quorvel/editor/ui/chat-widgets/composer/ChatComposerChrome.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/ShadowUnderlay.h"
#include "shared/ui-kit/SystemColors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPointer>

namespace quorvel {

namespace {

namespace M = ChatComposerMetrics;

// How far the dock's shadow reaches past the slab: above, to the sides and below.
constexpr int shadowRoomAbove = int(M::dockShadowRadius - M::dockShadowOffset);
constexpr int shadowRoomSide = int(M::dockShadowRadius);
constexpr int shadowRoomBelow = int(M::dockShadowRadius + M::dockShadowOffset);

// Clicks pass through to whatever lies beneath, and with no system background the pixels outside
// the rounded corners are left unpainted by the widget.
void makeChromeWidget(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setAttribute(Qt::WA_NoSystemBackground);
    widget->setFocusPolicy(Qt::NoFocus);
}

} // namespace

ChatComposerDockChrome::ChatComposerDockChrome(QWidget *parent) : QWidget(parent)
{
    makeChromeWidget(this);
}

QRectF ChatComposerDockChrome::slabRect() const
{
    return QRectF(rect());
}

void ChatComposerDockChrome::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(slabRect(), M::dockCornerRadius), QColor::fromRgbF(0.105f, 0.105f, 0.12f, 0.985f));
}

// The margins give the shadow room beyond the dock: the downward offset takes from the space above
// and adds to the space below. They follow from the same radius and offset that the painting uses,
// so the two must change together.
ShadowUnderlay *makeDockShadow(QWidget *dock)
{
    return new ShadowUnderlay(
        dock, [] { return QMargins(shadowRoomSide, shadowRoomAbove, shadowRoomSide, shadowRoomBelow); },
        [dock = QPointer<QWidget>(dock)](QPainter &painter) {
            // The callback holds a QPointer, which turns null when the dock is destroyed, so a
            // late repaint draws nothing.
            if (!dock)
                return;
            paintShapeShadow(painter, continuousRoundedRect(QRectF(dock->rect()), M::dockCornerRadius),
                             QColor::fromRgbF(0, 0, 0, 0.09), M::dockShadowRadius, QPointF(0, M::dockShadowOffset));
        },
        true);
}

ChatComposerContentChrome::ChatComposerContentChrome(bool isFocused, ComposerVariant variant, QWidget *parent)
    : QWidget(parent), m_isFocused(isFocused), m_variant(variant)
{
    makeChromeWidget(this);
}

void ChatComposerContentChrome::setFocused(bool isFocused)
{
    m_isFocused = isFocused;
    update();
}

void ChatComposerContentChrome::setVariant(ComposerVariant variant)
{
    m_variant = variant;
    update();
}

// In the side panel the field has no fill of its own and the surface behind shows through.
QColor ChatComposerContentChrome::fillColor() const
{
    return m_variant == ComposerVariant::sidePanel ? QColor(Qt::transparent) : QColor::fromRgbF(0.055f, 0.055f, 0.065f);
}

QColor ChatComposerContentChrome::strokeColor() const
{
    // Focus is tested before the variant, so a side panel field, which has no visible outline at
    // rest, still gets the accent line when focused.
    if (m_isFocused)
        return SystemColors::withOpacity(SystemColors::accent(), 0.7);
    return m_variant == ComposerVariant::sidePanel ? QColor(Qt::transparent) : QColor(255, 255, 255, int(255 * 0.08));
}

double ChatComposerContentChrome::strokeWidth() const
{
    return m_isFocused ? 1.2 : 1;
}

void ChatComposerContentChrome::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The line is centred on the shape's edge; the shape is inset so the outer half stays inside.
    const double half = strokeWidth() / 2;
    // With focus the width is 1.2 and the inset 0.6, so a field 100 wide gets a shape from 0.6 to
    // 99.4 and its line ends exactly at the widget's edges. Fill and outline share this path.
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), M::contentCornerRadius);
    painter.fillPath(shape, fillColor());
    painter.setPen(QPen(strokeColor(), strokeWidth()));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

ChatComposerActionShape::ChatComposerActionShape(QColor tint, bool isPrimary, QWidget *parent)
    : QWidget(parent), m_tint(std::move(tint)), m_isPrimary(isPrimary)
{
    makeChromeWidget(this);
}

// Tint and primary state change together, so a single repaint shows both.
void ChatComposerActionShape::setLook(QColor tint, bool isPrimary)
{
    m_tint = std::move(tint);
    m_isPrimary = isPrimary;
    update();
}

// Draws from its arguments alone, not from the stored look, and leaves antialiasing to the caller.
void ChatComposerActionShape::paintShape(QPainter &painter, const QRectF &rect, const QColor &tint, bool isPrimary)
{
    const QPainterPath shape = continuousRoundedRect(rect, M::actionCornerRadius);
    // A secondary action ignores the tint and gets a faint white fill, with alpha int(255 * 0.08)
    // = 20.
    if (!isPrimary) {
        painter.fillPath(shape, QColor(255, 255, 255, int(255 * 0.08)));
        return;
    }
    // The platform's gradient from one colour: a little lighter at the top, the colour below.
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    // The gradient runs between the top and bottom of the given rectangle, so it stretches with
    // the shape's height.
    gradient.setColorAt(0, lightenedColor(tint, 0.12));
    gradient.setColorAt(1, tint);
    painter.fillPath(shape, gradient);
}

void ChatComposerActionShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintShape(painter, QRectF(rect()), m_tint, m_isPrimary);
}

} // namespace quorvel
