/*
 * Answers, for one track and one time, which effect entries apply to a frame. The per-track
 * queries go through one lookup helper, which picks the entry by `rangeHolds`, and each returns a
 * copy, so a result stays valid on its own. Transitions sit in a flat list instead and are
 * resolved by `activeTransitions`, where a later entry replaces an earlier one. No method here
 * changes the contents after construction, which is what lets several threads read them without
 * locks.
 */
#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositionInstruction.h"
#include "shared/timeline-model/OpacityFade.h"

#include <algorithm>

namespace quorvel {

namespace {

// Returns a pointer into the table itself, or null when the track has no list or no range holds
// the time. The pointer lives only as long as the table, so callers copy what they need before
// they return.
template <class Entry>
const Entry *alphaInstructionEntry(const AlphaVideoCompositionInstruction::Table<Entry> &table,
                                   AlphaVideoCompositionInstruction::TrackID track, const CompositionTime &time)
{
    const auto found = table.constFind(track);
    if (found == table.constEnd())
        return nullptr;
    // List order decides between ranges that touch: with entries 0–2 s and 2–5 s, time 2 s yields
    // the first one.
    for (const Entry &entry : *found)
        if (AlphaVideoCompositionInstruction::rangeHolds(entry.timeRange, time))
            return &entry;
    return nullptr;
}

} // namespace

AlphaVideoCompositionInstruction::AlphaVideoCompositionInstruction(Contents contents)
    : m_contents(std::move(contents))
{
}

std::optional<QList<std::int32_t>> AlphaVideoCompositionInstruction::requiredSourceTrackIDs() const
{
    if (m_contents.instructionTrackIDs.isEmpty())
        return std::nullopt;
    return m_contents.instructionTrackIDs;
}

bool AlphaVideoCompositionInstruction::rangeHolds(const CompositionTimeRange &range, const CompositionTime &time)
{
    // The second test admits the exact end, so a range of 2–5 s still holds 5 s and the last frame
    // keeps its effects. It also lets a range of zero length hold its single instant; `time >=
    // range.start` keeps out a range whose end lies before its start.
    return range.containsTime(time) || (time >= range.start && time == range.end());
}

std::optional<QList<VideoFilterModel>> AlphaVideoCompositionInstruction::filters(TrackID track, const CompositionTime &time) const
{
    // An entry with an empty filter list gives an empty list, which callers can tell apart from no
    // entry at all.
    if (const auto *entry = alphaInstructionEntry(m_contents.filterSegmentsByTrackID, track, time))
        return entry->filters;
    return std::nullopt;
}

std::optional<ChromaKeyConfig> AlphaVideoCompositionInstruction::chromaKeyConfig(TrackID track, const CompositionTime &time) const
{
    if (const auto *entry = alphaInstructionEntry(m_contents.chromaKeySegmentsByTrackID, track, time))
        return entry->chromaKeyConfig;
    return std::nullopt;
}

std::optional<AlphaVideoCompositionInstruction::BeautyFilterSegmentEntry>
AlphaVideoCompositionInstruction::beautyFilterEntry(TrackID track, const CompositionTime &time) const
{
    if (const auto *entry = alphaInstructionEntry(m_contents.beautyFilterSegmentsByTrackID, track, time))
        return *entry;
    return std::nullopt;
}

std::optional<AlphaVideoCompositionInstruction::FeatureZoomSegmentEntry>
AlphaVideoCompositionInstruction::featureZoomEntry(TrackID track, const CompositionTime &time) const
{
    if (const auto *entry = alphaInstructionEntry(m_contents.featureZoomSegmentsByTrackID, track, time))
        return *entry;
    return std::nullopt;
}

std::optional<AlphaVideoCompositionInstruction::ClipSegmentEntry>
AlphaVideoCompositionInstruction::clipEntry(TrackID track, const CompositionTime &time) const
{
    if (const auto *entry = alphaInstructionEntry(m_contents.clipSegmentsByTrackID, track, time))
        return *entry;
    return std::nullopt;
}

std::optional<AlphaVideoCompositionInstruction::ClipEffectsAtTime>
AlphaVideoCompositionInstruction::clipEffects(TrackID track, const CompositionTime &time) const
{
    const auto *entry = alphaInstructionEntry(m_contents.clipEffectSegmentsByTrackID, track, time);
    if (!entry)
        return std::nullopt;
    // With an offset of 1.5 s and a range starting at 4 s, time 6 s gives 3.5 s. The second clamp
    // below matters for a negative offset: -1 s plus 0.4 s elapsed becomes 0.
    const double local = entry->clipLocalTimeOffset + std::max(0.0, time.seconds() - entry->timeRange.start.seconds());
    return ClipEffectsAtTime{entry->clipEffects, std::max(0.0, local)};
}

double AlphaVideoCompositionInstruction::segmentOpacity(TrackID track, const CompositionTime &time) const
{
    // The fade level is taken at composition time, not at time since the entry's start. An alpha
    // of 0.8 with a level of 0.5 gives 0.4.
    if (const auto *entry = alphaInstructionEntry(m_contents.opacitySegmentsByTrackID, track, time))
        return entry->alpha * (entry->fades ? OpacityFade::level(*entry->fades, time.seconds()) : 1.0);
    return 1.0;
}

QHash<AlphaVideoCompositionInstruction::TrackID, AlphaVideoCompositionInstruction::ActiveTransition>
AlphaVideoCompositionInstruction::activeTransitions(const CompositionTime &time) const
{
    QHash<TrackID, ActiveTransition> active;
    for (const TransitionSegmentEntry &entry : m_contents.transitionSegments) {
        if (!rangeHolds(entry.timeRange, time))
            continue;
        const double length = entry.timeRange.duration.seconds();
        // A range starting at 4 s and lasting 2 s gives 0.5 at 5 s and 1 at its end. The length
        // test avoids dividing by zero.
        const double progress = length <= 0 ? 0.0 : std::clamp((time - entry.timeRange.start).seconds() / length, 0.0, 1.0);
        // `insert` replaces an earlier value. Where 1→2 ends at the instant 2→3 begins, track 2
        // maps to the second transition at progress 0 while track 1 still maps to the first at
        // progress 1.
        active.insert(entry.outgoingTrackID, ActiveTransition{entry, progress});
        active.insert(entry.incomingTrackID, ActiveTransition{entry, progress});
    }
    return active;
}

} // namespace quorvel
