/*
 * Turns composed video tracks into one VideoComposition whose single instruction spans the whole
 * duration, and one audio track's volume events into mix parameters. makeVideoComposition groups
 * entries by track, sorts the tracks top first, has makeLayerInstruction build their layers, and
 * only then lets the transition plans alter those layers. The finished layers go either into an
 * alpha compositor instruction, together with per-track tables for its effects, or into a plain
 * one. The layers are shared pointers held both in a list and in a map, so changes made through
 * the map show up in the list. audioMixInputParameters works on its own.
 */
#include "Quorvel/editor/rendering/playback/VideoCompositionAssembly.h"

#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositionInstruction.h"
#include "Quorvel/editor/rendering/compositor/transitions/TransitionDefinition.h"
#include "Quorvel/editor/rendering/playback/CompositionProbes.h"
#include "Quorvel/editor/rendering/playback/CompositorBaseTransforms.h"
#include "Quorvel/editor/rendering/playback/CompositorClipWindows.h"
#include "Quorvel/editor/rendering/playback/CompositorSegmentTables.h"
#include "Quorvel/editor/rendering/playback/PlaybackDiagnostics.h"
#include "Quorvel/editor/rendering/playback/PlaybackTrackLayerOrdering.h"
#include "Quorvel/editor/rendering/playback/PlaybackVideoOpacityRampPlanner.h"
#include "Quorvel/editor/rendering/playback/SegmentTransforms.h"
#include "Quorvel/editor/rendering/playback/TransitionRamps.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace quorvel::CompositionBuilder {

