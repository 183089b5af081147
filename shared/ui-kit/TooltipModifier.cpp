/*
 * Shows a delayed bubble beside a control by watching the control's events. TooltipModifier turns
 * enter and leave into onHoverChanged(), which builds the bubble at presence 0, places it, and
 * animates it to 1 once the delay has run. Leaving cancels the pending show and either removes the
 * bubble at once or fades it out first. Two delayed calls and the flags m_hovering and m_shown
 * carry this state, so each change of hover has to cancel the call that belongs to the opposite
 * direction.
 */
#include "shared/ui-kit/TooltipModifier.h"

#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace quorvel {

namespace {

constexpr double kGap = 8;
constexpr double kTitleSpacing = 2;
// The bubble's soft shadow.
constexpr double kBubbleShadowBlur = 26;
constexpr double kBubbleShadowDrop = 10;

QFont keyCapFont()
{
    // A rounded design is not available on every desktop; the system font stands in.
    return Theme::font({10.5, QFont::DemiBold});
}

QFont subtitleFont()
{
    return Theme::font({Theme::Fonts::footnote.size, QFont::Medium});
}

} // namespace

KeyCap::KeyCap(QString text, QWidget *parent) : QWidget(parent), m_text(std::move(text))
{
    setFixedSize(sizeHint());
}

// Pads the text by 5 at each side and 1.5 above and below. The bubble reserves room for its cap
// through this function, so padding changed here stays in step with bodySize() and paintEvent().
QSizeF KeyCap::capSize(const QString &text)
{
    const QFontMetricsF metrics(keyCapFont());
    return {metrics.horizontalAdvance(text) + 2 * 5, metrics.height() + 2 * 1.5};
}

QSize KeyCap::sizeHint() const
{
    return capSize(m_text).toSize();
}

void KeyCap::paint(QPainter &painter, const QRectF &frame, const QString &text)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRectPath(frame, 5), QColor(0, 0, 0, int(255 * 0.3)));
    // A stroke straddles its path, so the path moves in by half the line width and its radius
    // shrinks as much; the border then ends flush with the fill.
    const double inset = Theme::Layout::hairline / 2;
    painter.setPen(QPen(QColor(Theme::Colors::border), Theme::Layout::hairline));
    painter.drawPath(roundedRectPath(frame.adjusted(inset, inset, -inset, -inset), 5 - inset));
    painter.setFont(keyCapFont());
    painter.setPen(QColor(Theme::Colors::textSecondary));
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

void KeyCap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_text);
}

ManagerTooltipBubble::ManagerTooltipBubble(QString title, std::optional<QString> subtitle,
                                           std::optional<QString> shortcut, QWidget *parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle))
    , m_shortcut(std::move(shortcut))
{
    // The bubble lies in the same window as the control. If it took the mouse, a pointer under it
    // would leave the control and so dismiss the tooltip.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(sizeHint());
    m_ticker = new FrameTicker(this, [this] { return !m_presence.isSettled(); });
}

QMargins ManagerTooltipBubble::shadowMargins()
{
    // Room for the whole blur of the shadow, which falls 10 below the body.
    return shadowReach(kBubbleShadowBlur, {0, kBubbleShadowDrop});
}

// Stacks title and subtitle, then sets the cap beside them: heights 14 and 13 give 14 + 2 + 13 =
// 29, and a cap 16 high leaves that at 29, while one 32 high raises it to 32. The padding comes on
// top. paintEvent() repeats these sums, so the two must change together.
QSizeF ManagerTooltipBubble::bodySize() const
{
    using namespace Theme;
    const QFontMetricsF titleMetrics(Theme::font(Fonts::caption));
    double textWidth = titleMetrics.horizontalAdvance(m_title);
    double textHeight = titleMetrics.height();
    if (m_subtitle) {
        const QFontMetricsF metrics(subtitleFont());
        textWidth = std::max(textWidth, metrics.horizontalAdvance(*m_subtitle));
        textHeight += kTitleSpacing + metrics.height();
    }
    double width = textWidth;
    double height = textHeight;
    if (m_shortcut) {
        const QSizeF cap = KeyCap::capSize(*m_shortcut);
        width += Spacing::sm + cap.width();
        height = std::max(height, cap.height());
    }
    return {width + 2 * Spacing::md, height + 2 * Spacing::sm};
}

QSize ManagerTooltipBubble::sizeHint() const
{
    const QMargins margins = shadowMargins();
    // toSize() rounds to the nearest integer, so 80.4 would become 80 and cut off a strip; the
    // extra pixel makes it 81.
    return QSizeF(bodySize()).grownBy(QMarginsF(margins)).toSize() + QSize(1, 1);
}

