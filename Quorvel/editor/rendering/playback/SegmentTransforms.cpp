/*
 * Writes the placement of a track's segments into its layer instruction. applySegmentTransforms
 * sets a transform, and where needed a crop, at each usable segment's start; applyFeatureZoomRamps
 * then lays zoom ramps between those points, taking its stretches from featureZoomRampWindows and
 * booking each in a ledger seeded with all segment starts. Both walk the segments by start time
 * and choose between the source's and the track's preferred transform, so they must get the same
 * flag, draft size and render size. trackLayerTransform stands apart and places a whole track
 * without looking at segments.
 */
#include "Quorvel/editor/rendering/playback/SegmentTransforms.h"

#include "Quorvel/editor/document/canvas-geometry/CanvasRects.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentFeatureZoomConfiguration.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"
#include "Quorvel/editor/rendering/playback/CompositionProbes.h"
#include "Quorvel/editor/rendering/playback/PlaybackDiagnostics.h"
#include "Quorvel/editor/rendering/playback/TransformTimingLedger.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quorvel::CompositionBuilder {

namespace {

namespace diag = PlaybackDiagnostics;

// Kept as a double so that the rounding to ticks below multiplies and divides in floating point.
constexpr double ticksPerSecond = CompositionTime::defaultTimescale;
// Limit on log lines for plain segments, those upright and without a user crop, within one
// applySegmentTransforms call.
constexpr int throttledSegmentLines = 6;

// Segments with equal starts keep their given order. The search for the next set point in
// applyFeatureZoomRamps stops at the first later start and so depends on this sorting.
QList<VideoTrackSegmentEntry> entriesByStart(const QList<VideoTrackSegmentEntry> &entries)
{
    QList<VideoTrackSegmentEntry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto &a, const auto &b) { return a.timeRange.start < b.timeRange.start; });
    return sorted;
}

bool hasPositiveSize(QSizeF size)
{
    return size.width() > 0 && size.height() > 0;
}

// Both apply functions get their geometry here, so a segment's set point and its zoom ramps rest
// on the same timeline window and draft size.
SegmentGeometry placementGeometry(const SegmentModel &segment, int draftWidth, int draftHeight)
{
    const auto [start, end] = segment.targetTimeRange();
    return SegmentGeometry::make(segment, nullptr, std::nullopt, std::nullopt, SegmentTimelineWindow{start, end},
                                 QSizeF(draftWidth, draftHeight));
}

QString segmentLabel(const SegmentModel &segment)
{
    return QStringLiteral("segment=") + diag::shortID(segment.id);
}

QString compactTransform(const QTransform &t)
{
    return QStringList{diag::fixed(t.m11(), 3), diag::fixed(t.m12(), 3), diag::fixed(t.m21(), 3), diag::fixed(t.m22(), 3),
                       diag::fixed(t.dx(), 1), diag::fixed(t.dy(), 1)}
        .join(QLatin1Char(','));
}

// Scales around a fixed point: with factor 2 and centre (100, 50), the point (110, 50) moves to
// (10, 0), grows to (20, 0) and lands at (120, 50). Factors within 1e-4 of 1 give the exact
// identity.
QTransform zoomAbout(double factor, QPointF center)
{
    if (std::fabs(factor - 1) < 1e-4)
        return QTransform();
    // QTransform products apply the left operand first, so the order reads as it happens: to the
    // origin, scale, back.
    return QTransform::fromTranslate(-center.x(), -center.y()) * QTransform::fromScale(factor, factor)
        * QTransform::fromTranslate(center.x(), center.y());
}

