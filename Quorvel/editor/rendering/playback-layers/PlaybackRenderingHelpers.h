#pragma once

#include "Quorvel/editor/document/canvas-geometry/SegmentPlacements.h"
#include "Quorvel/editor/services/captions/CaptionLiveTextResolver.h"
#include "Quorvel/editor/rendering/playback-layers/CanvasPlaybackImageCache.h"
#include "Quorvel/editor/rendering/playback-layers/PlaybackTextPainting.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TimelineTransitions.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QSizeF>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AssetSnapshotManager;
class StickerFrameDecoder;

// One layer of the canvas at one time: what it paints, in canvas points, and where it stacks.
struct PlaybackLayer {
    QUuid id;
    double zIndex = 0;
    std::function<void(QPainter &)> paint; // empty: the layer draws nothing

    bool isEmpty() const { return !paint; }
};

// Paints the layers in ascending z-index, layers of equal z-index in list order.
void paintPlaybackLayers(QPainter &painter, QList<PlaybackLayer> layers);

// The layers that sit on the canvas at the playhead beside the video: image segments (with the
// blend of an image transition), stickers, texts and live captions, each painted with QPainter at
// its place. The editing canvas builds one value per frame it shows during playback; frame-rendered
// export builds one per exported frame and calls the per-segment layers itself, so both draw the
// same pixels. Holds no state between frames; the still images come from the image cache.
struct PlaybackRenderingHelpers {
    QList<TrackRowModel> tracks;
    QList<AssetModel> assets;
    QSizeF draftSize;
    QSizeF canvasSize;
    double playhead = 0;
    double segmentCornerRadius = 0;
    double rendererScale = 1;
    canvas::PlaybackImageLoadingMode imageLoadingMode = canvas::PlaybackImageLoadingMode::cacheOnly;
    std::shared_ptr<AssetSnapshotManager> snapshotManager;
    canvas::PlaybackImageCache *imageCache = &canvas::PlaybackImageCache::shared();
    // The decoder of animated stickers; none: the shared one.
    StickerFrameDecoder *stickerDecoder = nullptr;
    // The picture of each movie sticker (`stickerMovieFile`) at the playhead, by segment id, as its
    // host decoded it for this frame; a movie is no still picture the image cache could read.
    QHash<QUuid, QImage> stickerMovieFrames;
    // The host's own drawing of an image clip in `playbackLayers` (the canvas marks a clip whose
    // asset is gone); none: `imageSegmentView`.
    std::function<PlaybackLayer(const CanvasLayerPlacement &, const std::optional<TimelineHelpers::ActiveTimelineTransition> &)>
        drawImageSegment;

    // Every layer at the playhead, one per placed segment, in placement order.
    QList<PlaybackLayer> playbackLayers(bool includeLiveCaptions) const;
    // The placement as its opacity fades leave it at `time`: a picture's, sticker's or video's
    // opacity times their level. A title and a caption fade as a whole: `fadedLayer` of the layer
    // drawn from their placement.
    static CanvasLayerPlacement fadedAt(const CanvasLayerPlacement &placement, double time);
    static PlaybackLayer fadedLayer(PlaybackLayer layer, const SegmentModel &segment, double time);
    // The segment's layer at the playhead, its opacity fades drawn.
    PlaybackLayer layerView(const CanvasLayerPlacement &placement,
                            const QHash<QUuid, TimelineHelpers::ActiveTimelineTransition> &activeTransitions) const;
    PlaybackLayer fadelessLayerView(const CanvasLayerPlacement &placement,
                                    const QHash<QUuid, TimelineHelpers::ActiveTimelineTransition> &activeTransitions) const;
    PlaybackLayer imageSegmentView(const CanvasLayerPlacement &placement,
                                   const std::optional<TimelineHelpers::ActiveTimelineTransition> &transition) const;
    PlaybackLayer stickerSegmentView(const CanvasLayerPlacement &placement) const;
    PlaybackLayer textSegmentView(const CanvasLayerPlacement &placement) const;
    // None when the caption shows nothing at the playhead.
    std::optional<PlaybackLayer> captionView(const CanvasLayerPlacement &placement) const;
    PlaybackLayer captionTextView(const CaptionLiveTextSnapshot &snapshot, const SegmentModel &segment,
                                  const CanvasGeometryHandshake &handshake) const;
    // The caption's words as one text, each word (and the space after it) in its own colour.
    static QList<ColouredTextRun> captionText(const CaptionLiveTextSnapshot &snapshot, const QColor &baseColor);

    static bool hasLiveCaptionContent(const SegmentModel &segment);
    static bool isDrawnDuringPlayback(const SegmentModel &segment, bool includeLiveCaptions);
    // The file to read for an asset: its snapshot when the manager has one, else its playback file.
    QString fileURL(const AssetModel &asset) const;
    static QImage chromaKeyed(const QImage &image, const SegmentModel &segment);

private:
    const AssetModel *asset(const std::optional<QUuid> &assetKey) const;
    std::pair<std::optional<QImage>, canvas::PlaybackImageLoadSource> lookup(const QString &contentHash,
                                                                             const QString &path,
                                                                             const SegmentModel &segment) const;
    QImage effected(const QImage &image, const SegmentModel &segment) const;
    void logBoundary(const SegmentModel &segment, const QString &event,
                     const std::optional<TimelineHelpers::ActiveTimelineTransition> &transition) const;
    PlaybackLayer pictureLayer(const QImage &image, const SegmentModel &segment, const CanvasGeometryHandshake &handshake) const;
    static PlaybackLayer stickerPlaceholder(const SegmentModel &segment, const CanvasGeometryHandshake &handshake);
};

} // namespace quorvel
