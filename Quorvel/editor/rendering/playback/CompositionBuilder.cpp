/*
 * Assembles a timeline into a composition, its video composition and its audio mix. The build
 * inserts the background, then the timeline tracks in input order, then the caption overlays,
 * while a BuildState gathers the track IDs, z values, orders, placed sources, transition plans and
 * audio ranges. The audio mix is planned from the gathered ranges once the timeline tracks are in.
 * Last, probes over the segments and the placed transitions decide whether the alpha compositor is
 * needed, and the gathered state goes to makeVideoComposition.
 */
#include "Quorvel/editor/rendering/playback/CompositionBuilder.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentFeatureZoomConfiguration.h"
#include "Quorvel/editor/rendering/playback/CompositionProbes.h"
#include "Quorvel/editor/rendering/playback/CompositionTrackInsertion.h"
#include "Quorvel/editor/rendering/playback/PlaybackDiagnostics.h"
#include "Quorvel/editor/rendering/playback/VideoCompositionAssembly.h"
#include "Quorvel/editor/services/audio/AudioEnvelopePlanner.h"
#include "shared/timeline-model/OpacityFade.h"
#include "shared/timeline-model/TimelineTransitions.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quorvel::CompositionBuilder {

namespace {

namespace diag = PlaybackDiagnostics;

// The first position that no longer fits: three times it is 9223372036854775806, which is
// backgroundOrder. The last one accepted gives 9223372036854775803, so its two transition tracks
// still stay below the background.
constexpr qint64 largestPosition = 3074457345618258602LL;
// One 1/600 s tick is exactly 100 units here, so range edges held on ticks need no further
// rounding.
constexpr std::int32_t audioMixTimescale = 60000;

// The working state of one build.
struct BuildState {
    // Positions count all timeline tracks, audio ones too; if an ID occurs twice the later
    // position wins.
    QHash<QUuid, qsizetype> trackIndex;
    // Holds base and transition tracks only; the background and the overlays get no entry here.
    QHash<TrackID, double> zIndexByTrackID;
    QHash<TrackID, qint64> orderByTrackID;
    RenderSizes renderSizes;
    // Sources placed on base tracks and on transition tracks share this list, told apart by their
    // track ID.
    QList<VideoTrackSegmentEntry> entries;
    QSet<TrackID> transitionTrackIDs;
    // Holds only transitions whose outgoing and incoming sources were both placed.
    QList<TransitionRampPlan> rampPlans;
    QList<AudioMixTrackInfo> audioTracks;
    bool containsRetimedAudio = false;
    std::optional<TrackID> backgroundTrackID;
};

// Rounds to the nearest 1/600 s: 1.001 s is 600.6 ticks, held at 601, or about 1.00167 s.
double heldOnTicks(double seconds)
{
    return static_cast<double>(std::llround(seconds * 600)) / 600; // halves away from zero
}

// Takes the audio of audio tracks and of video tracks alike. The retimed flag, once set, stays set
// for the whole build.
void appendAudio(BuildState &state, const std::optional<AudioMixTrackInfo> &info)
{
    if (!info)
        return;
    state.audioTracks.append(*info);
    state.containsRetimedAudio = state.containsRetimedAudio || info->containsRetimedAudio;
}

// Leaves three consecutive orders to each timeline track: position 2 gives 6 for the base, 7 for
// the outgoing and 8 for the incoming transition track. An unknown ID or too large a position
// gives outOfRangeOrder, to which 2 can still be added without overflowing qint64.
qint64 baseOrderOf(const BuildState &state, const QUuid &id)
{
    const auto found = state.trackIndex.constFind(id);
    if (found == state.trackIndex.constEnd() || *found >= largestPosition)
        return outOfRangeOrder;
    return 3 * static_cast<qint64>(*found);
}

// Places one video track: first its segments on a base track, then, if it has transitions, their
// sources on two more tracks. Each failure stops at a consistent point: without a base nothing is
// recorded, and without both transition tracks the base stays and no ramp is planned.
void insertVideoTuple(const CompositionTrackInput &tuple, MutableComposition &composition, PreviewFrameLoader &frameLoader,
                      const QHash<QUuid, QString> &hashes, const CaptionOverlayDraftSpec &draftSpec, BuildState &state)
{
    const qint64 order = baseOrderOf(state, tuple.id);
    MutableCompositionTrack *base = composition.addMutableTrack(CompositionMediaType::video);
    if (!base)
        return;
    const TrackID baseID = base->trackID();
    state.zIndexByTrackID.insert(baseID, tuple.zIndex);
    state.orderByTrackID.insert(baseID, order);

    QList<SegmentModel> segments;
    for (const auto &item : tuple.segments)
        segments.append(item.segment);
    // The planner gets a timeline of this single row, so transitions are only found between
    // segments of the same track.
    const QList<TrackRowModel> rows{
        TrackRowModel::make(tuple.id, AssetModelType::video, tuple.trackName, std::nullopt, std::nullopt, segments)};
    const QList<AssetModelType> videoOnly{AssetModelType::video};
    // The plans say which transitions to draw; the time adjustments go to both the base insertion
    // and the outgoing sources, so that the two work from the same timing.
    const auto plans = TimelineHelpers::transitionPlans(rows, videoOnly);
    const auto adjustments = TimelineHelpers::transitionTimeAdjustments(rows, videoOnly);

    appendAudio(state, insertTrackSegments(tuple.segments, *base, composition, frameLoader, hashes, tuple.volume, adjustments,
                                           state.renderSizes, state.entries));
    // A base track that received nothing is withdrawn with its entries in the three per-track
    // maps; a leftover entry would name a track the composition no longer has.
    if (base->segments().isEmpty()) {
        state.zIndexByTrackID.remove(baseID);
        state.orderByTrackID.remove(baseID);
        state.renderSizes.remove(baseID);
        composition.removeTrack(baseID);
        return;
    }
    if (plans.isEmpty())
        return;
    MutableCompositionTrack *incoming = composition.addMutableTrack(CompositionMediaType::video);
    // The second track is requested only if the first was made. If just the second fails, the
    // first is removed again, since a transition needs both.
    MutableCompositionTrack *outgoing = incoming ? composition.addMutableTrack(CompositionMediaType::video) : nullptr;
    if (!incoming || !outgoing) {
        if (incoming)
            composition.removeTrack(incoming->trackID());
        return;
    }
    const TrackID incomingID = incoming->trackID();
    const TrackID outgoingID = outgoing->trackID();
    // Recorded only now that both tracks exist, so the failure path above has no map entries to
    // undo.
    state.transitionTrackIDs.insert(outgoingID);
    state.transitionTrackIDs.insert(incomingID);
    state.zIndexByTrackID.insert(outgoingID, tuple.zIndex);
    state.zIndexByTrackID.insert(incomingID, tuple.zIndex);
    // Both share the base's z, so these orders are what separates the three: outgoing next after
    // the base, incoming after that.
    state.orderByTrackID.insert(outgoingID, order + 1);
    state.orderByTrackID.insert(incomingID, order + 2);

    // Segments without a file get no entry here.
    QHash<QUuid, QString> paths;
    for (const auto &item : tuple.segments)
        if (item.assetPath)
            paths.insert(item.segment.id, *item.assetPath);
    const auto placedIncoming =
        insertTransitionIncomingSources(plans, *incoming, frameLoader, hashes, paths, state.renderSizes, state.entries);
    const auto placedOutgoing = insertTransitionOutgoingSources(plans, *outgoing, frameLoader, hashes, paths, adjustments,
                                                                state.renderSizes, state.entries,
                                                                static_cast<int>(draftSpec.fps));
    // A transition with only one side placed gets no ramp, as there would be no second picture to
    // blend with.
    for (const auto &plan : plans) {
        if (!placedIncoming.contains(plan) || !placedOutgoing.contains(plan))
            continue;
        state.rampPlans.append(TransitionRampPlan{baseID, outgoingID, incomingID, plan.windowStart, plan.windowEnd,
                                                  plan.duration, plan.type, plan.outgoing, plan.incoming});
    }
}

// Logs the size of the build, then one line for all video segments whose layout is not full; if
// there are none, that second line is left out.
void logBuildStart(const QList<CompositionTrackInput> &tracks, qsizetype videoTuples, qsizetype overlays,
                   const CaptionOverlayDraftSpec &draftSpec, bool hasBackground)
{
    diag::playbackDebugLog(QStringLiteral("Build start: tracks=%1 videoTracks=%2 overlays=%3 draft=%4x%5 fps=%6 background=%7")
                               .arg(tracks.size())
                               .arg(videoTuples)
                               .arg(overlays)
                               .arg(draftSpec.width)
                               .arg(draftSpec.height)
                               .arg(draftSpec.fps)
                               .arg(diag::boolean(hasBackground)),
                           diag::compositionPrefix);
    QStringList presets;
    for (const auto &tuple : tracks) {
        if (tuple.type != AssetModelType::video)
            continue;
        for (const auto &item : tuple.segments) {
            const SegmentModel &s = item.segment;
            if (s.effectiveLayoutPreset() == VideoLayoutPreset::full)
                continue;
            presets.append(QStringLiteral("#%1 preset=%2 fit=%3 range=%4")
                               .arg(diag::shortID(s.id), diag::presetName(s.layoutPreset), diag::fitName(s.fitMode),
                                    diag::secondsRange(s.targetStart, s.targetStart + s.clampedDuration())));
        }
    }
    if (!presets.isEmpty())
        diag::playbackDebugLog(QStringLiteral("Layout presets: ") + presets.join(QStringLiteral(" | ")), diag::compositionPrefix);
}

void logBeautySegments(const QList<SegmentModel> &segments)
{
    QStringList items;
    for (const auto &segment : segments) {
        QStringList filters;
        // The same 0.0001 threshold as the visual effect probe, so the log lists the filters that
        // count there.
        for (const auto &filter : segment.beautyFilters)
            if (std::fabs(filter.intensity) >= 0.0001)
                filters.append(BeautyFilterModel::rawValue(filter.type) + QLatin1Char('=') + diag::fixed(filter.intensity, 2));
        if (!filters.isEmpty())
            items.append(QStringLiteral("%1@%2[%3]").arg(diag::shortID(segment.id), segment.trackName, filters.join(QLatin1Char(','))));
    }
    diag::playbackDebugLog(QStringLiteral("Beauty segments: ") + (items.isEmpty() ? QStringLiteral("none") : items.join(QStringLiteral(" | "))),
                           diag::compositionPrefix);
}

} // namespace

