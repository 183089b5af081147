/*
 * Gathers clip edges and the playhead into one sorted list of times, then answers snap queries by
 * binary search over it. Trims take the closest time directly; drags hand the nearby times to the
 * hysteresis object, which carries its state from one call to the next. The guide line is driven
 * separately by the caller, though hiding it also drops the held snap. Times are in seconds and
 * distances in points, so both queries and the guide first check that the scale is positive.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneSnapping.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "platform/layers/LayerTransaction.h"
#include "shared/config/UserSettings.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

// The returned reference points into the cache: a later call that rebuilds the list invalidates
// it.
const QList<double> &LaneSnapping::snapTargets(const QUuid &excludedTrackID) const
{
    std::optional<double> playhead;
    // A NaN playhead would never equal itself, so the cache would never match, and it would break
    // the ordering the sort relies on.
    if (FeatureFlags::UserSettings::playheadSnappingEnabled() && std::isfinite(m_view.playhead().seconds()) && m_view.playhead().seconds() >= 0
        && m_view.playhead().seconds() <= m_view.snapshot().projectDuration)
        playhead = m_view.playhead().seconds();
    const auto readFromTheseRows = [&](const SnapTargets &known) {
        if (known.excludedTrackID != excludedTrackID || known.playhead != playhead
            || known.rows.size() != m_view.snapshot().tracks.size())
            return false;
        for (qsizetype i = 0; i < known.rows.size(); ++i)
            if (known.rows[i].first != m_view.snapshot().tracks[i].id
                || !sharesStorage(known.rows[i].second, m_view.snapshot().tracks[i].segments))
                return false;
        return true;
    };
    if (m_snapTargets && readFromTheseRows(*m_snapTargets))
        return m_snapTargets->times;
    SnapTargets made{{}, excludedTrackID, playhead, {}};
    for (const TimelineTrackSnapshot &track : m_view.snapshot().tracks) {
        // Added before the skip so that the rows match the snapshot's tracks index by index, the
        // excluded one included.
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
    // Only exactly equal times merge: clips at 0–2 and 2–5 give 0, 2, 2, 5, then 0, 2, 5.
    made.times.erase(std::unique(made.times.begin(), made.times.end()), made.times.end());
    m_snapTargets = std::move(made);
    return m_snapTargets->times;
}

std::pair<QList<double>::const_iterator, QList<double>::const_iterator>
LaneSnapping::snapTargetsBetween(const QUuid &excludedTrackID, double from, double to) const
{
    const QList<double> &times = snapTargets(excludedTrackID);
    // Both ends are inclusive, and a reversed range comes out empty.
    const auto first = std::lower_bound(times.cbegin(), times.cend(), from);
    return {first, std::upper_bound(first, times.cend(), to)};
}

std::optional<double> LaneSnapping::nearestSnapTime(const QUuid &excludedTrackID, double time) const
{
    const double pps = m_view.snapshot().pixelsPerSecond;
    if (!(pps > 0))
        return std::nullopt;
    double distance = Layout::snapDistance / pps;
    if (!(distance > 0))
        return std::nullopt;
    std::optional<double> nearest;
    const auto [first, last] = snapTargetsBetween(excludedTrackID, time - distance, time + distance);
    for (auto target = first; target != last; ++target) {
        // The distance shrinks with each catch, and a tie goes to the later target: for time 2 and
        // distance 1, 1.5 is taken first, then 2.5 replaces it.
        if (std::abs(*target - time) <= distance) {
            nearest = *target;
            distance = std::abs(*target - time);
        }
    }
    return nearest;
}

std::optional<TimelineSnapHysteresis::Snap> LaneSnapping::applySnap(const QUuid &excludedTrackID, double start,
                                                                        double duration)
{
    // Only a guide within the capture distance of an edge can be taken; a held one is kept by its time.
    const double pps = m_view.snapshot().pixelsPerSecond;
    if (!(pps > 0))
        return m_snapHysteresis.step(start, duration, {}, pps);
    const double reach = TimelineSnapHysteresis::capturePoints / pps;
    const double end = start + duration;
    // One range spans the whole clip, so targets under its middle are passed too: start 10,
    // duration 4 and reach 0.1 give 9.9 to 14.1.
    const auto [first, last] = snapTargetsBetween(excludedTrackID, std::min(start, end) - reach, std::max(start, end) + reach);
    return m_snapHysteresis.step(start, duration, QList<double>(first, last), pps);
}

layers::Layer::Ptr LaneSnapping::ensureSnapGuideLayer()
{
    if (m_snapGuideLayer)
        return m_snapGuideLayer;
    m_snapGuideLayer = layers::Layer::make();
    m_snapGuideLayer->setName(QStringLiteral("SnapGuideLayer"));
    m_snapGuideLayer->setBackgroundColor(Layout::snapGuideColor);
    m_snapGuideLayer->setGeometryFlipped(true);
    m_snapGuideLayer->setHidden(true);
    m_view.layers().layerStack().interactionOverlayLayer->addSublayer(m_snapGuideLayer);
    return m_snapGuideLayer;
}

void LaneSnapping::showSnapGuide(double seconds)
{
    const double pps = m_view.snapshot().pixelsPerSecond;
    if (!(pps > 0) || !std::isfinite(seconds))
        return;
    const layers::Layer::Ptr guide = ensureSnapGuideLayer();
    const LayerTransaction transaction;
    // Centred on the time: with no inset, sidebar 100, scale 50, 2 seconds and width 2, the left
    // edge is 199.
    guide->setFrame(QRectF(m_view.contentInsets().left() + m_view.snapshot().sidebarWidth + pps * seconds - Layout::snapGuideWidth / 2,
                           0, Layout::snapGuideWidth, m_view.height()));
    guide->setHidden(false);
}

void LaneSnapping::clearSnapGuide()
{
    const LayerTransaction transaction;
    hideSnapGuide();
}

void LaneSnapping::hideSnapGuide()
{
    // Reset even when no guide layer was ever made; an existing layer is kept for reuse.
    m_snapHysteresis.current.reset();
    if (m_snapGuideLayer) {
        m_snapGuideLayer->setHidden(true);
        m_snapGuideLayer->setFrame({});
    }
}

} // namespace quorvel
