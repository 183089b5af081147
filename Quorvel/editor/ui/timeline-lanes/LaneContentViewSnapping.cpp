/*
 * Finds the times a drag or trim can snap to, draws the snap guide, and widens the lanes while an
 * edit runs past the project's end. Snap times come from the snapshot's segment edges and a
 * playhead inside the project, kept in one sorted cache that the range and nearest lookups share.
 * An interaction raises the duration override, which resizes view, rows and lanes at once;
 * resetting it only asks for a new layout.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "platform/layers/LayerTransaction.h"
#include "shared/config/UserSettings.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

// The returned reference points into m_snapTargets, so it holds only until a call with another
// excluded track, playhead or snapshot rebuilds the cache.
const QList<double> &LaneContentView::snapTargets(const QUuid &excludedTrackID) const
{
    std::optional<double> playhead;
    if (FeatureFlags::UserSettings::playheadSnappingEnabled() && std::isfinite(m_playhead.seconds()) && m_playhead.seconds() >= 0
        && m_playhead.seconds() <= m_snapshot.projectDuration)
        playhead = m_playhead.seconds();
    const auto readFromTheseRows = [&](const SnapTargets &known) {
        if (known.excludedTrackID != excludedTrackID || known.playhead != playhead
            || known.rows.size() != m_snapshot.tracks.size())
            return false;
        // The cached rows hold copies of the segment lists. QList copies share storage until one
        // is written, so comparing storage spots a changed track without comparing its segments.
        for (qsizetype i = 0; i < known.rows.size(); ++i)
            if (known.rows[i].first != m_snapshot.tracks[i].id
                || !sharesStorage(known.rows[i].second, m_snapshot.tracks[i].segments))
                return false;
        return true;
    };
    if (m_snapTargets && readFromTheseRows(*m_snapTargets))
        return m_snapTargets->times;
    SnapTargets made{{}, excludedTrackID, playhead, {}};
    for (const TimelineTrackSnapshot &track : m_snapshot.tracks) {
        // The excluded track is recorded too, though it adds no times; otherwise the row count
        // could not match the snapshot on the next check.
        made.rows.append({track.id, track.segments});
        if (track.id == excludedTrackID)
            continue;
        for (const TimelineSegmentSnapshot &segment : track.segments) {
            made.times.append(segment.start);
            made.times.append(segment.start + segment.duration);
        }
    }
    if (playhead)
        made.times.append(*playhead);
    std::sort(made.times.begin(), made.times.end());
    // std::unique drops only adjacent duplicates, so it needs the sort before it. Two clips that
    // touch at 5 s leave one target.
    made.times.erase(std::unique(made.times.begin(), made.times.end()), made.times.end());
    m_snapTargets = std::move(made);
    return m_snapTargets->times;
}

// Both ends are inclusive: with targets 0, 2, 5 and 8, the range 2 to 5 yields 2 and 5. The
// iterators point into the cache and end with it.
std::pair<QList<double>::const_iterator, QList<double>::const_iterator>
LaneContentView::snapTargetsBetween(const QUuid &excludedTrackID, double from, double to) const
{
    const QList<double> &times = snapTargets(excludedTrackID);
    const auto first = std::lower_bound(times.cbegin(), times.cend(), from);
    return {first, std::upper_bound(first, times.cend(), to)};
}

// The capture distance shrinks to each closer target. Around 5 s with 0.08 s of reach, 4.95 cuts
// it to 0.05 and 5.02 then wins. On a tie the later time is kept.
std::optional<double> LaneContentView::nearestSnapTime(const QUuid &excludedTrackID, double time) const
{
    const double pps = m_snapshot.pixelsPerSecond;
    if (!(pps > 0))
        return std::nullopt;
    double distance = Layout::snapDistance / pps;
    if (!(distance > 0))
        return std::nullopt;
    std::optional<double> nearest;
    const auto [first, last] = snapTargetsBetween(excludedTrackID, time - distance, time + distance);
    for (auto target = first; target != last; ++target) {
        if (std::abs(*target - time) <= distance) {
            nearest = *target;
            distance = std::abs(*target - time);
        }
    }
    return nearest;
}

std::optional<TimelineSnapHysteresis::Snap> LaneContentView::applySnap(const QUuid &excludedTrackID, double start,
                                                                        double duration)
{
    // Only a guide within the capture distance of an edge can be taken; a held one is kept by its time.
    const double pps = m_snapshot.pixelsPerSecond;
    // Without a usable scale the hysteresis is still stepped, with no guides. The negated test
    // also catches NaN.
    if (!(pps > 0))
        return m_snapHysteresis.step(start, duration, {}, pps);
    const double reach = TimelineSnapHysteresis::capturePoints / pps;
    const double end = start + duration;
    // The min and max keep the range in order if the duration is negative. A clip from 10 to 14 s
    // with 0.1 s of reach asks for 9.9 to 14.1.
    const auto [first, last] = snapTargetsBetween(excludedTrackID, std::min(start, end) - reach, std::max(start, end) + reach);
    return m_snapHysteresis.step(start, duration, QList<double>(first, last), pps);
}

layers::Layer::Ptr LaneContentView::ensureSnapGuideLayer()
{
    if (m_snapGuideLayer)
        return m_snapGuideLayer;
    m_snapGuideLayer = layers::Layer::make();
    m_snapGuideLayer->setName(QStringLiteral("SnapGuideLayer"));
    m_snapGuideLayer->setBackgroundColor(Layout::snapGuideColor);
    m_snapGuideLayer->setGeometryFlipped(true);
    m_snapGuideLayer->setHidden(true);
    m_layerStack.interactionOverlayLayer->addSublayer(m_snapGuideLayer);
    return m_snapGuideLayer;
}

void LaneContentView::showSnapGuide(double seconds)
{
    const double pps = m_snapshot.pixelsPerSecond;
    if (!(pps > 0) || !std::isfinite(seconds))
        return;
    const layers::Layer::Ptr guide = ensureSnapGuideLayer();
    const LayerTransaction transaction;
    // The guide is centred on its time: with no inset, a sidebar of 100, 50 pixels per second and
    // a width of 2, second 3 lies at 250 and the frame starts at 249.
    guide->setFrame(QRectF(m_contentInsets.left() + m_snapshot.sidebarWidth + pps * seconds - Layout::snapGuideWidth / 2,
                           0, Layout::snapGuideWidth, height()));
    guide->setHidden(false);
}

void LaneContentView::clearSnapGuide()
{
    const LayerTransaction transaction;
    hideSnapGuide();
}

// Refits the rows to a duration without a full layout pass. It keeps each row's left, top and
// height and changes only widths and the sidebar position.
void LaneContentView::layoutTrackLayers(double duration)
{
    const double pps = m_snapshot.pixelsPerSecond;
    if (!(pps > 0))
        return;
    const double laneWidth = std::max(duration, 0.0) * pps + m_laneTailPadding;
    const double rowWidth = m_snapshot.sidebarWidth + laneWidth;
    const double contentWidth = std::max(double(width()), m_contentInsets.left() + rowWidth + m_contentInsets.right());
    const LayerTransaction transaction;
    // The content width is at least the current width, so this can only grow the view. The stack
    // frames are set after the resize because they use the new size.
    if (contentWidth > width() + 0.5) {
        setFrameSize(contentWidth, height());
        m_layerStack.setFrames(QRectF(0, 0, width(), height()));
    }
    const double visibleLeft = visibleRect().left();
    QHash<QUuid, QRectF> frames = m_trackFrames;
    for (auto context = m_trackContexts.cbegin(); context != m_trackContexts.cend(); ++context) {
        const auto found = frames.find(context.key());
        if (found == frames.end())
            continue;
        const QRectF row(found->left(), found->top(), rowWidth, found->height());
        if (context->container)
            context->container->setFrame(row);
        if (context->lane)
            context->lane->setFrame(QRectF(m_snapshot.sidebarWidth, 0, laneWidth, row.height()));
        if (context->highlightOverlay)
            context->highlightOverlay->setFrame(QRectF(0, 0, rowWidth, row.height()));
        if (context->sidebar) {
            QRectF sidebar = context->sidebar->frame();
            // Keeps the sidebar at the visible left edge: a row at 10 with the view scrolled to
            // 210 puts it at 200 inside the row. Unscrolled, it stays at 0.
            sidebar.moveLeft(std::max(visibleLeft - row.left(), 0.0));
            context->sidebar->setFrame(sidebar);
        }
        *found = row;
    }
    m_trackFrames = frames;
}

// Only ever raises the override, so a trim that moves back does not shrink the content under the
// pointer. With 12 s in force, a request for 11.5 s does nothing.
void LaneContentView::extendInteractionDuration(double duration)
{
    if (!std::isfinite(duration))
        return;
    const double wanted = std::max(duration, 0.0);
    if (m_commons.interactionDurationOverride + 1e-6 >= wanted)
        return;
    m_commons.interactionDurationOverride = wanted;
    layoutTrackLayers(wanted);
}

void LaneContentView::resetInteractionDurationOverride()
{
    if (!(m_commons.interactionDurationOverride > 0) && !m_commons.clearInteractionDurationOverrideOnNextSnapshot)
        return;
    m_commons.interactionDurationOverride = 0;
    m_commons.clearInteractionDurationOverrideOnNextSnapshot = false;
    markForLayout();
}

} // namespace quorvel
