/*
 * Turns the sparse, mostly optional fields of a clip into values ready for use, into cache keys
 * and into its stored form, and puts lists of clips in order. Building through make, copying and
 * decoding all finish with the same text style defaults, so a text clip has a size, colour and
 * opacity however it came about. The effective getters never change the clip; they settle absent
 * or out-of-range fields at the moment of reading. Both sort functions and precedesInTimeline rest
 * on one comparison of starts that copes with non-finite numbers.
 */
#include "shared/timeline-model/SegmentModel.h"

#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/UuidText.h"


#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {


// Finite starts first, then the rest; among finite ones the smaller start first.
bool startsBefore(double a, double b)
{
    // A plain a < b would make NaN equivalent to every number, although 1 and 2 are not equivalent
    // to each other, and sorting needs a consistent order. Here two non-finite starts compare
    // false both ways, so they tie, and even minus infinity comes after 5.
    const bool aFinite = std::isfinite(a);
    const bool bFinite = std::isfinite(b);
    if (aFinite != bFinite)
        return aFinite;
    return aFinite && a < b;
}

} // namespace

SegmentModel SegmentModel::make(SegmentModel fields)
{
    fields.applyTextStyleDefaults();
    return fields;
}

void SegmentModel::applyTextStyleDefaults()
{
    // Other types return untouched, so their text style fields stay absent. Only absent fields are
    // filled below, which makes a second call harmless: a stored font size of 0 stays 0 and is
    // raised to 1 only by effectiveFontSize.
    if (type != AssetModelType::text && type != AssetModelType::caption)
        return;
    if (!fontSize)
        fontSize = 54;
    if (!fontColorHex)
        fontColorHex = QStringLiteral("#FFFFFF");
    if (!fontAlpha)
        fontAlpha = 1;
    // A caption keeps its alignment absent; effectiveTextAlignment then reads it as centred.
    if (type == AssetModelType::text && !textAlignment)
        textAlignment = SegmentTextAlignment::center;
}

SegmentModel SegmentModel::copy(const QUuid &newID, const std::optional<QString> &newTrackName,
                                std::optional<double> newTargetStart) const
{
    // Takes over every field, so an anchored copy still points at the same anchor segment as the
    // original.
    SegmentModel result = *this;
    result.id = newID;
    // Only an absent name keeps the old track; an empty text counts as a name and is stored.
    if (newTrackName)
        result.trackName = *newTrackName;
    if (newTargetStart)
        result.targetStart = *newTargetStart;
    return make(std::move(result));
}

const QStringList &SegmentModel::availableFontNames()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const QStringList names = {
        "Arial", "Arial Black", "Helvetica", "Helvetica Neue", "Helvetica Neue Bold", "Helvetica Neue Medium",
        "Helvetica Neue Condensed Bold", "Helvetica Neue Condensed Black", "Avenir", "Avenir Next", "Avenir Next Bold",
        "Avenir Next Heavy", "Avenir Next Medium", "Avenir Next Condensed", "Avenir Next Condensed Heavy", "Verdana",
        "Tahoma", "Trebuchet MS", "Georgia", "Impact", "DIN Alternate", "DIN Condensed", "Futura", "Futura Bold",
        "Futura Condensed ExtraBold", "Phosphate", "Phosphate Solid", "Marker Felt", "Rockwell", "Noteworthy",
        "Chalkboard SE", "SignPainter", "Bradley Hand", "Comic Sans MS", "Hiragino Sans", "Gill Sans", "Optima",
        "Geneva", "Apple SD Gothic Neo", "Menlo", "Monaco", "Copperplate", "Baskerville", "Bodoni 72",
        "Bodoni 72 Smallcaps", "Charter", "Cochin", "Palatino", "Didot", "Didot Bold", "Didot Italic", "Hoefler Text",
        "Iowan Old Style", "Snell Roundhand", "Apple Chancery", "Zapfino", "Chalkduster"};
    return names;
}

std::pair<double, double> SegmentModel::targetTimeRange() const
{
    if (!std::isfinite(targetStart))
        return {0, 0};
    // A negative or NaN duration counts as 0 in targetEnd, so start 5 with duration -2 gives 5…5
    // and the range never runs backwards. The end is non-finite only when the duration is infinite
    // or the sum overflows.
    const double end = targetEnd();
    return {targetStart, std::isfinite(end) ? end : targetStart};
}