// How a segment laid out in a slot of the canvas meets its slot: the source as cropped, the
// scale the fit mode gives it and how far it spills over the rectangle it is fitted to.
void logSlotPlacement(const VideoTrackSegmentEntry &entry, std::optional<QSizeF> trackSourceSize, VideoFitMode fit,
                      const QRectF &target, QSizeF renderSize, QSizeF draftSize)
{
    const SegmentModel &segment = entry.segment;
    const QSizeF display = entry.source.displaySize;
    const bool userCrop = segment.cropRect && !segment.cropRect->isFullFrame();
    // The crop's width and height are fractions of the display size: a crop 0.5 wide and 1 high of
    // a 1920x1080 source leaves 960x1080.
    const QSizeF effective = userCrop ? QSizeF(display.width() * segment.cropRect->width(),
                                               display.height() * segment.cropRect->height())
                                      : display;
    // An empty source or crop would make the scales below divide by zero.
    if (!hasPositiveSize(effective))
        return;
    // For an effective size of 1600x900 in an 800x800 target the ratios are 0.5 and 0.889. Fill
    // takes 0.889 for both axes and gives about 1422x800, a bleed of 622 in width; fit takes 0.5
    // and gives 800x450 without bleed. Any other mode keeps the two ratios apart and stretches the
    // source to the target.
    double scaleX = target.width() / effective.width(), scaleY = target.height() / effective.height();
    if (fit == VideoFitMode::fill)
        scaleX = scaleY = std::max(scaleX, scaleY);
    else if (fit == VideoFitMode::fit)
        scaleX = scaleY = std::min(scaleX, scaleY);
    const QSizeF scaled(effective.width() * scaleX, effective.height() * scaleY);
    const QSizeF bleed(std::max(0.0, scaled.width() - target.width()), std::max(0.0, scaled.height() - target.height()));
    const QRectF slot = hasPositiveSize(draftSize) ? layoutPresetSlot(segment.effectiveLayoutPreset(), draftSize) : QRectF();
    diag::playbackDebugLog(
        QStringLiteral("%1 track=%2 preset=%3 fit=%4 source=%5 trackSource=%6 effective=%7 %8")
                .arg(segmentLabel(segment), segment.trackName, diag::presetName(segment.layoutPreset), diag::fitName(segment.fitMode),
                     diag::size(display), trackSourceSize ? diag::size(*trackSourceSize) : QStringLiteral("none"),
                     diag::size(effective), diag::slotGeometryDescription(slot, draftSize, renderSize, target))
            + QStringLiteral(" target=%1 scaled=%2 bleed=%3 crop=%4 transform=%5 render=%6 draft=%7")
                  .arg(diag::rect(target), diag::size(scaled), diag::size(bleed), diag::cropDescription(segment.cropRect),
                       diag::transformDescription(segment.transform), diag::size(renderSize), diag::size(draftSize)),
        diag::geometryPrefix);
}

// The counter belongs to the caller and runs on across its segments. Cropped or turned segments
// are logged each time and do not use up the limit.
void logSegmentLine(const VideoTrackSegmentEntry &entry, const QTransform &compositionPref, bool useSourcePref,
                    const QTransform &effectivePref, const QTransform &transform, int &throttle)
{
    const SegmentModel &segment = entry.segment;
    const bool userCrop = segment.cropRect && !segment.cropRect->isFullFrame();
    const bool upright = diag::isNearIdentity(entry.source.preferredTransform);
    if (!userCrop && upright) {
        // The first six plain segments pass with the counter at 0 to 5; the seventh finds it at 6
        // and is left out.
        if (throttle > throttledSegmentLines - 1)
            return;
        ++throttle;
    }
    // The source asks for an orientation of its own while the track's transform is used in its
    // place. This only marks the log line; the transform written to the layer stays as it is.
    const bool dropped = !upright && !useSourcePref;
    diag::playbackDebugLog(
        QStringLiteral("Segment: segment=%1 track=%2 asset=%3 time=%4 natural=%5 resolved=%6 sourcePref={%7} compPref={%8} usesSourcePref=%9")
                .arg(diag::shortID(segment.id), segment.trackName, QFileInfo(entry.assetPath).fileName(),
                     diag::timeRange(entry.timeRange), diag::size(entry.source.encodedSize), diag::size(entry.source.displaySize),
                     diag::describeTransform(entry.source.preferredTransform), diag::describeTransform(compositionPref),
                     diag::boolean(useSourcePref))
            + QStringLiteral(" effectivePref={%1} cropMode=%2 cropRect=%3 transform={%4} status=%5")
                  .arg(diag::describeTransform(effectivePref), userCrop ? QStringLiteral("userCrop") : QStringLiteral("defaultNatural"),
                       diag::cropDescription(segment.cropRect), diag::describeTransform(transform),
                       dropped ? QStringLiteral("WARN:sourcePreferredTransformDropped") : QStringLiteral("ok")),
        diag::diagnosticsPrefix);
}

} // namespace

