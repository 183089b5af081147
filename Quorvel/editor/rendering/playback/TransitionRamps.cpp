/*
 * Writes the opacity, crop and zoom of transitions into layer instructions that the caller has
 * already built. applyTransitionRamps sorts the plans by window, works out when the tracks of each
 * are next used, and then takes them in that order: base track hidden, the two transition tracks
 * set by mode and type, both hidden again after the window, and last the zoom for
 * pairwise-rendered types. A later write may land on the same instant as an earlier one, so the
 * order of calls matters. The layers are changed in place, while the plans are sorted in a copy.
 */
#include "Quorvel/editor/rendering/playback/TransitionRamps.h"

#include "Quorvel/editor/rendering/compositor/transitions/TransitionDefinition.h"
#include "Quorvel/editor/rendering/playback/CompositionProbes.h"
#include "Quorvel/editor/rendering/playback/CompositionTrackInsertion.h"
#include "Quorvel/editor/rendering/playback/CompositorBaseTransforms.h"
#include "Quorvel/editor/rendering/playback/PlaybackDiagnostics.h"
#include "platform/composition/MutableComposition.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace quorvel::CompositionBuilder {

namespace {

namespace diag = PlaybackDiagnostics;

CompositionTime rampTick()
{
    return CompositionTime::make(1, CompositionTime::defaultTimescale);
}

double incomingStartScale(TimelineTransitionType type)
{
    return type == TimelineTransitionType::pullIn ? 0.7 : 1.0;
}

double outgoingEndScale(TimelineTransitionType type)
{
    return type == TimelineTransitionType::pullOut ? 0.88 : 1.0;
}

// Qt applies the left factor first, so the pivot moves to the origin, the scaling happens there,
// and the pivot moves back. With scale 0.7 and pivot (100, 50), the point (200, 50) becomes (100,
// 0), then (70, 0), then (170, 50).
QTransform pivotZoom(double scale, QPointF pivot)
{
    // Scales within 0.0001 of 1 give the identity, so a type without a zoom gets equal transforms
    // at both ends of its ramp.
    if (std::fabs(scale - 1) < 1e-4)
        return QTransform();
    return QTransform::fromTranslate(-pivot.x(), -pivot.y()) * QTransform::fromScale(scale, scale)
        * QTransform::fromTranslate(pivot.x(), pivot.y());
}

// Position k → the window start of the next position that uses the same track.
QHash<qsizetype, double> nextStartsByPosition(const QList<TransitionRampPlan> &sorted, bool outgoing)
{
    // The lists are filled in sorted order, so the neighbour in a list is the next use of that
    // track. If positions 0 and 2 share a track, position 0 maps to the window start of 2, and 2,
    // being the last, gets no key.
    QHash<TrackID, QList<qsizetype>> positions;
    for (qsizetype k = 0; k < sorted.size(); ++k)
        positions[outgoing ? sorted[k].outgoingTrackID : sorted[k].incomingTrackID].append(k);
    QHash<qsizetype, double> next;
    for (const auto &list : positions)
        for (qsizetype i = 0; i + 1 < list.size(); ++i)
            next.insert(list[i], sorted[list[i + 1]].windowStart);
    return next;
}

void hideAfterWindow(VideoCompositionLayerInstruction &layer, const TransitionRampPlan &plan, TrackID trackID,
                     const QString &side, const CompositionTime &hideTime, const std::optional<double> &nextStart)
{
    const double hideSeconds = hideTime.seconds();
    const QString type = diag::transitionCaseName(plan.type);
    // When one window ends at 4 s and the next starts at 4 s, the hide time is one tick past 4 s;
    // a zero written there would blank the track just after the next window had begun. The 0.0001
    // s margin also covers a start that falls a hair after the hide time.
    if (nextStart && *nextStart <= hideSeconds + 1e-4) {
        diag::playbackDebugLog(QStringLiteral("Transition opacity: type=%1 %2=%3 hideAfter=skipped nextStart=%4s")
                                   .arg(type, side)
                                   .arg(trackID)
                                   .arg(diag::fixed(*nextStart, 4)),
                               diag::diagnosticsPrefix);
        return;
    }
    layer.setOpacity(0, hideTime);
    diag::playbackDebugLog(QStringLiteral("Transition opacity: type=%1 %2=%3 hideAfter=%4s nextStart=%5")
                               .arg(type, side)
                               .arg(trackID)
                               .arg(diag::fixed(hideSeconds, 4), nextStart ? diag::fixed(*nextStart, 4) : QStringLiteral("none")),
                           diag::diagnosticsPrefix);
}

struct RampContext {
    const MutableComposition &composition;
    const EntriesByTrack &entries;
    bool useSourcePreferredTransform;
    int draftWidth;
    int draftHeight;
    QSizeF renderSize;
};

// One side's transform ramp; false when the plan's work must stop here.
bool applySideTransformRamp(const TransitionRampPlan &plan, bool incoming, VideoCompositionLayerInstruction &layer,
                            const RampContext &context)
{
    const SegmentModel &segment = incoming ? plan.incoming : plan.outgoing;
    const TrackID trackID = incoming ? plan.incomingTrackID : plan.outgoingTrackID;
    const auto entry = segmentEntry(trackID, segment.id, plan.windowStart, context.entries);
    if (!entry) {
        diag::playbackDebugLog(QStringLiteral("⚠️ Transition ramp: missing entry for %1 segment=%2 %3=%4 windowStart=%5s")
                                   .arg(incoming ? QStringLiteral("pullIn incoming") : QStringLiteral("pullOut outgoing"),
                                        diag::shortID(segment.id),
                                        incoming ? QStringLiteral("incomingTrackID") : QStringLiteral("outgoingTrackID"))
                                   .arg(trackID)
                                   .arg(diag::seconds(plan.windowStart)),
                               diag::diagnosticsPrefix);
        return false;
    }
    if (entry->source.displaySize.width() <= 0 || entry->source.displaySize.height() <= 0)
        return false;
    VideoSourceGeometry geometry = entry->source;
    // Without the source's own transform, the composition track's is used, or the identity when
    // the track can't be found.
    if (!context.useSourcePreferredTransform) {
        const MutableCompositionTrack *track = context.composition.track(trackID);
        geometry.preferredTransform = track ? track->preferredTransform() : QTransform();
    }
    const auto placement = transitionBaseTransform(segment, geometry, context.draftWidth, context.draftHeight,
                                                   incoming ? QStringLiteral("pullIn") : QStringLiteral("pullOut"),
                                                   context.renderSize);
    if (!placement)
        return false;
    const CompositionTime start = CompositionTime::fromSeconds(plan.windowStart);
    const CompositionTimeRange range{start, CompositionTime::fromSeconds(plan.duration)};
    if (const auto crop = encodedCropRect(segment, geometry, true))
        layer.setCropRectangle(*crop, start);
    // The zoom multiplies on the right and so acts after the placement, which makes its pivot a
    // point in the placed picture. Incoming runs from zoomed to rest, for pullIn 0.7 to 1;
    // outgoing runs from rest to zoomed, for pullOut 1 to 0.88.
    const QTransform zoom = pivotZoom(incoming ? incomingStartScale(plan.type) : outgoingEndScale(plan.type), placement->center);
    if (incoming)
        layer.setTransformRamp(placement->transform * zoom, placement->transform, range);
    else
        layer.setTransformRamp(placement->transform, placement->transform * zoom, range);
    return true;
}

void applyOpacityByMode(const TransitionRampPlan &plan, const TransitionDefinition &definition,
                        VideoCompositionLayerInstruction &outgoing, VideoCompositionLayerInstruction &incoming)
{
    const CompositionTime start = CompositionTime::fromSeconds(plan.windowStart);
    const CompositionTime length = CompositionTime::fromSeconds(plan.duration);
    // The mode is tested before the type, so a pairwise-rendered type gets no fade here, whatever
    // its type is.
    if (definition.executionMode == TransitionExecutionMode::ciPairwiseRenderer) {
        outgoing.setOpacity(1, start);
        incoming.setOpacity(1, start);
    } else if (plan.type == TimelineTransitionType::dissolve) {
        // The outgoing track lies above the incoming one: it fades out over the incoming picture
        // held opaque, so every frame is the exact mix (1 − p) · outgoing + p · incoming. Two
        // opposite ramps laid over each other would mix 2 : 1 at 75 % opacity halfway.
        outgoing.setOpacity(1, start);
        outgoing.setOpacityRamp(1, 0, {start, length});
        incoming.setOpacity(1, start);
    } else if (plan.type == TimelineTransitionType::blackFade) {
        // For a 1 s window at 4 s, outgoing fades out from 4 to 4.5 s and incoming fades in from
        // 4.5 to 5 s, so both are at zero at 4.5 s. A duration of zero or less gives a half of 0.
        const double half = plan.duration * 0.5 > 0 ? plan.duration * 0.5 : 0;
        const CompositionTime mid = CompositionTime::fromSeconds(plan.windowStart + half);
        outgoing.setOpacity(1, start);
        outgoing.setOpacityRamp(1, 0, {start, CompositionTime::fromSeconds(half)});
        // One tick past the middle keeps this zero clear of the ramp's own end point; with no half
        // there is no fade to pin.
        if (half > 0)
            outgoing.setOpacity(0, mid + rampTick());
        incoming.setOpacity(0, start);
        incoming.setOpacityRamp(0, 1, {mid, CompositionTime::fromSeconds(std::max(0.0, plan.duration - half))});
    }
}

} // namespace

