/*
 * Draws the time ruler and turns pointer presses into playhead moves. Widget x becomes lane x by
 * taking off the leading inset, acceptedLaneX() filters and clamps it, and seekTime() converts it
 * to time through scale and scroll offset; painting runs the same mapping backwards. A press
 * starts a drag that moves the playhead with snapping, the release ends the scrub, and a release
 * that hardly moved then seeks to the unsnapped time. The stored lane width has to be current
 * before pointer input, because acceptedLaneX() clamps against it.
 */
#include "Quorvel/editor/ui/timeline/TimelineRuler.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/timeline-rules/TimelineSnapping.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "Quorvel/editor/ui/timeline/TimelineLaneMeasures.h"
#include "Quorvel/editor/ui/timeline/TimelinePlayableDuration.h"
#include "shared/config/UserSettings.h"
#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/TextStyles.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QResizeEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvel {

namespace {

// Seconds in ascending order, which tickSpacing() relies on when two intervals fit equally well.
constexpr std::array<double, 14> kTickIntervals{0.05, 0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600};
// Beyond this many ticks in view the scale is absurd; nothing is drawn rather than looping.
constexpr qint64 kMostTicksDrawn = 100000;
// A press that moved less than this is also a tap.
constexpr double kTapSlop = 4;
constexpr double kAddTrackPadding = 8;

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

// ---- Playhead handle ----------------------------------------------------------------------------

QPainterPath TimelineRulerPlayheadPentagon::path(const QRectF &rect)
{
    const double h = rect.height();
    const std::array<std::pair<QPointF, double>, 5> vertices{{
        {{rect.left(), rect.top()}, 2.5},
        {{rect.right(), rect.top()}, 2.5},
        {{rect.right(), rect.top() + 0.42 * h}, 1.5},
        {{rect.center().x(), rect.bottom()}, 0.75},
        {{rect.left(), rect.top() + 0.42 * h}, 1.5},
    }};
    QPainterPath path;
    // Each corner becomes a quadratic curve from a point on the incoming edge to one on the
    // outgoing edge, with the corner as control point. In a 10 by 12 frame the top-left curve runs
    // from (0, 2.5) to (2.5, 0).
    for (std::size_t index = 0; index < vertices.size(); ++index) {
        const QPointF v = vertices[index].first;
        const QPointF p = vertices[(index + vertices.size() - 1) % vertices.size()].first;
        const QPointF n = vertices[(index + 1) % vertices.size()].first;
        // The 0.001 floor keeps the divisions below defined when an empty rect makes corners
        // coincide.
        const double lenIn = std::max(std::hypot(v.x() - p.x(), v.y() - p.y()), 0.001);
        const double lenOut = std::max(std::hypot(n.x() - v.x(), n.y() - v.y()), 0.001);
        // At most half of either edge is used, so the curves of neighbouring corners cannot
        // overlap in a small rect.
        const double r = std::min({vertices[index].second, lenIn / 2, lenOut / 2});
        const QPointF a = v + (p - v) * (r / lenIn);
        const QPointF b = v + (n - v) * (r / lenOut);
        if (index == 0)
            path.moveTo(a);
        else
            path.lineTo(a);
        path.quadTo(v, b);
    }
    path.closeSubpath();
    return path;
}

void TimelineRulerPlayheadHandle::draw(QPainter &painter, const QRectF &frame)
{
    const QPainterPath pentagon = TimelineRulerPlayheadPentagon::path(frame);
    painter.fillPath(pentagon, TimelineRuler::magneticBackground);
    QPen pen(TimelineRuler::playheadAmber, strokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(pentagon, pen);
}

// ---- Ruler ---------------------------------------------------------------------------------------

TimelineRuler::TimelineRuler(EditorStore &store, std::optional<double> observedScrollOffsetX,
                             std::shared_ptr<TestingHook> testingHook, AddTrackButtonFactory addTrackButton,
                             QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_observedScrollOffsetX(observedScrollOffsetX)
    , m_testingHook(std::move(testingHook))
{
    // Without tracking, Qt sends moves only while a button is held, and the hover line would not
    // follow a free pointer.
    setMouseTracking(true);
    // Both an absent factory and one that returns null leave the ruler without a button. Parenting
    // the button makes the ruler its owner.
    if (addTrackButton) {
        m_addTrackButton = addTrackButton(store);
        if (m_addTrackButton)
            m_addTrackButton->setParent(this);
    }
    // Any field the ruler reads may have changed: it draws again.
    connect(&store, &EditorStore::observedWrite, this, [this] {
        placeAddTrackButton();
        update();
    });
    placeAddTrackButton();
}

TimelineRuler::~TimelineRuler()
{
    removeTestingHook();
}

void TimelineRuler::setObservedScrollOffsetX(std::optional<double> offset)
{
    m_observedScrollOffsetX = offset;
    update();
}

QSize TimelineRuler::sizeHint() const
{
    return QSize(600, int(std::ceil(m_store.viewport().rulerHeight())));
}

// Keeps the interval whose spacing is nearest the preferred 80 points. At 100 points per second
// 0.5 s is 30 points off and 1 s is 20 off, so 1 s wins and every fifth tick is major. The strict
// comparison keeps the shorter interval on a tie.
TimelineRuler::TickSpacing TimelineRuler::tickSpacing(double pixelsPerSecond)
{
    double interval = kTickIntervals.front();
    for (std::size_t index = 1; index < kTickIntervals.size(); ++index)
        if (std::abs(kTickIntervals[index] * pixelsPerSecond - preferredTickSpacing)
            < std::abs(interval * pixelsPerSecond - preferredTickSpacing))
            interval = kTickIntervals[index];
    // Labels thus fall on round steps: 0.05 s ticks give one every 0.5 s, 0.25 s ticks every 2.5
    // s, 2 s ticks every 10 s.
    const int majorEvery = interval < 1 ? 10 : interval < 5 ? 5 : 2;
    return {majorEvery, interval};
}

QString TimelineRuler::timecodeLabel(double seconds)
{
    // Rounding the whole time first lets tenths carry into seconds and minutes: 59.96 becomes 600
    // tenths and reads "1:00", not "0:60". 61.25 becomes 613 tenths and reads "1:01.3".
    const long long tenths = std::llround(seconds * 10); // halves away from zero
    const long long minutes = tenths / 600;
    const long long secs = tenths / 10 - minutes * 60;
    const long long fraction = tenths % 10;
    if (fraction != 0)
        return QString::asprintf("%lld:%02lld.%lld", minutes, secs, fraction);
    return QString::asprintf("%lld:%02lld", minutes, secs);
}

double TimelineRuler::leadingInset() const
{
    return TimelineLaneMeasures::effectiveLeadingInset();
}

double TimelineRuler::laneWidth() const
{
    // A widget narrower than the inset has a lane of width 0, never a negative one, which the
    // clamp in acceptedLaneX() depends on.
    return std::max(width() - leadingInset(), 0.0);
}

double TimelineRuler::scale() const
{
    // Points per second on screen, zoom included; every conversion between time and x here uses
    // this value.
    return m_store.viewport().pixelsPerSecond() * m_store.viewport().zoomLevel();
}

double TimelineRuler::scrollOffset() const
{
    return m_observedScrollOffsetX.value_or(m_store.viewport().timelineScrollOffsetX());
}

std::optional<double> TimelineRuler::acceptedLaneX(double laneX) const
{
    const double lane = m_lastKnownLaneWidth;
    // With a lane of 500, -30 gives 0, 548 gives 500 and 549 gives nothing. The negated test also
    // turns away NaN, which fails both comparisons.
    if (!(laneX >= -pointerMargin && laneX <= lane + pointerMargin))
        return std::nullopt;
    return std::clamp(laneX, 0.0, lane);
}

bool TimelineRuler::isOverLaneColumn(double x) const
{
    // Stricter than acceptedLaneX(): there is no margin, and the width is the current one. A press
    // has to begin inside the lane, while a drag may run past its ends.
    const double laneX = x - leadingInset();
    return laneX >= 0 && laneX <= laneWidth();
}

// At 100 points per second and a scroll offset of 50, lane x 150 is a raw time of 2 s; in a
// timeline of 1.5 s the pair is 1.5 and 2. A scale that is not above 0 gives time 0 instead of a
// division by zero.
std::pair<double, double> TimelineRuler::seekTime(double laneX) const
{
    const double pps = scale();
    const double raw = pps > 0 ? std::max(laneX + scrollOffset(), 0.0) / pps : 0;
    return {std::min(playableTimelineDuration(m_store), raw), raw};
}

void TimelineRuler::tapSeek(double laneX)
{
    const std::optional<double> x = acceptedLaneX(laneX);
    if (!x)
        return;
    const double time = seekTime(*x).first;
    // No snapping here: the store gets the time under the pointer, and the drag's leftovers are
    // cleared so that no guide stays on screen.
    m_store.seek(time);
    m_playheadDragPreviousRawTime.reset();
    m_playheadDragSnapGuideTime.reset();
    update();
}

void TimelineRuler::dragSeekChanged(double laneX)
{
    // Beyond the margin the step is dropped whole, so the playhead and guide stay where the last
    // accepted step put them.
    const std::optional<double> x = acceptedLaneX(laneX);
    if (!x)
        return;
    const double time = seekTime(*x).first;
    // The time goes in already limited to the duration, together with the previous step's
    // unsnapped time, which is empty on the first step of a drag.
    const TimelineHelpers::ClampedTrimEdge snapped = TimelineHelpers::clampTrimEdge(
        m_playheadDragPreviousRawTime, TimelineHelpers::segmentEdgeTimes(m_store.tracks()),
        FeatureFlags::UserSettings::playheadSnappingEnabled(), time, playableTimelineDuration(m_store),
        snapDistancePoints, scale());
    // Serves as the drag's beginning too: the first accepted step raises the flag, later ones find
    // it set, and dragSeekEnded() lowers it.
    if (!m_store.playback().isScrubbing())
        m_store.interact([](EditorStore &store) { store.playback().setIsScrubbing(true); });
    m_store.setPlayhead(snapped.time);
    m_playheadDragSnapGuideTime = snapped.snappedTarget;
    // The next step must compare with where the pointer was, not with the edge the playhead jumped
    // to, so the unsnapped time is kept.
    m_playheadDragPreviousRawTime = snapped.unsnappedTime;
    update();
}

void TimelineRuler::dragSeekEnded()
{
    m_store.playback().setIsScrubbing(false);
    m_store.playback().prewarmFramesAtPlayhead();
    // Forgotten here so that the next drag does not start from this one's last position.
    m_playheadDragPreviousRawTime.reset();
    m_playheadDragSnapGuideTime.reset();
    update();
}

// Begin and change are bound to the same method, as a drag has no separate first step. The
// functions capture this, so they must not stay in the shared hook after the ruler is gone.
void TimelineRuler::installTestingHook()
{
    if (!m_testingHook)
        return;
    m_testingHook->triggerTapSeek = [this](double x) { tapSeek(x); };
    m_testingHook->triggerDragSeekBegin = [this](double x) { dragSeekChanged(x); };
    m_testingHook->triggerDragSeekChange = [this](double x) { dragSeekChanged(x); };
    m_testingHook->triggerDragSeekEnd = [this] { dragSeekEnded(); };
    m_testingHook->currentSnapGuideTime = [this] { return m_playheadDragSnapGuideTime; };
}

// The hook object is shared with its holder and may outlive the ruler, so it is emptied rather
// than dropped; its functions would otherwise point at a dead widget.
void TimelineRuler::removeTestingHook()
{
    if (!m_testingHook)
        return;
    *m_testingHook = TestingHook();
}

// Refreshes the width that acceptedLaneX() clamps against. A press calls it as well as a resize,
// since the inset is read afresh and can differ without the widget changing size.
void TimelineRuler::trackLaneWidth()
{
    const double lane = laneWidth();
    if (lane != m_lastKnownLaneWidth) {
        m_lastKnownLaneWidth = lane;
        if (isVisible())
            installTestingHook();
    }
}

void TimelineRuler::placeAddTrackButton()
{
    if (!m_addTrackButton)
        return;
    const bool classic = !TrackNormalization::magneticTimelineReskinEnabled();
    m_addTrackButton->setVisible(classic);
    if (!classic)
        return;
    const double inset = leadingInset();
    const QSize hint = m_addTrackButton->sizeHint();
    // A hint of 120 in an inset of 100 is cut to 84, leaving 8 on either side; an inset below 16
    // gives 0 rather than a negative width.
    const double buttonWidth = std::max(std::min(double(hint.width()), inset - 2 * kAddTrackPadding), 0.0);
    // The button's margins are room for its shadow: its body is what sits in the middle.
    const QMargins room = m_addTrackButton->contentsMargins();
    const double bodyHeight = hint.height() - room.top() - room.bottom();
    // In a ruler 28 high, a hint of 30 with margins of 4 above and 6 below has a body of 20. The
    // top lands at 28 less 20, halved, less 4, which is 0, and the body spans 4 to 24.
    m_addTrackButton->setGeometry(QRectF(kAddTrackPadding, (height() - bodyHeight) / 2.0 - room.top(), buttonWidth,
                                         hint.height())
                                      .toRect());
}

void TimelineRuler::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    trackLaneWidth();
    placeAddTrackButton();
}

void TimelineRuler::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Set directly, then bound once: after a hide the width may be unchanged, and trackLaneWidth()
    // would then leave the emptied hook unbound.
    m_lastKnownLaneWidth = laneWidth();
    installTestingHook();
}

void TimelineRuler::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    removeTestingHook();
    // The hover ends with the view: shown again, the ruler draws no line until the pointer moves.
    m_hoverLaneX.reset();
}