void applySegmentTransforms(const QList<VideoTrackSegmentEntry> &entries, bool segmentsHaveCrop,
                            VideoCompositionLayerInstruction &layer, std::optional<QSizeF> trackSourceSize,
                            const QTransform &trackPreferredTransform, bool useSourcePreferredTransform, QSizeF renderSize,
                            int draftWidth, int draftHeight)
{
    if (entries.isEmpty())
        return;
    const QList<VideoTrackSegmentEntry> sorted = entriesByStart(entries);
    const bool logging = diag::isEnabled();
    if (logging)
        diag::playbackDebugLog(QStringLiteral("applySegmentTransforms: trackID=%1 segments=%2 useSourcePref=%3 defaultCropNatural=true compositionPref={%4}")
                                   .arg(sorted.first().trackID)
                                   .arg(sorted.size())
                                   .arg(diag::boolean(useSourcePreferredTransform), diag::describeTransform(trackPreferredTransform)),
                               diag::diagnosticsPrefix);
    // Starts at zero for each call, so each track gets its own share of plain lines.
    int throttle = 0;
    for (const auto &entry : sorted) {
        const SegmentModel &segment = entry.segment;
        const QSizeF display = entry.source.displaySize;
        // A segment skipped here, or below for want of a transform, leaves no set point at its
        // start, while applyFeatureZoomRamps still counts that start among its set points.
        if (!hasPositiveSize(display)) {
            diag::playbackDebugLog(QStringLiteral("%1 track=%2 skipped=invalidSourceSize source=%3")
                                       .arg(segmentLabel(segment), segment.trackName, diag::size(display)),
                                   diag::geometryPrefix);
            continue;
        }
        const SegmentGeometry geometry = placementGeometry(segment, draftWidth, draftHeight);
        const VideoFitMode fit = segment.effectiveFitMode();
        // This one crop feeds the content rectangle, the transform and the layer's crop rectangle,
        // so the three describe the same part of the source.
        const auto crop = geometry.effectiveCropRect(fit, segment.cropRect, display, renderSize);
        // The flag holds for the whole track: either each segment follows its own source's
        // orientation or all of them share the track's.
        const QTransform effectivePref = useSourcePreferredTransform ? entry.source.preferredTransform : trackPreferredTransform;
        // Governs the two geometry log entries only; a segment in a slot is placed by the same
        // calls as a full-canvas one.
        const bool inSlot = logging && segment.effectiveLayoutPreset() != VideoLayoutPreset::full;
        if (inSlot)
            logSlotPlacement(entry, trackSourceSize, fit, geometry.contentRect(fit, crop, std::nullopt, display, renderSize),
                             renderSize, QSizeF(draftWidth, draftHeight));
        const auto transform = geometry.affineTransform(effectivePref, fit, crop, std::nullopt, display, renderSize);
        if (!transform) {
            diag::playbackDebugLog(QStringLiteral("ERROR: avFoundationVideoTransform returned nil: segment=%1 track=%2 asset=%3 sourceSize=%4 render=%5")
                                       .arg(diag::shortID(segment.id), segment.trackName, QFileInfo(entry.assetPath).fileName(),
                                            diag::size(display), diag::size(renderSize)),
                                   diag::diagnosticsPrefix);
            continue;
        }
        layer.setTransform(*transform, entry.timeRange.start);
        if (inSlot) {
            const QRectF content = geometry.contentRect(fit, crop, std::nullopt, display, renderSize);
            diag::playbackDebugLog(QStringLiteral("%1 track=%2 time=%3 renderRect=%4,%5 %6x%7 prefTransform=%8 transform=%9 source=%10 alpha=%11")
                                       .arg(segmentLabel(segment), segment.trackName, diag::timeRange(entry.timeRange),
                                            diag::fixed(content.x(), 1), diag::fixed(content.y(), 1),
                                            diag::fixed(content.width(), 1), diag::fixed(content.height(), 1),
                                            compactTransform(effectivePref), compactTransform(*transform),
                                            diag::size(display), diag::fixed(segment.transform.alpha, 3)),
                                   diag::geometryPrefix);
        }
        // Works on a copy that carries the orientation actually applied. With the source's own
        // transform left in, the crop would be computed for another orientation than the picture
        // gets whenever the track's transform is in use.
        VideoSourceGeometry cropGeometry = entry.source;
        cropGeometry.preferredTransform = effectivePref;
        // The crop starts at the same time as the transform, so the two change together. Without a
        // rectangle no crop set point is written.
        if (const auto rect = encodedCropRect(crop, segment, cropGeometry, segmentsHaveCrop))
            layer.setCropRectangle(*rect, entry.timeRange.start);
        if (logging)
            logSegmentLine(entry, trackPreferredTransform, useSourcePreferredTransform, effectivePref, *transform, throttle);
    }
}

