/*
 * Paints a track with a window showing which part of an asset the clip uses, and turns horizontal
 * drags into proposed clip starts. A drag does not move the window by itself: the proposal goes
 * out through onDragChanged, and the window moves when setRange() brings in new values. Press,
 * move and release measure from an anchor taken at the press. Hovering and dragging share one
 * animated highlight, which paintEvent() turns into the window's opacity.
 */
#include "Quorvel/editor/ui/segment-inspector/controls/ClippingBar.h"
#include "shared/ui-kit/SystemColors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

double clippingFraction(double value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

// The longer duration spans the whole track, so a clip longer than its asset fills the bar. The
// 0.01 floor keeps later divisions away from zero.
double clippingScale(double assetDuration, double clipDuration)
{
    double scale = std::max(std::isfinite(assetDuration) ? assetDuration : 0.0, std::isfinite(clipDuration) ? clipDuration : 0.0);
    return std::max(scale, 0.01);
}

} // namespace

// The ticker's test holds until the highlight has settled, so highlightChanged() has to kick it
// again for each new fade.
ClippingBar::ClippingBar(Config config, QWidget *parent)
    : QWidget(parent)
    , m_config(std::move(config))
    , m_highlightFrames(new FrameTicker(this, [this] { return !m_highlight.isSettled(); }))
{
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
}

void ClippingBar::setRange(double assetDuration, double clipStart, double clipDuration)
{
    m_config.assetDuration = assetDuration;
    m_config.clipStart = clipStart;
    m_config.clipDuration = clipDuration;
    update();
}

QRectF ClippingBar::windowRect(double assetDuration, double clipStart, double clipDuration, double minVisualWidth,
                               double width, double height)
{
    const double scale = clippingScale(assetDuration, clipDuration);
    const double startFraction = clippingFraction(clipStart / scale);
    const double widthFraction = clippingFraction(clipDuration / scale);
    const double track = std::max(width, 1.0);
    const double x = track * startFraction;
    const double w = track * widthFraction;
    // A window too narrow to show becomes a circle as wide as the bar is high, shifted left if
    // needed to stay on the track. With a 100 s asset, a 1 s clip at 95 s and a 200 × 20 bar, x is
    // 190 and the width 2, so the circle sits at 180.
    if (w < std::max(height, minVisualWidth))
        return {std::min(std::max(track - height, 0.0), std::max(x, 0.0)), 0, height, height};
    const double shown = std::max(w, minVisualWidth);
    return {std::min(std::max(track - shown, 0.0), std::max(x, 0.0)), 0, shown, height};
}

QRectF ClippingBar::windowRect() const
{
    return windowRect(m_config.assetDuration, m_config.clipStart, m_config.clipDuration, m_config.minVisualWidth, width(),
                      height());
}

double ClippingBar::scaleSeconds() const
{
    return clippingScale(m_config.assetDuration, m_config.clipDuration);
}

// Converts pixels to seconds and keeps the clip within the scale. On a 300-pixel bar for 60 s,
// dragging 50 pixels right adds 10 s, so an anchor of 5 gives 15; a 50 s clip is held at 60 − 50 =
// 10.
double ClippingBar::proposedStart(double translation) const
{
    const double scale = scaleSeconds();
    const double start = std::max(m_dragAnchorStart + translation / std::max(double(width()), 1.0) * scale, 0.0);
    return std::min(start, std::max(scale - m_config.clipDuration, 0.0));
}

double ClippingBar::windowOpacity() const
{
    return 0.75 + (0.95 - 0.75) * std::clamp(m_highlight.value(), 0.0, 1.0);
}

void ClippingBar::highlightChanged()
{
    const double target = m_isHovering || m_isDragging ? 1 : 0;
    // Pressing while hovering leaves the target at 1, so the running fade is not restarted.
    if (m_highlight.target() != target) {
        transition(m_highlight, target, KitTiming{KitCurve::easeInOut, highlightSeconds});
        m_highlightFrames->kick();
    }
    update();
}

void ClippingBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    QPainterPath track;
    track.addRoundedRect(QRectF(0, 0, width(), h), h / 2, h / 2);
    painter.fillPath(track, QColor::fromRgbF(1, 1, 1, 0.08f));
    QColor colour = SystemColors::accent();
    colour.setAlphaF(float(windowOpacity()));
    const QRectF window = windowRect();
    QPainterPath shape;
    if (window.width() <= h + 1e-9 && window.width() == window.height())
        shape.addEllipse(window);
    else
        shape.addRoundedRect(window, h / 2, h / 2);
    painter.fillPath(shape, colour);
}

void ClippingBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_moved = false;
    m_pressX = event->position().x();
    // A press starts the drag at once (a drag of no distance), as a tap with no move does too.
    m_isDragging = true;
    // setRange() may change clipStart during the drag. Measuring from the current start instead of
    // this anchor would add the distance already covered again on each move.
    m_dragAnchorStart = m_config.clipStart;
    setCursor(Qt::ClosedHandCursor);
    if (m_config.onDragChanged)
        m_config.onDragChanged(proposedStart(0));
    highlightChanged();
}

void ClippingBar::mouseMoveEvent(QMouseEvent *event)
{
    // Mouse tracking delivers moves with no button down too; those must not propose a start.
    if (!m_pressed)
        return;
    m_moved = true;
    if (m_config.onDragChanged)
        m_config.onDragChanged(proposedStart(event->position().x() - m_pressX));
}

// The order of callbacks is the final position, then the end of the drag, then the tap. A click
// without a move therefore reports its unchanged position twice and ends a drag before onTapped
// runs, while a single move event, however small, rules out the tap.
void ClippingBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    if (m_config.onDragChanged)
        m_config.onDragChanged(proposedStart(event->position().x() - m_pressX));
    if (m_config.onDragEnded)
        m_config.onDragEnded();
    m_isDragging = false;
    setCursor(m_isHovering ? Qt::OpenHandCursor : Qt::ArrowCursor);
    if (!m_moved && m_config.onTapped)
        m_config.onTapped();
    highlightChanged();
}

void ClippingBar::enterEvent(QEnterEvent *)
{
    m_isHovering = true;
    if (!m_isDragging)
        setCursor(Qt::OpenHandCursor);
    highlightChanged();
}

// While a button is held, the bar keeps receiving the mouse outside its bounds, so the closed hand
// stays until the release picks the cursor from m_isHovering.
void ClippingBar::leaveEvent(QEvent *)
{
    m_isHovering = false;
    if (!m_isDragging)
        setCursor(Qt::ArrowCursor);
    highlightChanged();
}

} // namespace quorvel
