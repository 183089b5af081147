#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanBuildState.h"

#include <QHash>
#include <QList>
#include <QUuid>

namespace quorvel {

struct AssetModel;
struct Draft;
struct SegmentModel;
struct TrackRowModel;

// One media or text segment as placed on its track: the segment with the timing its transition
// plan gives it, the segment as the draft holds it (for metadata, note and retouch lookup), and
// the source frames kept around its used span for native transitions.
struct FCPXMLSegmentContext {
    const SegmentModel &segment;
    const SegmentModel &unadjusted;
    const TrackRowModel &track;
    const Draft &draft;
    const QHash<QUuid, AssetModel> &assets;
    qint64 incomingHandleFrames = 0;
    qint64 outgoingHandleFrames = 0;
    const FCPXMLAssetPreparationResult &preparedMedia;
};

// The story elements of video, audio, image, sticker and text segments: an asset clip for video
// and audio, a video element for pictures, a Basic Title for text, and a row of pieces for an
// animated sticker shorter than its segment, so Final Cut loops it as the editor does.
namespace FCPXMLSemanticPlanning {

QList<FCPXMLSemanticPlan::StoryElement> segmentStories(const FCPXMLSegmentContext &context, FCPXMLPlanBuildState &state);
QList<FCPXMLSemanticPlan::StoryElement> loopedStickerStories(const FCPXMLSegmentContext &context, FCPXMLPlanBuildState &state);
FCPXMLSemanticPlan::StoryElement segmentStory(const FCPXMLSegmentContext &context, FCPXMLPlanBuildState &state);

// Within 0.000001 of no move, no rotation and full scale.
bool isIdentityTransform(const FCPXMLSemanticPlan::Transform &transform);
// The opacity fade of picture-bearing segments; none for audio and subtitles.
std::optional<FCPXMLSemanticPlan::FadeEnvelope> opacityFadeEnvelope(const SegmentModel &segment, qint64 fps);

} // namespace FCPXMLSemanticPlanning

} // namespace quorvel
