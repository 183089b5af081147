/*
 * Finds the cuts where two neighbouring clips play a transition and works out the timing both
 * sides need. One walker yields a plan for each qualifying pair, with its window centred on the
 * cut, and feeds both the full list and the lookup at a single time, so the two agree on what
 * qualifies. The incoming side starts half a window early, using source material before its in
 * point as far as there is some. The other helpers measure that material, record the shortfall and
 * fit source ranges and read times to what is available.
 */
#include "shared/timeline-model/TimelineTransitions.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace quorvel::TimelineHelpers {

namespace {

// Rounding of clip starts and ends in the project file must not turn a cut into a gap.
constexpr double kAbutTolerance = 0.001;

// Calls `visit` with every qualifying pair's plan of one track, in timeline order; `visit` answers
// whether to go on with the track.
void forEachPlanOfTrack(const TrackRowModel &track, const std::function<bool(const TimelineTransitionPlan &)> &visit)
{
    QList<SegmentModel> ordered = track.segments;
    if (ordered.size() < 2)
        return;
    // Sorts a local copy, so neighbours are neighbours in time however the track stores them, and
    // the caller's track keeps its order.
    sortSegmentsForTimeline(ordered);
    for (qsizetype index = 0; index + 1 < ordered.size(); ++index) {
        const SegmentModel &outgoing = ordered[index];
        const SegmentModel &incoming = ordered[index + 1];
        if (outgoing.type != incoming.type || !canTransition(outgoing, incoming))
            continue;
        // The distance is absolute, so a tiny overlap passes as well as a tiny gap: an end at 5
        // and a start at 5.0005 still make a cut.
        if (std::abs(incoming.targetStart - outgoing.targetEnd()) > kAbutTolerance || !outgoing.transition)
            continue;
        const std::optional<TimelineTransitionType> type = transitionType(outgoing.transition->name);
        // Written as a negated comparison so that a NaN duration is skipped too.
        if (!type || !(outgoing.transition->duration > 0))
            continue;
        // No longer than either clip: a 2 s transition between clips of 1.2 s and 5 s lasts 1.2 s,
        // and with the cut at 5 its window runs from 4.4 to 5.6.
        const double duration = std::min({outgoing.transition->duration, outgoing.duration, incoming.duration});
        if (!(duration > 0))
            continue;
        const double cut = incoming.targetStart;
        const TimelineTransitionPlan plan{track.id, outgoing, incoming, cut - duration / 2, cut + duration / 2,
                                          duration, *type};
        if (!visit(plan))
            return;
    }
}

void forEachPlannedTrack(const QList<TrackRowModel> &tracks, const QList<AssetModelType> &trackTypes,
                         const std::function<void(const TrackRowModel &)> &visit)
{
    // A track with no type set is passed over, whatever types are asked for.
    for (const TrackRowModel &track : tracks)
        if (track.type && trackTypes.contains(*track.type))
            visit(track);
}

} // namespace

std::optional<TimelineTransitionType> transitionType(const QString &name)
{
    return resolveTransitionType(name);
}

bool canTransition(const SegmentModel &outgoing, const SegmentModel &incoming)
{
    if (outgoing.type != AssetModelType::video || incoming.type != AssetModelType::video)
        return true;
    // One clip in native fit mode is enough to rule out a video pair; pairs with a side that is
    // not video never reach this test.
    return outgoing.effectiveFitMode() != VideoFitMode::native && incoming.effectiveFitMode() != VideoFitMode::native;
}

QList<TimelineTransitionPlan> transitionPlans(const QList<TrackRowModel> &tracks, const QList<AssetModelType> &trackTypes)
{
    QList<TimelineTransitionPlan> plans;
    forEachPlannedTrack(tracks, trackTypes, [&](const TrackRowModel &track) {
        forEachPlanOfTrack(track, [&](const TimelineTransitionPlan &plan) {
            plans.append(plan);
            return true;
        });
    });
    return plans;
}

double leadBeforeInPoint(const SegmentModel &incoming, double lead)
{
    if (!(lead > 0) || !(incoming.speed > 0) || !(incoming.sourceStart > 0)) // also false for NaN
        return 0;
    // The source before the in point is divided by speed to give timeline seconds: a source start
    // of 1 at speed 2 covers 0.5 s of a 0.8 s lead.
    return std::min(lead, incoming.sourceStart / incoming.speed);
}

