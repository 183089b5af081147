/*
 * Draws a fixed-size button whose look is worked out on demand from three animated values: hover,
 * press and shimmer. Pointer events retarget these values and call kickFrames, which keeps
 * repaints coming until all three settle; painting reads them through currentLook. The glow and
 * shadow are painted by the button itself or, after setBackdropPaintedByParent, by the parent
 * through paintBackdrop, and then a second timer repaints the parent's area in step. The flag
 * m_backdropOutside thus decides the margin, the widget's size and where the face lies in it.
 */
#include "shared/ui-kit/GlowingSignInButton.h"

#include "shared/ui-kit/KitShadow.h"

#include "shared/ui-kit/KitShapes.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace quorvel {

namespace {

// Room around the face for the glow (4 beyond the face, blurred 12) and the lifted shadow.
constexpr double kMargin = 22;

double mix(double a, double b, double t)
{
    return a + (b - a) * t;
}

} // namespace

// An empty glow list falls back to the background colour, so m_glowColors holds at least one
// colour, which paintGlowAndShadow relies on. The fallback reads m_background, so that member must
// stay declared first.
GlowingSignInButton::GlowingSignInButton(QString title, QColor backgroundColor, QColor foregroundColor,
                                         QList<QColor> glowColors, bool isDisabled, QIcon icon,
                                         std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_background(std::move(backgroundColor))
    , m_foreground(std::move(foregroundColor))
    , m_glowColors(glowColors.isEmpty() ? QList<QColor>{m_background} : std::move(glowColors))
    , m_disabled(isDisabled)
{
    setText(title);
    setIcon(icon);
    setIconSize(QSize(18, 18));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    m_ticker = new FrameTicker(this, [this] { return animating(); });
    m_backdropFrames = new QTimer(this);
    m_backdropFrames->setInterval(16);
    connect(m_backdropFrames, &QTimer::timeout, this, &GlowingSignInButton::frameAdvanced);
    connect(this, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        if (!m_disabled && action)
            action();
    });
    setEnabled(!isDisabled);
}

QColor GlowingSignInButton::lightened(const QColor &color, double delta)
{
    return lightenedColor(color, delta);
}

// Gives the end states that currentLook blends between; nothing here is animated. Pressed wins
// over hovered for scale and offset, while the shadow follows hover alone and the glow needs hover
// on an enabled button.
GlowingSignInButton::Look GlowingSignInButton::look(bool hovered, bool pressed, bool disabled)
{
    Look look{};
    look.glowOpacity = hovered && !disabled ? 0.6 : 0;
    look.shadowOpacity = hovered ? 0.5 : 0.4;
    look.shadowRadius = hovered ? 16 : 10;
    look.shadowY = hovered ? 8 : 4;
    look.scale = pressed ? 1.0 : (hovered ? 1.02 : 1.0);
    look.offsetY = pressed ? -1 : (hovered ? -3 : 0);
    look.opacity = disabled ? 0.6 : 1;
    return look;
}

void GlowingSignInButton::setDisabled(bool disabled)
{
    m_disabled = disabled;
    setEnabled(!disabled);
    // The dimming is not animated, so no timer would repaint it. The parent's area needs its own
    // update because the shadow dims too.
    update();
    if (m_backdropOutside && parentWidget())
        parentWidget()->update(backdropRect());
}

QSize GlowingSignInButton::sizeHint() const
{
    return QSizeF(buttonWidth + 2 * margin(), buttonHeight + 2 * margin()).toSize();
}

double GlowingSignInButton::margin() const { return m_backdropOutside ? liftRoom : kMargin; }

QRectF GlowingSignInButton::face() const { return {margin(), margin(), buttonWidth, buttonHeight}; }

bool GlowingSignInButton::hitButton(const QPoint &position) const
{
    // The face is the button; the room around it for the glow takes no clicks.
    return face().contains(position);
}

void GlowingSignInButton::setBackdropPaintedByParent(bool painted)
{
    m_backdropOutside = painted;
    setFixedSize(sizeHint());
    updateGeometry();
    update();
}

QRect GlowingSignInButton::backdropRect() const
{
    // Adds back the room given up by the smaller margin: 22 - 4 = 18 on each side, so a 288 by 56
    // button still reports a 324 by 92 area. With the full margin this is 0.
    const double grow = kMargin - margin();
    return QRectF(geometry()).adjusted(-grow, -grow, grow, grow).toAlignedRect();
}

void GlowingSignInButton::paintBackdrop(QPainter &painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintGlowAndShadow(painter, face().translated(QPointF(pos())), currentLook());
    painter.restore();
}

