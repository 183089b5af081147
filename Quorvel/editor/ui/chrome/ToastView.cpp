/*
 * Lays out and paints a message bubble with its shadow inside the widget's own bounds, and fades
 * the whole widget through an opacity effect. A fade sets a target on the presence value; the
 * ticker then copies that value to the effect frame by frame and announces each step, while a
 * separate timer reports the end. Measuring and painting walk the same row of leading content,
 * symbol and text, so their widths and gaps must stay in step.
 */
#include "Quorvel/editor/ui/chrome/ToastView.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPainter>

#include <cmath>

namespace quorvel {

namespace {

constexpr double kSpacing = 8;
constexpr double kHorizontalPadding = 16;
constexpr double kVerticalPadding = 10;
constexpr double kCornerRadius = 12;
constexpr double kShadowRadius = 14;
// Positive y points down, so the room below comes to 14 above-left and right, 14 − 6 = 8 on top
// and 14 + 6 = 20 at the bottom.
constexpr QPointF kShadowOffset(0, 6);
// Room for the whole shadow: it spreads its radius past the bubble moved 6 points down.
const QMarginsF kShadowRoom(kShadowRadius, kShadowRadius - kShadowOffset.y(), kShadowRadius,
                            kShadowRadius + kShadowOffset.y());

QFont symbolFont() { return Theme::font({13, QFont::DemiBold}); }
QFont textFont() { return Theme::font({14, QFont::DemiBold}); }

} // namespace

ToastView::ToastView(QString message, std::optional<QString> iconSystemName, QWidget *leadingContent, QWidget *parent)
    : QWidget(parent)
    , m_message(std::move(message))
    , m_iconSystemName(std::move(iconSystemName))
    , m_leadingContent(leadingContent)
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_ticker(new FrameTicker(this, [this] {
        // Each frame of a fade takes the fade's value at that moment.
        m_opacity->setOpacity(m_presence.value());
        emit presenceStepped(m_presence.value());
        // Stays true while the fade is under way; it is tested after the value has been applied
        // and announced.
        return !m_presence.isSettled();
    }))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // The bubble keeps its ideal height and may be narrowed.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_opacity->setOpacity(1);
    // The effect covers everything the widget renders, so shadow, bubble and leading content fade
    // as one. The widget takes ownership of it.
    setGraphicsEffect(m_opacity);
    if (m_leadingContent) {
        // Reparenting hands the content to the toast, which deletes it along with itself.
        m_leadingContent->setParent(this);
        m_leadingContent->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

// The width in front of the text, each piece with its trailing gap: content 20 points wide and no
// symbol give 28, neither gives 0.
double ToastView::fixedContentWidth() const
{
    double width = 0;
    if (m_leadingContent)
        width += m_leadingContent->sizeHint().width() + kSpacing;
    if (showsSymbol())
        width += QFontMetricsF(symbolFont()).horizontalAdvance(symbolGlyph(*m_iconSystemName)) + kSpacing;
    return width;
}

// A 100-point message with nothing before it needs 100 + 32 of padding + 28 of shadow room = 160
// points across.
QSize ToastView::sizeHint() const
{
    const QFontMetricsF text(textFont());
    double height = std::max(text.height(), QFontMetricsF(symbolFont()).height());
    if (m_leadingContent)
        height = std::max<double>(height, m_leadingContent->sizeHint().height());
    const double width = fixedContentWidth() + text.horizontalAdvance(m_message);
    // Rounded up, so the text fits whole at the hinted width.
    return QSize(int(std::ceil(width + 2 * kHorizontalPadding + kShadowRoom.left() + kShadowRoom.right())),
                 int(std::ceil(height + 2 * kVerticalPadding + kShadowRoom.top() + kShadowRoom.bottom())));
}

// Leaves no width for the message, which shownText then shortens: without content or symbol this
// is 32 + 28 = 60 points.
QSize ToastView::minimumSizeHint() const
{
    return QSize(int(std::ceil(fixedContentWidth() + 2 * kHorizontalPadding + kShadowRoom.left() + kShadowRoom.right())),
                 sizeHint().height());
}

QMargins ToastView::shadowRoom() { return kShadowRoom.toMargins(); }

QRectF ToastView::bubbleRect() const { return QRectF(rect()).marginsRemoved(kShadowRoom); }

QRectF ToastView::contentRect() const
{
    return bubbleRect().adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
}

QString ToastView::shownText() const
{
    const double available = contentRect().width() - fixedContentWidth();
    // Below the minimum width the remainder turns negative, hence the floor at zero. At 160 points
    // wide with nothing before the text, 100 points are left for it.
    return QFontMetricsF(textFont()).elidedText(m_message, Qt::ElideRight, std::max(0.0, available));
}

void ToastView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_leadingContent) {
        const QRectF content = contentRect();
        const QSize size = m_leadingContent->sizeHint();
        // No layout manages this child, so it is placed by hand at each resize: its left edge at
        // 14 + 16 = 30 points, centred vertically in the content area.
        m_leadingContent->setGeometry(int(content.left()), int(content.center().y() - size.height() / 2.0),
                                      size.width(), size.height());
    }
}

// Jumps straight to the value, with no need of the ticker: effect and listeners are updated here.
void ToastView::setPresence(double presence)
{
    m_presence.set(presence);
    m_opacity->setOpacity(presence);
    emit presenceStepped(presence);
}

void ToastView::animatePresence(bool shown, const KitTiming &timing, std::function<void()> finished)
{
    m_presence.animateTo(shown ? 1 : 0, timing);
    // Kicked only after the new target is set, since a tick on a value already at rest would
    // report the fade as settled.
    m_ticker->kick();
    // The end is timed from the timing's settle length rather than seen by the ticker; 0.25 s
    // becomes 250,000,000 ns. A fade without a callback cancels the pending one, so an earlier
    // fade-out's ending cannot fire after the toast was shown again.
    if (finished)
        m_fadeDone.start(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::duration<double>(timing.settleSeconds())),
                         std::move(finished));
    else
        m_fadeDone.cancel();
}

void ToastView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bubble = bubbleRect();
    const QPainterPath shape = continuousRoundedRect(bubble, kCornerRadius);
    // Painted first, so that the fill and outline lie over the shadow.
    paintShapeShadow(painter, shape, QColor::fromRgbF(0, 0, 0, 0.35), kShadowRadius, kShadowOffset);
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.8));
    // The outline is the bubble's own shape stroked: half of its point lies outside the fill.
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.16), 1));
    painter.drawPath(shape);

    QRectF content = contentRect();
    // The left edge moves past each piece in turn and ends up fixedContentWidth() further right,
    // the offset shownText assumes when it cuts the message.
    if (m_leadingContent)
        content.setLeft(content.left() + m_leadingContent->sizeHint().width() + kSpacing);
    if (showsSymbol()) {
        const QString glyph = symbolGlyph(*m_iconSystemName);
        painter.setFont(symbolFont());
        painter.setPen(QColor::fromRgbF(1, 1, 1, 0.95));
        painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, glyph);
        content.setLeft(content.left() + QFontMetricsF(symbolFont()).horizontalAdvance(glyph) + kSpacing);
    }
    painter.setFont(textFont());
    painter.setPen(Qt::white);
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace quorvel