QHash<QUuid, double> transitionTimeAdjustments(const QList<TrackRowModel> &tracks,
                                               const QList<AssetModelType> &trackTypes)
{
    QHash<QUuid, double> adjustments;
    for (const TimelineTransitionPlan &plan : transitionPlans(tracks, trackTypes)) {
        const double lead = plan.duration / 2;
        // Stores the part of the lead that the source cannot cover, 0.3 s when 0.5 of 0.8 is
        // available. A fully covered clip still gets an entry, of 0.
        adjustments.insert(plan.incoming.id, lead - leadBeforeInPoint(plan.incoming, lead));
    }
    return adjustments;
}

SegmentModel playedUnderTransition(const SegmentModel &incoming, double lead)
{
    if (!(lead > 0))
        return incoming;
    SegmentModel side = incoming;
    // The start moves back by the whole lead and the duration grows by the same amount, so the
    // clip's end stays put. The source start moves back only by what exists: from 1 at speed 2
    // with a 0.8 s lead, it reaches 0.
    side.targetStart -= lead;
    side.duration += lead;
    side.sourceStart = std::max(0.0, incoming.sourceStart - leadBeforeInPoint(incoming, lead) * incoming.speed);
    return side;
}

double sourceTimeHeldInRange(const SegmentModel &segment, double sourceTime)
{
    constexpr double lastFrameMargin = 0.001;
    const double end = segment.effectiveSourceEnd();
    // A range of 1 ms or less is left uncapped, since the cap would fall at or before its start.
    // Otherwise a range of 2–5 holds a time of 6 at 4.999; times before the range are not raised.
    if (!(end - segment.sourceStart > lastFrameMargin)) // also false for NaN
        return sourceTime;
    return std::min(sourceTime, end - lastFrameMargin);
}

SegmentModel playedAfterLead(const SegmentModel &segment, double lead, double fileDuration)
{
    const double speed = segment.speed;
    if (!(lead > 0) || !(speed > 0) || !(segment.duration > 0)) // also false for NaN
        return segment;
    const double start = std::max(0.0, segment.sourceStart + lead * speed);
    const double needed = speed * segment.duration;
    // A valid source range takes precedence over the file's duration; with neither known, the
    // source is assumed to be long enough.
    double available = needed;
    if (segment.sourceEnd && segment.sourceStart < *segment.sourceEnd)
        available = *segment.sourceEnd - start;
    else if (fileDuration > 0)
        available = fileDuration - start;
    const double length = std::min(available, needed);
    // A lead that uses up all the source leaves nothing to play, so the segment comes back
    // unchanged.
    if (!(length > 0))
        return segment;
    SegmentModel played = segment;
    played.sourceStart = start;
    played.sourceEnd = start + length;
    // Too little source is slowed down to fill the unchanged duration: source 0–4 over 4 s at
    // speed 1 with a lead of 1 leaves 3 s, played at 0.75.
    played.speed = length < needed ? length / segment.duration : speed;
    return played;
}

QHash<QUuid, ActiveTimelineTransition> activeTransitions(const QList<TrackRowModel> &tracks,
                                                         const QList<AssetModelType> &trackTypes, double time)
{
    QHash<QUuid, ActiveTimelineTransition> active;
    forEachPlannedTrack(tracks, trackTypes, [&](const TrackRowModel &track) {
        forEachPlanOfTrack(track, [&](const TimelineTransitionPlan &plan) {
            // The window includes its start but not its end, so windows that meet at one instant
            // do not both claim it.
            if (!(plan.windowStart <= time && time < plan.windowEnd))
                return true;
            const double progress = std::clamp((time - plan.windowStart) / plan.duration, 0.0, 1.0);
            // The entry is keyed by the clip on the playhead's side of the cut: the outgoing one
            // before it, the incoming one from the cut onwards.
            const QUuid key = time < plan.incoming.targetStart ? plan.outgoing.id : plan.incoming.id;
            active.insert(key, ActiveTimelineTransition{plan.trackID, *track.type, plan.outgoing, plan.incoming,
                                                        plan.windowStart, plan.windowEnd, plan.duration, progress,
                                                        plan.type});
            // Ends the walk of this track, so it contributes at most one transition, the earliest
            // in timeline order.
            return false;
        });
    });
    return active;
}

} // namespace quorvel::TimelineHelpers