void GlowingSignInButton::frameAdvanced()
{
    // Repaints before testing for the end, so the settled look is drawn as well before the timer
    // stops.
    if (m_backdropOutside && parentWidget())
        parentWidget()->update(backdropRect());
    if (!animating())
        m_backdropFrames->stop();
}

void GlowingSignInButton::kickFrames()
{
    // Has to follow a retargeted value, as nothing else here starts the frame timers. The direct
    // frameAdvanced call repaints the parent without waiting 16 ms for the first tick.
    m_ticker->kick();
    if (m_backdropOutside) {
        frameAdvanced();
        if (animating())
            m_backdropFrames->start();
    }
}

bool GlowingSignInButton::animating() const
{
    // The timers run as long as the slowest value: when the pointer enters, hover ends after 0.25
    // s but the sweep keeps frames coming for 0.6 s.
    return !m_hover.isSettled() || !m_press.isSettled() || !m_shimmer.isSettled();
}

void GlowingSignInButton::setHovered(bool hovered)
{
    // A disabled button ignores the pointer.
    if (m_disabled)
        return;
    m_hovered = hovered;
    m_hover.animateTo(hovered ? 1 : 0, {KitCurve::easeOut, 0.25});
    if (hovered) {
        // The sweep starts from just beyond the leading edge each time the pointer enters.
        m_shimmer.set(-0.5);
        // Without the jump above, a sweep that had finished at 1.5 would start and end there. The
        // value is the band's left edge in face widths, and the band is half a face wide: it
        // begins at -140 to 0 and ends at 420 to 560, outside the 280-point face both times.
        m_shimmer.animateTo(1.5, {KitCurve::easeInOut, 0.6});
    }
    kickFrames();
}

void GlowingSignInButton::setPressed(bool pressed, const KitTiming &timing)
{
    m_pressed = pressed;
    m_press.animateTo(pressed ? 1 : 0, timing);
    kickFrames();
}

void GlowingSignInButton::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void GlowingSignInButton::leaveEvent(QEvent *event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void GlowingSignInButton::mousePressEvent(QMouseEvent *event)
{
    if (!m_disabled)
        setPressed(true, {KitCurve::easeOut, 0.1});
    QAbstractButton::mousePressEvent(event);
}

void GlowingSignInButton::mouseMoveEvent(QMouseEvent *event)
{
    // Brings the pressed look back if it was cleared while the left button is held; testing
    // m_pressed keeps the animation from restarting on each move.
    if (!m_disabled && !m_pressed && (event->buttons() & Qt::LeftButton))
        setPressed(true, {KitCurve::easeOut, 0.1});
    QAbstractButton::mouseMoveEvent(event);
}

void GlowingSignInButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The pressed look clears when a press ends, also on a disabled button.
    setPressed(false, {KitCurve::easeOut, 0.15});
    QAbstractButton::mouseReleaseEvent(event);
}

void GlowingSignInButton::changeEvent(QEvent *event)
{
    // Disabling a button ends the press under way (no release reaches a disabled widget), and an
    // ended press clears the pressed look, also on a disabled button.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && m_pressed)
        setPressed(false, {KitCurve::easeOut, 0.15});
    QAbstractButton::changeEvent(event);
}

GlowingSignInButton::Look GlowingSignInButton::currentLook() const
{
    const double hover = m_hover.value();
    const double press = m_press.value();
    // The two hover states are blended first, then scale and offset are pulled towards the pressed
    // ones. With hover 1 and press 0.5 the offset is mix(-3, -1, 0.5) = -2 and the scale mix(1.02,
    // 1.0, 0.5) = 1.01.
    const Look rest = look(false, false, m_disabled);
    const Look hovered = look(true, false, m_disabled);
    const auto blend = [&](double Look::*field) {
        const double unpressed = mix(rest.*field, hovered.*field, hover);
        return field == &Look::scale || field == &Look::offsetY ? mix(unpressed, look(false, true, false).*field, press)
                                                                 : unpressed;
    };
    Look now{};
    now.glowOpacity = m_disabled ? 0 : blend(&Look::glowOpacity);
    now.shadowOpacity = blend(&Look::shadowOpacity);
    now.shadowRadius = blend(&Look::shadowRadius);
    now.shadowY = blend(&Look::shadowY);
    now.scale = blend(&Look::scale);
    now.offsetY = blend(&Look::offsetY);
    now.opacity = m_disabled ? 0.6 : 1;
    return now;
}