// Jumps without animation. The modifier uses it to put a new bubble at 0 before showing it, since
// m_presence starts at 1 and the bubble would otherwise flash up whole.
void ManagerTooltipBubble::setPresence(double presence)
{
    m_presence.set(presence);
    update();
}

void ManagerTooltipBubble::animatePresence(double target, const KitTiming &timing)
{
    transition(m_presence, target, timing);
    m_ticker->kick();
}

void ManagerTooltipBubble::paintEvent(QPaintEvent *)
{
    using namespace Theme;
    const double presence = m_presence.value();
    if (presence <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(std::clamp(presence, 0.0, 1.0));
    const QMargins margins = shadowMargins();
    const QRectF body(QPointF(margins.left(), margins.top()), bodySize());
    // Grows from 0.9 to 1 about the side that faces the control.
    const double scale = 0.9 + 0.1 * presence;
    // m_anchor is relative to the body, while the painter works in widget coordinates that include
    // the shadow margin. Moving the anchor to the origin, scaling and moving back keeps that point
    // still; at presence 0.5 the scale is 0.95.
    const QPointF anchor = body.topLeft() + m_anchor;
    painter.translate(anchor);
    painter.scale(scale, scale);
    painter.translate(-anchor);

    paintRoundedShadow(painter, body, Radius::md, QColor(0, 0, 0, int(255 * 0.24 + 0.5)), kBubbleShadowBlur, {0, kBubbleShadowDrop});
    const QPainterPath shape = roundedRectPath(body, Radius::md);
    painter.fillPath(shape, QColor(Colors::surfaceElevated));
    const double inset = Layout::hairline / 2;
    painter.setPen(QPen(QColor(Colors::borderStrong), Layout::hairline));
    painter.drawPath(roundedRectPath(body.adjusted(inset, inset, -inset, -inset), Radius::md - inset));

    const QRectF content = body.adjusted(Spacing::md, Spacing::sm, -Spacing::md, -Spacing::sm);
    const QFontMetricsF titleMetrics(Theme::font(Fonts::caption));
    double textHeight = titleMetrics.height();
    const QFontMetricsF subtitleMetrics(subtitleFont());
    if (m_subtitle)
        textHeight += kTitleSpacing + subtitleMetrics.height();
    // The text block is centred as a whole, which matters when a taller key cap has set the height
    // of the body.
    double y = content.center().y() - textHeight / 2;
    painter.setFont(Theme::font(Fonts::caption));
    painter.setPen(QColor(Colors::textPrimary));
    painter.drawText(QRectF(content.left(), y, content.width(), titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
    if (m_subtitle) {
        y += titleMetrics.height() + kTitleSpacing;
        painter.setFont(subtitleFont());
        painter.setPen(QColor(Colors::textTertiary));
        painter.drawText(QRectF(content.left(), y, content.width(), subtitleMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, *m_subtitle);
    }
    if (m_shortcut) {
        const QSizeF cap = KeyCap::capSize(*m_shortcut);
        KeyCap::paint(painter, QRectF(QPointF(content.right() - cap.width(), content.center().y() - cap.height() / 2), cap),
                      *m_shortcut);
    }
}

// For a control at (100, 50) sized 40 by 20 and a bubble of 80 by 30, top gives x = 120 - 40 = 80
// and y = 50 - 30 - 8 = 12, and bottom gives y = 70 + 8 = 78. The bubble size passed in must be
// the body without its shadow margin, or the gap grows by that margin.
QPointF tooltipBubbleOrigin(TooltipEdge edge, const QRectF &control, const QSizeF &bubble)
{
    const double centredX = control.center().x() - bubble.width() / 2;
    const double centredY = control.center().y() - bubble.height() / 2;
    switch (edge) {
    case TooltipEdge::top:
        return {centredX, control.top() - bubble.height() - kGap};
    case TooltipEdge::leading:
        return {control.left() - bubble.width() - kGap, centredY};
    case TooltipEdge::bottom:
        return {centredX, control.bottom() + kGap};
    case TooltipEdge::trailing:
        return {control.right() + kGap, centredY};
    }
    return {centredX, centredY};
}

// Picks the middle of the side that faces the control, so a bubble of 80 by 30 above its control
// grows from (40, 30), its lower edge.
QPointF tooltipScaleAnchor(TooltipEdge edge, const QSizeF &bubble)
{
    switch (edge) {
    case TooltipEdge::top:
        return {bubble.width() / 2, bubble.height()};
    case TooltipEdge::leading:
        return {bubble.width(), bubble.height() / 2};
    case TooltipEdge::bottom:
        return {bubble.width() / 2, 0};
    case TooltipEdge::trailing:
        return {0, bubble.height() / 2};
    }
    return {bubble.width() / 2, bubble.height() / 2};
}

TooltipModifier::TooltipModifier(QWidget *control, QString title, std::optional<QString> subtitle,
                                 std::optional<QString> shortcut, TooltipEdge edge, std::chrono::milliseconds delay)
    : QObject(control)
    , m_control(control)
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle))
    , m_shortcut(std::move(shortcut))
    , m_edge(edge)
    , m_delay(delay)
    , m_showTask(this)
    , m_hideTask(this)
{
    control->setAttribute(Qt::WA_Hover);
    // The control is also the parent of this object, so the filter goes away with the control and
    // needs no owner of its own.
    control->installEventFilter(this);
}

// The bubble is a child of the window, not of this object, and would outlive it without this call.
TooltipModifier::~TooltipModifier()
{
    removeBubble();
}

bool TooltipModifier::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_control) {
        switch (event->type()) {
        case QEvent::Enter:
            onHoverChanged(true);
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            // Hide can follow a Leave, or come while the pointer is elsewhere. A second
            // onHoverChanged(false) would find m_shown already cleared and remove the bubble in
            // the middle of its fade.
            if (m_hovering)
                onHoverChanged(false);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            place();
            break;
        default:
            break;
        }
    }
    // Events are only observed here; the base class returns false, so the control still handles
    // them itself.
    return QObject::eventFilter(watched, event);
}