// ---- Pointer ---------------------------------------------------------------------------------------

void TimelineRuler::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    trackLaneWidth();
    // Only the lane column takes presses; the leading column left of time zero is not part of it.
    if (!isOverLaneColumn(event->position().x()))
        return QWidget::mousePressEvent(event);
    // A set press position marks a drag in progress; moves and releases without it do not seek.
    m_pressAt = event->position();
    m_pressMoved = false;
    // A drag with no minimum distance starts at the press.
    dragSeekChanged(event->position().x() - leadingInset());
}

void TimelineRuler::mouseMoveEvent(QMouseEvent *event)
{
    const double laneX = event->position().x() - leadingInset();
    // Hovering shows only inside the lane proper, though a drag going on at the same moment may
    // still seek from the margin.
    m_hoverLaneX = isOverLaneColumn(event->position().x()) ? acceptedLaneX(laneX) : std::nullopt;
    if (m_pressAt && (event->buttons() & Qt::LeftButton)) {
        const QPointF moved = event->position() - *m_pressAt;
        // Once moved, the press stays moved, so returning to the starting point does not make it a
        // tap. An offset of (2, 3) is about 3.6 and still a tap; (3, 3) is about 4.2 and is not.
        m_pressMoved = m_pressMoved || std::hypot(moved.x(), moved.y()) >= kTapSlop;
        dragSeekChanged(laneX);
    }
    update();
}

