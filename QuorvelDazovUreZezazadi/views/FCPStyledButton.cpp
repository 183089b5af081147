#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/ShadowUnderlay.h"
#include "shared/ui-kit/Theme.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

QColor mixed(const QColor &a, const QColor &b, double t)
{
    const auto mix = [t](float x, float y) { return float(x + (y - x) * t); };
    // A clear colour fades in the other colour's hue instead of through black.
    const QColor from = a.alpha() == 0 ? QColor::fromRgbF(b.redF(), b.greenF(), b.blueF(), 0) : a;
    const QColor to = b.alpha() == 0 ? QColor::fromRgbF(a.redF(), a.greenF(), a.blueF(), 0) : b;
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

double mixed(double a, double b, double t) { return a + (b - a) * t; }

bool isEnabledAware(FCPButtonStyleKind kind)
{
    return kind == FCPButtonStyleKind::iconHover || kind == FCPButtonStyleKind::actionHover ||
           kind == FCPButtonStyleKind::popoverRow;
}

} // namespace

QColor panelAccent() { return QColor(Theme::Colors::accent); }

FCPButtonLook buttonLook(const FCPButtonStyle &style, FCPButtonInput input, const QColor &accent)
{
    if (!isEnabledAware(style.kind))
        input.isEnabled = true;
    switch (style.kind) {
    case FCPButtonStyleKind::iconHover: return iconHoverLook(input);
    case FCPButtonStyleKind::actionHover: return actionHoverLook(input);
    case FCPButtonStyleKind::libraryChip: return libraryChipLook(input, accent);
    case FCPButtonStyleKind::libraryPickerRow: return libraryPickerRowLook(input, style.isCurrentlyBound, accent);
    case FCPButtonStyleKind::popoverRow: return popoverRowLook(input);
    case FCPButtonStyleKind::plain: return {};
    }
    return actionHoverLook(input);
}

QPainterPath buttonShape(const FCPButtonStyle &style, const QRectF &rect)
{
    switch (style.kind) {
    case FCPButtonStyleKind::iconHover: return roundedRectPath(rect, style.cornerRadius);
    case FCPButtonStyleKind::libraryChip: return roundedRectPath(rect, rect.height() / 2);
    case FCPButtonStyleKind::libraryPickerRow:
    case FCPButtonStyleKind::popoverRow: return roundedRectPath(rect, 6);
    case FCPButtonStyleKind::actionHover:
    case FCPButtonStyleKind::plain: break;
    }
    return {};
}

FCPButtonLook mixedLook(const FCPButtonLook &from, const FCPButtonLook &to, double fraction)
{
    if (fraction >= 1)
        return to;
    FCPButtonLook look = to;
    look.fill = mixed(from.fill, to.fill, fraction);
    look.outline = mixed(from.outline, to.outline, fraction);
    look.labelOpacity = mixed(from.labelOpacity, to.labelOpacity, fraction);
    look.shadow = {mixed(from.shadow.opacity, to.shadow.opacity, fraction),
                   mixed(from.shadow.radius, to.shadow.radius, fraction),
                   mixed(from.shadow.offsetY, to.shadow.offsetY, fraction)};
    look.scale = mixed(from.scale, to.scale, fraction);
    return look;
}

// Draws the style's overlays above the content (the chip's fill, then the outline), letting the
// pointer through.
class FCPStyledButton::Overlay : public QWidget {
public:
    explicit Overlay(FCPStyledButton *button) : QWidget(button), m_button(button)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const FCPButtonLook look = m_button->paintedLook();
        const bool fillOver = m_button->buttonStyle().kind == FCPButtonStyleKind::libraryChip && look.fill.alpha() > 0;
        if (look.outline.alpha() == 0 && !fillOver)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (fillOver)
            painter.fillPath(buttonShape(m_button->buttonStyle(), m_button->body()), look.fill);
        if (look.outline.alpha() > 0) {
            painter.setPen(QPen(look.outline, 1));
            painter.drawPath(buttonShape(m_button->buttonStyle(), m_button->body().adjusted(0.5, 0.5, -0.5, -0.5)));
        }
    }