QList<FeatureZoomRampWindow> featureZoomRampWindows(const QList<TimeWindow> &hiddenWindows, double lastRampEnd,
                                                    bool noRampYet, std::optional<double> nextSetPoint,
                                                    const QList<double> &setPointTimes, double zoomStart, double zoomEnd)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // The comparison is strict at both ends, so the segment's own set point at zoomStart does not
    // cut its zoom. Infinity stands for no set point inside.
    double firstInside = infinity;
    for (const double time : setPointTimes)
        if (zoomStart < time && time < zoomEnd)
            firstInside = std::min(firstInside, time);
    const double limit = std::min(nextSetPoint.value_or(infinity), zoomEnd);
    // A zoom from 2 to 6 s with set points at 2 and 5 s gets a raw end of 5 s. A next start at or
    // before zoomStart leaves nothing, and the result is empty.
    const double rawEnd = std::min(firstInside, limit);
    if (rawEnd <= zoomStart)
        return {};

    QList<TimeWindow> free{{zoomStart, rawEnd}};
    QList<TimeWindow> hidden;
    // Drops empty windows and those that only touch the zoom's edges, since they have nothing to
    // cut away.
    for (const auto &window : hiddenWindows)
        if (window.second > zoomStart && window.first < rawEnd && window.first < window.second)
            hidden.append(window);
    std::sort(hidden.begin(), hidden.end());
    // Each hidden window is cut out of what the earlier ones left. From a free stretch of 2 to 5
    // s, a hidden window from 3 to 4 s leaves 2 to 3 and 4 to 5 s. The pieces are appended in time
    // order, which the rounding loop below needs for its running minimum.
    for (const auto &window : hidden) {
        const double cutStart = std::max(window.first, zoomStart);
        const double cutEnd = std::min(window.second, rawEnd);
        QList<TimeWindow> remaining;
        for (const auto &[s, e] : free) {
            if (cutEnd <= s || e <= cutStart) {
                remaining.append({s, e});
                continue;
            }
            if (cutStart > s)
                remaining.append({s, std::min(e, cutStart)});
            if (cutEnd < e)
                remaining.append({cutEnd, e});
        }
        free = remaining;
    }

    // Before the first ramp there is no earlier end to respect, so the zoom's own start is the
    // lower bound. Afterwards the last end may lie well before this zoom; the maximum with each
    // piece's start then decides.
    const double floor = noRampYet ? zoomStart : lastRampEnd;
    double minimum = std::ceil(floor * ticksPerSecond) / ticksPerSecond;
    QList<FeatureZoomRampWindow> windows;
    for (const auto &[s, e] : free) {
        // Rounding inwards keeps a ramp inside its free stretch. A piece from 2.001 to 2.999 s
        // spans 1200.6 to 1799.4 ticks and becomes ticks 1201 to 1799.
        const double a = std::max(std::ceil(std::max(floor, s) * ticksPerSecond) / ticksPerSecond, minimum);
        const double b = std::floor(e * ticksPerSecond) / ticksPerSecond;
        // A piece that holds no two separate ticks after rounding is dropped. The raw start and
        // end stored with each window are those of the whole cut zoom, not of the piece.
        if (a < b) {
            windows.append(FeatureZoomRampWindow{zoomStart, rawEnd, a, b});
            // The next window may begin on this very tick but not before it, so windows can touch
            // and do not overlap.
            minimum = b;
        }
    }
    return windows;
}