double SegmentModel::effectiveSourceEnd() const
{
    // A stored end wins. Otherwise the timeline duration is scaled by the speed: source start 10,
    // duration 4 and speed 2 give 18. The tiny floor keeps a zero or negative speed from turning
    // the source span around.
    return sourceEnd ? *sourceEnd : sourceStart + duration * std::max(speed, 0.000001);
}

double SegmentModel::effectiveFontSize() const
{
    if (!fontSize)
        return 54;
    // Sizes below 1, zero and negatives included, are raised to 1, while the stored value stays as
    // it is.
    return *fontSize <= 1 ? 1 : *fontSize;
}

double SegmentModel::effectiveBorderWidth() const
{
    return borderWidth && *borderWidth > 0 ? *borderWidth : 0;
}

QString SegmentModel::effectiveBorderColorHex() const
{
    // An empty text counts as no colour, so the border takes the font colour, and white when that
    // is absent too.
    if (borderColorHex && !borderColorHex->isEmpty())
        return *borderColorHex;
    return fontColorHex.value_or(QStringLiteral("#FFFFFF"));
}

bool SegmentModel::hasVisibleBorder() const
{
    // An absent border alpha reads as 1, so a width above 0 is enough for a visible border. The
    // glow differs: its absent alpha reads as 0.
    return borderWidth && *borderWidth > 0 && effectiveBorderAlpha() > 0;
}

QString SegmentModel::effectiveGlowColorHex() const
{
    if (glowColorHex && !glowColorHex->isEmpty())
        return *glowColorHex;
    return fontColorHex.value_or(QStringLiteral("#FFFFFF"));
}

double SegmentModel::effectiveGlowAlpha() const
{
    // Limits stored values to 0…1, so 1.5 reads as 1 and -0.2 as 0.
    return glowAlpha ? std::clamp(*glowAlpha, 0.0, 1.0) : 0;
}

double SegmentModel::effectiveGlowRadius() const
{
    return glowRadius && *glowRadius > 0 ? *glowRadius : 0;
}

bool SegmentModel::hasVisibleGlow() const
{
    // Both radius and alpha must be set and above 0; a radius alone shows nothing.
    return glowRadius && *glowRadius > 0 && glowAlpha && *glowAlpha > 0;
}

namespace {

// The centred framing of a zoom level: side 1/level, clamped to a span of at least 0.01.
SegmentCropRect zoomRectOfLevel(std::optional<double> level)
{
    // Absent levels, NaN and levels up to 1 all mean the full frame. Level 2 gives side 0.5 and
    // margin 0.25, thus a rectangle from 0.25 to 0.75 on both axes; level 200 would give a side of
    // 0.005, which the clamp is there to prevent.
    const double effective = level && *level > 1 ? *level : 1;
    const double side = 1 / effective;
    const double margin = (1 - side) * 0.5;
    return SegmentCropRect{margin, margin, margin + side, margin + side}.clamped(0.01);
}

} // namespace

SegmentCropRect SegmentModel::effectiveZoomRectStart() const
{
    // A stored rectangle wins over the level. Start and end are settled separately, so one may
    // come from a rectangle and the other from a level.
    return zoomRectStart ? *zoomRectStart : zoomRectOfLevel(zoomLevelStart);
}

SegmentCropRect SegmentModel::effectiveZoomRectEnd() const
{
    return zoomRectEnd ? *zoomRectEnd : zoomRectOfLevel(zoomLevelEnd);
}

bool SegmentModel::hasActiveFilters() const
{
    return std::any_of(filters.begin(), filters.end(), [](const VideoFilterModel &f) { return !f.isNeutral(); });
}

bool SegmentModel::hasActiveBeautyFilters() const
{
    // The absolute value matters: an intensity of -0.5 is as active as 0.5.
    return std::any_of(beautyFilters.begin(), beautyFilters.end(),
                       [](const BeautyFilterModel &f) { return std::fabs(f.intensity) >= 0.0001; });
}

bool SegmentModel::hasActiveClipEffects() const
{
    // An effect needs both a length and a strength; either one near 0 makes it count as inactive.
    return std::any_of(clipEffects.begin(), clipEffects.end(),
                       [](const ClipEffectModel &e) { return e.duration > 0.0001 && e.strength() > 0.0001; });
}

bool SegmentModel::hasActiveClipEffect(double time) const
{
    return std::any_of(clipEffects.begin(), clipEffects.end(), [time](const ClipEffectModel &e) { return e.isActive(time); });
}

