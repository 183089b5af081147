#pragma once

#include "Quorvel/editor/rendering/compositor/BlackBackgroundVideoProvider.h"
#include "Quorvel/editor/rendering/playback/CompositionRecords.h"
#include "platform/composition/MutableComposition.h"
#include "platform/composition/VideoCompositionLayerInstruction.h"
#include "shared/timeline-model/TimelineTransitions.h"

#include <QHash>
#include <QList>
#include <QSizeF>
#include <QTransform>

#include <optional>

namespace quorvel {

class PreviewFrameLoader;

// Putting media on a composition's tracks: the time mapping of a segment (source window, speed,
// trims, clamping to the file, 1/600 s ticks), the sound of video segments and of audio tracks,
// the two transition source tracks, the black background and the caption overlays. Nothing here
// throws: what cannot be placed is skipped (failed insertions are logged whatever the debug
// switch says) and the composition stays consistent.
namespace CompositionBuilder {

using RenderSizes = QHash<TrackID, QSizeF>;

// Inserts `sourceRange` at `time` and, when its length differs from `targetDuration` (or the
// speed is not 1), stretches it over that duration: video keeps its length within 1/600 s,
// audio (`tolerant`) within 0.03 s. The range it occupies, or none when the insertion failed.
std::optional<CompositionTimeRange> insertSegmentRange(const SegmentModel &segment, const CompositionSourceTrack &source,
                                                       const CompositionTimeRange &sourceRange, const CompositionTime &time,
                                                       const CompositionTime &targetDuration, MutableCompositionTrack &track,
                                                       bool tolerant);

// The base track of a timeline video track; the sound goes onto one audio track made on first
// need. A clip that plays ahead after a transition holds its last frame once its source runs out
// (`frameRate` gives that frame's length). The audio plan when some sound was placed.
std::optional<AudioMixTrackInfo> insertTrackSegments(const QList<CompositionTrackInput::SegmentItem> &items,
                                                     MutableCompositionTrack &baseTrack, MutableComposition &composition,
                                                     PreviewFrameLoader &frameLoader,
                                                     const QHash<QUuid, QString> &assetContentHashes,
                                                     std::optional<double> trackVolume,
                                                     const QHash<QUuid, double> &transitionTimeAdjustments,
                                                     RenderSizes &renderSizes, QList<VideoTrackSegmentEntry> &entries);

std::optional<AudioMixTrackInfo> insertAudioTrackSegments(const QList<CompositionTrackInput::SegmentItem> &items,
                                                          MutableCompositionTrack &audioTrack,
                                                          std::optional<double> trackVolume,
                                                          const QHash<QUuid, QString> &assetContentHashes,
                                                          PreviewFrameLoader &frameLoader);

// The incoming clip of each plan from its own source start over the whole window; the plans placed.
QList<TimelineHelpers::TimelineTransitionPlan>
insertTransitionIncomingSources(const QList<TimelineHelpers::TimelineTransitionPlan> &plans, MutableCompositionTrack &track,
                                PreviewFrameLoader &frameLoader, const QHash<QUuid, QString> &assetContentHashes,
                                const QHash<QUuid, QString> &assetPathsBySegmentID, RenderSizes &renderSizes,
                                QList<VideoTrackSegmentEntry> &entries);

// The outgoing clip's last half window of source, then its last frame held over the second half;
// the plans whose held frame was placed.
QList<TimelineHelpers::TimelineTransitionPlan>
insertTransitionOutgoingSources(const QList<TimelineHelpers::TimelineTransitionPlan> &plans, MutableCompositionTrack &track,
                                PreviewFrameLoader &frameLoader, const QHash<QUuid, QString> &assetContentHashes,
                                const QHash<QUuid, QString> &assetPathsBySegmentID,
                                const QHash<QUuid, double> &transitionTimeAdjustments, RenderSizes &renderSizes,
                                QList<VideoTrackSegmentEntry> &entries, int frameRate);

// A video track filled with the black clip, piece after piece, for the background's duration.
std::optional<TrackID> insertBackgroundLayer(const BlackBackgroundAsset &background, MutableComposition &composition);

// One video track per overlay, placed at its caption's start, never longer than the caption.
QList<OverlayTrackInfo> insertCaptionOverlays(const QList<CaptionOverlayCompositionEntry> &overlays,
                                              MutableComposition &composition);

// The overlay's placement after `baseTransform`; none (logged as an error) when no playback
// geometry can be made, or for an overlay without a size.
std::optional<QTransform> overlayTransform(const OverlayTrackInfo &overlay, const QTransform &baseTransform,
                                           QSizeF renderSize);

// Fades the layer out over one frame from `hideTime` and pins it at 0 one tick later.
void hideLayerAfter(VideoCompositionLayerInstruction &layer, double hideTime, double compositionEnd, double frameRate);

// The segment's entry on a track whose start lies nearest `time` (0 for a time at or below 0);
// the earlier of two equally near.
std::optional<VideoTrackSegmentEntry> segmentEntry(TrackID trackID, const QUuid &segmentID, double time,
                                                   const EntriesByTrack &entries);

// The display size of a source: its stored frame turned by its transform, else the stored size
// with each side at least 1.
VideoSourceGeometry sourceGeometry(const CompositionSourceTrack &source);

} // namespace CompositionBuilder

} // namespace quorvel
