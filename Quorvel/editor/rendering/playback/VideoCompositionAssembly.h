#pragma once

#include "Quorvel/editor/rendering/playback/CompositionRecords.h"
#include "Quorvel/editor/rendering/playback/CompositionTrackInsertion.h"
#include "Quorvel/editor/services/audio/AudioEnvelopePlanner.h"
#include "platform/composition/AudioMix.h"
#include "platform/composition/MutableComposition.h"
#include "platform/composition/VideoComposition.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

namespace quorvel {

namespace CompositionBuilder {

// What the last video step of a build works from.
struct VideoCompositionInputs {
    const MutableComposition &composition;
    const QList<OverlayTrackInfo> &overlayTracks;
    const CaptionOverlayDraftSpec &draftSpec;
    std::optional<TrackID> backgroundTrackID;
    const RenderSizes &renderSizes;
    const QHash<TrackID, double> &zIndexByTrackID;
    const QHash<TrackID, qint64> &orderByTrackID;
    const QList<VideoTrackSegmentEntry> &entries;
    const QSet<TrackID> &transitionTrackIDs;
    const QList<TransitionRampPlan> &transitionRampPlans;
    bool requiresDraftRenderSize = true;
    bool useAlphaCompositor = false;
};

// The video composition at the draft size: one layer instruction per video track in layer order
// (overlays placed and hidden after their caption, the background kept invisible, segment tracks
// placed, zoomed, faded in their gaps and ramped through their transitions, empty tracks hidden)
// and exactly one instruction over the whole composition: the alpha compositor's with all its
// tables when it is used, a plain one otherwise. None when there is nothing to show.
std::optional<VideoComposition> makeVideoComposition(const VideoCompositionInputs &inputs);

// The volumes of one audio track: the planned events found under its track ID in decimal, or its
// own volume (0 when not positive) at time 0 when it has none.
AudioMixInputParameters audioMixInputParameters(const AudioMixTrackInfo &info,
                                                const QHash<QString, AudioTrackPlan> &volumeSteps, std::int32_t timescale);

// The name the video composition gives its custom compositor.
inline QString alphaCompositorName()
{
    return QStringLiteral("AlphaVideoCompositor");
}

} // namespace CompositionBuilder

} // namespace quorvel
