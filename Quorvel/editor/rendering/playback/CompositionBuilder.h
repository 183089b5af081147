#pragma once

#include "Quorvel/editor/rendering/compositor/BlackBackgroundVideoProvider.h"
#include "Quorvel/editor/rendering/playback/CompositionRecords.h"
#include "platform/composition/AudioMix.h"
#include "platform/composition/MutableComposition.h"
#include "platform/composition/VideoComposition.h"

#include <QHash>
#include <QList>

#include <memory>
#include <optional>

namespace quorvel {

class PreviewFrameLoader;

// Turns a snapshot of the editor's timeline into what the player plays: a composition with one
// video track per source layer (a base track per video track, two transition tracks for a track
// with transitions, one per caption overlay, the black background), the video composition that
// layers and animates them (through the alpha compositor's instruction when the timeline needs
// more than plain layers: alpha, effects, layout slots, native fit beside other tracks, feature
// zoom, opacity below 1, pairwise transitions) and the audio mix with the planned volumes.
//
// A build is synchronous and keeps nothing between calls; the player runs it on its composition
// queue, one at a time. It touches no shared state but the frame loader's caches, and it never
// throws: what cannot be placed is left out (a video track that received no segment leaves no
// trace), and the result is consistent. Its objects are finished values, shared as const.
namespace CompositionBuilder {

struct Result {
    // Absent only when the build made no composition track at all; then everything is absent.
    std::shared_ptr<const MutableComposition> composition;
    std::optional<VideoComposition> videoComposition;
    std::optional<AudioMix> audioMix;
    // Some audio plays faster or slower than recorded (speed other than 1, or lengths that differ
    // by more than the audio tolerance): the player picks its time-pitch algorithm by it.
    bool containsRetimedAudio = false;
};

// The order value of the background track: below every other track of its z.
inline constexpr qint64 backgroundOrder = 9223372036854775806LL;
// The order of a base track whose position is out of range.
inline constexpr qint64 outOfRangeOrder = 9223372036854775805LL;

Result build(const QList<CompositionTrackInput> &tracks, PreviewFrameLoader &frameLoader,
             const QHash<QUuid, QString> &assetContentHashes, const QList<CaptionOverlayCompositionEntry> &captionOverlays,
             const CaptionOverlayDraftSpec &draftSpec, const std::optional<BlackBackgroundAsset> &background);

// The audio mix of a build's audio tracks: ranges held on 1/600 s, planned per track and turned
// into volume ramps at a timescale of 60000.
AudioMix planAudioMix(const QList<AudioMixTrackInfo> &audioTracks);

} // namespace CompositionBuilder

} // namespace quorvel