namespace {

namespace diag = PlaybackDiagnostics;
namespace ordering = PlaybackTrackLayerOrdering;

CompositionTime compositionTick()
{
    return CompositionTime::make(1, CompositionTime::defaultTimescale);
}

// Keeps the timescale at 1 or above and inside 32 bits: 30 gives 30, so a frame lasts 1/30 s,
// while 0, a negative rate or one too large for the type gives 1, a frame of one second.
std::int32_t frameTimescale(qint64 fps)
{
    return fps > 1 && fps <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(fps) : 1;
}

// The first match wins, so a track listed both as overlay and as transition is logged as overlay.
// The result feeds log lines only; makeLayerInstruction makes its own choice.
QString roleName(TrackID id, const QHash<TrackID, OverlayTrackInfo> &overlays, std::optional<TrackID> background,
                 const QSet<TrackID> &transitions)
{
    if (overlays.contains(id))
        return QStringLiteral("overlay");
    if (background == id)
        return QStringLiteral("background");
    if (transitions.contains(id))
        return QStringLiteral("transition");
    return QStringLiteral("base");
}

void hideFromStart(VideoCompositionLayerInstruction &layer, double duration, double frameInterval)
{
    // Written as a negated test so that NaN is turned away along with zero and negative durations.
    if (!(duration > 0))
        return;
    // At 30 fps and a duration of 10 s the track fades out over the first 1/30 s and is pinned to
    // zero one tick later. With a duration of 0.02 s the ramp fills all of it, and the pin,
    // falling past the end, is left out.
    const double r = std::min(duration, frameInterval);
    if (!(r > 0))
        return;
    layer.setOpacityRamp(1, 0, {CompositionTime::zero(), CompositionTime::fromSeconds(r)});
    const CompositionTime pin = CompositionTime::fromSeconds(r) + compositionTick();
    if (pin <= CompositionTime::fromSeconds(duration))
        layer.setOpacity(0, pin);
}

void logTrackLines(const MutableCompositionTrack &track, const QString &role, const QList<VideoTrackSegmentEntry> &entries)
{
    QStringList overlap;
    for (const auto &entry : entries)
        overlap.append(diag::timeRange(entry.timeRange));
    diag::playbackDebugLog(QStringLiteral("Layer build: trackID=%1 role=%2 trackName=%3 entries=%4 overlap=%5")
                               .arg(QString::number(track.trackID()), role,
                                    entries.isEmpty() ? QStringLiteral("unknown") : entries.first().segment.trackName,
                                    QString::number(entries.size()),
                                    entries.isEmpty() ? QStringLiteral("none") : overlap.join(QStringLiteral(", "))),
                           diag::compositionPrefix);
    QString line = QStringLiteral("Track: trackID=%1 role=%2 entries=%3 compNatural=%4 compPref={%5}")
                       .arg(track.trackID())
                       .arg(role)
                       .arg(entries.size())
                       .arg(diag::size(track.naturalSize()), diag::describeTransform(track.preferredTransform()));
    if (!entries.isEmpty()) {
        const auto &first = entries.first();
        line += QStringLiteral(" firstAsset=%1 srcNatural=%2 srcResolved=%3 srcPref={%4}")
                    .arg(QFileInfo(first.assetPath).fileName(), diag::size(first.source.encodedSize),
                         diag::size(first.source.displaySize), diag::describeTransform(first.source.preferredTransform));
    }
    diag::playbackDebugLog(line, diag::diagnosticsPrefix);
}

void logCompositorMaps(const QList<TrackID> &sorted, const ordering::CompositorMaps &maps)
{
    QStringList items;
    for (const TrackID id : sorted)
        items.append(QStringLiteral("%1=z%2/p%3/o%4")
                         .arg(id)
                         .arg(diag::fixed(maps.trackZIndexMap.value(id, 0), 2))
                         .arg(maps.trackPriorityMap.value(id, -1))
                         .arg(maps.trackOrderMap.value(id, -1)));
    diag::playbackDebugLog(QStringLiteral("Alpha compositor zIndex map: ") + items.join(QStringLiteral(", ")), diag::compositionPrefix);
}

void logBeautyWindows(const Instruction::Table<Instruction::BeautyFilterSegmentEntry> &table)
{
    QList<TrackID> ids = table.keys();
    // Sorted by id so that the log line doesn't depend on the table's own key order.
    std::sort(ids.begin(), ids.end());
    QStringList groups;
    for (const TrackID id : ids) {
        QStringList entries;
        for (const auto &entry : table.value(id)) {
            QStringList effects;
            for (const auto &filter : entry.beautyFilters)
                effects.append(BeautyFilterModel::rawValue(filter.type) + QLatin1Char('=') + diag::fixed(filter.intensity, 2));
            entries.append(QStringLiteral("%1@%2[%3]").arg(diag::shortID(entry.segmentID), diag::timeRange(entry.timeRange),
                                                           effects.join(QLatin1Char(','))));
        }
        groups.append(QStringLiteral("t%1=%2").arg(id).arg(entries.join(QLatin1Char(';'))));
    }
    diag::playbackDebugLog(QStringLiteral("Beauty compositor windows: ")
                               + (groups.isEmpty() ? QStringLiteral("none") : groups.join(QStringLiteral(" | "))),
                           diag::compositionPrefix);
}

struct TrackLayerContext {
    const VideoCompositionInputs &inputs;
    const QHash<TrackID, OverlayTrackInfo> &overlays;
    const EntriesByTrack &entriesByTrack;
    const QSet<SegmentOnTrack> &rampOwned;
    QSizeF renderSize;
    double duration;
    double frameInterval;
};

// Cases are tried in order and the first that fits returns: overlay, background, tracks with
// entries, then tracks with none. An overlay for which overlayTransform gives nothing falls
// through to the later cases instead of ending here. Transition ramps are not part of this step;
// applyTransitionRamps adds them once all layers exist.
std::shared_ptr<VideoCompositionLayerInstruction> makeLayerInstruction(const MutableCompositionTrack &track,
                                                                       const TrackLayerContext &context)
{
    const VideoCompositionInputs &inputs = context.inputs;
    const TrackID id = track.trackID();
    auto layer = std::make_shared<VideoCompositionLayerInstruction>(id);
    const QList<VideoTrackSegmentEntry> entries = context.entriesByTrack.value(id);
    if (diag::isEnabled())
        logTrackLines(track, roleName(id, context.overlays, inputs.backgroundTrackID, inputs.transitionTrackIDs), entries);
    const double fps = static_cast<double>(inputs.draftSpec.fps);

    if (const auto overlay = context.overlays.constFind(id); overlay != context.overlays.constEnd()) {
        if (const auto transform = overlayTransform(*overlay, track.preferredTransform(), context.renderSize)) {
            layer->setTransform(*transform, CompositionTime::zero());
            const SegmentModel &caption = overlay->entry.descriptor.segment;
            // The caption's end counts a negative duration as zero: a start of 3 s with a duration
            // of -1 s is passed on as an end of 3 s, not 2 s.
            hideLayerAfter(*layer, caption.targetStart + std::max(0.0, caption.duration), context.duration, fps);
            return layer;
        }
    }
    // An unset background id equals no track, so no separate check is needed. The layer stays in
    // the instruction list but at zero opacity from the first instant; the track's id is also
    // handed to the alpha compositor instruction.
    if (inputs.backgroundTrackID == id) {
        layer->setTransform(track.preferredTransform(), CompositionTime::zero());
        layer->setOpacity(0, CompositionTime::zero());
        return layer;
    }
    if (!entries.isEmpty()) {
        const std::optional<QSizeF> sourceSize =
            inputs.renderSizes.contains(id) ? std::optional(inputs.renderSizes.value(id)) : std::nullopt;
        QList<VideoTrackSegmentEntry> kept;
        QList<SegmentModel> segments;
        for (const auto &entry : entries) {
            // Collected before the skip below, so segmentsHaveCrop also sees segments that a
            // transition owns, while only the kept entries get transforms.
            segments.append(entry.segment);
            // The transform of this segment on this track belongs to the transition, so writing
            // one here too would put two sources on the same layer. The key is segment plus track,
            // so the same segment still gets its normal transform on any other track.
            if (context.rampOwned.contains(SegmentOnTrack{entry.segment.id, id})) {
                diag::playbackDebugLog(QStringLiteral("segment=%1 track=%2 trackID=%3 preset=%4 fit=%5 skipped=transitionRamp")
                                           .arg(diag::shortID(entry.segment.id), entry.segment.trackName, QString::number(id),
                                                diag::presetName(entry.segment.layoutPreset),
                                                diag::fitName(entry.segment.fitMode)),
                                       diag::geometryPrefix);
                continue;
            }
            kept.append(entry);
        }
        const int draftWidth = static_cast<int>(inputs.draftSpec.width);
        const int draftHeight = static_cast<int>(inputs.draftSpec.height);
        if (!kept.isEmpty())
            applySegmentTransforms(kept, segmentsHaveCrop(segments), *layer, sourceSize, track.preferredTransform(), true,
                                   context.renderSize, draftWidth, draftHeight);
        // The opacity of transition tracks is written by applyTransitionRamps, so gap fades stay
        // off them, and feature zooms are left out along with the fades.
        if (!inputs.transitionTrackIDs.contains(id)) {
            QList<TimeWindow> hidden;
            // Only plans that have this track as their base count: in their windows
            // applyTransitionRamps sets it to zero opacity, so they are passed on as hidden times.
            // A plan from 4 to 5 s adds the window {4, 5}.
            for (const auto &plan : inputs.transitionRampPlans)
                if (plan.baseTrackID == id)
                    hidden.append({plan.windowStart, plan.windowEnd});
            // Both calls take the full entry list, not kept, so a segment skipped above still
            // counts for zooms and gaps.
            applyFeatureZoomRamps(entries, *layer, track.preferredTransform(), true, draftWidth, draftHeight, hidden,
                                  context.renderSize);
            applyGapOpacityFades(entries, *layer, inputs.transitionRampPlans, id, context.duration, fps);
        }
        if (diag::isEnabled()) {
            // The entries aren't sorted here, so the last one in the list need not end last; hence
            // the maximum. It serves the log line only.
            double lastEnd = 0;
            for (const auto &entry : entries)
                lastEnd = std::max(lastEnd, entry.timeRange.end().seconds());
            diag::playbackDebugLog(QStringLiteral("FadeOut: trackID=%1 trackName=%2 lastEnd=%3s")
                                       .arg(id)
                                       .arg(entries.first().segment.trackName, diag::seconds(lastEnd)),
                                   diag::compositionPrefix);
        }
        return layer;
    }
    // With no entries there is no segment to place, so the whole track gets one transform, using
    // its render size if one is known, and is then faded out within the first frame.
    layer->setTransform(trackLayerTransform(track, inputs.renderSizes.contains(id) ? std::optional(inputs.renderSizes.value(id))
                                                                                  : std::nullopt,
                                            context.renderSize),
                        CompositionTime::zero());
    hideFromStart(*layer, context.duration, context.frameInterval);
    return layer;
}

// Decides which segments makeLayerInstruction leaves without a transform. The two sides are asked
// separately, so a type that owns only the incoming ramp leaves the outgoing segment to the normal
// path. A segment used by two plans on one track is stored once.
QSet<SegmentOnTrack> rampOwnedSegments(const QList<TransitionRampPlan> &plans)
{
    QSet<SegmentOnTrack> owned;
    for (const auto &plan : plans) {
        const TransitionDefinition definition = TransitionDefinition::definition(plan.type);
        if (definition.ownsIncomingTransformRamp)
            owned.insert({plan.incoming.id, plan.incomingTrackID});
        if (definition.ownsOutgoingTransformRamp)
            owned.insert({plan.outgoing.id, plan.outgoingTrackID});
    }
    return owned;
}

} // namespace

