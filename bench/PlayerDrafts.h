#pragma once

// The drafts the player benchmarks play: two clips on one video track, the first with a
// transition into the second, built as the editor builds a composition, with the compositor it
// names and a title over both clips painted as the playing canvas paints it.

#include "bench/BenchKit.h"

#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositor.h"
#include "Quorvel/editor/rendering/playback-layers/PlaybackRenderingHelpers.h"
#include "Quorvel/editor/rendering/playback/CompositionBuilder.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "platform/composition/VideoCompositing.h"
#include "platform/player/PlainVideoCompositor.h"
#include "platform/player/SoftwarePlayer.h"

#include <QPainter>

namespace quorvel::bench {

struct PlayerDraft {
    CompositionBuilder::Result built;
    std::shared_ptr<VideoCompositing> compositor;
    PlaybackRenderingHelpers title;
};

// The video track of two clips of `clipSeconds` each, from `first` and `second`, the first with
// `transition` over `transitionSeconds`; their content keys named after `keyPrefix` go in `hashes`.
inline CompositionTrackInput twoClipTrack(const QString &transition, double clipSeconds, double transitionSeconds,
                                          const QString &first, const QString &second, const QString &keyPrefix,
                                          QHash<QUuid, QString> &hashes)
{
    AlphaVideoCompositor::registerClass();
    CompositionTrackInput track{QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video"), std::nullopt, 0, {}};
    for (int k = 0; k < 2; ++k) {
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::video;
        segment.trackName = track.trackName;
        segment.targetStart = k * clipSeconds;
        segment.duration = clipSeconds;
        segment.assetKey = QUuid::createUuid();
        if (k == 0)
            segment.transition = SegmentTransitionModel{transition, transitionSeconds};
        hashes.insert(*segment.assetKey, keyPrefix + QString::number(k));
        track.segments.append({segment, k == 0 ? first : second});
    }
    return track;
}

// The 1080p draft of `tracks` at `fps`, its compositor, and `titleText` over its first
// `titleSeconds`.
inline PlayerDraft buildPlayerDraft(const QList<CompositionTrackInput> &tracks, const QHash<QUuid, QString> &hashes,
                                    qint64 fps, const QString &titleText, double titleSeconds)
{
    PreviewFrameLoader::Limits limits;
    limits.mediaDirectory = scratchPath() + QStringLiteral("/media");
    const auto loader = PreviewFrameLoader::create(limits);
    PlayerDraft draft;
    draft.built = CompositionBuilder::build(tracks, *loader, hashes, {}, {1920, 1080, fps, std::nullopt}, std::nullopt);
    const QString name = draft.built.videoComposition ? draft.built.videoComposition->customVideoCompositorClass : QString();
    draft.compositor = name.isEmpty() ? std::make_shared<PlainVideoCompositor>() : VideoCompositorRegistry::make(name);

    SegmentModel title;
    title.id = QUuid::createUuid();
    title.type = AssetModelType::text;
    title.text = titleText;
    title.duration = titleSeconds;
    draft.title.tracks = {TrackRowModel{QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 1, {}, false,
                                        false, {SegmentModel::make(title)}}};
    draft.title.draftSize = QSizeF(1920, 1080);
    return draft;
}

// The title painted over `frame` at `seconds`, as the playing canvas paints it.
inline void paintTitle(PlayerDraft &draft, QImage &frame, double seconds)
{
    draft.title.canvasSize = QSizeF(frame.size());
    draft.title.playhead = seconds;
    QPainter painter(&frame);
    paintPlaybackLayers(painter, draft.title.playbackLayers(false));
}

// The same over the frame the player presents.
inline void paintTitleOverPresentedFrame(PlayerDraft &draft, SoftwarePlayer &player)
{
    QImage shown = player.presentedFrame();
    paintTitle(draft, shown, player.presentedFrameTime()->seconds());
}

} // namespace quorvel::bench