private:
    FCPStyledButton *m_button;
};

// The widest hover shadow of the styles: radius 2, one point down.
constexpr double kWidestShadowRadius = 2;
constexpr double kShadowDrop = 1;

static bool castsShadow(FCPButtonStyleKind kind)
{
    return kind == FCPButtonStyleKind::iconHover || kind == FCPButtonStyleKind::actionHover;
}

// The press scale, about the centre of the button's shape.
static void applyScale(QPainter &painter, const QRectF &body, double scale)
{
    const QPointF centre = body.center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
}

// Draws the whole button, its children included, scaled about its centre while pressed. It keeps
// the picture of the drawing for the hover shadow, which the button casts on an underlay beside it,
// where the whole blur has room even when the button fills its row.
class FCPStyledButton::PressEffect : public QGraphicsEffect {
public:
    explicit PressEffect(FCPStyledButton *button) : QGraphicsEffect(button), m_button(button) {}

protected:
    void draw(QPainter *painter) override
    {
        const FCPButtonLook look = m_button->paintedLook();
        const double opacity = m_button->wholeOpacity();
        const bool shadowed = castsShadow(m_button->buttonStyle().kind);
        if (!shadowed && look.scale == 1 && opacity >= 1) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (source.isNull())
            return;
        if (shadowed)
            m_button->keepPicture(source.toImage(), offset);
        painter->save();
        painter->setOpacity(painter->opacity() * opacity);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        applyScale(*painter, m_button->body(), look.scale);
        painter->drawPixmap(offset, source);
        painter->restore();
    }

private:
    FCPStyledButton *m_button;
};

FCPStyledButton::FCPStyledButton(FCPButtonStyle style, QWidget *content, std::function<void()> action, QWidget *parent)
    : HoverTrackingButton(parent)
    , m_style(style)
    , m_content(content)
    , m_ticker(new FrameTicker(this, [this] {
        if (m_shadow)
            m_shadow->update();
        return !m_progress.isSettled();
    }))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    if (style.kind == FCPButtonStyleKind::libraryChip || style.kind == FCPButtonStyleKind::libraryPickerRow)
        setCursor(Qt::PointingHandCursor);
    if (content) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The icon style frames its label to its square, centred.
        if (auto *label = qobject_cast<QLabel *>(content); label && style.kind == FCPButtonStyleKind::iconHover)
            label->setAlignment(Qt::AlignCenter);
    }
    if (style.kind == FCPButtonStyleKind::iconHover)
        setFixedSize(QSizeF(style.size, style.size).toSize());
    m_overlay = new Overlay(this);
    if (style.kind == FCPButtonStyleKind::iconHover || style.kind == FCPButtonStyleKind::actionHover ||
        style.kind == FCPButtonStyleKind::libraryChip) {
        m_effect = new PressEffect(this);
        setGraphicsEffect(m_effect);
    }
    if (castsShadow(style.kind))
        m_shadow = new ShadowUnderlay(
            this, [] { return shadowReach(kWidestShadowRadius, {0, kShadowDrop}); },
            [this](QPainter &painter) { paintShadow(painter); }, true);
    m_from = m_to = targetLook();
    restyle(false);
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    connect(this, &QAbstractButton::pressed, this, [this] { restyle(true); });
    connect(this, &QAbstractButton::released, this, [this] { restyle(true); });
}

FCPButtonLook FCPStyledButton::targetLook() const
{
    return buttonLook(m_style, {isEnabled(), isDown(), isHovering()}, panelAccent());
}

FCPButtonLook FCPStyledButton::paintedLook() const { return mixedLook(m_from, m_to, m_progress.value()); }

double FCPStyledButton::wholeOpacity() const
{
    // A content widget inside a drawing that is scaled and shadowed as a whole cannot carry an
    // effect of its own; the label's opacity then dims the whole drawing.
    if (!m_effect || !m_content)
        return 1;
    return std::max(0.01, paintedLook().labelOpacity * drawnOpacity());
}

QSize FCPStyledButton::sizeHint() const
{
    if (m_content)
        return m_content->sizeHint();
    return HoverTrackingButton::sizeHint();
}

