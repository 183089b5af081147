#pragma once

namespace quorvel {

class EditorStore;

// How the timeline is shown: its zoom over the base scale (their product is the scale the lanes
// draw at), the row and ruler heights and the horizontal scroll. Owned by the store; every write
// is announced through the store's observed fields.
class TimelineViewport {
public:
    explicit TimelineViewport(EditorStore &store) : m_store(store) {}

    double zoomLevel() const { return m_zoomLevel; }
    void setZoomLevel(double zoom);
    double pixelsPerSecond() const { return m_pixelsPerSecond; }
    void setPixelsPerSecond(double pixels);
    double effectivePixelsPerSecond() const { return m_effectivePixelsPerSecond; }
    double trackHeight() const { return m_trackHeight; }
    void setTrackHeight(double points);
    double rulerHeight() const { return m_rulerHeight; }
    void setRulerHeight(double points);
    double timelineScrollOffsetX() const { return m_timelineScrollOffsetX; }
    void setTimelineScrollOffsetX(double points);

private:
    void setEffectivePixelsPerSecond(double pixels);

    EditorStore &m_store;
    double m_zoomLevel = 1;
    double m_pixelsPerSecond = 50;
    double m_effectivePixelsPerSecond = 50;
    double m_trackHeight = 56;
    double m_rulerHeight = 28;
    double m_timelineScrollOffsetX = 0;
};

} // namespace quorvel
