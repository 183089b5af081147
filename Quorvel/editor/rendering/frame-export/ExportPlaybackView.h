#pragma once

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <memory>
#include <optional>

namespace quorvel {

class AssetSnapshotManager;
class SupersampledLayerCache;

// The decoded picture of a video segment for one frame.
using VideoFrameSurface = QImage;

// The width and height an asset's metadata declares ("width" and "height", each wholly a decimal
// number above 0 in the C locale's syntax); none otherwise.
std::optional<QSizeF> declaredPixelSize(const AssetModel &asset);

// One composed export frame: the video layers drawn from pictures decoded ahead for this frame,
// and the image, sticker, text and caption layers drawn by the canvas's playback layers, stacked
// by their z-index over a transparent canvas of `canvasSize` points, one pixel a point.
struct ExportPlaybackView {
    QList<TrackRowModel> tracks;
    QList<AssetModel> assets;
    QSizeF draftSize;
    QSizeF canvasSize;
    double playhead = 0;
    // The pictures decoded for this frame: of its video segments and of its movie stickers.
    QHash<QUuid, VideoFrameSurface> videoFrames;
    QHash<QUuid, QSizeF> videoSourceSizes;
    double rendererScale = 1;
    std::shared_ptr<AssetSnapshotManager> snapshotManager;
    // What the run's frames keep of their supersampled layers from one frame to the next; none:
    // each is brought down anew.
    std::shared_ptr<SupersampledLayerCache> supersampledLayers;

    static constexpr double videoCornerRadius = 2.68;
    static constexpr double helperCornerRadius = 4.0;

    static bool isVisualSegment(const SegmentModel &segment);

    // The pixel scale of frames drawn outside draft mode: the primary screen's device pixel ratio
    // when the process has a screen (2 without one), and at least 2, so that every edge is drawn
    // on at least twice the pixels and scaled down to the output size smoothed.
    static double fullRendererScale();

    // One title drawn alone on a transparent frame of `frame` pixels at its place, with the
    // pixels a frame of this view gives it: the FFmpeg export draws its titles with it. Transparent
    // for a segment that is not a title with text.
    static QImage titleAlone(const SegmentModel &title, QSize frame);

    // The pixels of a frame of `canvas` points drawn at `scale`, each side rounded up.
    static QSize pixelSize(QSizeF canvas, double scale);
    // The frame drawn on a QImage of canvasSize pixels, one a point: the video layers on those
    // pixels, the other layers drawn on rendererScale times as many in their part of the frame and
    // brought down smoothed; a null image when that size is empty or too large to allocate.
    QImage render() const;
    // The same drawn into `frame`, whose pixels are reused when it already has that size in
    // premultiplied ARGB32 (a run draws every frame into the few buffers it has in flight).
    // False, leaving `frame` null, when the size cannot be drawn.
    bool renderInto(QImage &frame) const;

    // Where a video layer stands (its frame) and what part of it shows (its layout region).
    QRectF videoFrameRect(const SegmentModel &segment, const QRectF &handshakeFrame, const QImage &surface) const;
    std::optional<QRectF> layoutRegion(const SegmentModel &segment) const;
};

} // namespace quorvel
