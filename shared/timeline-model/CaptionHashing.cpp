/*
 * Gives the caption records and their enumerations the hashes that Qt's hash containers look up.
 * Each overload starts a CaptionHasher from the caller's seed, feeds it the value and returns the
 * seed it ends with. Enumerations and the small records go through hashed(), while the larger
 * records list their fields in their own overload. Equal values must hash alike, so a field that
 * equality ignores must not be fed.
 */
#include "shared/timeline-model/CaptionModels.h"
#include "shared/timeline-model/HashSupport.h"
#include "shared/timeline-model/SegmentTextAlignment.h"

namespace quorvel {

namespace {

// Feeds the caption records' stored fields in declaration order, the same list their equality
// compares; enumerations feed their raw text.
struct CaptionHasher : FieldHasher<CaptionHasher> {
    using FieldHasher::feed;
    // Hashing the text keeps the result independent of the enumerators' numeric order. The
    // using-declaration above keeps the base overloads visible, which the inner call needs for
    // that text.
    template <class E> requires std::is_enum_v<E> void feed(E value) { feed(toRaw(value)); }

    void feed(const CaptionWordModel &value) { feedAll(value.text, value.start, value.end, value.speaker, value.confidence); }
    void feed(const CaptionRenderGroupModel &value)
    {
        // The id counts too, so groups over the same words with different ids are distinct keys.
        feedAll(value.id, value.startWordIndex, value.endWordIndex, value.alignment);
    }
    void feed(const CaptionEffectPreset &value) { feedAll(value.preset, value.on_change_color); }
};

template <class T>
size_t hashed(const T &value, size_t seed)
{
    CaptionHasher h{seed};
    h.feed(value);
    return h.seed;
}

} // namespace

size_t qHash(CaptionTranscriptionModelProvider value, size_t seed) { return hashed(value, seed); }
size_t qHash(CaptionRenderGroupAlignment value, size_t seed) { return hashed(value, seed); }
size_t qHash(CaptionAnimationEasing value, size_t seed) { return hashed(value, seed); }
size_t qHash(SegmentTextAlignment value, size_t seed) { return hashed(value, seed); }
size_t qHash(const CaptionWordModel &value, size_t seed) { return hashed(value, seed); }
size_t qHash(const CaptionRenderGroupModel &value, size_t seed) { return hashed(value, seed); }
size_t qHash(const CaptionEffectPreset &value, size_t seed) { return hashed(value, seed); }

size_t qHash(const CaptionEffectStyleModel &value, size_t seed)
{
    CaptionHasher h{seed};
    h.feedAll(value.fontName, value.fontSize, value.textColorHex, value.backgroundColorHex, value.outlineColorHex,
              value.outlineWidth, value.scale, value.opacity);
    return h.seed;
}

size_t qHash(const CaptionEffectGroupModel &value, size_t seed)
{
    CaptionHasher h{seed};
    h.feedAll(value.id, value.name, value.preset, value.onChangeColor);
    return h.seed;
}

size_t qHash(const CaptionTranscriptModel &value, size_t seed)
{
    CaptionHasher h{seed};
    // Equality is defaulted and picks up a new field by itself, but this list must be extended by
    // hand; a field left out makes transcripts that differ only there collide.
    h.feedAll(value.provider, value.languageCode, value.languageProbability, value.transcriptionID, value.apiText,
              value.words, value.renderGroups, value.effects);
    return h.seed;
}

} // namespace quorvel
