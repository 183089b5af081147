#pragma once

#include "Quorvel/editor/document/canvas-geometry/GeometryHandshakes.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <functional>
#include <memory>

namespace quorvel {

using NativeSizeFunction = std::function<std::optional<QSizeF>(const SegmentModel &)>;
using SegmentFilter = std::function<bool(const SegmentModel &)>;

// One segment active in a time window, with its geometry and the indices that fix its layer.
struct SegmentPlacementPackage {
    SegmentModel segment;
    TrackRowModel track;
    std::shared_ptr<const SegmentGeometry> geometry;
    SegmentTimelineWindow timeline;
    qint64 trackOrder = 0;
    qint64 segmentOrder = 0;

    // Packages of the segments active in `window` (ends inclusive), bottom layer first: by z-index,
    // then track order, then the segment's place in its track. Empty for an empty draft.
    static QList<SegmentPlacementPackage> make(const QList<TrackRowModel> &tracks, const NativeSizeFunction &nativeSize,
                                               const SegmentFilter &filter, QSizeF draftSize,
                                               SegmentTimelineWindow window);

    std::optional<FFmpegSegmentGeometryHandshake> ffmpegHandshake(const QString &widthVariable,
                                                                  const QString &heightVariable,
                                                                  QSizeF canvasSize) const;
};

// One layer of the editing canvas.
struct CanvasLayerPlacement {
    SegmentModel segment;
    TrackRowModel track;
    CanvasGeometryHandshake handshake;

    static std::optional<CanvasLayerPlacement> make(const SegmentPlacementPackage &package, QSizeF targetCanvasSize,
                                                    double rendererScale);
    // The layers at `time`, bottom first.
    static QList<CanvasLayerPlacement> placements(const QList<TrackRowModel> &tracks,
                                                  const NativeSizeFunction &nativeSize, const SegmentFilter &filter,
                                                  QSizeF draftSize, QSizeF targetCanvasSize, double time,
                                                  double rendererScale);
};

// A filter that keeps the segments of one type.
SegmentFilter segmentTypeFilter(AssetModelType type);

} // namespace quorvel
