/*
 * Computes the zoom curve, crop rectangle arithmetic, step dictionaries and hashes for a segment's
 * geometry values. Rectangles are held as given, so edges may be inverted or out of range until
 * clamped limits each edge and then widens what is too narrow. The hashes chain a value's fields
 * into one seed, in step with the types' defaulted equality.
 */
#include "shared/timeline-model/SegmentGeometryValues.h"

#include "shared/timeline-model/HashSupport.h"
#include "platform/foundation/JsonCoding.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Minus zero comes back as 0, and NaN passes both tests unchanged.
double clampUnit(double value)
{
    if (value <= 0)
        return 0;
    return value > 1 ? 1 : value;
}

// Widens [low, high] around its centre to `span` when narrower, kept inside [0, 1].
void widen(double &low, double &high, double span)
{
    if (high - low >= span)
        return;
    // With a span of 0.1, the range 0.98 to 1 would start at 0.94, so the start is pulled back to
    // 0.9. Needs a span of at most 1.
    const double start = std::min(1 - span, std::max(0.0, (low + high) / 2 - span / 2));
    low = start;
    high = start + span;
}

} // namespace

double zoomCurveValue(ZoomVelocity velocity, double progress)
{
    const double p = std::clamp(progress, 0.0, 1.0);
    switch (velocity) {
    case ZoomVelocity::linear: return p;
    case ZoomVelocity::quadratic: return p * p;
    case ZoomVelocity::easeInOut: return p * p * (3 - 2 * p);
    }
    return p;
}

bool SegmentCropRect::isFullFrame() const
{
    return std::fabs(minX) < 1e-4 && std::fabs(minY) < 1e-4 && std::fabs(maxX - 1) < 1e-4 && std::fabs(maxY - 1) < 1e-4;
}

double SegmentCropRect::width() const
{
    // Inverted edges give 0, not a negative size.
    return std::max(0.0, maxX - minX);
}

double SegmentCropRect::height() const
{
    return std::max(0.0, maxY - minY);
}

SegmentCropRect SegmentCropRect::clamped(double minimumSpan) const
{
    // Limiting comes before widening: edges 1.2 and 1.5 both become 1, which a span of 0.01 turns
    // into 0.99 to 1.
    SegmentCropRect result{clampUnit(minX), clampUnit(minY), clampUnit(maxX), clampUnit(maxY)};
    widen(result.minX, result.maxX, minimumSpan);
    widen(result.minY, result.maxY, minimumSpan);
    return result;
}

QVariantMap SegmentCropRect::stepDictionary() const
{
    return {{QStringLiteral("x_min"), minX}, {QStringLiteral("y_min"), minY},
            {QStringLiteral("x_max"), maxX}, {QStringLiteral("y_max"), maxY}};
}

QVariantMap ChromaKeyConfig::stepDictionary() const
{
    return {{QStringLiteral("key_color"), keyColor},
            {QStringLiteral("tolerance"), tolerance},
            {QStringLiteral("softness"), softness},
            {QStringLiteral("spill_suppression"), spillSuppression}};
}

// A field added to the struct joins its equality by itself but must be added to this list by hand.
size_t qHash(const SegmentTransformModel &transform, size_t seed)
{
    for (double value : {transform.transformX, transform.transformY, transform.scaleX, transform.scaleY,
                         transform.rotation, transform.alpha})
        seed = hashDouble(value, seed);
    return seed;
}

size_t qHash(const SegmentCropRect &rect, size_t seed)
{
    for (double value : {rect.minX, rect.minY, rect.maxX, rect.maxY})
        seed = hashDouble(value, seed);
    return seed;
}

size_t qHash(const ChromaKeyConfig &config, size_t seed)
{
    seed = ::qHash(config.keyColor, seed);
    for (double value : {config.tolerance, config.softness, config.spillSuppression})
        seed = hashDouble(value, seed);
    return seed;
}

} // namespace quorvel

QUORVEL_DEFINE_RECORD_CODEC(quorvel::SegmentTransformModel)
QUORVEL_DEFINE_RECORD_CODEC(quorvel::SegmentCropRect)
QUORVEL_DEFINE_RECORD_CODEC(quorvel::ChromaKeyConfig)