// Entering starts the delay and leaving ends it. A return during the fade-out keeps the existing
// bubble: the pending removal is cancelled, the fade runs on, and the bubble grows back once the
// full delay has passed again.
void TooltipModifier::onHoverChanged(bool hovering)
{
    m_hovering = hovering;
    if (!hovering) {
        m_showTask.cancel();
        // Cleared at once, so shown() is already false while the bubble is still fading.
        const bool wasShown = std::exchange(m_shown, false);
        if (!wasShown || !m_bubble || reducesMotion()) {
            // Never shown: nothing is left to draw once the pointer is gone.
            removeBubble();
            return;
        }
        // A shown bubble fades out quickly, then goes.
        const KitTiming quick = KitTiming::from(Theme::Motion::quick);
        m_bubble->animatePresence(0, quick);
        // The removal waits as long as the fade takes to settle; an earlier one would cut off its
        // last frames.
        m_hideTask.start(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::duration<double>(quick.settleSeconds())),
                         [this] {
                             if (!m_hovering)
                                 removeBubble();
                         });
        return;
    }
    // Must come before the check for an existing bubble, since a removal still pending could take
    // away the one about to be reused.
    m_hideTask.cancel();
    if (!m_bubble && m_control && m_control->window()) {
        // Laid out but invisible during the delay, so it appears already in its final place.
        m_bubble = new ManagerTooltipBubble(m_title, m_subtitle, m_shortcut, m_control->window());
        m_bubble->setPresence(0);
        // The anchor depends on the body size, which is fixed by the texts given to the
        // constructor, so it is set once for each bubble.
        m_bubble->setScaleAnchor(tooltipScaleAnchor(m_edge, m_bubble->bodySize()));
        place();
        m_bubble->show();
        m_bubble->raise();
    }
    m_showTask.start(m_delay, [this] {
        if (!m_hovering)
            return;
        m_shown = true;
        if (m_bubble)
            m_bubble->animatePresence(1, KitTiming::from(Theme::Motion::standard));
    });
}

// Does nothing without a bubble, so move and resize events may call it at any time. The position
// is worked out in the coordinates of the bubble's parent, the control's window.
void TooltipModifier::place()
{
    if (!m_bubble || !m_control)
        return;
    const QRectF control(m_control->mapTo(m_bubble->parentWidget(), QPoint(0, 0)), QSizeF(m_control->size()));
    const QPointF origin = tooltipBubbleOrigin(m_edge, control, m_bubble->bodySize());
    const QMargins margins = ManagerTooltipBubble::shadowMargins();
    // The origin is that of the body, but move() places the whole widget. With margins of 26 left
    // and 16 above, an origin of (80, 12) puts the widget at (54, -4).
    m_bubble->move((origin - QPointF(margins.left(), margins.top())).toPoint());
}

void TooltipModifier::removeBubble()
{
    // Later, not at once: this may run while Qt walks the window's children.
    if (m_bubble) {
        // Hidden first, because deleteLater() waits for the event loop and the bubble would stay
        // visible until then. Clearing m_bubble makes the next entry build a new one.
        m_bubble->hide();
        m_bubble->deleteLater();
    }
    m_bubble = nullptr;
}

} // namespace quorvel