bool SegmentModel::needsEffectProcessing() const
{
    // The key colour settings count by being present, whatever their tolerance or softness,
    // whereas the lists count only when an entry is active.
    return hasActiveFilters() || hasActiveBeautyFilters() || hasActiveClipEffects() || chromaKeyConfig.has_value();
}

QString SegmentModel::filtersCacheKey() const
{
    QStringList entries;
    for (const VideoFilterModel &filter : filters) {
        // An absent secondary value is written as 0, so it shares its key with a stored 0. Values
        // that round to the same four decimals share a key too: 0.25001 and 0.25 both give 0.2500.
        // Neutral filters are listed as well.
        entries.append(VideoFilterModel::rawValue(filter.type) + QLatin1Char('-') + formatFixed(filter.value, 4) +
                       QLatin1Char('-') + formatFixed(filter.secondaryValue.value_or(0), 4));
    }
    // Entries keep the list order, so the same filters in another order give another key.
    return entries.join(QLatin1Char('|'));
}

QString SegmentModel::beautyFiltersCacheKey() const
{
    QStringList entries;
    for (const BeautyFilterModel &filter : beautyFilters)
        entries.append(BeautyFilterModel::rawValue(filter.type) + QLatin1Char('-') + formatFixed(filter.intensity, 4));
    return entries.join(QLatin1Char('|'));
}

QString SegmentModel::clipEffectCacheKey(const ClipEffectModel &effect)
{
    // The id is part of the key, so two effects with equal settings still have different keys.
    return uuidText(effect.id) + QLatin1Char('-') + toRaw(effect.type) + QLatin1Char('-') + formatFixed(effect.startTime, 4) +
           QLatin1Char('-') + formatFixed(effect.duration, 4) + QLatin1Char('-') + formatFixed(effect.strength(), 4);
}

QString SegmentModel::clipEffectsCacheKey() const
{
    QStringList entries;
    for (const ClipEffectModel &effect : clipEffects)
        entries.append(clipEffectCacheKey(effect));
    return entries.join(QLatin1Char('|'));
}

QString SegmentModel::effectCacheKey() const
{
    // The prefixes keep the four parts apart even when a list is empty and adds nothing.
    return QStringLiteral("vf:") + filtersCacheKey() + QStringLiteral("|bf:") + beautyFiltersCacheKey() +
           QStringLiteral("|ce:") + clipEffectsCacheKey() + QStringLiteral("|ck:") + chromaKeyCacheKey();
}

QString SegmentModel::chromaKeyCacheKey() const
{
    if (!chromaKeyConfig)
        return QStringLiteral("none");
    return chromaKeyConfig->keyColor + QLatin1Char('-') + formatFixed(chromaKeyConfig->tolerance, 4) + QLatin1Char('-') +
           formatFixed(chromaKeyConfig->softness, 4) + QLatin1Char('-') + formatFixed(chromaKeyConfig->spillSuppression, 4);
}

// A large group added unboxed would grow every clip of every project; box it instead.
static_assert(sizeof(SegmentModel) <= 848, "a seldom set group of a clip belongs in a BoxedOptional");

namespace {

// A boxed optional codes as its std::optional would: left out when empty, reset when absent.
template <class C, class T>
void codeBoxed(C &c, const char *key, BoxedOptional<T> &field)
{
    // Decoding goes through a fresh std::optional, so a value the field held before cannot survive
    // a key that is absent.
    if constexpr (C::decoding) {
        std::optional<T> decoded;
        c.optional(key, decoded);
        field = std::move(decoded);
    } else if (field) {
        c.required(key, *field);
    }
}

} // namespace

