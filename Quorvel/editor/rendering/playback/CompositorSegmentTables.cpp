/*
 * Turns placed segments and transition plans into per-track lists of time-ranged effect records.
 * Filters, beauty, clip effects and chroma key share one collector: it offers each segment to a
 * small maker function, first over its own range and then over the transition windows it takes
 * part in, and the maker returns nothing when there is no effect to show. Feature zoom and opacity
 * are built from the placed entries alone. Each table is sorted only after its last append.
 */
#include "Quorvel/editor/rendering/playback/CompositorSegmentTables.h"
#include "shared/timeline-model/OpacityFade.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentFeatureZoomConfiguration.h"
#include "platform/composition/MutableComposition.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace quorvel::CompositionBuilder {

namespace {

// Threshold for treating a duration, strength or intensity as zero.
constexpr double tableTolerance = 1e-4;

// The transition window of a plan as the tables record it.
CompositionTimeRange windowRangeOf(const TransitionRampPlan &plan)
{
    // The second value is a length, not an end. The start is held at zero because a window can't
    // begin before the timeline does.
    return {CompositionTime::fromSeconds(std::max(0.0, plan.windowStart)), CompositionTime::fromSeconds(plan.duration)};
}

template <class Entry>
void sortByStart(Instruction::Table<Entry> &table)
{
    for (auto &list : table)
        std::stable_sort(list.begin(), list.end(), [](const Entry &a, const Entry &b) { return a.timeRange.start < b.timeRange.start; });
}

// The common shape: a record per entry whose segment yields one, then per plan with a positive
// duration one for its incoming and one for its outgoing side, over the window.
template <class Entry>
Instruction::Table<Entry> collectWithWindows(
    const QList<VideoTrackSegmentEntry> &entries, const QList<TransitionRampPlan> &plans,
    const std::function<std::optional<Entry>(const SegmentModel &, const CompositionTimeRange &, double)> &make)
{
    Instruction::Table<Entry> table;
    // A placed entry covers its segment from the beginning, so its local offset is 0.
    for (const auto &entry : entries)
        if (auto record = make(entry.segment, entry.timeRange, 0))
            table[entry.trackID].append(*record);
    for (const auto &plan : plans) {
        // Written as a negation so that a NaN duration is skipped along with zero and negative
        // ones.
        if (!(plan.duration > 0))
            continue;
        const CompositionTimeRange window = windowRangeOf(plan);
        // The offset is where the window opens, measured from the segment's own start. An incoming
        // segment may start after the window opens: window 4.5 and start 5 give -0.5, and the sign
        // is kept. The outgoing side below is held at zero or more: start 2 gives 2.5.
        if (auto record = make(plan.incoming, window, plan.windowStart - plan.incoming.targetStart))
            table[plan.incomingTrackID].append(*record);
        if (auto record = make(plan.outgoing, window, std::max(0.0, plan.windowStart - plan.outgoing.targetStart)))
            table[plan.outgoingTrackID].append(*record);
    }
    // Placed entries were appended before the windows, so at equal starts a placed record stays
    // ahead of a transition record.
    sortByStart(table);
    return table;
}

// Strength is compared with its sign, so a negative one counts as inactive, unlike beauty
// intensity, which is judged by its size.
bool isActiveEffect(const ClipEffectModel &effect)
{
    return effect.duration > tableTolerance && effect.strength() > tableTolerance;
}

} // namespace

// Neutral filters are left out and the others keep their order in the segment. If none remain, no
// record is made, so a record's filter list is never empty.
Instruction::Table<Instruction::FilterSegmentEntry> makeFilterSegments(const QList<VideoTrackSegmentEntry> &entries,
                                                                       const QList<TransitionRampPlan> &plans)
{
    return collectWithWindows<Instruction::FilterSegmentEntry>(
        entries, plans, [](const SegmentModel &segment, const CompositionTimeRange &range, double) {
            QList<VideoFilterModel> filters;
            for (const auto &filter : segment.filters)
                if (!filter.isNeutral())
                    filters.append(filter);
            return filters.isEmpty() ? std::nullopt : std::optional(Instruction::FilterSegmentEntry{range, filters});
        });
}

