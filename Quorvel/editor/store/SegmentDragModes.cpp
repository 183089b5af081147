/*
 * Keeps a drag mode per clip in a hash keyed by segment id and tells the store's listeners when
 * that hash changes. Each writer builds a full replacement and hands it to setSegmentDragModes,
 * the one place that compares, assigns and emits. An id without an entry reads as clip.
 */
#include "Quorvel/editor/store/SegmentDragModes.h"

#include "Quorvel/editor/store/EditorStore.h"

namespace quorvel {

void SegmentDragModes::setSegmentDragMode(const QUuid &segmentID, DragMode mode)
{
    QHash<QUuid, DragMode> modes = m_segmentDragModes;
    modes.insert(segmentID, mode);
    setSegmentDragModes(modes);
}

void SegmentDragModes::setSegmentDragModes(const QHash<QUuid, DragMode> &modes)
{
    if (modes == m_segmentDragModes)
        return;
    m_segmentDragModes = modes;
    emit m_store.segmentDragModesPublished(m_segmentDragModes);
}

void SegmentDragModes::pruneSegmentDragModes()
{
    // Most edits hold no drag mode: then no clip is read.
    if (m_segmentDragModes.isEmpty())
        return;
    // Rebuilding from the tracks drops ids whose clip is gone or no longer plays media; if nothing
    // drops out, the equal hash emits nothing.
    QHash<QUuid, DragMode> kept;
    for (const TrackRowModel &track : m_store.tracks())
        for (const SegmentModel &segment : track.segments)
            if (const auto mode = m_segmentDragModes.constFind(segment.id);
                mode != m_segmentDragModes.cend() && segment.isVideoOrAudio())
                kept.insert(segment.id, *mode);
    setSegmentDragModes(kept);
}

SegmentDragModes::DragMode SegmentDragModes::dragMode(const QUuid &segmentID) const
{
    // An entry can outlive its clip until the next prune, so the clip is checked first.
    const std::optional<SegmentModel> found = m_store.segment(segmentID);
    if (!found || !found->isVideoOrAudio())
        return DragMode::clip;
    return m_segmentDragModes.value(segmentID, DragMode::clip);
}

void SegmentDragModes::setDragMode(DragMode mode, const QUuid &segmentID)
{
    QHash<QUuid, DragMode> modes = m_segmentDragModes;
    const std::optional<SegmentModel> found = m_store.segment(segmentID);
    if (found && found->isVideoOrAudio() && mode == DragMode::speed)
        modes.insert(segmentID, DragMode::speed);
    else
        modes.remove(segmentID);
    setSegmentDragModes(modes);
}

} // namespace quorvel
