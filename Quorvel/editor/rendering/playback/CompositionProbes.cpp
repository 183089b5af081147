/*
 * Answers the questions that decide how a timeline is drawn, and maps crops from the display frame
 * to the stored frame. The timeline probes stop at their first hit and treat differences under a
 * small tolerance as no change. The crop functions share one test for a usable crop, scale it to
 * display pixels and then undo the source's preferred transform.
 */
#include "Quorvel/editor/rendering/playback/CompositionProbes.h"

#include "Quorvel/editor/rendering/compositor/transitions/TransitionDefinition.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"

#include <algorithm>
#include <cmath>

namespace quorvel::CompositionBuilder {

namespace {

// Values this close to neutral count as unchanged, so rounding noise does not turn the compositor
// on.
constexpr double probeTolerance = 0.0001;

// A second value makes a filter visual by its mere presence, except on a vignette, where 0.6 is
// neutral: a vignette at its neutral value with 0.6 is no effect, with 0.7 it is.
bool isVisualFilter(const VideoFilterModel &filter)
{
    if (filter.type == VideoFilterModel::FilterType::vignette) {
        if (filter.secondaryValue && std::fabs(*filter.secondaryValue - 0.6) >= probeTolerance)
            return true;
    } else if (filter.secondaryValue) {
        return true;
    }
    return std::fabs(filter.value - VideoFilterModel::neutralValue(filter.type)) >= probeTolerance;
}

// A clip effect needs both a duration and a strength above the tolerance; a chroma key counts as
// soon as it is configured, whatever its settings.
bool segmentHasVisualEffect(const SegmentModel &segment)
{
    return std::ranges::any_of(segment.filters, isVisualFilter)
        || std::ranges::any_of(segment.beautyFilters, [](const auto &f) { return std::fabs(f.intensity) >= probeTolerance; })
        || std::ranges::any_of(segment.clipEffects,
                               [](const auto &e) { return e.duration > probeTolerance && e.strength() > probeTolerance; })
        || segment.chromaKeyConfig.has_value();
}

// Reversed edges count as zero size: minX 0.6 with maxX 0.4 gives width 0, so the crop is
// unusable. A display size of zero rules out any crop.
bool isUsableCrop(const std::optional<SegmentCropRect> &crop, QSizeF display)
{
    return crop && !crop->isFullFrame() && std::max(0.0, crop->maxX - crop->minX) * display.width() > 0
        && std::max(0.0, crop->maxY - crop->minY) * display.height() > 0;
}

} // namespace

bool videoSourcesContainAlpha(const QList<CompositionTrackInput> &tracks, PreviewFrameLoader &frameLoader,
                              const QHash<QUuid, QString> &assetContentHashes)
{
    for (const auto &track : tracks) {
        if (track.type != AssetModelType::video)
            continue;
        for (const auto &item : track.segments) {
            if (!item.assetPath)
                continue;
            // The hash stays empty for a segment without an asset key or with one not in the map;
            // the file is still asked about by its path.
            const QString hash = item.segment.assetKey ? assetContentHashes.value(*item.segment.assetKey) : QString();
            if (frameLoader.hasAlphaChannel(hash, *item.assetPath))
                return true;
        }
    }
    return false;
}

bool videoTracksHaveVisualEffects(const QList<CompositionTrackInput> &tracks)
{
    for (const auto &track : tracks)
        if (track.type == AssetModelType::video)
            for (const auto &item : track.segments)
                if (segmentHasVisualEffect(item.segment))
                    return true;
    return false;
}

bool segmentsUseLayoutSlots(const QList<SegmentModel> &segments)
{
    return std::ranges::any_of(segments, [](const SegmentModel &segment) {
        return segment.type == AssetModelType::video && segment.effectiveFitMode() != VideoFitMode::native
            && segment.effectiveLayoutPreset() != VideoLayoutPreset::full;
    });
}

// Filters by how the transition is executed and keeps the order of the plans.
QList<TransitionRampPlan> compositorTransitionPlans(const QList<TransitionRampPlan> &plans)
{
    QList<TransitionRampPlan> kept;
    for (const auto &plan : plans)
        if (TransitionDefinition::definition(plan.type).executionMode == TransitionExecutionMode::ciPairwiseRenderer)
            kept.append(plan);
    return kept;
}

QSizeF primaryRenderSize(int draftWidth, int draftHeight)
{
    return QSizeF(draftWidth, draftHeight);
}

// Tests only for a crop other than the full frame; unlike isUsableCrop it does not look at its
// size.
bool segmentsHaveCrop(const QList<SegmentModel> &segments)
{
    return std::ranges::any_of(segments, [](const SegmentModel &s) { return s.cropRect && !s.cropRect->isFullFrame(); });
}

// Example: a stored 1920 × 1080 frame shown upright as 1080 × 1920 by a quarter turn, x' = 1080 −
// y and y' = x. The upper half of the display, 1080 × 960, maps back to the left 960 × 1080 of the
// stored frame.
QRectF displayToEncodedRect(const QRectF &displayRect, const VideoSourceGeometry &source)
{
    if (source.preferredTransform.isIdentity())
        return displayRect;
    const QTransform inverse = source.preferredTransform.inverted();
    const QRectF mapped = inverse.mapRect(displayRect).normalized();
    // The limit is the display frame mapped back the same way, so any offset in the transform
    // applies to both rectangles.
    const QRectF bounds = inverse.mapRect(QRectF(QPointF(0, 0), source.displaySize)).normalized();
    const QRectF both = mapped.intersected(bounds);
    return both.width() > 0 && both.height() > 0 ? both : mapped;
}

// Settles the uncropped case itself and leaves the mapping to the overload below.
std::optional<QRectF> encodedCropRect(const SegmentModel &segment, const VideoSourceGeometry &source, bool fullFrameWhenUncropped)
{
    const QSizeF display = source.displaySize;
    if (!isUsableCrop(segment.cropRect, display)) {
        if (fullFrameWhenUncropped)
            return QRectF(QPointF(0, 0), source.encodedSize);
        return std::nullopt;
    }
    return encodedCropRect(segment.cropRect, segment, source, fullFrameWhenUncropped);
}

std::optional<QRectF> encodedCropRect(const std::optional<SegmentCropRect> &crop, const SegmentModel &segment,
                                      const VideoSourceGeometry &source, bool fullFrameWhenUncropped)
{
    const QSizeF display = source.displaySize;
    if (!isUsableCrop(crop, display)) {
        // This call goes one level deep at most, since the crop it passes has just met the test
        // that led here.
        if (isUsableCrop(segment.cropRect, display))
            return encodedCropRect(segment.cropRect, segment, source, fullFrameWhenUncropped);
        return fullFrameWhenUncropped ? std::optional<QRectF>(QRectF(QPointF(0, 0), source.encodedSize)) : std::nullopt;
    }
    // Crop edges are fractions of the display frame: 0.25 to 0.75 of a width of 1920 gives x 480
    // and width 960.
    const QRectF displayRect(crop->minX * display.width(), crop->minY * display.height(),
                             std::max(0.0, crop->maxX - crop->minX) * display.width(),
                             std::max(0.0, crop->maxY - crop->minY) * display.height());
    return displayToEncodedRect(displayRect, source);
}

} // namespace quorvel::CompositionBuilder