// Works in two passes: it turns the inserted ranges into planner input, then builds one set of
// parameters for each audio track from the plans. The track ID written as decimal text ties a plan
// back to its track.
AudioMix planAudioMix(const QList<AudioMixTrackInfo> &audioTracks)
{
    QList<AudioPlanInput> inputs;
    for (const auto &info : audioTracks) {
        AudioPlanInput input{QString::number(info.trackID), {}};
        for (qsizetype j = 0; j < info.ranges.size(); ++j) {
            const double rawStart = info.ranges[j].start.seconds();
            // A start before zero is moved to 0; the end is then kept from falling before the
            // start.
            const double start = rawStart <= 0 ? 0 : heldOnTicks(rawStart);
            const double end = heldOnTicks(std::max(start, info.ranges[j].end().seconds()));
            // Drops ranges that rounding has emptied: 1.0004 s to 1.0006 s is 600.24 to 600.36
            // ticks, both held at 600.
            if (!(start < end))
                continue;
            // A range without a volume of its own takes the track's. Negative volumes and NaN fail
            // the comparison below and become 0.
            const double volume = j < info.rangeVolumes.size() ? info.rangeVolumes[j] : info.volume;
            input.ranges.append(AudioPlanRange{input.trackIdentifier, start, end, volume > 0 ? volume : 0});
        }
        // A track left without ranges is still handed to the planner.
        inputs.append(input);
    }
    QHash<QString, AudioTrackPlan> plansByTrack;
    // Live playback fades every clip's sound in and out over a few milliseconds where it meets
    // silence, as the bounce does, so that a clip's edge does not click.
    for (const auto &plan : AudioEnvelopePlanner::plan(inputs, true))
        plansByTrack.insert(plan.trackIdentifier, plan);
    AudioMix mix;
    // Walks the tracks, not the plans, so the parameters keep the order of the tracks and none is
    // skipped when the planner returns no plan for it.
    for (const auto &info : audioTracks)
        mix.inputParameters.append(audioMixInputParameters(info, plansByTrack, audioMixTimescale));
    return mix;
}