Instruction::Table<Instruction::FeatureZoomSegmentEntry>
makeFeatureZoomSegments(const QList<VideoTrackSegmentEntry> &entries, const MutableComposition &composition,
                        bool useSourcePreferredTransform)
{
    Instruction::Table<Instruction::FeatureZoomSegmentEntry> table;
    for (const auto &entry : entries) {
        // Made here just to learn whether the segment has a zoom; the record carries the segment,
        // not this configuration.
        if (!SegmentFeatureZoomConfiguration::make(entry.segment))
            continue;
        QTransform preferred = entry.source.preferredTransform;
        // The same choice of orientation as in compositorBaseTransform. Change both together, or
        // the zoom and the transition placement would start from different orientations.
        if (!useSourcePreferredTransform) {
            const MutableCompositionTrack *track = composition.track(entry.trackID);
            preferred = track ? track->preferredTransform() : QTransform();
        }
        table[entry.trackID].append({entry.timeRange, entry.segment, entry.source.displaySize, preferred});
    }
    sortByStart(table);
    return table;
}

// Each record also carries the segment's id, so the placed record and the window records of one
// segment share it.
Instruction::Table<Instruction::BeautyFilterSegmentEntry> makeBeautyFilterSegments(const QList<VideoTrackSegmentEntry> &entries,
                                                                                   const QList<TransitionRampPlan> &plans)
{
    return collectWithWindows<Instruction::BeautyFilterSegmentEntry>(
        entries, plans, [](const SegmentModel &segment, const CompositionTimeRange &range, double) {
            QList<BeautyFilterModel> filters;
            for (const auto &filter : segment.beautyFilters)
                if (std::fabs(filter.intensity) >= tableTolerance)
                    filters.append(filter);
            return filters.isEmpty() ? std::nullopt
                                     : std::optional(Instruction::BeautyFilterSegmentEntry{range, filters, segment.id});
        });
}

// The one table that uses the collector's offset: a window record needs it to tell how far into
// the clip its range begins.
Instruction::Table<Instruction::ClipEffectSegmentEntry> makeClipEffectSegments(const QList<VideoTrackSegmentEntry> &entries,
                                                                               const QList<TransitionRampPlan> &plans)
{
    auto table = collectWithWindows<Instruction::ClipEffectSegmentEntry>(
        entries, plans, [](const SegmentModel &segment, const CompositionTimeRange &range, double offset) {
            QList<ClipEffectModel> effects;
            for (const auto &effect : segment.clipEffects)
                if (isActiveEffect(effect))
                    effects.append(effect);
            return effects.isEmpty() ? std::nullopt : std::optional(Instruction::ClipEffectSegmentEntry{range, offset, effects});
        });
    // The collector has already sorted by start; this pass settles ties by offset. A window that
    // opens at 4 for a segment starting at 4.5 has offset -0.5, so it goes ahead of a placed
    // record that starts at 4 with offset 0.
    for (auto &list : table)
        std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
            return a.timeRange.start < b.timeRange.start
                || (a.timeRange.start == b.timeRange.start && a.clipLocalTimeOffset < b.clipLocalTimeOffset);
        });
    return table;
}

// Having a configuration is enough for a record; its values aren't examined.
Instruction::Table<Instruction::ChromaKeySegmentEntry> makeChromaKeySegments(const QList<VideoTrackSegmentEntry> &entries,
                                                                             const QList<TransitionRampPlan> &plans)
{
    return collectWithWindows<Instruction::ChromaKeySegmentEntry>(
        entries, plans, [](const SegmentModel &segment, const CompositionTimeRange &range, double) {
            return segment.chromaKeyConfig ? std::optional(Instruction::ChromaKeySegmentEntry{range, *segment.chromaKeyConfig})
                                           : std::nullopt;
        });
}

// Takes no plans, so a segment's alpha and fades are recorded for its placed range and not for the
// transition windows.
Instruction::Table<Instruction::OpacitySegmentEntry> makeOpacitySegments(const QList<VideoTrackSegmentEntry> &entries)
{
    Instruction::Table<Instruction::OpacitySegmentEntry> table;
    for (const auto &entry : entries) {
        if (entry.segment.type != AssetModelType::video)
            continue;
        const bool fades = OpacityFade::hasFades(entry.segment);
        // A fade earns a record even at full alpha, and then the segment goes along so that the
        // fade can be worked out from it. Alpha 1 with a fade gives a record with the segment, 0.5
        // without a fade gives one with alpha alone, and 0.9995 without a fade gives none.
        if (entry.segment.transform.alpha < 0.999 || fades)
            table[entry.trackID].append({entry.timeRange, entry.segment.transform.alpha, fades ? std::optional(entry.segment) : std::nullopt});
    }
    sortByStart(table);
    return table;
}

} // namespace quorvel::CompositionBuilder
