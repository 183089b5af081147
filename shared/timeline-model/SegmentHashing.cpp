/*
 * Hashes a timeline clip by threading one running seed through its fields. qHash starts a
 * SegmentHasher with the caller's seed, hands it the fields in groups and returns the seed it ends
 * with. The feed overloads decide how a nested value joins in: some pass the seed through that
 * type's own qHash, others feed the parts one by one.
 */
#include "shared/timeline-model/HashSupport.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QHashFunctions>

namespace quorvel {

namespace {

// Feeds every stored field of a segment, nested records included, in declaration order. Enums
// feed their raw text, so equal segments always hash alike.
struct SegmentHasher : FieldHasher<SegmentHasher> {
    using FieldHasher::feed;
    // The raw text goes on to the overloads taken over from the base.
    template <class E> requires std::is_enum_v<E> void feed(E value) { feed(toRaw(value)); }

    // The running seed goes in and the result replaces it, so whatever was fed before still
    // counts.
    void feed(const SegmentTransformModel &value) { seed = qHash(value, seed); }
    void feed(const SegmentCropRect &value) { seed = qHash(value, seed); }
    void feed(const ChromaKeyConfig &value) { seed = qHash(value, seed); }
    void feed(const SegmentTransitionModel &value) { feedAll(value.name, value.duration); }
    void feed(const VideoFilterModel &value)
    {
        feedAll(VideoFilterModel::rawValue(value.type), value.value, value.secondaryValue);
    }
    void feed(const BeautyFilterModel &value) { feedAll(BeautyFilterModel::rawValue(value.type), value.intensity); }
    void feed(const ClipEffectModel &value)
    {
        feedAll(value.id, value.type, value.startTime, value.duration, value.parameters.kind, value.parameters.strength);
    }
    void feed(const CaptionTranscriptModel &value) { seed = qHash(value, seed); }
};

} // namespace

// Must agree with the defaulted operator==, which compares every field: feeding something that
// equality ignores would let equal segments hash apart.
size_t qHash(const SegmentModel &s, size_t seed)
{
    SegmentHasher h{seed};
    h.feedAll(s.id, s.type, s.trackName, s.targetStart, s.duration, s.sourceStart, s.sourceEnd, s.speed);
    h.feedAll(s.transition, s.transform, s.flipHorizontal, s.flipVertical, s.layoutPreset, s.fitMode);
    h.feedAll(s.zoomDuration, s.zoomLevelStart, s.zoomLevelEnd, s.zoomVelocity, s.zoomRectStart, s.zoomRectEnd);
    h.feedAll(s.text, s.textAlignment, s.assetKey);
    h.feedAll(s.fontName, s.fontSize, s.fontColorHex, s.fontAlpha, s.backgroundColorHex, s.backgroundAlpha,
              s.borderColorHex, s.borderAlpha, s.borderWidth, s.glowColorHex, s.glowAlpha, s.glowRadius, s.boxHeight,
              s.boxWidth, s.backgroundBoxPadScale);
    h.feedAll(s.anchoredToSegmentID, s.caption);
    h.feedAll(s.filters, s.beautyFilters, s.clipEffects, s.cropRect, s.volume, s.audioFadeIn, s.audioFadeOut,
              s.audioFadeCurve, s.opacityFadeIn, s.opacityFadeOut, s.opacityFadeCurve, s.chromaKeyConfig, s.audioRole);
    return h.seed;
}

} // namespace quorvel
