/*
 * Both accessors ask the view afresh on each call, so a gesture never holds a stale snapshot or
 * frames.
 */
#include "Quorvel/editor/ui/timeline-lanes/gestures/LaneGesture.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

namespace quorvel {

const TimelineSnapshot &LaneGesture::snapshot() const
{
    return m_view.snapshot();
}

const QHash<QUuid, QRectF> &LaneGesture::trackFrames() const
{
    return m_view.layoutPass().trackFrames();
}

} // namespace quorvel