void applyFeatureZoomRamps(const QList<VideoTrackSegmentEntry> &entries, VideoCompositionLayerInstruction &layer,
                           const QTransform &trackPreferredTransform, bool useSourcePreferredTransform, int draftWidth,
                           int draftHeight, const QList<TimeWindow> &hiddenWindows, QSizeF renderSize)
{
    if (entries.isEmpty())
        return;
    const QList<VideoTrackSegmentEntry> sorted = entriesByStart(entries);
    // All segment starts are entered before any ramp, zooming segment or not, so a ramp can be
    // checked against later segments too.
    QList<TransformTimingLedger::SetPoint> seeds;
    for (const auto &entry : sorted)
        seeds.append({entry.timeRange.start.seconds(), segmentLabel(entry.segment)});
    TransformTimingLedger ledger(seeds);
    QList<double> setPointTimes;
    for (const auto &point : ledger.setPoints())
        setPointTimes.append(point.seconds);
    // These two carry over from segment to segment, which keeps a zoom from starting inside a ramp
    // placed for an earlier, overlapping segment.
    double lastRampEnd = 0;
    bool noRampYet = true;

    for (qsizetype index = 0; index < sorted.size(); ++index) {
        const VideoTrackSegmentEntry &entry = sorted[index];
        const SegmentModel &segment = entry.segment;
        const auto config = SegmentFeatureZoomConfiguration::make(segment);
        // A segment without a zoom configuration or without a positive duration keeps just the
        // transform at its start.
        if (!config || !segment.zoomDuration || !(*segment.zoomDuration > 0))
            continue;
        // The zoom ends with its segment at the latest: a 3 s zoom on a 2 s segment runs for 2 s.
        const double zoomLength = std::min(entry.timeRange.duration.seconds(), *segment.zoomDuration);
        const QSizeF display = entry.source.displaySize;
        if (!(zoomLength > 0) || !hasPositiveSize(display))
            continue;
        const SegmentGeometry geometry = placementGeometry(segment, draftWidth, draftHeight);
        const VideoFitMode fit = segment.effectiveFitMode();
        const QTransform effectivePref = useSourcePreferredTransform ? entry.source.preferredTransform : trackPreferredTransform;
        const auto base = geometry.affineTransform(effectivePref, fit, segment.cropRect, std::nullopt, display, renderSize);
        if (!base)
            continue;
        const QRectF content = geometry.contentRect(fit, segment.cropRect, std::nullopt, display, renderSize);
        // The zoom grows around the middle of the drawn content, so a picture in a slot stays
        // centred in its place. The frame's middle serves only when the content rectangle is
        // empty.
        const QPointF center = hasPositiveSize(content.size()) ? content.center()
                                                               : QPointF(renderSize.width() / 2, renderSize.height() / 2);
        const double zoomStart = entry.timeRange.start.seconds();
        const double zoomEnd = zoomStart + zoomLength;
        std::optional<double> nextSetPoint;
        for (qsizetype later = index + 1; later < sorted.size(); ++later) {
            const double start = sorted[later].timeRange.start.seconds();
            // Segments sharing this start are passed over, because a limit equal to zoomStart
            // would leave the zoom no room.
            if (start > zoomStart) {
                nextSetPoint = start;
                break;
            }
        }
        // Levels below 1 are raised to 1, so a zoom does not shrink the picture below its base
        // placement. Time counts from the segment's start, also for a ramp that begins later:
        // after a hidden window the zoom resumes at the level it has reached by then.
        const auto factorAt = [&](double time) { return std::max(1.0, config->levelAtRelativeTime(time - zoomStart)); };
        const auto windows = featureZoomRampWindows(hiddenWindows, lastRampEnd, noRampYet, nextSetPoint, setPointTimes,
                                                    zoomStart, zoomEnd);
        for (qsizetype k = 0; k < windows.size(); ++k) {
            const double t0 = windows[k].startSeconds;
            const double t1 = windows[k].endSeconds;
            const CompositionTime start = CompositionTime::fromSeconds(t0);
            const CompositionTime end = CompositionTime::fromSeconds(t1);
            // The seconds go back through CompositionTime here, so the order of the two ends is
            // tested once more on the values the layer receives.
            if (!(end > start))
                continue;
            const QString label = segmentLabel(segment) + QLatin1Char('#') + QString::number(k);
            // A result from the ledger means the ramp was not accepted; it is left out and the
            // loop goes on with the next window.
            if (ledger.reserveRamp(label, start.seconds(), end.seconds()))
                continue;
            // The base comes first in the product, so the zoom acts in render coordinates, where
            // the centre was measured. The factor is read at the ramp's two ends only.
            layer.setTransformRamp(*base * zoomAbout(factorAt(t0), center), *base * zoomAbout(factorAt(t1), center),
                                   CompositionTimeRange::fromStartEnd(start, end));
            // Moved forward only for ramps really written; a refused one does not hold back those
            // after it.
            lastRampEnd = end.seconds();
            noRampYet = false;
        }
    }
}