void TimelineRuler::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt)
        return QWidget::mouseReleaseEvent(event);
    const bool tapped = !m_pressMoved;
    m_pressAt.reset();
    // Comes before the tap, so that for a click the exact seek is the last write to the playhead.
    dragSeekEnded();
    // The tap is recognised beside the drag: a click ends on the exact, unsnapped time.
    if (tapped)
        tapSeek(event->position().x() - leadingInset());
}

void TimelineRuler::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hoverLaneX.reset();
    update();
}

// ---- Drawing ---------------------------------------------------------------------------------------

void TimelineRuler::paintEvent(QPaintEvent *)
{
    const bool magnetic = TrackNormalization::magneticTimelineReskinEnabled();
    const QColor background = magnetic ? magneticBackground : classicBackground;
    const double inset = leadingInset();
    const double h = height();
    const double lane = laneWidth();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, 0, width(), h), background);
    if (magnetic)
        painter.fillRect(QRectF(0, h - 1, width(), 1), withAlpha(Qt::white, 0.075));

    // From here x 0 is the lane's left edge. The clip keeps ticks and labels that begin left of it
    // out of the leading column.
    painter.save();
    painter.translate(inset, 0);
    painter.setClipRect(QRectF(0, 0, lane, h));
    if (m_hoverLaneX)
        painter.fillRect(QRectF(*m_hoverLaneX - 1, 0, 2, h), hoverColor);
    // Painted before the ticks and playhead, so the translucent guide lies under both. An edge at
    // 3 s, 100 points per second and an offset of 120 gives x 180 and a bar from 178 to 182.
    if (m_playheadDragSnapGuideTime) {
        const double x = *m_playheadDragSnapGuideTime * scale() - scrollOffset();
        painter.fillRect(QRectF(x - 2, 0, 4, h), withAlpha(playheadAmber, 0.42));
    }
    paintTicks(painter, lane, m_store.viewport().rulerHeight(), magnetic);
    // The playhead is left out for as long as playback runs.
    if (!m_store.playback().isPlaying())
        paintPlayhead(painter, h, magnetic);
    painter.restore();
}