void FCPStyledButton::setDisabledOpacity(double opacity)
{
    m_disabledOpacity = opacity;
    restyle(false);
}

void FCPStyledButton::restyle(bool pressChange)
{
    const FCPButtonLook target = targetLook();
    m_from = paintedLook();
    m_to = target;
    const FCPAnimationTimings timings = target.timings;
    m_progress.set(0);
    m_progress.animateTo(1, {KitCurve::easeInOut, pressChange ? timings.press : timings.hover});
    if (m_content && !m_effect) {
        // Only a dimmed label needs the effect; an opaque one draws directly. A disabled button
        // dims its label with its fill.
        const double opacity = target.labelOpacity * drawnOpacity();
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_content->graphicsEffect());
        if (opacity < 1) {
            if (!effect) {
                effect = new QGraphicsOpacityEffect(m_content);
                m_content->setGraphicsEffect(effect);
            }
            effect->setOpacity(opacity);
        } else if (effect) {
            m_content->setGraphicsEffect(nullptr);
        }
    }
    m_overlay->update();
    if (m_effect)
        m_effect->update();
    if (m_shadow)
        m_shadow->update();
    m_ticker->kick();
}

void FCPStyledButton::keepPicture(const QImage &picture, QPoint offset)
{
    if (picture == m_picture && offset == m_pictureOffset)
        return;
    m_picture = picture;
    m_pictureOffset = offset;
    // Only a new picture asks the underlay again, so the two never repaint each other for ever.
    if (m_shadow && paintedLook().shadow.opacity > 0)
        m_shadow->update();
}

void FCPStyledButton::paintShadow(QPainter &painter) const
{
    const FCPButtonLook look = paintedLook();
    if (look.shadow.opacity <= 0 || m_picture.isNull() || !isVisible())
        return;
    QColor shadow(Qt::black);
    shadow.setAlphaF(float(look.shadow.opacity));
    painter.setOpacity(wholeOpacity());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The shadow is cast before the press scale, so it shrinks with the drawing.
    applyScale(painter, body(), look.scale);
    paintPictureShadow(painter, m_picture, m_pictureOffset, shadow, look.shadow.radius, {0, look.shadow.offsetY});
}

void FCPStyledButton::paintEvent(QPaintEvent *)
{
    const FCPButtonLook look = paintedLook();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Where the whole drawing is dimmed with the label, the fill keeps its own opacity.
    painter.setOpacity(std::min(1.0, drawnOpacity() / wholeOpacity()));
    const QPainterPath shape = buttonShape(m_style, body());
    // The chip's fill lies over its label, on the overlay.
    if (m_style.kind != FCPButtonStyleKind::libraryChip && look.fill.alpha() > 0 && !shape.isEmpty())
        painter.fillPath(shape, look.fill);
    // The overlay is a transparent child: it repaints with every repaint of the button, and an
    // update asked for here would repaint the button again, frame after frame.
}

bool FCPStyledButton::hitButton(const QPoint &position) const
{
    // The popover row's rounded background is a fill only; its press area stays the whole row.
    if (m_style.kind == FCPButtonStyleKind::popoverRow)
        return HoverTrackingButton::hitButton(position);
    const QPainterPath shape = buttonShape(m_style, body());
    if (shape.isEmpty())
        return HoverTrackingButton::hitButton(position);
    // A pixel is in when its centre is.
    return shape.contains(QPointF(position) + QPointF(0.5, 0.5));
}

void FCPStyledButton::enterEvent(QEnterEvent *event)
{
    HoverTrackingButton::enterEvent(event);
    restyle(false);
}

void FCPStyledButton::leaveEvent(QEvent *event)
{
    HoverTrackingButton::leaveEvent(event);
    restyle(false);
}

void FCPStyledButton::changeEvent(QEvent *event)
{
    HoverTrackingButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        restyle(false);
}

void FCPStyledButton::resizeEvent(QResizeEvent *event)
{
    HoverTrackingButton::resizeEvent(event);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

} // namespace quorvel