std::optional<VideoComposition> makeVideoComposition(const VideoCompositionInputs &inputs)
{
    const auto videoTracks = inputs.composition.tracks(CompositionMediaType::video);
    QHash<TrackID, OverlayTrackInfo> overlays;
    for (const auto &overlay : inputs.overlayTracks)
        overlays.insert(overlay.trackID, overlay);
    // A background id or an overlay alone is enough to go on, even with no video track; the result
    // then holds one instruction with no layers.
    if (overlays.isEmpty() && !inputs.backgroundTrackID && videoTracks.isEmpty())
        return std::nullopt;

    const int draftWidth = static_cast<int>(inputs.draftSpec.width);
    const int draftHeight = static_cast<int>(inputs.draftSpec.height);
    const QSizeF renderSize = primaryRenderSize(draftWidth, draftHeight);
    if (diag::isEnabled()) {
        const qsizetype nonBase = (QSet<TrackID>(overlays.keyBegin(), overlays.keyEnd()) | inputs.transitionTrackIDs).size();
        diag::playbackDebugLog(QStringLiteral("Render size chosen: render=%1 draft=%2x%3 forceDraft=%4 nonBaseTracks=%5")
                                   .arg(diag::size(renderSize))
                                   .arg(draftWidth)
                                   .arg(draftHeight)
                                   .arg(diag::boolean(inputs.requiresDraftRenderSize))
                                   .arg(nonBase),
                               diag::compositionPrefix);
        diag::playbackDebugLog(QStringLiteral("makeVideoComposition: render=%1 draft=%2x%3 forceDraft=%4 overlays=%5 transitions=%6 useSourcePref=true defaultCropNatural=true")
                                   .arg(diag::size(renderSize))
                                   .arg(draftWidth)
                                   .arg(draftHeight)
                                   .arg(diag::boolean(inputs.requiresDraftRenderSize))
                                   .arg(overlays.size())
                                   .arg(inputs.transitionTrackIDs.size()),
                               diag::diagnosticsPrefix);
    }

    EntriesByTrack entriesByTrack;
    for (const auto &entry : inputs.entries)
        entriesByTrack[entry.trackID].append(entry);

    VideoComposition video;
    video.renderSize = renderSize;
    video.frameDuration = CompositionTime::make(1, frameTimescale(inputs.draftSpec.fps));
    video.colorPrimaries = VideoColorProperties::primariesITU709();
    video.colorTransferFunction = VideoColorProperties::transferFunctionITU709();
    video.colorYCbCrMatrix = VideoColorProperties::yCbCrMatrixITU709();

    QList<TrackID> trackIDs;
    for (const auto *track : videoTracks)
        trackIDs.append(track->trackID());
    // The top-first sort and the compositor maps are both drawn from these contexts, so the order
    // of the layer list and the z, priority and order values given to the alpha compositor have
    // one source.
    const auto contexts = ordering::layeringContexts(trackIDs, QSet<TrackID>(overlays.keyBegin(), overlays.keyEnd()),
                                                     inputs.transitionTrackIDs, inputs.backgroundTrackID,
                                                     inputs.zIndexByTrackID, inputs.orderByTrackID);
    QHash<TrackID, ordering::TrackLayeringContext> contextByID;
    for (const auto &context : contexts)
        contextByID.insert(context.trackID, context);
    QList<TrackID> sorted = trackIDs;
    ordering::sortTopFirst(sorted, contextByID);
    const ordering::CompositorMaps maps = ordering::compositorMaps(contexts);
    if (diag::isEnabled()) {
        QStringList items;
        for (const TrackID id : sorted) {
            const auto &context = contextByID[id];
            items.append(QStringLiteral("%1:bucket=%2:z=%3:order=%4")
                             .arg(id)
                             .arg(context.bucketPriorityTopFirst)
                             .arg(diag::fixed(context.resolvedTrackZ, 2))
                             .arg(context.trackOrder));
        }
        diag::playbackDebugLog(QStringLiteral("Shared layer context (top->bottom): ") + items.join(QStringLiteral(", ")),
                               diag::compositionPrefix);
    }

    const double duration = inputs.composition.duration().seconds();
    // Rates below 2 give a one-second interval, which avoids a division by zero and matches the
    // frame duration from frameTimescale; 25 gives 0.04 s.
    const double frameInterval = inputs.draftSpec.fps < 2 ? 1.0 : 1.0 / static_cast<double>(inputs.draftSpec.fps);
    const QSet<SegmentOnTrack> rampOwned = rampOwnedSegments(inputs.transitionRampPlans);
    const TrackLayerContext layerContext{inputs, overlays, entriesByTrack, rampOwned, renderSize, duration, frameInterval};
    LayerInstructionsByTrack layersByTrack;
    QList<std::shared_ptr<VideoCompositionLayerInstruction>> layers;
    QList<TrackID> layerTrackIDs;
    for (const TrackID id : sorted) {
        const MutableCompositionTrack *track = inputs.composition.track(id);
        // The skip comes before all three inserts, so layerTrackIDs lines up with layers index by
        // index.
        if (!track)
            continue;
        auto layer = makeLayerInstruction(*track, layerContext);
        layers.append(layer);
        layerTrackIDs.append(id);
        layersByTrack.insert(id, layer);
    }

    if (!inputs.transitionRampPlans.isEmpty()) {
        if (diag::isEnabled())
            for (const auto &plan : inputs.transitionRampPlans)
                diag::playbackDebugLog(QStringLiteral("[MultisourceVideoPlayer] 📋 TransitionRampPlan: type=%1 baseTrack=%2 outgoingTrack=%3 incomingTrack=%4 window=%5–%6s duration=%7s")
                                           .arg(diag::transitionCaseName(plan.type))
                                           .arg(plan.baseTrackID)
                                           .arg(plan.outgoingTrackID)
                                           .arg(plan.incomingTrackID)
                                           .arg(diag::seconds(plan.windowStart), diag::seconds(plan.windowEnd),
                                                diag::seconds(plan.duration)),
                                       QString());
        // Runs after the loop because each plan needs the layers of its base, outgoing and
        // incoming tracks, and because its opacities have to be written after those that
        // makeLayerInstruction gave the base track. The list built below sees the changes, since
        // it points at the same layer objects.
        applyTransitionRamps(inputs.transitionRampPlans, layersByTrack, inputs.composition, entriesByTrack, true, draftWidth,
                             draftHeight, renderSize);
    }

    LayerInstructionList finished(layers.begin(), layers.end());
    const CompositionTimeRange whole{CompositionTime::zero(), inputs.composition.duration()};
    // Both branches carry the same layers over the whole duration. Only the alpha one builds the
    // effect tables and names a custom compositor class, so its instruction type and that class
    // are set together.
    if (inputs.useAlphaCompositor) {
        AlphaVideoCompositionInstruction::Contents contents;
        contents.filterSegmentsByTrackID = makeFilterSegments(inputs.entries, inputs.transitionRampPlans);
        contents.featureZoomSegmentsByTrackID = makeFeatureZoomSegments(inputs.entries, inputs.composition, true);
        contents.beautyFilterSegmentsByTrackID = makeBeautyFilterSegments(inputs.entries, inputs.transitionRampPlans);
        contents.clipEffectSegmentsByTrackID = makeClipEffectSegments(inputs.entries, inputs.transitionRampPlans);
        contents.chromaKeySegmentsByTrackID = makeChromaKeySegments(inputs.entries, inputs.transitionRampPlans);
        contents.clipSegmentsByTrackID = makeClipSegments(inputs.entries, QSizeF(draftWidth, draftHeight), renderSize);
        contents.opacitySegmentsByTrackID = makeOpacitySegments(inputs.entries);
        if (diag::isEnabled()) {
            logCompositorMaps(sorted, maps);
            logBeautyWindows(contents.beautyFilterSegmentsByTrackID);
        }
        contents.transitionSegments = makeTransitionSegmentEntries(compositorTransitionPlans(inputs.transitionRampPlans),
                                                                   entriesByTrack, inputs.composition, true, draftWidth,
                                                                   draftHeight, renderSize);
        contents.timeRange = whole;
        contents.draftSize = QSizeF(draftWidth, draftHeight);
        contents.layerInstructions = finished;
        contents.instructionTrackIDs = layerTrackIDs;
        contents.trackZIndexMap = maps.trackZIndexMap;
        contents.trackPriorityMap = maps.trackPriorityMap;
        contents.trackOrderMap = maps.trackOrderMap;
        contents.backgroundTrackID = inputs.backgroundTrackID;
        // The tables are moved into the instruction, so contents must not be read after this.
        video.instructions.append(std::make_shared<const AlphaVideoCompositionInstruction>(std::move(contents)));
        video.customVideoCompositorClass = alphaCompositorName();
    } else {
        video.instructions.append(std::make_shared<const VideoCompositionInstruction>(whole, finished));
    }
    return video;
}