void TimelineRuler::paintTicks(QPainter &painter, double width, double height, bool magnetic) const
{
    const double pps = scale();
    if (!(pps > 0) || !(width > 0))
        return;
    const double scroll = scrollOffset();
    const double startTime = std::max(scroll / pps, 0.0);
    const double endTime = std::max((width + scroll) / pps, startTime);
    const TickSpacing spacing = tickSpacing(pps);
    // Rounded outwards to cover partly visible intervals: with 1 s ticks a view from 1.3 s to 5.3
    // s draws ticks 1 to 6. A major tick just left of the view can still show the part of its
    // label that reaches in.
    const double firstIndex = std::floor(startTime / spacing.interval);
    const double lastIndex = std::ceil(endTime / spacing.interval);
    // Tested while still doubles, because converting a non-finite value to an integer is
    // undefined.
    if (!std::isfinite(firstIndex) || !std::isfinite(lastIndex) || lastIndex < firstIndex
        || lastIndex - firstIndex > double(kMostTicksDrawn))
        return;
    // The caption-2 style, its digits of one width.
    QFont font = textStyleFont(this->font(), TextStyle::caption2);
    font.setStyleHint(QFont::Monospace);
    painter.setFont(font);
    const QColor labelColor = withAlpha(Qt::white, magnetic ? 0.58 : 0.65);
    for (qint64 k = qint64(firstIndex); k <= qint64(lastIndex); ++k) {
        // Multiplied from the index instead of summed step by step, so rounding errors do not
        // build up along the ruler.
        const double t = spacing.interval * double(k);
        const double x = t * pps - scroll;
        // Counted from time zero and not from the first visible tick, so labels keep to the same
        // times while the view scrolls.
        const bool major = k % spacing.majorEvery == 0;
        if (magnetic) {
            painter.setPen(QPen(withAlpha(Qt::white, major ? 0.38 : 0.16), major ? 1.25 : 1));
            painter.drawLine(QPointF(x, major ? 11 : 15), QPointF(x, 21));
        } else {
            painter.setPen(QPen(withAlpha(Qt::white, major ? 0.5 : 0.25), major ? 1.5 : 1));
            painter.drawLine(QPointF(x, 0), QPointF(x, major ? height : 0.6 * height));
        }
        if (!major)
            continue;
        const QString label = timecodeLabel(t);
        const QFontMetricsF metrics(font);
        // This is the label's top-left corner; drawText() takes a baseline, hence the ascent added
        // below.
        const QPointF topLeft(x + 4, magnetic ? 2 : height - 14);
        painter.setPen(labelColor);
        painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), label);
    }
}

