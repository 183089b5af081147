/*
 * Plans which editor transitions on one track can become native Final Cut transitions, and how
 * clips must be trimmed so that their media has spare frames (handles) around the cut. Segments
 * are sorted and their source ranges measured in frames; touching neighbours with a mapped
 * transition become candidates. Candidates are shortened until the media can hold them, trimmed
 * bodies pull later clips earlier, and only then are transitions and warnings written, since these
 * read the final lengths. The plan is keyed by segment id, and adjustedSegment() applies it to a
 * segment.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeTransitionPlanner.h"

#include "Quorvel/editor/services/fcpxml-export/CheckedArithmetic.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeMappingRegistry.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSegmentStyle.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLTimeValues.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>

namespace quorvel {

namespace {

using Mapping = FCPXMLNativeMappingRegistry::TransitionMapping;
using Plan = FCPXMLNativeTransitionTrackPlan;

// Serves both as the lowest speed used in calculations, which keeps divisions by speed away from
// zero, and as the tolerance within which a speed counts as 1.
constexpr double minimumSpeed = 0.000001;
// A still picture can lend any number of frames: a quarter of the 64-bit range, so sums of
// handles never come near overflow.
constexpr qint64 unlimitedFrames = 0x1FFFFFFFFFFFFFFF;

bool isUnitSpeed(double speed)
{
    return std::fabs(speed - 1) <= minimumSpeed;
}

// Seconds to frames, halves away from zero.
std::optional<qint64> timeFrames(double seconds, qint64 fps)
{
    return checked::integer(std::round(seconds * double(fps)));
}

// As timeFrames, but a positive duration is at least one frame.
std::optional<qint64> durationFrames(double seconds, qint64 fps)
{
    return FCPXMLSemanticPlanning::frames(seconds, fps);
}

// ceil(speed × frames × 0.5): the source frames a clip gives up for half a transition.
std::optional<qint64> handleFrames(double speed, qint64 frames)
{
    // Rounding up means a positive frame count asks for at least one source frame. At speed 1, 15
    // frames need 8; at speed 2 they need 15.
    return checked::integer(std::ceil(std::max(speed, minimumSpeed) * double(frames) * 0.5));
}

// A segment's place in its media, in frames at the planner's fps. sourceSpanFrames counts media
// frames and originalDurationFrames timeline frames, so they can differ on a retimed clip. `asset`
// points into the caller's hash, which must outlive the planning.
struct SourceWindow {
    const AssetModel *asset = nullptr;
    qint64 sourceStartFrames = 0;
    qint64 sourceSpanFrames = 0;
    qint64 originalDurationFrames = 0;
    qint64 assetDurationFrames = 0;
    bool hasUnlimitedHandles = false;
    double speed = 1;
};

struct AdjustedSourceWindow {
    qint64 sourceStartFrames = 0;
    qint64 sourceSpanFrames = 0;
    qint64 durationFrames = 0;
};

// One cut that may carry a native transition. The segment pointers refer to the planner's own
// sorted list, so that list must not change once candidates exist.
struct Candidate {
    const SegmentModel *outgoing = nullptr;
    const SegmentModel *incoming = nullptr;
    SegmentTransitionModel transition;
    Mapping mapping;
    qint64 requestedDurationFrames = 0;
    qint64 durationFrames = 0; // the only value that changes while transitions are shortened
};

bool isStillImage(const AssetModel &asset)
{
    return asset.type == AssetModelType::image || FCPXMLSemanticPlanning::isStillSticker(asset);
}

// Gives none when the asset is missing, a time has no frame value, or media other than a still has
// no length; such a segment can then take no part in a transition.
std::optional<SourceWindow> sourceWindow(const SegmentModel &segment, const QHash<QUuid, AssetModel> &assets, qint64 fps)
{
    if (!segment.assetKey)
        return std::nullopt;
    const auto asset = assets.constFind(*segment.assetKey);
    if (asset == assets.cend())
        return std::nullopt;
    SourceWindow window;
    window.asset = &*asset;
    window.hasUnlimitedHandles = isStillImage(*asset);
    window.speed = std::max(segment.speed, minimumSpeed);
    const auto start = timeFrames(segment.sourceStart, fps);
    const auto original = durationFrames(segment.duration, fps);
    if (!start || !original)
        return std::nullopt;
    window.sourceStartFrames = *start;
    window.originalDurationFrames = *original;
    if (isUnitSpeed(segment.speed)) {
        window.sourceSpanFrames = *original;
    } else {
        // Without a sourceEnd the span follows from the speed: 2 s at speed 1.5 use 3 s of media,
        // 90 frames at 30 fps.
        const double end = segment.sourceEnd.value_or(segment.sourceStart + segment.duration * window.speed);
        const auto span = durationFrames(end - segment.sourceStart, fps);
        if (!span)
            return std::nullopt;
        window.sourceSpanFrames = std::max<qint64>(1, *span);
    }
    if (window.hasUnlimitedHandles) {
        window.assetDurationFrames = unlimitedFrames;
    } else {
        const auto media = durationFrames(asset->duration, fps);
        if (!media || *media < 1)
            return std::nullopt;
        window.assetDurationFrames = *media;
    }
    return window;
}

// Where a body must lie in its media so that a head of `head` and a tail of `tail` source frames
// fit around it; none when no body of at least one frame fits.
std::optional<AdjustedSourceWindow> adjustedWindow(const SourceWindow &window, qint64 head, qint64 tail)
{
    // A still has the same picture before and after its body, so nothing has to move or shrink.
    if (window.hasUnlimitedHandles)
        return AdjustedSourceWindow{window.sourceStartFrames, window.sourceSpanFrames, window.originalDurationFrames};
    std::optional<qint64> earliest = std::max<qint64>(head, 0);
    // The head arrives scaled by speed. For a slowed clip this divides the scaling out again: at
    // speed 0.5 a 16-frame transition gives a head of 4, and the body may start no earlier than
    // source frame 8.
    if (window.speed < 0.999999)
        earliest = checked::integer(std::ceil(double(*earliest) / window.speed));
    const auto latest = checked::subtract(window.assetDurationFrames, std::max<qint64>(tail, 0));
    if (!earliest || !latest || *earliest >= *latest)
        return std::nullopt;
    // The body never starts before the clip's own in point, but may start later: in point 3 with a
    // head of 10 moves to 10.
    const qint64 inPoint = std::max(*earliest, window.sourceStartFrames);
    const auto room = checked::subtract(*latest, inPoint);
    if (!room || *room < 1)
        return std::nullopt;
    if (*room >= window.sourceSpanFrames)
        return AdjustedSourceWindow{inPoint, window.sourceSpanFrames, window.originalDurationFrames};
    qint64 duration = 0, span = 0;
    if (isUnitSpeed(window.speed)) {
        duration = std::min(window.originalDurationFrames, *room);
        span = std::min(*room, duration);
    } else {
        // Whole timeline frames that fit the room, then the media they use: for a long enough
        // clip, room 45 at speed 2 gives 22 frames and a span of 44.
        const auto fitting = checked::integer(std::floor(double(*room) / window.speed));
        if (!fitting)
            return std::nullopt;
        duration = std::min(window.originalDurationFrames, std::max<qint64>(0, *fitting));
        const auto used = checked::integer(std::round(window.speed * double(duration)));
        if (!used)
            return std::nullopt;
        span = std::min(*room, std::max<qint64>(0, *used));
    }
    if (duration < 1 || span < 1)
        return std::nullopt;
    return AdjustedSourceWindow{inPoint, span, duration};
}

struct Handles {
    QHash<QUuid, qint64> heads;
    QHash<QUuid, qint64> tails;
};

// Heads belong to the incoming side of a cut and tails to the outgoing side, so a clip between two
// transitions gets one of each. Where several candidates ask the same of one id, the largest need
// wins; a candidate already at 0 asks for nothing.
Handles handleRequirements(const QList<Candidate> &candidates)
{
    Handles handles;
    const auto need = [](QHash<QUuid, qint64> &map, const SegmentModel &segment, qint64 frames) {
        const auto handle = handleFrames(segment.speed, frames);
        if (handle)
            map[segment.id] = std::max(map.value(segment.id, 0), *handle);
    };
    for (const Candidate &candidate : candidates) {
        if (candidate.durationFrames <= 0)
            continue;
        need(handles.heads, *candidate.incoming, candidate.durationFrames);
        need(handles.tails, *candidate.outgoing, candidate.durationFrames);
    }
    return handles;
}

class TrackPlanner {
public:
    // Segments are sorted first because the search for cuts compares neighbours in the list. An
    // fps below 1 counts as 1, since the cut tolerance divides by it.
    TrackPlanner(const TrackRowModel &track, const QHash<QUuid, AssetModel> &assets, qint64 fps)
        : m_segments(track.segments), m_fps(std::max<qint64>(fps, 1))
    {
        sortSegmentsForTimeline(m_segments);
        for (const SegmentModel &segment : std::as_const(m_segments)) {
            if (const auto window = sourceWindow(segment, assets, m_fps))
                m_windows.insert(segment.id, *window); // a later segment of the same id replaces it
        }
    }

    // Shortening must finish before rippling, which trims for the final lengths, and rippling
    // before planTransitions(), which checks the trimmed bodies. Without candidates the plan stays
    // empty and no clip is touched. The plan is moved out at the end, so a planner serves one
    // call.
    Plan run()
    {
        collectCandidates();
        if (m_candidates.isEmpty())
            return {};
        shorten();
        rippleAdjustments();
        planTransitions();
        warnConsumedBodies();
        return std::move(m_plan);
    }

private:
    void collectCandidates()
    {
        // Two clips touch when the cut is within half a frame, about 0.0167 s at 30 fps.
        const double tolerance = 0.5 / double(m_fps);
        for (qsizetype i = 0; i + 1 < m_segments.size(); ++i) {
            const SegmentModel &outgoing = m_segments.at(i);
            const SegmentModel &incoming = m_segments.at(i + 1);
            // The negated comparisons here and below also turn away a NaN duration or start.
            if (!outgoing.transition || !(outgoing.transition->duration > 0))
                continue;
            if (!(std::fabs(incoming.targetStart - (outgoing.targetStart + std::max(outgoing.duration, 0.0))) <= tolerance))
                continue;
            auto mapping = FCPXMLNativeMappingRegistry::transitionMapping(outgoing.transition->name);
            if (!mapping)
                continue;
            const auto asked = timeFrames(outgoing.transition->duration, m_fps);
            const auto outgoingLength = durationFrames(outgoing.duration, m_fps);
            const auto incomingLength = durationFrames(incoming.duration, m_fps);
            if (!asked || !outgoingLength || !incomingLength)
                continue;
            // No transition may outlast either clip: 30 frames asked between clips of 20 and 50
            // become 20. This capped value is the one later shortening is measured against.
            const qint64 requested = std::min({std::max<qint64>(*asked, 1), *outgoingLength, *incomingLength});
            if (requested < 1 || !m_windows.contains(outgoing.id) || !m_windows.contains(incoming.id))
                continue;
            m_candidates.append({&outgoing, &incoming, *outgoing.transition, std::move(*mapping), requested, requested});
        }
    }

    // The adjusted windows of the given segments under the handle requirements, once per id.
    QHash<QUuid, AdjustedSourceWindow> adjustedWindows(const QList<const SegmentModel *> &segments, const Handles &handles) const
    {
        // An id is left out when it has no window, needs no handles or cannot fit them, so the
        // caller has to tell from its own context which applies.
        QHash<QUuid, AdjustedSourceWindow> result;
        QSet<QUuid> seen;
        for (const SegmentModel *segment : segments) {
            if (seen.contains(segment->id))
                continue;
            seen.insert(segment->id);
            const auto window = m_windows.constFind(segment->id);
            const qint64 head = handles.heads.value(segment->id, 0), tail = handles.tails.value(segment->id, 0);
            if (window == m_windows.cend() || (head <= 0 && tail <= 0))
                continue;
            if (const auto adjusted = adjustedWindow(*window, head, tail))
                result.insert(segment->id, *adjusted);
        }
        return result;
    }

    // Transitions shrink until both sides' media can hold them, or down to 0 frames.
    void shorten()
    {
        // Take a 20-frame clip that uses all 20 frames of its media at speed 1 and ends in a
        // 20-frame transition, with ample media on the other side. The tail of 10 leaves a body of
        // 10, so the transition drops to 10. On the next pass the tail is only 5, the body is 15,
        // and nothing changes. This is why handles are worked out anew on each pass.
        qint64 longest = 0;
        for (const Candidate &candidate : std::as_const(m_candidates))
            longest = std::max(longest, candidate.durationFrames);
        // An upper bound on the passes; the loop ends sooner on the first pass that changes
        // nothing.
        const qint64 passLimit = longest + 2;
        for (qint64 pass = 0; pass < passLimit; ++pass) {
            const Handles handles = handleRequirements(m_candidates);
            QList<const SegmentModel *> sides;
            for (const Candidate &candidate : std::as_const(m_candidates))
                sides << candidate.outgoing << candidate.incoming;
            const auto windows = adjustedWindows(sides, handles);
            bool changed = false;
            for (Candidate &candidate : m_candidates) {
                if (candidate.durationFrames < 1)
                    continue;
                const auto out = windows.constFind(candidate.outgoing->id);
                const auto in = windows.constFind(candidate.incoming->id);
                if (out != windows.cend() && in != windows.cend()) {
                    const qint64 fitting = std::min({candidate.durationFrames, out->durationFrames, in->durationFrames});
                    if (fitting < candidate.durationFrames) {
                        candidate.durationFrames = fitting;
                        changed = true;
                    }
                } else {
                    // Some side has no room for even a one-frame body, so there is no length to
                    // aim for and the transition gives up one frame per pass, possibly down to 0.
                    --candidate.durationFrames;
                    changed = true;
                }
            }
            if (!changed)
                break;
        }
    }

    // Every body that lost frames moves the later segments of the track earlier by as many.
    void rippleAdjustments()
    {
        const Handles handles = handleRequirements(m_candidates);
        QList<const SegmentModel *> all;
        for (const SegmentModel &segment : std::as_const(m_segments))
            all.append(&segment);
        const auto windows = adjustedWindows(all, handles);
        qint64 shift = 0;
        for (const SegmentModel &segment : std::as_const(m_segments)) {
            const auto start = timeFrames(segment.targetStart, m_fps);
            const auto length = durationFrames(segment.duration, m_fps);
            if (!start || !length)
                continue;
            // The shift holds the frames lost by earlier segments: a body trimmed from 20 to 15
            // frames moves what follows 5 frames earlier.
            const qint64 shifted = std::max<qint64>(*start - shift, 0);
            const auto window = m_windows.constFind(segment.id);
            const auto adjusted = windows.constFind(segment.id);
            if (window != m_windows.cend() && adjusted != windows.cend()) {
                // An entry is recorded only for a real difference, so adjustedSegment() hands
                // untouched segments back as they are, without a round trip through frames.
                const bool unchanged = adjusted->durationFrames == *length && shifted == *start
                                       && adjusted->sourceStartFrames == window->sourceStartFrames
                                       && adjusted->sourceSpanFrames == window->sourceSpanFrames;
                if (!unchanged)
                    m_plan.adjustmentsBySegmentID.insert(segment.id, {shifted, adjusted->durationFrames, adjusted->sourceStartFrames,
                                                                      adjusted->sourceSpanFrames, window->originalDurationFrames});
                shift = checked::add(shift, std::max<qint64>(*length - adjusted->durationFrames, 0)).value_or(shift);
            } else if (shifted != *start) {
                // A segment without an adjusted window still has to follow the earlier trims. Its
                // source range and length are kept, and the equal original length keeps it out of
                // the consumed-body warnings.
                const double end = segment.sourceEnd.value_or(segment.sourceStart + segment.duration * std::max(segment.speed, minimumSpeed));
                const auto sourceStart = timeFrames(segment.sourceStart, m_fps);
                const auto span = durationFrames(end - segment.sourceStart, m_fps);
                if (sourceStart && span)
                    m_plan.adjustmentsBySegmentID.insert(segment.id, {shifted, *length, *sourceStart, *span, *length});
            }
        }
    }

    qint64 exportedLength(const SegmentModel &segment) const
    {
        const auto adjustment = m_plan.adjustmentsBySegmentID.constFind(segment.id);
        if (adjustment != m_plan.adjustmentsBySegmentID.cend())
            return adjustment->durationFrames;
        return durationFrames(segment.duration, m_fps).value_or(0);
    }

    QString label(const SegmentModel &segment) const
    {
        const auto window = m_windows.constFind(segment.id);
        return window != m_windows.cend() ? window->asset->displayFileName() : fcpxmlUUIDText(segment.id);
    }

    void planTransitions()
    {
        for (const Candidate &candidate : std::as_const(m_candidates)) {
            const qint64 c = candidate.durationFrames;
            const QString prefix = QStringLiteral("Segment ") + fcpxmlUUIDText(candidate.outgoing->id) + QStringLiteral(" field transition=")
                                   + candidate.transition.name;
            // Both exported bodies must be at least as long as the transition, so this has to run
            // after rippleAdjustments(). A candidate shortened to 0 lands in the warning branch.
            if (c >= 1 && exportedLength(*candidate.outgoing) >= c && exportedLength(*candidate.incoming) >= c) {
                if (c < candidate.requestedDurationFrames)
                    m_plan.warnings.append(prefix + QStringLiteral(": native FCP transition duration was shortened from ")
                                           + fcpxmlTimeString(candidate.requestedDurationFrames, m_fps) + QStringLiteral(" to ")
                                           + fcpxmlTimeString(c, m_fps)
                                           + QStringLiteral(" so the adjacent source ranges can expose valid handles."));
                m_plan.transitionsByOutgoingSegmentID.insert(candidate.outgoing->id, {candidate.mapping, c});
                // Handles are stored per id, so a repeated id keeps the larger need instead of the
                // last one written.
                const auto keepLarger = [c](QHash<QUuid, qint64> &map, const SegmentModel &segment) {
                    map[segment.id] = std::max(map.value(segment.id, 0), handleFrames(segment.speed, c).value_or(0));
                };
                keepLarger(m_plan.outgoingHandleFramesBySegmentID, *candidate.outgoing);
                keepLarger(m_plan.incomingHandleFramesBySegmentID, *candidate.incoming);
            } else {
                m_plan.warnings.append(prefix + QStringLiteral(": native FCP transition duration ")
                                       + fcpxmlTimeString(std::max<qint64>(c, 0), m_fps)
                                       + QStringLiteral(" cannot leave a positive exported body plus source handles on ")
                                       + label(*candidate.outgoing) + QStringLiteral(" and ") + label(*candidate.incoming)
                                       + QStringLiteral("; the transition is stored as Quorvel metadata only."));
            }
        }
    }

    void warnConsumedBodies()
    {
        // QHash has no fixed iteration order; sorting by id text gives the warnings the same order
        // for the same plan.
        std::map<QString, qint64> consumed; // by segment id text
        for (auto it = m_plan.adjustmentsBySegmentID.cbegin(); it != m_plan.adjustmentsBySegmentID.cend(); ++it) {
            if (it->durationFrames < it->originalDurationFrames)
                consumed[fcpxmlUUIDText(it.key())] = it->originalDurationFrames - it->durationFrames;
        }
        for (const auto &[id, frames] : consumed)
            m_plan.warnings.append(QStringLiteral("Segment ") + id + QStringLiteral(": native FCP transition handles consume ")
                                   + QString::number(frames)
                                   + QStringLiteral(" frame(s) of the exported clip body; later clips on the same FCPXML storyline are "
                                                    "rippled earlier."));
    }

    QList<SegmentModel> m_segments;
    qint64 m_fps;
    QHash<QUuid, SourceWindow> m_windows;
    QList<Candidate> m_candidates;
    Plan m_plan;
};

} // namespace

SegmentModel FCPXMLNativeTransitionTrackPlan::adjustedSegment(const SegmentModel &segment, qint64 fps) const
{
    const auto adjustment = adjustmentsBySegmentID.constFind(segment.id);
    if (adjustment == adjustmentsBySegmentID.cend())
        return segment;
    // The frame counts mean seconds only at the fps the plan was made with, so the caller must
    // pass the same one; a value below 1 counts as 1, as in the planner.
    const double f = double(std::max<qint64>(fps, 1));
    SegmentModel adjusted = segment;
    adjusted.targetStart = double(adjustment->targetStartFrames) / f;
    adjusted.duration = double(adjustment->durationFrames) / f;
    adjusted.sourceStart = double(adjustment->sourceStartFrames) / f;
    // A unit-speed segment that had no sourceEnd stays without one when start and length already
    // give the range. Otherwise the end is explicit: start 10 and span 44 at 30 fps end at 54/30 =
    // 1.8 s.
    const bool keepsNoEnd = !segment.sourceEnd && isUnitSpeed(segment.speed) && adjustment->durationFrames == adjustment->sourceSpanFrames;
    if (!keepsNoEnd)
        adjusted.sourceEnd = double(adjustment->sourceStartFrames) / f + double(adjustment->sourceSpanFrames) / f;
    return adjusted;
}

FCPXMLNativeTransitionTrackPlan FCPXMLNativeTransitionPlanner::plan(const TrackRowModel &track, const QHash<QUuid, AssetModel> &assets,
                                                                    qint64 fps)
{
    if (track.segments.size() < 2)
        return {};
    return TrackPlanner(track, assets, fps).run();
}

} // namespace quorvel