// Events are looked up by the track id written as decimal text. As soon as there is one event,
// info.volume is ignored and the events alone decide the volume. They need to be in time order,
// since a hold lasts until the next one starts.
AudioMixInputParameters audioMixInputParameters(const AudioMixTrackInfo &info,
                                                const QHash<QString, AudioTrackPlan> &volumeSteps, std::int32_t timescale)
{
    AudioMixInputParameters parameters(info.trackID);
    const QList<AudioVolumeEvent> steps = volumeSteps.value(QString::number(info.trackID)).events;
    if (steps.isEmpty()) {
        // Without events the track keeps one volume from time zero; a negative or NaN volume
        // becomes 0.
        parameters.setVolume(static_cast<float>(info.volume > 0 ? info.volume : 0), CompositionTime::zero());
        return parameters;
    }
    const auto timeOf = [](const AudioVolumeEvent &event) {
        return std::visit([](const auto &e) {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, AudioVolumeRamp>)
                return e.startTime;
            else
                return e.time;
        }, event);
    };
    for (qsizetype index = 0; index < steps.size(); ++index) {
        if (const auto *ramp = std::get_if<AudioVolumeRamp>(&steps[index])) {
            parameters.setVolumeRamp(ramp->fromVolume, ramp->toVolume,
                                     {CompositionTime::fromSeconds(ramp->startTime, timescale),
                                      CompositionTime::fromSeconds(ramp->duration, timescale)});
            continue;
        }
        // A hold becomes a flat ramp up to the next event: 0.5 at 2 s followed by an event at 5 s
        // gives a ramp from 0.5 to 0.5 over 3 s. The last hold has no successor and gets a span of
        // one tick of the timescale.
        const auto &hold = std::get<AudioVolumeConstant>(steps[index]);
        const CompositionTime start = CompositionTime::fromSeconds(hold.time, timescale);
        // Subtracting times already converted to the timescale makes the span end exactly where
        // the next event starts, with no rounding gap between them.
        const CompositionTime span = index + 1 < steps.size()
            ? CompositionTime::fromSeconds(timeOf(steps[index + 1]), timescale) - start
            : CompositionTime::make(1, timescale);
        // Two events at the same time, or closer than the timescale can tell apart, leave no span,
        // so the earlier hold is dropped and the next event sets the volume. A hold followed by an
        // event with an earlier time has a negative span and is dropped too.
        if (span > CompositionTime::zero())
            parameters.setVolumeRamp(hold.volume, hold.volume, {start, span});
    }
    return parameters;
}

} // namespace quorvel::CompositionBuilder
