/*
 * Turns one placed segment into the story elements the plan holds for it. Control enters at
 * segmentStories, which sends a sticker that must repeat through loopedStickerStories and the rest
 * straight to segmentStory; both routes end in segmentStory, which has a media element or a title
 * built on a shared base. The build state runs through it all: ids are read from it during
 * building, the story counter advances once an element is complete, and the count of sticker
 * pieces adds up across segments. Timing and looks come from the adjusted segment, note and
 * metadata from the unadjusted one.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSegmentStories.h"

#include "Quorvel/editor/services/fcpxml-export/CheckedArithmetic.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLClipMetadata.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeMappingRegistry.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanResources.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSegmentPlacement.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSegmentStyle.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSourceProbe.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLTimeValues.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "shared/workspace/Draft.h"
#include "platform/foundation/MachineMemory.h"

#include <algorithm>
#include <cmath>

namespace quorvel::FCPXMLSemanticPlanning {

namespace {

using StoryElement = FCPXMLSemanticPlan::StoryElement;

// Besides being the floor that keeps a sticker's speed from dividing by zero, this is the
// tolerance within which a speed counts as 1 and a transform as identity, so a new value shifts
// all of these tests.
constexpr double minimumSpeed = 0.000001;
// A start this close to one of the media's frames is that frame (the project keeps microseconds).
constexpr double mediaGridTolerance = 0.000001;
// One piece of a looped sticker costs about this much memory at the export's peak (its element,
// the document's node and its text): measured at 7 KB a piece for 100,000 pieces. A short loop
// over a long segment is the one thing of a project that grows without its text growing, so its
// pieces, over the whole export, are refused only when they would pass the machine's memory.
constexpr qint64 bytesPerStickerPiece = 8 * 1024;

// The reference points into the context's asset table, so it holds only while that table lives
// unchanged. A segment without a key and a key without an entry fail alike, which lets callers use
// the result unchecked.
const AssetModel &requireAsset(const FCPXMLSegmentContext &context)
{
    const SegmentModel &segment = context.segment;
    if (!segment.assetKey)
        throw FCPXMLExportError::unresolvedAsset(segment.id);
    const auto asset = context.assets.constFind(*segment.assetKey);
    if (asset == context.assets.cend())
        throw FCPXMLExportError::unresolvedAsset(segment.id);
    return *asset;
}

// What every element of a segment shares.
StoryElement baseElement(const FCPXMLSegmentContext &context, const FCPXMLPlanBuildState &state, qint64 length)
{
    const SegmentModel &segment = context.segment;
    StoryElement element;
    // The state is const here, so the id is read without moving the counter; segmentStory does
    // that after the element is built. Two elements built without that step between them would
    // read the same state.
    element.id = state.storyID();
    element.segmentID = segment.id;
    element.timelineStartFrames = roundedFramePosition(segment.targetStart, context.draft.fps, segment.id);
    element.durationFrames = length;
    element.opacity = elementOpacity(segment);
    element.opacityFade = opacityFadeEnvelope(segment, context.draft.fps);
    element.note = segmentNote(context.unadjusted, context.track);
    return element;
}

// The segment's start in its source where it lies on the media's own grid, to the microsecond:
// one of its frames at the rate it was shot (1001/30000 s for 29.97), or of its samples for sound
// alone; the start timecode added. None for a start off that grid (it is written on the
// project's frames), for stills, retimed segments and media whose grid is not known.
std::optional<FCPXMLSemanticPlan::RationalTime> mediaGridSourceStart(const SegmentModel &segment,
                                                                     const FCPXMLSemanticPlan::Resource &resource, bool still)
{
    if (still || std::fabs(segment.speed - 1) > minimumSpeed)
        return std::nullopt;
    FCPXMLSemanticPlan::RationalTime grid;
    // Frames win over samples when the media has both, so a sound clip cut from a video file is
    // tested against the picture's grid.
    if (resource.sourceFormat)
        grid = resource.sourceFormat->frameDuration;
    else if (resource.sourceAudio)
        grid = {1, resource.sourceAudio->sampleRate};
    else
        return std::nullopt;
    if (grid.numerator <= 0 || grid.denominator <= 0 || !std::isfinite(segment.sourceStart))
        return std::nullopt;
    // Finds the nearest grid step, then checks that it really is the start. On a grid of
    // 1001/30000 s, a start of 1.001 s gives step 30, which lies at exactly 1.001 s and is kept; a
    // start of 1 s also rounds to step 30 but misses it by 0.001 s and is refused.
    const auto count = checked::integer(std::round(segment.sourceStart * double(grid.denominator) / double(grid.numerator)));
    if (!count || *count < 0
        || std::fabs(double(*count) * double(grid.numerator) / double(grid.denominator) - segment.sourceStart) > mediaGridTolerance)
        return std::nullopt;
    // From here on the start is an exact fraction built from the whole step count, so the rounding
    // of the double does not reach the result. Either operation can come back empty, and the
    // caller then still has the start in project frames.
    auto start = FCPXMLFractions::scaled(*count, grid.numerator, grid.denominator);
    if (start && resource.sourceTiming && resource.sourceTiming->start.denominator > 0)
        start = FCPXMLFractions::sum(*start, {resource.sourceTiming->start.numerator, resource.sourceTiming->start.denominator});
    if (!start)
        return std::nullopt;
    return FCPXMLSemanticPlan::RationalTime{start->numerator, start->denominator};
}

// The resource is settled first because later steps depend on it: its format feeds placement, zoom
// and crop, its grid the exact source start, and its picture flag the sound-only switch and the
// filters.
StoryElement mediaElement(const FCPXMLSegmentContext &context, FCPXMLPlanBuildState &state)
{
    const SegmentModel &segment = context.segment;
    const Draft &draft = context.draft;
    const AssetModel &asset = requireAsset(context);
    const auto prepared = context.preparedMedia.retouchBakesBySegmentID.constFind(context.unadjusted.id);
    const FCPXMLSemanticPlan::Resource resource = assetResource(
        asset, segment, draft, prepared == context.preparedMedia.retouchBakesBySegmentID.cend() ? nullptr : &*prepared, state);
    const qint64 length = durationFrames(segment.duration, draft.fps, segment.id);
    const auto sourceStart = sourceStartFrames(segment, draft.fps, &resource);
    if (!sourceStart)
        throw FCPXMLExportError::invalidSegmentTiming(segment.id);
    const bool still = isStillAsset(asset);

    StoryElement element = baseElement(context, state, length);
    element.kind = segment.type == AssetModelType::video || segment.type == AssetModelType::audio ? StoryElement::Kind::assetClip
                                                                                                    : StoryElement::Kind::video;
    element.layoutPreset = segment.layoutPreset;
    element.name = asset.displayFileName();
    element.resourceID = resource.id;
    element.sourceStartFrames = *sourceStart;
    element.sourceStartTime = mediaGridSourceStart(segment, resource, still);
    element.videoRole = videoRole(segment, context.track);
    element.audioRole = audioRole(segment, context.track);
    element.role = role(segment, context.track);
    if (segment.type == AssetModelType::audio && resource.hasVideo)
        element.sourceEnable = QStringLiteral("audio");
    element.conformMode = conformMode(segment, still);

    FCPXMLSemanticPlan::Transform base = placementTransform(segment, draft, still, resource.sourceFormat);
    const auto keyframes = zoomKeyframes(segment, draft, still, resource.sourceFormat);
    // The static transform has to equal the first keyframe, so that the clip's resting placement
    // and the start of its zoom agree.
    if (keyframes && !keyframes->isEmpty())
        base = keyframes->first().transform;
    // With keyframes the transform is written even when it is identity, since the animation needs
    // a base; without them an identity transform is left out.
    if (keyframes || !isIdentityTransform(base))
        element.transform = base;
    if (keyframes)
        element.transformKeyframes = FCPXMLSemanticPlan::TransformKeyframes{*keyframes};
    element.crop = elementCrop(segment, draft, resource.sourceFormat);
    element.volume = clipVolume(segment, context.track, asset);
    element.audioFade = audioFadeEnvelope(segment, draft.fps);
    // Uses the same speed test as mediaGridSourceStart, the other way round, so an element never
    // carries both a time map and an exact source start. At 30 fps a segment that plays 8 s of
    // source in 4 s pairs 120 output frames with 240 source frames. The transition handles are
    // passed on only here.
    if (std::fabs(segment.speed - 1) > minimumSpeed) {
        element.timeMap = FCPXMLSemanticPlan::TimeMap{length, *sourceStart,
                                                      durationFrames(segment.effectiveSourceEnd() - segment.sourceStart, draft.fps, segment.id),
                                                      context.incomingHandleFrames, context.outgoingHandleFrames};
    }
    if (resource.hasVideo)
        element.videoFilters = FCPXMLNativeMappingRegistry::videoFilterMappings(segment.filters);
    element.metadata = segmentMetadata(context.unadjusted, context.track, &asset);
    return element;
}

// No asset stands behind a title, so the resource id is a fixed one, placement gets no source
// format and the metadata gets a null asset. A segment without text is still named, from the word
// "Text".
StoryElement titleElement(const FCPXMLSegmentContext &context, const FCPXMLPlanBuildState &state)
{
    const SegmentModel &segment = context.segment;
    StoryElement element = baseElement(context, state, durationFrames(segment.duration, context.draft.fps, segment.id));
    element.kind = StoryElement::Kind::title;
    element.name = displayName(segment.text.value_or(QStringLiteral("Text")), QStringLiteral("Quorvel Text"));
    element.resourceID = QStringLiteral("r2");
    element.role = role(segment, context.track);
    const auto transform = placementTransform(segment, context.draft, false, std::nullopt);
    if (!isIdentityTransform(transform))
        element.transform = transform;
    element.text = titleText(segment);
    element.textStyle = textStyle(segment, true);
    element.metadata = segmentMetadata(context.unadjusted, context.track, nullptr);
    return element;
}

} // namespace

// A NaN in any field fails its comparison, so such a transform counts as a change and is not left
// out.
bool isIdentityTransform(const FCPXMLSemanticPlan::Transform &transform)
{
    return std::fabs(transform.positionX) < minimumSpeed && std::fabs(transform.positionY) < minimumSpeed
           && std::fabs(transform.rotation) < minimumSpeed && std::fabs(transform.scaleX - 1) < minimumSpeed
           && std::fabs(transform.scaleY - 1) < minimumSpeed;
}

// baseElement calls this for media and titles alike, so the type test has to stay here. A segment
// that names no curve fades linearly, unlike audio fades, which default to easeInOut.
std::optional<FCPXMLSemanticPlan::FadeEnvelope> opacityFadeEnvelope(const SegmentModel &segment, qint64 fps)
{
    if (segment.type == AssetModelType::audio || segment.type == AssetModelType::subtitle)
        return std::nullopt;
    return fadeEnvelope(segment.opacityFadeIn, segment.opacityFadeOut, segment.opacityFadeCurve.value_or(SegmentFadeCurve::linear), fps);
}

// A sticker whose asset cannot be found is not handled here: it goes on to segmentStory, where
// requireAsset throws for it.
QList<StoryElement> segmentStories(const FCPXMLSegmentContext &context, FCPXMLPlanBuildState &state)
{
    const SegmentModel &segment = context.segment;
    if (segment.type == AssetModelType::sticker && segment.assetKey) {
        const auto asset = context.assets.constFind(*segment.assetKey);
        if (asset != context.assets.cend() && stickerNeedsLoop(*asset, segment))
            return loopedStickerStories(context, state);
    }
    return {segmentStory(context, state)};
}

// Cuts the segment into pieces of one sticker pass each, the last one shortened to fit. With 150
// frames to fill and a pass of 60, the pieces are 60, 60 and 30 frames long.
QList<StoryElement> loopedStickerStories(const FCPXMLSegmentContext &context, FCPXMLPlanBuildState &state)
{
    const SegmentModel &segment = context.segment;
    const AssetModel &asset = requireAsset(context);
    const qint64 fps = context.draft.fps;
    const double speed = std::max(segment.speed, minimumSpeed);
    const qint64 total = durationFrames(segment.duration, fps, segment.id);
    const qint64 loop = durationFrames(asset.duration / speed, fps, segment.id);
    // A zero loop would divide by zero in the piece count and keep the loop below from ever
    // advancing.
    if (total <= 0 || loop <= 0)
        throw FCPXMLExportError::invalidSegmentTiming(segment.id);
    const qint64 pieces = total / loop + (total % loop != 0);
    // The pieces already used are subtracted from the limit instead of added to the new count,
    // which keeps a huge count from overflowing. With 8 GiB of memory the limit is 1,048,576
    // pieces for the whole export. The test comes before the state changes and before any piece is
    // built.
    if (pieces > MachineMemory::physicalBytes() / bytesPerStickerPiece - state.stickerPieces)
        throw FCPXMLExportError::invalidSegmentTiming(segment.id);
    state.stickerPieces += pieces;

    QList<StoryElement> elements;
    for (qint64 offset = 0; offset < total;) {
        const qint64 length = std::min(total - offset, loop);
        SegmentModel piece = segment;
        // Each start is derived from the whole frame offset, so rounding does not build up from
        // piece to piece: at 30 fps an offset of 120 frames lies 4 s after the segment's start.
        piece.targetStart = segment.targetStart + double(offset) / double(fps);
        piece.duration = double(length) / double(fps);
        piece.sourceStart = 0;
        // The pass is counted in whole frames and may span slightly more than the media holds, so
        // the end is capped at the asset's duration.
        piece.sourceEnd = std::min(speed * piece.duration, asset.duration);
        const bool first = offset == 0;
        const bool last = offset + length >= total;
        // Joins between pieces get no handles; only the outer ends keep the segment's own, and a
        // single piece keeps both. The context refers to the local piece, so it must not outlive
        // this turn of the loop.
        const FCPXMLSegmentContext pieceContext{piece,          context.unadjusted, context.track,
                                                context.draft,  context.assets,     first ? context.incomingHandleFrames : 0,
                                                last ? context.outgoingHandleFrames : 0, context.preparedMedia};
        elements.append(segmentStory(pieceContext, state));
        offset += length;
    }
    return elements;
}

StoryElement segmentStory(const FCPXMLSegmentContext &context, FCPXMLPlanBuildState &state)
{
    const SegmentModel &segment = context.segment;
    StoryElement element;
    switch (segment.type) {
    case AssetModelType::video:
    case AssetModelType::audio:
    case AssetModelType::image:
    case AssetModelType::sticker:
        element = mediaElement(context, state);
        break;
    case AssetModelType::text:
        element = titleElement(context, state);
        break;
    case AssetModelType::subtitle:
        // Subtitles and captions have no element of their own here, so callers must filter or
        // expand them before this point; reaching either case ends in an exception.
        throw FCPXMLExportError::noExportableItems();
    case AssetModelType::caption:
        throw FCPXMLExportError::assetPreparationFailed(
            QStringLiteral("Internal FCPXML exporter error: caption segment %1 was not expanded into caption groups or overlay media.")
                .arg(fcpxmlUUIDText(segment.id)));
    }
    // Advanced only after the element is finished, so a segment that throws leaves the counter
    // where it was.
    FCPXMLPlanBuildState::advance(state.storyCounter, segment.id);
    return element;
}

} // namespace quorvel::FCPXMLSemanticPlanning