// The order of the steps matters: positions are indexed before any track is inserted, because
// baseOrderOf looks them up, and the video composition comes last, because it reads what the
// insertions recorded.
Result build(const QList<CompositionTrackInput> &tracks, PreviewFrameLoader &frameLoader,
             const QHash<QUuid, QString> &assetContentHashes, const QList<CaptionOverlayCompositionEntry> &captionOverlays,
             const CaptionOverlayDraftSpec &draftSpec, const std::optional<BlackBackgroundAsset> &background)
{
    auto composition = std::make_shared<MutableComposition>();
    BuildState state;
    for (qsizetype index = 0; index < tracks.size(); ++index)
        state.trackIndex.insert(tracks[index].id, index);

    if (background) {
        state.backgroundTrackID = insertBackgroundLayer(*background, *composition);
        // The background's order is recorded only if its track was made; otherwise the build goes
        // on without one.
        if (state.backgroundTrackID)
            state.orderByTrackID.insert(*state.backgroundTrackID, backgroundOrder);
    }
    const qsizetype videoTuples =
        std::ranges::count_if(tracks, [](const CompositionTrackInput &t) { return t.type == AssetModelType::video; });
    if (diag::isEnabled())
        logBuildStart(tracks, videoTuples, captionOverlays.size(), draftSpec, state.backgroundTrackID.has_value());

    for (const auto &tuple : tracks) {
        if (tuple.type == AssetModelType::audio) {
            MutableCompositionTrack *audio = composition->addMutableTrack(CompositionMediaType::audio);
            if (audio)
                appendAudio(state, insertAudioTrackSegments(tuple.segments, *audio, tuple.volume, assetContentHashes, frameLoader));
        } else if (tuple.type == AssetModelType::video) {
            insertVideoTuple(tuple, *composition, frameLoader, assetContentHashes, draftSpec, state);
        }
    }
    // Tested before the overlays go in, so captions with no other track give an empty result.
    if (composition->trackCount() == 0)
        return Result{};

    AudioMix audioMix = planAudioMix(state.audioTracks);
    const QList<OverlayTrackInfo> overlays = insertCaptionOverlays(captionOverlays, *composition);
    // Overlay orders count on from the number of timeline tracks: with four tracks the overlays
    // get 4, 5 and so on.
    for (qsizetype k = 0; k < overlays.size(); ++k)
        state.orderByTrackID.insert(overlays[k].trackID, static_cast<qint64>(tracks.size() + k));

    // Flattens the segments of all video tracks for the probes below, including those that could
    // not be placed.
    QList<SegmentModel> videoSegments;
    for (const auto &tuple : tracks)
        if (tuple.type == AssetModelType::video)
            for (const auto &item : tuple.segments)
                videoSegments.append(item.segment);
    diag::playbackDebugLog(QStringLiteral("Render sizing: requiresDraftRenderSize=true draft=%1x%2").arg(draftSpec.width).arg(draftSpec.height),
                           diag::compositionPrefix);

    const bool hasAlphaClips = videoSourcesContainAlpha(tracks, frameLoader, assetContentHashes);
    const bool hasVisualEffects = videoTracksHaveVisualEffects(tracks);
    const bool hasLayoutSlots = segmentsUseLayoutSlots(videoSegments);
    // Asked of the placed transitions, so one whose sources could not be inserted does not switch
    // the compositor on.
    const bool hasCompositorTransitions = !compositorTransitionPlans(state.rampPlans).isEmpty();
    const bool hasFeatureZoom = std::ranges::any_of(videoSegments, [](const SegmentModel &s) {
        return SegmentFeatureZoomConfiguration::make(s).has_value();
    });
    // Native fit counts only beside another video track; a single one does not need the compositor
    // for it.
    const bool hasNativeFitOverlap = videoTuples >= 2 && std::ranges::any_of(videoSegments, [](const SegmentModel &s) {
        return s.effectiveFitMode() == VideoFitMode::native;
    });
    // An alpha of 0.9995 still counts as opaque; a fade counts even at full alpha.
    const bool hasNonTrivialOpacity = std::ranges::any_of(
        videoSegments, [](const SegmentModel &s) { return s.transform.alpha < 0.999 || OpacityFade::hasFades(s); });
    // One reason is enough; with none of them the timeline is drawn as plain layers.
    const bool enabled = hasAlphaClips || hasVisualEffects || hasLayoutSlots || hasCompositorTransitions || hasNativeFitOverlap
        || hasFeatureZoom || hasNonTrivialOpacity;
    if (diag::isEnabled()) {
        logBeautySegments(videoSegments);
        diag::playbackDebugLog(QStringLiteral("Alpha compositor: enabled=%1 hasAlphaClips=%2 hasVisualEffects=%3 hasLayoutSlots=%4 hasCompositorTransitions=%5 hasNativeFitOverlap=%6 hasFeatureZoom=%7 hasNonTrivialOpacity=%8")
                                   .arg(diag::boolean(enabled), diag::boolean(hasAlphaClips), diag::boolean(hasVisualEffects),
                                        diag::boolean(hasLayoutSlots), diag::boolean(hasCompositorTransitions),
                                        diag::boolean(hasNativeFitOverlap), diag::boolean(hasFeatureZoom),
                                        diag::boolean(hasNonTrivialOpacity)),
                               diag::compositionPrefix);
    }

    // Must run before the composition is moved into the result, as it reads through that pointer.
    auto videoComposition = makeVideoComposition({*composition, overlays, draftSpec, state.backgroundTrackID, state.renderSizes,
                                                  state.zIndexByTrackID, state.orderByTrackID, state.entries,
                                                  state.transitionTrackIDs, state.rampPlans, true, enabled});
    return Result{std::move(composition), std::move(videoComposition), std::move(audioMix), state.containsRetimedAudio};
}

} // namespace quorvel::CompositionBuilder
