/*
 * Shows the playhead from the store's time, scale and scroll offset, and turns drags of its handle
 * into new playhead times. A press on the handle captures the lane geometry, each move runs
 * dragChanged(), which resolves snapping and writes the store, and the release runs dragEnded().
 * The widget's mask follows the same geometry as the painting and decides which pixels take the
 * pointer. Whatever moves the line, the handle or the guide must therefore refresh the mask as
 * well as repaint.
 */
#include "Quorvel/editor/ui/editor-page/EditorPlayheadOverlay.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/timeline-rules/TimelineSnapping.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "Quorvel/editor/ui/editor-page/PlayheadHandle.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "Quorvel/editor/ui/timeline/TimelineLaneMeasures.h"
#include "Quorvel/editor/ui/timeline/TimelinePlayableDuration.h"
#include "shared/config/UserSettings.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace quorvel {

QColor EditorPlayheadOverlay::amber()
{
    return QColor::fromRgbF(0.93f, 0.71f, 0.26f);
}

QColor EditorPlayheadOverlay::snappedColor()
{
    return QColor::fromRgbF(0.98f, 0.95f, 0.6f);
}

EditorPlayheadOverlay::EditorPlayheadOverlay(EditorStore &store, TimelineHost &coordinator, QWidget *parent)
    : QWidget(parent), m_store(store), m_coordinator(coordinator)
{
    setObjectName(QStringLiteral("EditorPlayheadOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&m_store, &EditorStore::observedWrite, this, [this](const QString &field) {
        if (field == QLatin1String("playhead") || field == QLatin1String("zoomLevel")
            || field == QLatin1String("pixelsPerSecond") || field == QLatin1String("tracks")) {
            // A repaint alone would be cut off at the line's old place, and clicks would still be
            // caught there.
            updateMask();
            update();
        }
    });
    connect(&m_coordinator, &TimelineHost::timelineScrollOffsetObservedXPublished, this, [this] {
        updateMask();
        update();
    });
    updateMask();
}

void EditorPlayheadOverlay::setSnappedToBoundary(bool snapped)
{
    if (m_isSnappedToBoundary == snapped)
        return;
    m_isSnappedToBoundary = snapped;
    // Only the colour depends on this flag, so the mask can stay.
    update();
}

double EditorPlayheadOverlay::pointsPerSecond() const
{
    return m_store.viewport().pixelsPerSecond() * m_store.viewport().zoomLevel();
}

double EditorPlayheadOverlay::leadingInset() const
{
    return TimelineLaneMeasures::effectiveLeadingInset();
}

double EditorPlayheadOverlay::scrollOffset() const
{
    return m_coordinator.timelineScrollOffsetObservedX();
}

double EditorPlayheadOverlay::laneWidth() const
{
    // A widget narrower than the inset gives 0 rather than a negative width.
    return std::max(width() - leadingInset(), 0.0);
}

double EditorPlayheadOverlay::playheadX() const
{
    // With 100 pixels per second, zoom 2, the playhead at 3 s and a scroll of 150, this is 200 * 3
    // - 150 = 450. It turns negative once the playhead is scrolled off to the left.
    return pointsPerSecond() * m_store.playhead() - scrollOffset();
}

double EditorPlayheadOverlay::lineWidth() const
{
    return TrackNormalization::magneticTimelineReskinEnabled() ? 1 : 2;
}

QRectF EditorPlayheadOverlay::lineRect() const
{
    const double x = leadingInset() + playheadX();
    return {x - lineWidth() / 2, double(topOverhang), lineWidth(), double(height() - topOverhang)};
}

QRectF EditorPlayheadOverlay::handleRect() const
{
    const double x = leadingInset() + playheadX();
    // Centred on the lanes' top edge: with an overhang of 10 and a height of 20 the handle spans y
    // 0 to 20 and just fits the widget.
    return {x - handleWidth / 2, topOverhang - handleHeight / 2, handleWidth, handleHeight};
}

bool EditorPlayheadOverlay::handleContains(const QPointF &point) const
{
    return handleRect().contains(point);
}

QColor EditorPlayheadOverlay::currentColor() const
{
    return m_isSnappedToBoundary ? snappedColor() : amber();
}

