#include "shared/ui-kit/AppButton.h"

#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorvel {

namespace {

// Extra room around a primary button for its shadow; the other kinds cast none and keep none.
constexpr double kShadowMargin = 4;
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
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

AppButtonLook AppButton::currentLook() const
{
    return AppButtonStyle::look(m_kind, isHovering(), isDown(), isEnabled());
}

AppButtonLook AppButton::drawnLook() const
{
    // Resting, then hot by the hover's fraction, then pressed by the press's.
    const AppButtonLook resting = AppButtonStyle::look(m_kind, false, false, isEnabled());
    const AppButtonLook hot = AppButtonStyle::look(m_kind, true, false, isEnabled());
    const AppButtonLook pressed = AppButtonStyle::look(m_kind, isHovering(), true, isEnabled());
    return AppButtonStyle::blended(AppButtonStyle::blended(resting, hot, m_motion.hover()), pressed, m_motion.press());
}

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
    QFont font = Theme::font({AppButtonStyle::metrics(m_size).glyphSize, QFont::DemiBold});
    font.setPixelSize(qMax(1, qRound(AppButtonStyle::metrics(m_size).glyphSize * scale)));
    return font;
}

QFont AppButton::titleFont(double scale) const
{
    QFont font = Theme::font(AppButtonStyle::metrics(m_size).labelFont);
    font.setPixelSize(qMax(1, qRound(font.pixelSize() * scale)));
    return font;
}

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

QSize AppButton::sizeHint() const
{
    const auto metrics = AppButtonStyle::metrics(m_size);
    const QSizeF label = labelSize();
    const double width = label.width() + 2 * metrics.horizontalPadding;
    const double height = label.height() + 2 * metrics.verticalPadding;
    const double room = shadowRoom();
    return QSizeF(width + 2 * room, height + 2 * room).toSize();
}

double AppButton::shadowRoom() const
{
    return m_kind == AppButtonKind::primary ? kShadowMargin : 0;
}

bool AppButton::hitButton(const QPoint &position) const
{
    const double room = shadowRoom();
    return QRectF(rect()).adjusted(room, room, -room, -room).contains(position);
}

void AppButton::paintEvent(QPaintEvent *)
{
    const auto metrics = AppButtonStyle::metrics(m_size);
    const AppButtonLook look = drawnLook();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(look.opacity);

    const double room = shadowRoom();
    QRectF body = QRectF(rect()).adjusted(room, room, -room, -room);
    if (look.scale != 1) {
        const QPointF centre = body.center();
        body.setSize(body.size() * look.scale);
        body.moveCenter(centre);
    }
    if (look.shadowRadius > 0 && look.shadow.alpha() > 0) {
        // A soft shadow: a few widening, fading outlines below the body.
        for (int i = 3; i >= 1; --i) {
            QColor layer = look.shadow;
            layer.setAlphaF(look.shadow.alphaF() / float(i + 1));
            const double grow = look.shadowRadius / 4 * i / 3;
            painter.fillPath(roundedRectPath(body.translated(0, 2).adjusted(-grow, -grow, grow, grow), metrics.cornerRadius + grow),
                             layer);
        }
    }
    const QPainterPath shape = roundedRectPath(body, metrics.cornerRadius);
    if (look.gradientFill) {
        QLinearGradient gradient = Theme::Gradients::accent(body);
        gradient.setColorAt(0, lightenedColor(QColor(Theme::Palette::purple), look.brightness));
        gradient.setColorAt(1, lightenedColor(QColor(Theme::Palette::pink), look.brightness));
        painter.fillPath(shape, gradient);
    } else {
        painter.fillPath(shape, look.fill);
    }
    if (look.border.alpha() > 0) {
        const double inset = Theme::Layout::hairline / 2;
        painter.setPen(QPen(look.border, Theme::Layout::hairline));
        painter.drawPath(roundedRectPath(body.adjusted(inset, inset, -inset, -inset), metrics.cornerRadius - inset));
    }
    // The label is centred as a whole: the symbol at its own glyph size, 6 before the title.
    const QFont title = titleFont(look.scale);
    const QFontMetricsF titleMetrics(title);
    double width = titleMetrics.horizontalAdvance(text());
    QString glyph;
    QFont symbol;
    double glyphWidth = 0;
    if (m_icon) {
        glyph = symbolGlyph(*m_icon);
        symbol = symbolFont(look.scale);
        glyphWidth = QFontMetricsF(symbol).horizontalAdvance(glyph);
        width += glyphWidth + kIconSpacing * look.scale;
    }
    double x = body.center().x() - width / 2;
    painter.setPen(look.foreground);
    if (m_icon) {
        painter.setFont(symbol);
        painter.drawText(QRectF(x, body.top(), glyphWidth, body.height()), Qt::AlignCenter | Qt::TextSingleLine, glyph);
        x += glyphWidth + kIconSpacing * look.scale;
    }
    painter.setFont(title);
    painter.drawText(QRectF(x, body.top(), body.right() - x, body.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

ButtonMotion::ButtonMotion(QAbstractButton *button)
    : m_ticker(new FrameTicker(button, [this] { return !m_hover.isSettled() || !m_press.isSettled(); }))
{
    QObject::connect(button, &QAbstractButton::pressed, button, [this] { setPressed(true); });
    QObject::connect(button, &QAbstractButton::released, button, [this] { setPressed(false); });
}

void ButtonMotion::setHovering(bool hovering)
{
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

IconButtonLook IconButton::drawnLook(bool active) const
{
    const IconButtonLook resting = iconButtonLook(m_tone, active, false, false);
    const IconButtonLook hot = iconButtonLook(m_tone, active, true, false);
    const IconButtonLook pressed = iconButtonLook(m_tone, active, isHovering(), true);
    return blendedIconButtonLook(blendedIconButtonLook(resting, hot, m_motion.hover()), pressed, m_motion.press());
}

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
    QRectF body(0, 0, m_size, m_size);
    const QPointF centre = body.center();
    body.setSize(body.size() * look.scale);
    body.moveCenter(centre);
    painter.fillPath(roundedRectPath(body, Theme::Radius::sm), look.fill);
    if (look.border.alpha() > 0) {
        painter.setPen(QPen(look.border, Theme::Layout::hairline));
        painter.drawPath(roundedRectPath(body.adjusted(0.5, 0.5, -0.5, -0.5), Theme::Radius::sm - 0.5));
    }
    QFont font = Theme::font({m_size * 0.42 * look.scale, QFont::Medium});
    painter.setFont(font);
    painter.setPen(look.symbol);
    painter.drawText(body, Qt::AlignCenter, symbolGlyph(m_icon));
}

} // namespace quorvel