void TimelineRuler::paintPlayhead(QPainter &painter, double height, bool magnetic) const
{
    const double px = m_store.playhead() * scale() - scrollOffset();
    if (!magnetic) {
        painter.fillRect(QRectF(px - 1, 0, 2, height), playheadAmber);
        return;
    }
    // Line and handle together cast one soft amber shadow, blurred 1.5 points round what they draw.
    const QRectF handle(QPointF(px - 5, 1), TimelineRulerPlayheadHandle::size);
    QPainterPath caster;
    caster.addRect(QRectF(px - 0.5, 0, 1, height));
    const QPainterPath pentagon = TimelineRulerPlayheadPentagon::path(handle);
    QPainterPathStroker stroke;
    stroke.setWidth(TimelineRulerPlayheadHandle::strokeWidth);
    // The stroke reaches 0.625 points past the pentagon, so its outline joins the shape. Uniting
    // all parts gives one shadow, with no darker patch where line and handle overlap.
    caster = caster.united(pentagon).united(stroke.createStroke(pentagon));
    paintShapeShadow(painter, caster, withAlpha(playheadAmber, 0.22), 1.5, QPointF(0, 0));
    // Line after shadow, handle after line: the handle's opaque fill hides the stretch of line
    // behind it.
    painter.fillRect(QRectF(px - 0.5, 0, 1, height), playheadAmber);
    TimelineRulerPlayheadHandle::draw(painter, handle);
}

} // namespace quorvel
