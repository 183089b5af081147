/*
 * Hashes a clip over its fields and puts lists of clips into track order or timeline order, both
 * resting on one comparison of start times that copes with NaN and infinity.
 */
#include "Quorvel/editor/timeline-model/SegmentModel.h"

#include "Quorvel/editor/timeline-model/HashSupport.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/UuidText.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {


// Finite starts first, then the rest; among finite ones the smaller start first.
bool startsBefore(double a, double b)
{
    const bool aFinite = std::isfinite(a);
    const bool bFinite = std::isfinite(b);
    if (aFinite != bFinite)
        return aFinite;
    // Two non-finite starts are neither before the other, so they tie: 2, NaN, 1 sorts to 1, 2,
    // NaN.
    return aFinite && a < b;
}

} // namespace

// Covers the fields that equality compares; a field added to the struct belongs here too if it is
// to affect the hash.
size_t qHash(const SegmentModel &segment, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, segment.id);
    seed = combine(seed, toRaw(segment.type));
    seed = combine(seed, segment.trackName);
    seed = hashDouble(segment.targetStart, seed);
    seed = hashDouble(segment.duration, seed);
    seed = hashDouble(segment.sourceStart, seed);
    // The 1 or 0 records whether a value follows, which sets a missing end apart from an end of 0.
    seed = segment.sourceEnd ? hashDouble(*segment.sourceEnd, combine(seed, 1)) : combine(seed, 0);
    seed = hashDouble(segment.speed, seed);
    seed = segment.assetKey ? combine(combine(seed, 1), *segment.assetKey) : combine(seed, 0);
    return seed;
}

void sortSegmentsByStart(QList<SegmentModel> &segments)
{
    std::stable_sort(segments.begin(), segments.end(), [](const SegmentModel &a, const SegmentModel &b) {
        return startsBefore(a.targetStart, b.targetStart);
    });
}

void sortSegmentsForTimeline(QList<SegmentModel> &segments)
{
    std::stable_sort(segments.begin(), segments.end(), [](const SegmentModel &a, const SegmentModel &b) {
        if (startsBefore(a.targetStart, b.targetStart))
            return true;
        // The reverse test is needed so that ids are compared only on a tie; otherwise a later
        // clip with a smaller id could sort first.
        if (startsBefore(b.targetStart, a.targetStart))
            return false;
        // Equal starts (or both non-finite): the canonical upper-case id text decides.
        return uuidText(a.id) < uuidText(b.id);
    });
}

} // namespace quorvel

QUORVEL_DEFINE_RECORD_CODEC(quorvel::SegmentModel)