// Moves the painter onto the lifted, scaled face.
static void liftOnto(QPainter &painter, const QRectF &face, const GlowingSignInButton::Look &look)
{
    // Scaling about the centre keeps the face from drifting sideways. At 1.02 it grows by 2.8 on
    // the left and right and 0.48 at the top, which with the lift of 3 makes 3.48, so it stays
    // within the 4 points of liftRoom.
    const QPointF centre = face.center() + QPointF(0, look.offsetY);
    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    painter.translate(-face.center());
}

void GlowingSignInButton::paintGlowAndShadow(QPainter &painter, const QRectF &face, const Look &look) const
{
    // The glow: a rounded plate of the glow colours, 4 points beyond the face, blurred over 12.
    if (look.glowOpacity > 0) {
        const QRectF plate = face.adjusted(-4, -4, 4, 4);
        QLinearGradient gradient(plate.topLeft(), plate.bottomRight());
        // Spreads the colours evenly: three land at 0, 0.5 and 1. A single colour is put at both
        // ends, since size - 1 would be a zero divisor.
        for (int i = 0; i < m_glowColors.size(); ++i)
            gradient.setColorAt(m_glowColors.size() == 1 ? 0 : double(i) / double(m_glowColors.size() - 1), m_glowColors[i]);
        if (m_glowColors.size() == 1)
            gradient.setColorAt(1, m_glowColors.front());
        paintRoundedGlow(painter, plate, cornerRadius + 4, gradient, 12, look.glowOpacity);
    }
    painter.setOpacity(look.opacity);
    painter.save();
    liftOnto(painter, face, look);
    // The shadow in the face colour, cast by the lifted, scaled face.
    QColor shade = m_background;
    // Scaled by the background's own alpha: a half-transparent face at rest casts 0.4 * 0.5 = 0.2.
    shade.setAlphaF(float(look.shadowOpacity * m_background.alphaF()));
    paintRoundedShadow(painter, face, cornerRadius, shade, look.shadowRadius, {0, look.shadowY});
    painter.restore();
    painter.setOpacity(1);
}

void GlowingSignInButton::paintEvent(QPaintEvent *)
{
    const Look now = currentLook();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = this->face();
    if (!m_backdropOutside)
        paintGlowAndShadow(painter, face, now);

    painter.setOpacity(now.opacity);
    // Not undone before the end, so the fills, border, icon and title below all move and scale
    // together.
    liftOnto(painter, face, now);
    const QPainterPath shape = roundedRectPath(face, cornerRadius);

    QLinearGradient base(face.topLeft(), face.bottomRight());
    base.setColorAt(0, m_background);
    base.setColorAt(1, lightened(m_background, 0.1));
    painter.fillPath(shape, base);
    QLinearGradient highlight(face.topLeft(), QPointF(face.left(), face.center().y()));
    highlight.setColorAt(0, QColor(255, 255, 255, int(255 * 0.2)));
    highlight.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillPath(shape, highlight);

    const double shimmer = m_shimmer.value();
    const QRectF band(face.left() + face.width() * shimmer, face.top(), face.width() * 0.5, face.height());
    if (band.intersects(face)) {
        QLinearGradient sweep(band.topLeft(), band.topRight());
        sweep.setColorAt(0, QColor(255, 255, 255, 0));
        sweep.setColorAt(0.5, QColor(255, 255, 255, int(255 * 0.25)));
        sweep.setColorAt(1, QColor(255, 255, 255, 0));
        painter.save();
        painter.setClipPath(shape);
        painter.fillRect(band, sweep);
        painter.restore();
    }
    QColor border = m_background;
    border.setAlphaF(0.5f);
    painter.setPen(QPen(border, 1));
    // Inset by half the pen width so the 1-point line stays inside the face; the radius shrinks by
    // the same half to keep the corners parallel.
    painter.drawPath(roundedRectPath(face.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5));

    // The icon, then the title, centred as one row 10 apart.
    QFont font = this->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // The gap of 10 belongs to the icon, so without one the title alone is centred. With the
    // 18-point icon and a title 100 wide, the row is 128 wide and starts 64 left of the centre,
    // the title 36 left of it.
    const double iconWidth = icon().isNull() ? 0 : iconSize().width() + 10;
    const double rowWidth = iconWidth + metrics.horizontalAdvance(text());
    double x = face.center().x() - rowWidth / 2;
    if (!icon().isNull()) {
        const QRectF iconRect(x, face.center().y() - iconSize().height() / 2.0, iconSize().width(), iconSize().height());
        icon().paint(&painter, iconRect.toRect());
        x += iconWidth;
    }
    painter.setPen(m_foreground);
    painter.drawText(QRectF(x, face.top(), face.right() - x, face.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace quorvel
