/*
 * Draws and animates the kit's text button and symbol button. Pointer and press events set targets
 * in a ButtonMotion, whose ticker redraws the button until both fractions settle; each paint asks
 * drawnLook() for the look in between and draws that. The state flags themselves change at once,
 * so currentLook() can be ahead of what is on screen. A primary AppButton also casts a shadow
 * through an underlay, which paintEvent() refreshes when the shadow's look has changed.
 */
#include "shared/ui-kit/AppButton.h"

#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/ShadowUnderlay.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorvel {

namespace {

// The widest shadow a primary button casts (while hot), and its drop.
constexpr double kWidestShadow = 12;
constexpr double kShadowDrop = 2;
// Between the leading symbol and the title.
constexpr double kIconSpacing = 6;

} // namespace

AppButton::AppButton(QString title, std::optional<QString> icon, AppButtonKind kind, AppButtonSize size, bool fullWidth,
                     std::function<void()> action, QWidget *parent)
    : HoverTrackingButton(parent)
    , m_icon(std::move(icon))
    , m_kind(kind)
    , m_size(size)
    , m_fullWidth(fullWidth)
    , m_motion(this)
{
    setText(title);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The reach comes from the widest shadow at full scale, so the underlay has room for resting,
    // hot and pressed alike. kWidestShadow must be no smaller than the largest shadowRadius that
    // AppButtonStyle::look() returns, which is 12.
    if (kind == AppButtonKind::primary)
        m_shadow = new ShadowUnderlay(
            this, [] { return shadowReach(kWidestShadow, {0, kShadowDrop}); }, [this](QPainter &painter) { paintShadow(painter); });
    // An empty action is left unconnected, because calling an empty std::function throws.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

AppButtonLook AppButton::currentLook() const
{
    return AppButtonStyle::look(m_kind, isHovering(), isDown(), isEnabled());
}

// Blends in two steps, so a press that is let go returns to wherever the hover has got to. A
// primary button half hovered has brightness 0 + 0.06 * 0.5 = 0.03; half pressed as well, it has
// 0.03 + (-0.05 - 0.03) * 0.5 = -0.01.
AppButtonLook AppButton::drawnLook() const
{
    // Resting, then hot by the hover's fraction, then pressed by the press's.
    const AppButtonLook resting = AppButtonStyle::look(m_kind, false, false, isEnabled());
    const AppButtonLook hot = AppButtonStyle::look(m_kind, true, false, isEnabled());
    // Takes the real hover flag, because a primary button under the pointer keeps its wide shadow
    // while pressed.
    const AppButtonLook pressed = AppButtonStyle::look(m_kind, isHovering(), true, isEnabled());
    return AppButtonStyle::blended(AppButtonStyle::blended(resting, hot, m_motion.hover()), pressed, m_motion.press());
}

// The base class runs first, so isHovering(), which drawnLook() reads for the pressed look, is
// already true when the motion starts.
void AppButton::enterEvent(QEnterEvent *event)
{
    HoverTrackingButton::enterEvent(event);
    m_motion.setHovering(true);
}

void AppButton::leaveEvent(QEvent *event)
{
    HoverTrackingButton::leaveEvent(event);
    m_motion.setHovering(false);
}

QFont AppButton::symbolFont(double scale) const
{
    return Theme::font({AppButtonStyle::metrics(m_size).glyphSize * scale, QFont::DemiBold});
}

QFont AppButton::titleFont(double scale) const
{
    Theme::FontToken token = AppButtonStyle::metrics(m_size).labelFont;
    token.size *= scale;
    return Theme::font(token);
}

// Measures with the same fonts, glyph and spacing as paintEvent(). The two must stay in step, or
// the drawn label would no longer match the width that sizeHint() asks for.
QSizeF AppButton::labelSize() const
{
    const QFontMetricsF title(titleFont(1));
    double width = title.horizontalAdvance(text());
    double height = title.height();
    if (m_icon) {
        const QFontMetricsF symbol(symbolFont(1));
        width += symbol.horizontalAdvance(symbolGlyph(*m_icon)) + kIconSpacing;
        height = std::max(height, symbol.height());
    }
    return {width, height};
}

// A medium button whose label measures 78 by 17 asks for 78 + 2 * 14 = 106 by 17 + 2 * 8 = 33.
QSize AppButton::sizeHint() const
{
    const auto metrics = AppButtonStyle::metrics(m_size);
    const QSizeF label = labelSize();
    const double width = label.width() + 2 * metrics.horizontalPadding;
    const double height = label.height() + 2 * metrics.verticalPadding;
    return QSizeF(width, height).toSize();
}

// Shrinking moves the top left corner, so the centre is put back afterwards: at scale 0.97 a body
// 100 wide becomes 97 wide and starts 1.5 further in.
QPainterPath AppButton::bodyShape(const AppButtonLook &look) const
{
    QRectF body = rect();
    const QPointF centre = body.center();
    body.setSize(body.size() * look.scale);
    body.moveCenter(centre);
    return roundedRectPath(body, AppButtonStyle::metrics(m_size).cornerRadius * look.scale);
}

void AppButton::paintShadow(QPainter &painter) const
{
    const AppButtonLook look = drawnLook();
    if (look.shadowRadius <= 0 || look.shadow.alpha() == 0)
        return;
    // The shadow fades with the body: on a disabled button the 0.45 multiplies the shadow colour's
    // own alpha.
    painter.setOpacity(look.opacity);
    const QRectF body = bodyShape(look).boundingRect();
    paintRoundedShadow(painter, body, AppButtonStyle::metrics(m_size).cornerRadius * look.scale, look.shadow,
                       look.shadowRadius * look.scale, QPointF(0, kShadowDrop * look.scale));
}

void AppButton::paintEvent(QPaintEvent *)
{
    const auto metrics = AppButtonStyle::metrics(m_size);
    const AppButtonLook look = drawnLook();
    if (m_shadow) {
        // Holds what paintShadow() takes from the look; anything more it comes to use belongs here
        // too, or the shadow goes stale. The initial zeros match no real look, whose scale is at
        // least 0.97, so the first paint refreshes.
        const std::tuple<QRgb, double, double, double> shadow{look.shadow.rgba(), look.shadowRadius, look.scale, look.opacity};
        if (shadow != m_shadowDrawn) {
            m_shadowDrawn = shadow;
            m_shadow->refresh();
        }
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(look.opacity);
    // The whole drawing, label included, shrinks about the centre while pressed.
    const QRectF body = rect();
    // Only the painter is scaled. The widget's geometry, and with it the area that takes clicks,
    // stays the same during a press.
    painter.translate(body.center());
    painter.scale(look.scale, look.scale);
    painter.translate(-body.center());

    const QPainterPath shape = roundedRectPath(body, metrics.cornerRadius);
    if (look.gradientFill) {
        QLinearGradient gradient = Theme::Gradients::accent(body);
        // setColorAt() replaces a stop already at the same position, so these two ends carry the
        // look's brightness while the gradient keeps the line it was given for the body.
        gradient.setColorAt(0, lightenedColor(QColor(Theme::Palette::purple), look.brightness));
        gradient.setColorAt(1, lightenedColor(QColor(Theme::Palette::pink), look.brightness));
        painter.fillPath(shape, gradient);
    } else {
        painter.fillPath(shape, look.fill);
    }
    if (look.border.alpha() > 0) {
        // A stroke is centred on its path, so half its width is taken off each side to keep it
        // within the widget, and off the radius to keep the corners concentric with the fill.
        const double inset = Theme::Layout::hairline / 2;
        painter.setPen(QPen(look.border, Theme::Layout::hairline));
        painter.drawPath(roundedRectPath(body.adjusted(inset, inset, -inset, -inset), metrics.cornerRadius - inset));
    }
    // The label is centred as a whole: the symbol at its own glyph size, 6 before the title.
    const QFont title = titleFont(1);
    double width = QFontMetricsF(title).horizontalAdvance(text());
    QString glyph;
    QFont symbol;
    double glyphWidth = 0;
    if (m_icon) {
        glyph = symbolGlyph(*m_icon);
        symbol = symbolFont(1);
        glyphWidth = QFontMetricsF(symbol).horizontalAdvance(glyph);
        width += glyphWidth + kIconSpacing;
    }
    // With a 12 wide glyph and a 60 wide title the label is 12 + 6 + 60 = 78. In a body 106 wide
    // it starts at 53 - 39 = 14, the medium padding, and the title at 32. A wider body moves both
    // equally.
    double x = body.center().x() - width / 2;
    painter.setPen(look.foreground);
    if (m_icon) {
        painter.setFont(symbol);
        painter.drawText(QRectF(x, body.top(), glyphWidth, body.height()), Qt::AlignCenter | Qt::TextSingleLine, glyph);
        x += glyphWidth + kIconSpacing;
    }
    painter.setFont(title);
    painter.drawText(QRectF(x, body.top(), body.right() - x, body.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

// The ticker and both connections capture this object's address, so a ButtonMotion has to stay
// where it was built, as a member of its button. QAbstractButton also emits released when a held
// pointer slides off the button, so the press look lets go there too.
ButtonMotion::ButtonMotion(QAbstractButton *button)
    : m_ticker(new FrameTicker(button, [this] { return !m_hover.isSettled() || !m_press.isSettled(); }))
{
    QObject::connect(button, &QAbstractButton::pressed, button, [this] { setPressed(true); });
    QObject::connect(button, &QAbstractButton::released, button, [this] { setPressed(false); });
}

void ButtonMotion::setHovering(bool hovering)
{
    // The target is set before the kick, so the ticker's test for an unsettled value finds the new
    // motion.
    transition(m_hover, hovering ? 1 : 0, KitTiming::from(Theme::Motion::hover));
    m_ticker->kick();
}

void ButtonMotion::setPressed(bool pressed)
{
    transition(m_press, pressed ? 1 : 0, KitTiming::from(Theme::Motion::press));
    m_ticker->kick();
}

void HoverTrackingButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HoverTrackingButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// The active fraction starts at its end value, so a button built active appears so without a
// transition. A click only runs the action; the active flag changes in setActive(), which the
// owner has to call.
IconButton::IconButton(QString icon, QRgb tone, double size, bool active, std::function<void()> action, QWidget *parent)
    : HoverTrackingButton(parent)
    , m_icon(std::move(icon))
    , m_tone(tone)
    , m_size(size)
    , m_active(active)
    , m_motion(this)
    , m_activeFraction(active ? 1 : 0)
    , m_activeTicker(new FrameTicker(this, [this] { return !m_activeFraction.isSettled(); }))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void IconButton::setActive(bool active)
{
    // An unchanged flag returns early, so an owner may pass its state repeatedly without starting
    // frames.
    if (m_active == active)
        return;
    m_active = active;
    transition(m_activeFraction, active ? 1 : 0, KitTiming::from(Theme::Motion::hover));
    m_activeTicker->kick();
    update();
}

IconButtonLook IconButton::currentLook() const
{
    return iconButtonLook(m_tone, m_active, isHovering(), isDown());
}

// While active is true the hot look equals the resting one, so only the press shows.
IconButtonLook IconButton::drawnLook(bool active) const
{
    const IconButtonLook resting = iconButtonLook(m_tone, active, false, false);
    const IconButtonLook hot = iconButtonLook(m_tone, active, true, false);
    const IconButtonLook pressed = iconButtonLook(m_tone, active, isHovering(), true);
    return blendedIconButtonLook(blendedIconButtonLook(resting, hot, m_motion.hover()), pressed, m_motion.press());
}

// Both flags' looks are computed and mixed, so hover, press and activation can move at the same
// time. A quarter of the way on, an unhovered button's fill has alpha 0.16 * 0.25 = 0.04.
IconButtonLook IconButton::drawnLook() const
{
    return blendedIconButtonLook(drawnLook(false), drawnLook(true), m_activeFraction.value());
}

void IconButton::enterEvent(QEnterEvent *event)
{
    HoverTrackingButton::enterEvent(event);
    m_motion.setHovering(true);
}

void IconButton::leaveEvent(QEvent *event)
{
    HoverTrackingButton::leaveEvent(event);
    m_motion.setHovering(false);
}

QSize IconButton::sizeHint() const
{
    return QSizeF(m_size, m_size).toSize();
}

void IconButton::paintEvent(QPaintEvent *)
{
    const IconButtonLook look = drawnLook();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Taken from m_size and not from rect(), which holds the rounded size. At 28 and scale 0.93
    // the plate is 26.04 wide and starts 0.98 in.
    QRectF body(0, 0, m_size, m_size);
    const QPointF centre = body.center();
    body.setSize(body.size() * look.scale);
    body.moveCenter(centre);
    painter.fillPath(roundedRectPath(body, Theme::Radius::sm), look.fill);
    if (look.border.alpha() > 0) {
        painter.setPen(QPen(look.border, Theme::Layout::hairline));
        painter.drawPath(roundedRectPath(body.adjusted(0.5, 0.5, -0.5, -0.5), Theme::Radius::sm - 0.5));
    }
    // The symbol shrinks with the plate, continuously: a font size follows whole pixels only, so
    // it is drawn at its resting size and scaled about the centre.
    painter.setFont(Theme::font({m_size * 0.42, QFont::Medium}));
    painter.setPen(look.symbol);
    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    painter.translate(-centre);
    painter.drawText(QRectF(0, 0, m_size, m_size), Qt::AlignCenter, symbolGlyph(m_icon));
}

} // namespace quorvel