// One body serves both directions, with C::decoding choosing the branch at compile time where
// reading and writing differ. The key texts are the stored format: a renamed key would no longer
// find values written earlier.
template <class C>
void SegmentModel::code(C &c)
{
    c.required("id", id);
    c.required("type", type);
    c.required("trackName", trackName);
    c.required("targetStart", targetStart);
    c.required("duration", duration);
    c.required("sourceStart", sourceStart);
    c.optional("sourceEnd", sourceEnd);
    c.required("speed", speed);
    codeBoxed(c, "transition", transition);
    c.required("transform", transform);
    // Flips are written only when true, and an absent key reads as false.
    if constexpr (C::decoding) {
        c.optionalOr("flip_horizontal", flipHorizontal, false);
        c.optionalOr("flip_vertical", flipVertical, false);
    } else {
        if (flipHorizontal)
            c.required("flip_horizontal", true);
        if (flipVertical)
            c.required("flip_vertical", true);
    }
    c.optional("layout_preset", layoutPreset);
    c.optional("fit_mode", fitMode);
    c.optional("zoom_duration", zoomDuration);
    c.optional("zoom_level_start", zoomLevelStart);
    c.optional("zoom_level_end", zoomLevelEnd);
    c.optional("zoom_velocity", zoomVelocity);
    codeBoxed(c, "zoom_rect_start", zoomRectStart);
    codeBoxed(c, "zoom_rect_end", zoomRectEnd);
    c.optional("text", text);
    if constexpr (C::decoding) {
        // The one lenient key: a wrong type or an unknown word reads as no alignment.
        textAlignment.reset();
        // Lower-casing lets "CENTER" read like "center".
        const auto found = c.object().find("text_alignment");
        if (found != c.object().end() && found->is_string())
            textAlignment = fromRaw<SegmentTextAlignment>(QString::fromStdString(found->template get<std::string>()).toLower());
    } else if (textAlignment && *textAlignment != SegmentTextAlignment::center) {
        c.required("text_alignment", *textAlignment);
    }
    c.optional("assetKey", assetKey);
    c.optional("fontName", fontName);
    c.optional("fontSize", fontSize);
    c.optional("fontColorHex", fontColorHex);
    c.optional("fontAlpha", fontAlpha);
    c.optional("backgroundColorHex", backgroundColorHex);
    c.optional("backgroundAlpha", backgroundAlpha);
    c.optional("borderColorHex", borderColorHex);
    c.optional("borderAlpha", borderAlpha);
    c.optional("borderWidth", borderWidth);
    c.optional("glowColorHex", glowColorHex);
    c.optional("glowAlpha", glowAlpha);
    c.optional("glowRadius", glowRadius);
    c.optional("boxHeight", boxHeight);
    c.optional("boxWidth", boxWidth);
    c.optional("background_box_pad_scale", backgroundBoxPadScale);
    c.optional("anchoredToSegmentID", anchoredToSegmentID);
    codeBoxed(c, "caption", caption);
    c.optionalNonEmpty("filters", filters);
    c.optionalNonEmpty("beauty_filters", beautyFilters);
    c.optionalNonEmpty("clip_effects", clipEffects);
    codeBoxed(c, "crop", cropRect);
    c.optional("volume", volume);
    c.optional("audio_fade_in", audioFadeIn);
    c.optional("audio_fade_out", audioFadeOut);
    c.optional("audio_fade_curve", audioFadeCurve);
    c.optional("opacity_fade_in", opacityFadeIn);
    c.optional("opacity_fade_out", opacityFadeOut);
    c.optional("opacity_fade_curve", opacityFadeCurve);
    codeBoxed(c, "chroma_key", chromaKeyConfig);
    codeBoxed(c, "audio_role", audioRole);
    // Has to come last: the defaults depend on the type and must fill only what the keys above
    // left absent. It also brings back the centred alignment of a text segment, which is not
    // written.
    if constexpr (C::decoding)
        applyTextStyleDefaults();
}

// Stable sorting takes a buffer of half the list; a list already in order (the usual case for a
// long timeline) is left as it is, which is the same result.
namespace {

template <class Before> void stableSortSegments(QList<SegmentModel> &segments, Before before)
{
    // The const iterators keep a QList that shares its data from detaching, so a list already in
    // order is not copied either.
    if (!std::is_sorted(segments.cbegin(), segments.cend(), before))
        std::stable_sort(segments.begin(), segments.end(), before);
}

} // namespace

void sortSegmentsByStart(QList<SegmentModel> &segments)
{
    stableSortSegments(segments, [](const SegmentModel &a, const SegmentModel &b) {
        return startsBefore(a.targetStart, b.targetStart);
    });
}

bool precedesInTimeline(const SegmentModel &a, const SegmentModel &b)
{
    // Both directions are asked because a false answer to the first means either later or tied;
    // only a tie may go on to the ids.
    if (startsBefore(a.targetStart, b.targetStart))
        return true;
    if (startsBefore(b.targetStart, a.targetStart))
        return false;
    // Equal starts (or both non-finite): the canonical upper-case id text decides.
    return uuidText(a.id) < uuidText(b.id);
}

void sortSegmentsForTimeline(QList<SegmentModel> &segments)
{
    stableSortSegments(segments, precedesInTimeline);
}

} // namespace quorvel

// The body of the code template stands in this file and not in the header, so whatever
// instantiates it has to come after it here.
QUORVEL_DEFINE_RECORD_CODEC(quorvel::SegmentModel)