// A given source size is taken as already upright. Otherwise the natural size is turned by the
// preferred transform, so 1920x1080 under a quarter turn counts as 1080x1920.
QTransform trackLayerTransform(const MutableCompositionTrack &track, std::optional<QSizeF> sourceSize, QSizeF renderSize)
{
    const QTransform &preferred = track.preferredTransform();
    QSizeF size;
    if (sourceSize) {
        size = *sourceSize;
    } else {
        const QSizeF natural = track.naturalSize();
        const QRectF turned = preferred.mapRect(QRectF(QPointF(0, 0), natural)).normalized();
        // If the turned rectangle is empty, each natural side counts as at least 1, which keeps
        // the divisions below valid.
        size = hasPositiveSize(turned.size()) ? turned.size()
                                              : QSizeF(std::max(natural.width(), 1.0), std::max(natural.height(), 1.0));
    }
    if (!hasPositiveSize(size) || !hasPositiveSize(renderSize))
        return preferred;
    // The larger ratio covers the frame on both axes. An upright 1920x1080 source in a 1080x1920
    // frame has ratios 0.5625 and 1.778; 1.778 gives about 3413x1920, shifted by -1167 in x and 0
    // in y, so the sides fall outside the frame.
    const double scale = std::max(renderSize.width() / size.width(), renderSize.height() / size.height());
    // Only the size enters the shift, so the centring holds if the preferred transform puts the
    // picture's top left corner at the origin.
    return preferred * QTransform::fromScale(scale, scale)
        * QTransform::fromTranslate(renderSize.width() / 2 - size.width() * scale / 2,
                                    renderSize.height() / 2 - size.height() * scale / 2);
}

} // namespace quorvel::CompositionBuilder
