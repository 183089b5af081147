/*
 * Stores the timeline's display values and announces each write after the member is set, so a
 * listener reads the new value.
 */
#include "Quorvel/editor/store/TimelineViewport.h"

#include "Quorvel/editor/store/EditorStore.h"

namespace quorvel {

// The effective scale is updated before the zoom is published, so a zoomLevelPublished listener
// finds both in step: zoom 2 over a base of 50 gives 100.
void TimelineViewport::setZoomLevel(double zoom)
{
    m_zoomLevel = zoom;
    emit m_store.observedWrite(QStringLiteral("zoomLevel"));
    setEffectivePixelsPerSecond(m_pixelsPerSecond * m_zoomLevel);
    emit m_store.zoomLevelPublished(m_zoomLevel);
}

void TimelineViewport::setTrackHeight(double points)
{
    m_trackHeight = points;
    emit m_store.observedWrite(QStringLiteral("trackHeight"));
    emit m_store.trackHeightPublished(m_trackHeight);
}

void TimelineViewport::setRulerHeight(double points)
{
    m_rulerHeight = points;
    emit m_store.observedWrite(QStringLiteral("rulerHeight"));
}

void TimelineViewport::setTimelineScrollOffsetX(double points)
{
    m_timelineScrollOffsetX = points;
    emit m_store.observedWrite(QStringLiteral("timelineScrollOffsetX"));
}

void TimelineViewport::setPixelsPerSecond(double pixels)
{
    m_pixelsPerSecond = pixels;
    emit m_store.observedWrite(QStringLiteral("pixelsPerSecond"));
    setEffectivePixelsPerSecond(m_pixelsPerSecond * m_zoomLevel);
}

// Reached only through the zoom and base scale setters, which keeps the value equal to their
// product.
void TimelineViewport::setEffectivePixelsPerSecond(double pixels)
{
    m_effectivePixelsPerSecond = pixels;
    emit m_store.observedWrite(QStringLiteral("effectivePixelsPerSecond"));
    emit m_store.effectivePixelsPerSecondPublished(pixels);
}

} // namespace quorvel
