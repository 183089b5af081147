#pragma once

#include <QHash>
#include <QUuid>

namespace quorvel {

class EditorStore;

// How a drag of each clip's edge acts: it trims the clip, or (kept for video and audio clips only)
// changes its speed. Owned by the store, which publishes the modes on every change.
class SegmentDragModes {
public:
    enum class DragMode { clip, speed };

    explicit SegmentDragModes(EditorStore &store) : m_store(store) {}

    const QHash<QUuid, DragMode> &segmentDragModes() const { return m_segmentDragModes; }
    void setSegmentDragMode(const QUuid &segmentID, DragMode mode);
    // Published only when they differ from the modes held.
    void setSegmentDragModes(const QHash<QUuid, DragMode> &modes);
    DragMode dragMode(const QUuid &segmentID) const;
    // Speed is kept for a video or audio clip, clip is the default; published only on a change.
    void setDragMode(DragMode mode, const QUuid &segmentID);
    // Drag modes only make sense for clips that still exist and play media.
    void pruneSegmentDragModes();

private:
    EditorStore &m_store;
    QHash<QUuid, DragMode> m_segmentDragModes;
};

} // namespace quorvel
