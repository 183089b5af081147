/*
 * Turns tracks into a depth-sorted list of the segments active in a time window, and that list
 * into canvas layers or FFmpeg handshakes. Each segment that passes the filter gets its own
 * geometry, which its package holds through a shared pointer, so the copies made while sorting
 * share it. The canvas path asks for a window of a single instant and keeps the packages whose
 * handshake succeeds. Both outputs start from the same geometry and clipped time range.
 */
#include "Quorvel/editor/document/canvas-geometry/SegmentPlacements.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentTextLayoutMetrics.h"
#include "platform/foundation/UuidText.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// -1, 0 or 1 with NaN after every number, so the layering sort stays a strict weak order.
int compareTotal(double a, double b)
{
    const bool aNaN = std::isnan(a), bNaN = std::isnan(b);
    // Two NaNs give 0 and a lone NaN in `a` gives 1, so NaN values tie with each other and sort
    // last.
    if (aNaN || bNaN)
        return int(aNaN) - int(bNaN);
    return a < b ? -1 : (b < a ? 1 : 0);
}

bool layeredBelow(const SegmentPlacementPackage &a, const SegmentPlacementPackage &b)
{
    // The first key that differs decides. placementGeometry copies the track's z-index into the
    // geometry, so for packages built by make the first two keys agree, and tracks with equal
    // z-index stack by their position in the list.
    for (int order : {compareTotal(a.geometry->inputs().zIndex, b.geometry->inputs().zIndex),
                      compareTotal(a.track.zIndex, b.track.zIndex), compareTotal(double(a.trackOrder), double(b.trackOrder)),
                      compareTotal(double(a.segmentOrder), double(b.segmentOrder)),
                      compareTotal(a.timeline.lower, b.timeline.lower)}) {
        if (order != 0)
            return order < 0;
    }
    return uuidText(a.segment.id) < uuidText(b.segment.id);
}

SegmentGeometry placementGeometry(const SegmentModel &segment, const TrackRowModel &track,
                                  const NativeSizeFunction &nativeSize, QSizeF draftSize)
{
    SegmentGeometry::Inputs inputs = SegmentGeometry::segmentInputs(segment, track.id, draftSize);
    // A native-fit video takes its size from the callback, which may be empty and would throw if
    // called then. Everything else goes through textContentSize, which returns no size unless the
    // segment is text or a caption.
    if (segment.type == AssetModelType::video && segment.effectiveFitMode() == VideoFitMode::native)
        inputs.contentSizeOverride = nativeSize ? nativeSize(segment) : std::nullopt;
    else
        inputs.contentSizeOverride = textContentSize(segment, draftSize.width(), draftSize.height(), 1.0);
    inputs.zIndex = track.zIndex;
    return SegmentGeometry(std::move(inputs));
}

} // namespace

QList<SegmentPlacementPackage> SegmentPlacementPackage::make(const QList<TrackRowModel> &tracks,
                                                             const NativeSizeFunction &nativeSize,
                                                             const SegmentFilter &filter, QSizeF draftSize,
                                                             SegmentTimelineWindow window)
{
    QList<SegmentPlacementPackage> packages;
    if (!(draftSize.width() > 0) || !(draftSize.height() > 0))
        return packages;
    for (qsizetype t = 0; t < tracks.size(); ++t) {
        const TrackRowModel &track = tracks[t];
        for (qsizetype s = 0; s < track.segments.size(); ++s) {
            const SegmentModel &segment = track.segments[s];
            // An empty filter keeps every segment. Testing it first spares rejected segments the
            // geometry build, which can include text layout.
            if (filter && !filter(segment))
                continue;
            // Built before the window test because the segment's time range is read from the
            // geometry's inputs.
            auto geometry = std::make_shared<const SegmentGeometry>(placementGeometry(segment, track, nativeSize, draftSize));
            const SegmentTimelineWindow range = geometry->inputs().timeRange;
            // Comparisons with a NaN bound are false, so such a window makes nothing active.
            if (!(range.upper >= window.lower && range.lower <= window.upper))
                continue;
            // A segment over 2–8 in a window of 5–10 covers 5–8.
            const SegmentTimelineWindow covered{std::max(range.lower, window.lower), std::min(range.upper, window.upper)};
            // The indices are positions in the full track and segment lists, so filtering leaves
            // gaps but never changes the layering.
            packages.append({segment, track, std::move(geometry), covered, qint64(t), qint64(s)});
        }
    }
    std::stable_sort(packages.begin(), packages.end(), layeredBelow);
    return packages;
}

std::optional<FFmpegSegmentGeometryHandshake> SegmentPlacementPackage::ffmpegHandshake(const QString &widthVariable,
                                                                                       const QString &heightVariable,
                                                                                       QSizeF canvasSize) const
{
    // Needs a non-null `geometry`, which make sets on each package it returns.
    return FFmpegSegmentGeometryHandshake::make(*geometry, widthVariable, heightVariable, timeline, canvasSize);
}

std::optional<CanvasLayerPlacement> CanvasLayerPlacement::make(const SegmentPlacementPackage &package,
                                                               QSizeF targetCanvasSize, double rendererScale)
{
    auto handshake = CanvasGeometryHandshake::make(*package.geometry, targetCanvasSize, package.timeline, rendererScale);
    if (!handshake)
        return std::nullopt;
    return CanvasLayerPlacement{package.segment, package.track, std::move(*handshake)};
}

QList<CanvasLayerPlacement> CanvasLayerPlacement::placements(const QList<TrackRowModel> &tracks,
                                                             const NativeSizeFunction &nativeSize,
                                                             const SegmentFilter &filter, QSizeF draftSize,
                                                             QSizeF targetCanvasSize, double time, double rendererScale)
{
    QList<CanvasLayerPlacement> layers;
    for (const SegmentPlacementPackage &package :
         SegmentPlacementPackage::make(tracks, nativeSize, filter, draftSize, {time, time})) {
        // Layers are appended in package order, so dropping one keeps the rest bottom first.
        if (auto layer = make(package, targetCanvasSize, rendererScale))
            layers.append(std::move(*layer));
    }
    return layers;
}

SegmentFilter segmentTypeFilter(AssetModelType type)
{
    // The type is captured by value, so the filter can outlive this call.
    return [type](const SegmentModel &segment) { return segment.type == type; };
}

} // namespace quorvel
