/*
 * Turns the YAML of the media steps (video, audio, image) into plain step structs, and their
 * nested filters, effects, retouches and chroma keys into timeline models. Each step decoder opens
 * the value as a keyed container, reads its one required key and leaves the optional ones empty
 * when they are absent. Steps with a place on the canvas first pass through
 * decodeTransformCoordinates, so both coordinate families end up in the same two fields. The step
 * fields are stored as written, while some nested values are clamped or given defaults here.
 */
#include "Quorvel/editor/document/draft-document/MediaSteps.h"

#include "Quorvel/editor/document/draft-document/StepDecodingSupport.h"
#include "platform/foundation/UuidText.h"

#include <algorithm>

namespace quorvel {

using stepdecoding::decodeIfPresent;
using stepdecoding::decodeTargetStartIfPresent;
using stepdecoding::decodeListIfPresent;
using yaml::YamlKeyedContainer;
using yaml::YamlValue;

// Works in two stages: it finds out which key family is present, then reads only that one. The
// result is x first, y second, and either may be empty on its own: a step with only position_x
// gets an x and no y.
std::pair<std::optional<double>, std::optional<double>>
decodeTransformCoordinates(const YamlKeyedContainer &container, const QString &stepKey, const TransformCoordinateKeys &keys)
{
    // One key is enough to choose a family, so transform_x together with position_y already counts
    // as a mix.
    const bool legacy = container.contains(keys.transformX) || container.contains(keys.transformY);
    const bool topLeft = container.contains(keys.positionX) || container.contains(keys.positionY);
    if (legacy && topLeft) {
        container.failCorrupted(stepKey + QStringLiteral(" mixes legacy (transform_x/transform_y) and top-left "
                                                         "(position_x/position_y) coordinate keys. Use one family per step."));
    }
    if (topLeft) {
        const auto toTransform = [](std::optional<double> position) -> std::optional<double> {
            if (!position)
                return std::nullopt;
            // Maps 0…1 across the canvas to −1…1 around its centre: 0 becomes −1, 0.5 becomes 0
            // and 0.75 becomes 0.5. Values outside 0…1 are not clamped, so 1.25 gives 1.5, a
            // centre beyond the edge.
            return 2 * *position - 1;
        };
        return {toTransform(container.decodeIfPresent<double>(keys.positionX)),
                toTransform(container.decodeIfPresent<double>(keys.positionY))};
    }
    return {container.decodeIfPresent<double>(keys.transformX), container.decodeIfPresent<double>(keys.transformY)};
}

// Each edge is read on its own, so a rectangle with only x_min decodes without failure and keeps
// three empty edges. The order of the edges is not compared here either; whoever uses the
// rectangle has to check that it is complete.
CropRectDecodable CropRectDecodable::decodeYaml(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    CropRectDecodable rect;
    decodeIfPresent(c, "x_min", rect.xMin);
    decodeIfPresent(c, "y_min", rect.yMin);
    decodeIfPresent(c, "x_max", rect.xMax);
    decodeIfPresent(c, "y_max", rect.yMax);
    return rect;
}

// Only resource has to be there. start, end and duration are stored side by side without being
// compared, so a step that gives all three keeps all three. A new field needs its member in the
// struct and its key here; without the key line it stays empty whatever the document says.
AddVideoStep AddVideoStep::decodeYaml(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    AddVideoStep s;
    // Runs before the required key is read, so a step that mixes coordinate families fails for
    // that reason even when its resource is missing too. The tie must name x before y, the order
    // of the returned pair.
    std::tie(s.transformX, s.transformY) = decodeTransformCoordinates(c, QStringLiteral("add_video"));
    s.resource = c.decode<QString>(QStringLiteral("resource"));
    decodeIfPresent(c, "segment_id", s.segmentId);
    decodeIfPresent(c, "start", s.start);
    decodeIfPresent(c, "end", s.end);
    decodeIfPresent(c, "duration", s.duration);
    decodeTargetStartIfPresent(c, s.targetStart);
    decodeIfPresent(c, "track_name", s.trackName);
    decodeIfPresent(c, "z_index", s.zIndex);
    decodeIfPresent(c, "scale_x", s.scaleX);
    decodeIfPresent(c, "scale_y", s.scaleY);
    decodeIfPresent(c, "layout_preset", s.layoutPreset);
    decodeIfPresent(c, "fit_mode", s.fitMode);
    decodeIfPresent(c, "rotation", s.rotation);
    decodeIfPresent(c, "alpha", s.alpha);
    decodeIfPresent(c, "flip_horizontal", s.flipHorizontal);
    decodeIfPresent(c, "flip_vertical", s.flipVertical);
    decodeIfPresent(c, "speed", s.speed);
    decodeIfPresent(c, "volume", s.volume);
    decodeIfPresent(c, "audio_fade_in", s.audioFadeIn);
    decodeIfPresent(c, "audio_fade_out", s.audioFadeOut);
    decodeIfPresent(c, "audio_fade_curve", s.audioFadeCurve);
    decodeIfPresent(c, "opacity_fade_in", s.opacityFadeIn);
    decodeIfPresent(c, "opacity_fade_out", s.opacityFadeOut);
    decodeIfPresent(c, "opacity_fade_curve", s.opacityFadeCurve);
    decodeIfPresent(c, "transition", s.transition);
    decodeIfPresent(c, "transition_duration", s.transitionDuration);
    decodeIfPresent(c, "zoom_duration", s.zoomDuration);
    decodeIfPresent(c, "zoom_level_start", s.zoomLevelStart);
    decodeIfPresent(c, "zoom_level_end", s.zoomLevelEnd);
    decodeIfPresent(c, "zoom_velocity", s.zoomVelocity);
    decodeIfPresent(c, "zoom_rect_start", s.zoomRectStart);
    decodeIfPresent(c, "zoom_rect_end", s.zoomRectEnd);
    // The function given here decodes one list element; a failure inside it, such as an unknown
    // filter type, ends the decoding of the whole step.
    decodeListIfPresent(c, "filters", s.filters, &stepdecoding::decodeFilter);
    decodeListIfPresent(c, "visual_effects", s.visualEffects, &stepdecoding::decodeClipEffect);
    decodeListIfPresent(c, "retouch", s.retouch, &stepdecoding::decodeRetouch);
    decodeIfPresent(c, "crop", s.crop);
    if (const auto chroma = c.valueIfPresent(QStringLiteral("chroma_key")))
        s.chromaKey = stepdecoding::decodeChromaKey(*chroma);
    decodeIfPresent(c, "audio_role", s.audioRole);
    return s;
}

// A sound has no place on the canvas, so there is no coordinate decoding here and no step key to
// pass for its failure text.
AddAudioStep AddAudioStep::decodeYaml(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    AddAudioStep s;
    s.resource = c.decode<QString>(QStringLiteral("resource"));
    decodeIfPresent(c, "segment_id", s.segmentId);
    decodeIfPresent(c, "start", s.start);
    decodeIfPresent(c, "end", s.end);
    decodeIfPresent(c, "duration", s.duration);
    decodeTargetStartIfPresent(c, s.targetStart);
    decodeIfPresent(c, "track_name", s.trackName);
    decodeIfPresent(c, "z_index", s.zIndex);
    decodeIfPresent(c, "volume", s.volume);
    decodeIfPresent(c, "audio_fade_in", s.audioFadeIn);
    decodeIfPresent(c, "audio_fade_out", s.audioFadeOut);
    decodeIfPresent(c, "audio_fade_curve", s.audioFadeCurve);
    decodeIfPresent(c, "speed", s.speed);
    return s;
}

AddImageStep AddImageStep::decodeYaml(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    AddImageStep s;
    std::tie(s.transformX, s.transformY) = decodeTransformCoordinates(c, QStringLiteral("add_image"));
    s.resource = c.decode<QString>(QStringLiteral("resource"));
    decodeIfPresent(c, "segment_id", s.segmentId);
    decodeIfPresent(c, "start", s.start);
    decodeIfPresent(c, "end", s.end);
    decodeIfPresent(c, "duration", s.duration);
    decodeTargetStartIfPresent(c, s.targetStart);
    decodeIfPresent(c, "track_name", s.trackName);
    decodeIfPresent(c, "z_index", s.zIndex);
    // The step itself is handed over, and this is the only call here that can fill scaleX,
    // rotation, alpha, the opacity fades and the flips. A placement field renamed in the struct
    // has to be matched in that shared helper, which the sticker step uses too.
    stepdecoding::decodePlacementKeys(c, s);
    decodeIfPresent(c, "transition", s.transition);
    decodeIfPresent(c, "transition_duration", s.transitionDuration);
    decodeListIfPresent(c, "visual_effects", s.visualEffects, &stepdecoding::decodeClipEffect);
    decodeListIfPresent(c, "retouch", s.retouch, &stepdecoding::decodeRetouch);
    decodeIfPresent(c, "crop", s.crop);
    if (const auto chroma = c.valueIfPresent(QStringLiteral("chroma_key")))
        s.chromaKey = stepdecoding::decodeChromaKey(*chroma);
    return s;
}

namespace stepdecoding {

namespace {

// A filter or retouch "type" that names none of them: the names to use, as the project JSON
// gives them.
[[noreturn]] void failUnknownName(const YamlValue &typeValue, const char *what, const QStringList &displayNames)
{
    // All three texts go into one arg call, which replaces the markers in a single pass, so a "%3"
    // inside the user's own type text stays as it is. A type "blurr" reads: Unknown Filter type
    // 'blurr'. Use one of: …
    typeValue.failCorrupted(QStringLiteral("Unknown %1 '%2'. Use one of: %3.")
                                .arg(QLatin1String(what), typeValue.decodeString(), displayNames.join(QStringLiteral(", "))));
}

} // namespace

// The type is settled first because the allowed range of the value depends on it. The YAML value
// of the type is kept, not just its string, so that a failure is raised on that value.
VideoFilterModel decodeFilter(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    const YamlValue typeValue = c.value(QStringLiteral("type"));
    const auto type = VideoFilterModel::parse(typeValue.decodeString());
    if (!type) {
        QStringList names;
        for (const VideoFilterModel::FilterType known : VideoFilterModel::allTypes())
            names.append(VideoFilterModel::displayName(known));
        failUnknownName(typeValue, "Filter type", names);
    }
    VideoFilterModel filter;
    filter.type = *type;
    const auto [minimum, maximum] = VideoFilterModel::valueRange(*type);
    // A number out of range is pulled to the nearer end instead of failing: with a range of 0 to
    // 1, 1.5 becomes 1. A missing value does fail, and secondary_value below is taken as written.
    filter.value = std::clamp(c.decode<double>(QStringLiteral("value")), minimum, maximum);
    decodeIfPresent(c, "secondary_value", filter.secondaryValue);
    return filter;
}

ClipEffectModel decodeClipEffect(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    ClipEffectModel effect;
    const auto id = c.decodeIfPresent<QString>(QStringLiteral("id"));
    // An id that is missing or does not parse is replaced by a new random one, so decoding the
    // same text twice then gives two different ids.
    effect.id = id ? parseUuid(*id).value_or(QUuid::createUuid()) : QUuid::createUuid();
    effect.type = c.decode<ClipEffectType>(QStringLiteral("type"));
    // Missing and negative times both become 0, so −2 is stored as 0.
    effect.startTime = std::max(c.decodeIfPresent<double>(QStringLiteral("start_time")).value_or(0), 0.0);
    effect.duration = std::max(c.decodeIfPresent<double>(QStringLiteral("duration")).value_or(0), 0.0);
    const double strength = c.decodeIfPresent<double>(QStringLiteral("strength")).value_or(0.5);
    // The parameters carry the type again, so effect.type must be set before this line. Without a
    // strength the effect gets 0.5; 1.7 becomes 1 and −0.2 becomes 0.
    effect.parameters = {effect.type, std::clamp(strength, 0.0, 1.0)};
    return effect;
}

BeautyFilterModel decodeRetouch(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    const YamlValue typeValue = c.value(QStringLiteral("type"));
    const auto type = BeautyFilterModel::parse(typeValue.decodeString());
    if (!type) {
        using Type = BeautyFilterModel::BeautyEffectType;
        QStringList names;
        // The names in the failure text come from this hand-written list; a new retouch type has
        // to be added here to be offered.
        for (const Type known : {Type::skinSmoothing, Type::skinToneCorrection, Type::eyeBagReduction, Type::teethWhitening,
                                 Type::eyeBrightening})
            names.append(BeautyFilterModel::displayName(known));
        failUnknownName(typeValue, "Retouch effect", names);
    }
    BeautyFilterModel filter;
    filter.type = *type;
    // Required, and kept as written without a clamp.
    filter.intensity = c.decode<double>(QStringLiteral("intensity"));
    return filter;
}

// Each key falls back to its own default, so an empty mapping gives the default configuration, and
// one with only a tolerance changes nothing else. The colour text and the three numbers are not
// checked here.
ChromaKeyConfig decodeChromaKey(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    ChromaKeyConfig config;
    config.keyColor = c.decodeIfPresent<QString>(QStringLiteral("key_color")).value_or(ChromaKeyConfig::defaultKeyColor());
    config.tolerance = c.decodeIfPresent<double>(QStringLiteral("tolerance")).value_or(ChromaKeyConfig::defaultTolerance);
    config.softness = c.decodeIfPresent<double>(QStringLiteral("softness")).value_or(ChromaKeyConfig::defaultSoftness);
    config.spillSuppression =
        c.decodeIfPresent<double>(QStringLiteral("spill_suppression")).value_or(ChromaKeyConfig::defaultSpillSuppression);
    return config;
}

} // namespace stepdecoding

} // namespace quorvel