void EditorPlayheadOverlay::updateMask()
{
    // Only the line, the handle with its shadows and the guide are the overlay's; the lane area's
    // clip keeps them right of the inset.
    const QRect laneArea(int(std::floor(leadingInset())), 0, int(std::ceil(laneWidth())), height());
    // Aligning rounds outwards, so a line at a fractional x does not lose its edge to the mask.
    QRegion region(lineRect().toAlignedRect().adjusted(-2, 0, 2, 0));
    region += PlayheadHandle::paintedRect(handleRect()).toAlignedRect();
    if (m_snapGuideTime) {
        // The same expression as in paintEvent(); if the two differ, the mask cuts into the
        // painted guide.
        const double x = leadingInset() + *m_snapGuideTime * pointsPerSecond() - scrollOffset() - guideWidth / 2;
        region += QRectF(x, topOverhang, guideWidth, height() - topOverhang).toAlignedRect();
    }
    region &= laneArea;
    // An empty mask would mean "no mask": keep one pixel outside the view instead.
    setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

void EditorPlayheadOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void EditorPlayheadOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setClipRect(QRectF(leadingInset(), 0, laneWidth(), height()));
    const QColor color = currentColor();
    if (m_snapGuideTime) {
        // The guide shares the line's current colour at lower opacity and is painted first, so the
        // line and the handle stand over it.
        QColor guide = color;
        guide.setAlphaF(float(guideOpacity));
        const double x = leadingInset() + *m_snapGuideTime * pointsPerSecond() - scrollOffset() - guideWidth / 2;
        painter.fillRect(QRectF(x, topOverhang, guideWidth, height() - topOverhang), guide);
    }
    // With the magnetic look the lanes draw their own playhead line: the line here is a clear box
    // of its size and place, and only the handle shows.
    if (!TrackNormalization::magneticTimelineReskinEnabled())
        painter.fillRect(lineRect(), color);
    PlayheadHandle{color}.draw(painter, handleRect());
}

void EditorPlayheadOverlay::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // Other buttons are passed on to the parent widget.
        event->ignore();
        return;
    }
    // Only the handle scrubs; the line takes the click so it does not reach the lanes below.
    if (!handleContains(event->position()))
        return;
    m_dragging = true;
    // The whole drag uses the width, scroll and scale of this moment, so the same pointer position
    // keeps meaning the same time even if the timeline scrolls or zooms meanwhile.
    m_dragLaneWidth = laneWidth();
    m_dragScroll = scrollOffset();
    m_dragPPS = pointsPerSecond();
    // The press is itself a drag step: it centres the playhead on the pointer, or snaps it, before
    // the mouse moves.
    dragChanged(event->position().x() - leadingInset(), m_dragLaneWidth, m_dragScroll, m_dragPPS);
}

void EditorPlayheadOverlay::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        dragChanged(event->position().x() - leadingInset(), m_dragLaneWidth, m_dragScroll, m_dragPPS);
}

void EditorPlayheadOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    dragEnded();
}

void EditorPlayheadOverlay::dragChanged(double pointerX, double lanes, double scroll, double pps)
{
    // Raised before the range check below, so scrubbing counts as begun even when this step moves
    // nothing; dragEnded() lowers it.
    if (!m_store.playback().isScrubbing())
        m_store.playback().setIsScrubbing(true);
    // Up to 48 points past either end the pointer still counts and is clamped to that end; farther
    // out the playhead keeps its last time. Writing the scale test as a negation also turns away
    // NaN, and it keeps the division below from a zero scale.
    if (pointerX < -pointerMargin || pointerX > lanes + pointerMargin || !(pps > 0))
        return;
    const double clamped = lanes > 0 ? std::clamp(pointerX, 0.0, lanes) : 0.0;
    // With lanes 800 wide, a scroll of 200 and 100 points per second, a pointer at 820 is clamped
    // to 800 and gives (800 + 200) / 100 = 10 s. A pointer at 860 is past 848 and never gets here.
    const double rawTime = std::max(clamped + scroll, 0.0) / pps;
    const Resolution resolution = resolveDrag(rawTime, pps);
    m_store.setPlayhead(resolution.time);
    m_snapGuideTime = resolution.guide;
    m_isSnappedToBoundary = resolution.guide.has_value();
    // The next step compares against the unsnapped time, not the snapped one the store was given.
    m_previousRawTime = resolution.raw;
    updateMask();
    update();
}

EditorPlayheadOverlay::Resolution EditorPlayheadOverlay::resolveDrag(double rawTime, double pps) const
{
    const double duration = playableTimelineDuration(m_store);
    // The snapping distance is in points, hence the scale beside it: at 100 points per second, 6
    // points are 0.06 s.
    const TimelineHelpers::ClampedTrimEdge snapped = TimelineHelpers::clampTrimEdge(
        m_previousRawTime, TimelineHelpers::segmentEdgeTimes(m_store.tracks()),
        FeatureFlags::UserSettings::playheadSnappingEnabled(), rawTime, duration, snappingDistance, pps);
    Resolution resolution;
    resolution.time = snapped.time;
    resolution.raw = snapped.unsnappedTime;
    // A target alone is not enough: the guide appears only if the resulting time really lies on
    // it, within a millionth of a second.
    if (snapped.snappedTarget && std::abs(snapped.time - *snapped.snappedTarget) <= 1e-6)
        resolution.guide = snapped.snappedTarget;
    return resolution;
}

void EditorPlayheadOverlay::dragEnded()
{
    m_store.playback().setIsScrubbing(false);
    m_store.playback().prewarmFramesAtPlayhead();
    // The next drag must start without a previous time. The playhead itself stays where the last
    // step put it.
    m_previousRawTime.reset();
    m_snapGuideTime.reset();
    m_isSnappedToBoundary = false;
    updateMask();
    update();
}

} // namespace quorvel
