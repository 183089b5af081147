/*
 * Slides rows vertically to their new places in two steps around a layout pass. prepare must run
 * while the view still holds the old snapshot, as it compares that with the next one and records
 * where each row is shown. apply runs once the pass has set the new frames, and animates from the
 * recorded centre to the new one.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneReorderAnimation.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"

#include <QSet>

#include <cmath>

namespace quorvel {

namespace Layout = TimelineLaneLayout;

bool LaneReorderAnimation::shouldAnimate(const TimelineSnapshot &from, const TimelineSnapshot &to) const
{
    // A row moved by the user's own hand lands where the hand puts it: no animation under a gesture.
    using Activity = LaneGestures::GestureActivity;
    if (m_view.gestures().gestureBusy(Activity::trackDrag | Activity::clipDrag | Activity::trim | Activity::playheadDrag))
        return false;
    QList<QUuid> oldIDs, newIDs;
    for (const TimelineTrackSnapshot &track : from.tracks)
        oldIDs.append(track.id);
    for (const TimelineTrackSnapshot &track : to.tracks)
        newIDs.append(track.id);
    // Rows added or removed rule the slide out: A, B, C to C, A, B passes, A, B to A, B, C does
    // not. The size is compared as well because sets hide duplicate ids.
    if (oldIDs.isEmpty() || oldIDs.size() != newIDs.size()
        || QSet<QUuid>(oldIDs.begin(), oldIDs.end()) != QSet<QUuid>(newIDs.begin(), newIDs.end()))
        return false;
    return oldIDs != newIDs;
}

void LaneReorderAnimation::prepare(const TimelineSnapshot &next, bool animated)
{
    // Frames kept for an earlier snapshot that no pass has played are dropped, even when this one
    // is not animated.
    m_pending.reset();
    if (!animated || !shouldAnimate(m_view.snapshot(), next))
        return;
    PendingTrackAutoReorderAnimation pending;
    for (auto it = m_view.layers().trackContexts().cbegin(); it != m_view.layers().trackContexts().cend(); ++it)
        pending.startFramesByTrackID.insert(it.key(), it->container->presentationFrame());
    // Presentation frames are kept rather than the set ones, so a row still sliding from an
    // earlier reorder starts from where it is seen.
    if (!pending.startFramesByTrackID.isEmpty())
        m_pending = pending;
}

void LaneReorderAnimation::apply()
{
    if (!m_pending)
        return;
    const PendingTrackAutoReorderAnimation pending = *m_pending;
    // Cleared before playing, so that later passes do not repeat the slide.
    m_pending.reset();
    static const QString key = QStringLiteral("trackAutoReorderPositionY");
    for (auto it = pending.startFramesByTrackID.cbegin(); it != pending.startFramesByTrackID.cend(); ++it) {
        const auto context = m_view.layers().trackContexts().constFind(it.key());
        // A row whose layers are gone since prepare is skipped.
        if (context == m_view.layers().trackContexts().constEnd())
            continue;
        const double fromY = it->center().y();
        const double toY = context->container->frame().center().y();
        // Moves of half a point or less are not animated: 40 to 40.4 simply lands.
        if (std::abs(fromY - toY) <= 0.5)
            continue;
        context->container->removeAnimation(key);
        layers::BasicAnimation slide;
        slide.keyPath = QStringLiteral("position.y");
        slide.fromValue = fromY;
        // The container's frame already stands at toY, so the slide changes only what is shown on
        // the way there.
        slide.toValue = toY;
        slide.duration = Layout::trackReorderAnimationDuration;
        slide.timingFunction = layers::TimingFunction::easeInEaseOut;
        context->container->addAnimation(slide, key);
    }
}

} // namespace quorvel
