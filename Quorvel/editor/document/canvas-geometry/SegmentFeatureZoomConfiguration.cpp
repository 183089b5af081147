/*
 * Resolves a video segment's stored zoom into a configuration and evaluates it over time. The make
 * function picks level or rect mode once, and later calls read that choice from isRectMode. Time
 * passes through easedProgress, which yields the progress that both the level and the rectangle
 * are mixed with. The free functions build a new configuration on each call, so nothing is cached
 * between them.
 */
#include "Quorvel/editor/document/canvas-geometry/SegmentFeatureZoomConfiguration.h"

#include "shared/timeline-model/SegmentModel.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr double minimumZoomDuration = 1e-6;

// A missing level, a NaN and a level below 1 all become 1, so the stored levels can zoom in but
// not out.
double levelOrOne(const std::optional<double> &level)
{
    return level && *level > 1 ? *level : 1;
}

// A stored zoom rectangle, or the centred square that shows 1 / level of the source.
SegmentCropRect rectOrLevelSquare(const std::optional<SegmentCropRect> &rect, const std::optional<double> &level)
{
    if (rect)
        return *rect;
    // Level 2 gives side 0.5 and margin 0.25, so the square runs from 0.25 to 0.75 on both axes.
    const double side = 1 / levelOrOne(level);
    const double margin = (1 - side) / 2;
    return SegmentCropRect{margin, margin, margin + side, margin + side}.clamped(0.01);
}

// Used for divisors: a region narrower than a hundredth scales the picture 100 times at most.
double atLeastHundredth(double value)
{
    return value < 0.01 ? 0.01 : value;
}

} // namespace

std::optional<SegmentFeatureZoomConfiguration> SegmentFeatureZoomConfiguration::make(const SegmentModel &segment)
{
    if (segment.type != AssetModelType::video)
        return std::nullopt;
    SegmentFeatureZoomConfiguration config;
    config.segmentStart = segment.targetStart;
    config.velocity = segment.zoomVelocity.value_or(ZoomVelocity::linear);
    const double duration = std::max(segment.duration, 0.0);
    if (!segment.hasZoomRects()) {
        if (!segment.zoomDuration || !(*segment.zoomDuration > minimumZoomDuration))
            return std::nullopt;
        // The zoom cannot outlast the segment. A segment of length zero still gets a configuration
        // here, and the duration check in interpolatedLevel then keeps its level at 1.
        config.effectiveDuration = std::min(duration, std::max(*segment.zoomDuration, 0.0));
        config.startLevel = levelOrOne(segment.zoomLevelStart);
        config.endLevel = levelOrOne(segment.zoomLevelEnd);
        // Both ends must be near 1 to drop the zoom; 1 to 2 and 2 to 1 are both kept.
        if (std::abs(config.startLevel - 1) <= minimumZoomDuration && std::abs(config.endLevel - 1) <= minimumZoomDuration)
            return std::nullopt;
        return config;
    }
    config.isRectMode = true;
    // The rectangles are filled in separately, so a segment with one of them stored takes the
    // other from its level.
    config.startRect = rectOrLevelSquare(segment.zoomRectStart, segment.zoomLevelStart);
    config.endRect = rectOrLevelSquare(segment.zoomRectEnd, segment.zoomLevelEnd);
    if (config.startRect.isFullFrame() && config.endRect.isFullFrame())
        return std::nullopt;
    config.effectiveDuration = std::min(duration, std::max(segment.zoomDuration.value_or(segment.duration), 0.0));
    if (!(config.effectiveDuration > minimumZoomDuration))
        return std::nullopt;
    return config;
}

double SegmentFeatureZoomConfiguration::easedProgress(double t) const
{
    // A time before the start, or NaN, counts as no progress.
    if (!(effectiveDuration > minimumZoomDuration) || !(t > 0))
        return 0;
    // Capping the time holds the end value: with a duration of 2, a time of 5 becomes 2 / 2 = 1.
    return zoomCurveValue(velocity, std::min(t, effectiveDuration) / effectiveDuration);
}

double SegmentFeatureZoomConfiguration::interpolatedLevel(double t) const
{
    if (!(effectiveDuration > minimumZoomDuration))
        return 1;
    const double level = startLevel + easedProgress(t) * (endLevel - startLevel);
    return level < 0.01 ? 0.01 : level;
}

SegmentCropRect SegmentFeatureZoomConfiguration::zoomRect(double t) const
{
    const double q = easedProgress(t);
    const auto mix = [q](double start, double end) { return start + q * (end - start); };
    return SegmentCropRect{mix(startRect.minX, endRect.minX), mix(startRect.minY, endRect.minY),
                           mix(startRect.maxX, endRect.maxX), mix(startRect.maxY, endRect.maxY)}
        .clamped(0.01);
}

double SegmentFeatureZoomConfiguration::levelAtRelativeTime(double t) const
{
    if (!(effectiveDuration > minimumZoomDuration))
        return 1;
    if (!isRectMode)
        return interpolatedLevel(t);
    const SegmentCropRect r = zoomRect(t);
    // The width alone decides the level, so a region 0.25 wide gives 4 whatever its height. Rect
    // mode in applied scales the two axes separately instead.
    const double width = r.maxX - r.minX;
    // A width that is not a number zooms by the largest factor, as the narrowest rectangle does.
    return !(width > 0.01) ? 100 : std::max(1 / width, 0.01);
}

SegmentTransformModel SegmentFeatureZoomConfiguration::applied(const SegmentTransformModel &transform, double t) const
{
    SegmentTransformModel result = transform;
    if (isRectMode) {
        const SegmentCropRect r = zoomRect(t);
        const double w = atLeastHundredth(r.maxX - r.minX);
        const double h = atLeastHundredth(r.maxY - r.minY);
        // Moves the region's centre to the middle. The region from (0.5, 0) to (1, 0.5) has w and
        // h of 0.5, so X changes by (0.5 - 0.75) * 2 / 0.5 = -1 and Y by (0.25 - 0.5) * 2 / 0.5 =
        // -1, while both scales double. The Y term is turned round because transformY grows
        // upwards while crop coordinates grow downwards.
        result.transformX += (0.5 - (r.minX + r.maxX) / 2) * 2 / w;
        result.transformY += ((r.minY + r.maxY) / 2 - 0.5) * 2 / h;
        result.scaleX /= w;
        result.scaleY /= h;
        return result;
    }
    const double level = interpolatedLevel(t);
    if (std::abs(level - 1) > 1e-6) {
        result.scaleX *= level;
        result.scaleY *= level;
    }
    return result;
}

double featureZoomLevel(const SegmentModel &segment, double relativeTime)
{
    const auto config = SegmentFeatureZoomConfiguration::make(segment);
    return config ? config->levelAtRelativeTime(relativeTime) : 1;
}

std::optional<double> featureZoomScale(const SegmentModel &segment, double time)
{
    const auto config = SegmentFeatureZoomConfiguration::make(segment);
    if (!config)
        return std::nullopt;
    // This takes a timeline time, whereas featureZoomLevel expects one relative to the segment's
    // start.
    const double level = config->zoomLevel(time);
    if (!(std::abs(level - 1) > 1e-6))
        return std::nullopt;
    return level;
}

SegmentTransformModel transformWithFeatureZoom(const SegmentModel &segment, double relativeTime)
{
    const auto config = SegmentFeatureZoomConfiguration::make(segment);
    return config ? config->applied(segment.transform, relativeTime) : segment.transform;
}

} // namespace quorvel
