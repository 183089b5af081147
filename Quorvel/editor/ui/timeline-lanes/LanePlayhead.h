#pragma once

#include "platform/layers/Layer.h"

namespace quorvel {

class LaneContentView;

// The playhead line over the lanes: where it stands, whether playback runs (the line then
// advances by itself to the project's end), and whether it sits on a clip's edge (drawn in the
// snapped colour, which the editor is told of). Owned by the lane view; main thread only.
class LanePlayhead {
public:
    explicit LanePlayhead(LaneContentView &view) : m_view(view) {}
    LanePlayhead(const LanePlayhead &) = delete;
    LanePlayhead &operator=(const LanePlayhead &) = delete;

    // Adds the line, hidden, to the root layer once the view's layer stack is installed.
    void install(layers::Layer &timelineRoot);
    void setTime(double seconds);
    void setPlaybackActive(bool active);
    // The line at its time for the current zoom, advancing while playback runs.
    void refresh();
    void setSnappedToBoundary(bool snapped, bool force);
    void unsnap();
    double seconds() const { return m_seconds; }
    bool isPlaybackActive() const { return m_isPlaybackActive; }
    bool isSnappedToBoundary() const { return m_isSnappedToBoundary; }
    const layers::Layer::Ptr &layer() const { return m_layer; }

private:
    void setColor(bool snapped);
    void layoutLayer();
    void startAdvance();

    LaneContentView &m_view;
    const layers::Layer::Ptr m_layer = layers::Layer::make();
    double m_seconds = 0;
    bool m_isPlaybackActive = false;
    bool m_isSnappedToBoundary = false;
};

} // namespace quorvel