void applyTransitionRamps(const QList<TransitionRampPlan> &plans, const LayerInstructionsByTrack &layers,
                          const MutableComposition &composition, const EntriesByTrack &entries,
                          bool useSourcePreferredTransform, int draftWidth, int draftHeight, QSizeF renderSize)
{
    QList<TransitionRampPlan> sorted = plans;
    // Stable, so plans with the same window keep the caller's order. The keys of both next-start
    // maps are positions in this list, so it must not be reordered afterwards.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return a.windowStart < b.windowStart || (a.windowStart == b.windowStart && a.windowEnd < b.windowEnd);
    });
    const auto nextOutgoing = nextStartsByPosition(sorted, true);
    const auto nextIncoming = nextStartsByPosition(sorted, false);
    const RampContext context{composition, entries, useSourcePreferredTransform, draftWidth, draftHeight, renderSize};
    QSet<TrackID> initialised;

    for (qsizetype position = 0; position < sorted.size(); ++position) {
        const TransitionRampPlan &plan = sorted[position];
        const auto outgoing = layers.value(plan.outgoingTrackID);
        const auto incoming = layers.value(plan.incomingTrackID);
        const auto base = layers.value(plan.baseTrackID);
        if (!outgoing || !incoming || !base)
            continue;
        for (const auto &[trackID, layer] : {std::pair{plan.outgoingTrackID, outgoing}, std::pair{plan.incomingTrackID, incoming}}) {
            // Done once per track: repeated for a later plan, this zero at time zero would be
            // written over the opacity of an earlier window that begins at 0 s.
            if (!initialised.contains(trackID)) {
                layer->setOpacity(0, CompositionTime::zero());
                initialised.insert(trackID);
            }
        }
        const CompositionTime start = CompositionTime::fromSeconds(plan.windowStart);
        const CompositionTime end = CompositionTime::fromSeconds(plan.windowEnd);
        const TransitionDefinition definition = TransitionDefinition::definition(plan.type);
        // Windows that touch on one base track rely on the time order: the earlier plan writes 1
        // at its end, then the next writes 0 at the same instant.
        base->setOpacity(0, start);
        base->setOpacity(1, end);
        applyOpacityByMode(plan, definition, *outgoing, *incoming);

        const CompositionTime hideTime = end + rampTick();
        if (hideTime.seconds() >= 0) {
            hideAfterWindow(*outgoing, plan, plan.outgoingTrackID, QStringLiteral("outgoingTrackID"), hideTime,
                            nextOutgoing.contains(position) ? std::optional(nextOutgoing.value(position)) : std::nullopt);
            hideAfterWindow(*incoming, plan, plan.incomingTrackID, QStringLiteral("incomingTrackID"), hideTime,
                            nextIncoming.contains(position) ? std::optional(nextIncoming.value(position)) : std::nullopt);
        }
        if (definition.executionMode != TransitionExecutionMode::ciPairwiseRenderer)
            continue;
        // A failed incoming zoom also drops the outgoing one of the same plan; the opacities set
        // above stay.
        if (definition.ownsIncomingTransformRamp && !applySideTransformRamp(plan, true, *incoming, context))
            continue;
        if (definition.ownsOutgoingTransformRamp)
            applySideTransformRamp(plan, false, *outgoing, context);
    }
}

} // namespace quorvel::CompositionBuilder
