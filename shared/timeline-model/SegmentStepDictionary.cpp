// The step dictionary of a segment: the snake_case map that the project YAML writer and the
// FCPXML export write for it, leaving out every value that equals its usual default.

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TimelineGrid.h"
#include "platform/foundation/UuidText.h"

#include <cmath>

namespace quorvel {

namespace {

using T = AssetModelType;

// A start a rounding error below 0 is written as 0: the reader refuses every negative start.
double writtenStart(double start)
{
    // Only starts within the tolerance below 0 are lifted; one further below passes unchanged.
    return start < 0 && start >= -TimelineGrid::readableBelowZero ? 0.0 : start;
}

bool isOneOf(T type, std::initializer_list<T> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// For the parts of a caption, which offer a yamlDictionary. Filters and effects go through
// stepList instead, as their map comes from stepDictionary. Both keep the order of the list.
template <class Item>
QVariantList dictionaryList(const QList<Item> &items)
{
    QVariantList list;
    for (const Item &item : items)
        list.append(item.yamlDictionary());
    return list;
}

template <class Item>
QVariantList stepList(const QList<Item> &items)
{
    QVariantList list;
    for (const Item &item : items)
        list.append(item.stepDictionary());
    return list;
}

// "position_x"/"position_y" in top-left space, or the legacy "transform_x"/"transform_y".
void addPlacementEntries(QVariantMap &step, const SegmentTransformModel &transform, bool legacy, bool textDefaults)
{
    // The two coordinate forms never mix in one step: the legacy branch returns before any
    // position key is written. Its default height is compared after the conversion by legacyY, so
    // 0.8 and 0 are legacy values, not stored ones.
    if (legacy) {
        const double defaultY = textDefaults ? 0.8 : 0;
        if (transform.transformX != 0)
            step.insert(QStringLiteral("transform_x"), transform.transformX);
        const double y = TransformCoordinateSpace::legacyY(transform.transformY);
        if (y != defaultY)
            step.insert(QStringLiteral("transform_y"), y);
        return;
    }
    // Text-like types rest low in the frame: a caption at height 0.9 needs no key and one at 0.5
    // gets it, while for a video it is the other way round. The comparisons are exact, so a value
    // off by a rounding error is written.
    const double defaultY = textDefaults ? 0.9 : 0.5;
    const double x = TransformCoordinateSpace::positionX(transform.transformX);
    const double y = TransformCoordinateSpace::positionY(transform.transformY);
    if (x != 0.5)
        step.insert(QStringLiteral("position_x"), x);
    if (y != defaultY)
        step.insert(QStringLiteral("position_y"), y);
}

void addTransformEntries(QVariantMap &step, const SegmentModel &segment, bool withScale, bool withFlips)
{
    // Scale and flips depend on the caller's flags, while rotation and alpha are written for any
    // type that gets here.
    const SegmentTransformModel &t = segment.transform;
    if (withScale && t.scaleX != 1)
        step.insert(QStringLiteral("scale_x"), t.scaleX);
    if (withScale && t.scaleY != 1)
        step.insert(QStringLiteral("scale_y"), t.scaleY);
    if (withFlips && segment.flipHorizontal)
        step.insert(QStringLiteral("flip_horizontal"), true);
    if (withFlips && segment.flipVertical)
        step.insert(QStringLiteral("flip_vertical"), true);
    if (t.rotation != 0)
        step.insert(QStringLiteral("rotation"), t.rotation);
    if (t.alpha != 1)
        step.insert(QStringLiteral("alpha"), t.alpha);
}

// In- and out-fades above 0, and the curve when either was written.
void addFadeEntries(QVariantMap &step, const char *prefix, std::optional<double> in, std::optional<double> out,
                    std::optional<SegmentFadeCurve> curve, SegmentFadeCurve defaultCurve)
{
    // The prefix yields all three keys: "audio_fade" gives "audio_fade_in", "audio_fade_out" and
    // "audio_fade_curve".
    const QString base = QString::fromLatin1(prefix);
    bool written = false;
    if (in && *in > 0) {
        step.insert(base + QStringLiteral("_in"), *in);
        written = true;
    }
    if (out && *out > 0) {
        step.insert(base + QStringLiteral("_out"), *out);
        written = true;
    }
    // A curve without a fade is dropped. With a fade it is always named, even when it is the
    // default, so the step does not depend on the reader's own default.
    if (written)
        step.insert(base + QStringLiteral("_curve"), toRaw(curve.value_or(defaultCurve)));
}

void addTextStyleEntries(QVariantMap &step, const SegmentModel &s)
{
    // Compared as text, so a white spelled "#ffffff" is still written.
    if (s.effectiveFontColorHex() != QLatin1String("#FFFFFF"))
        step.insert(QStringLiteral("font_color"), s.effectiveFontColorHex());
    // Written even at the usual 54, unlike the other style values, and never below 1.
    step.insert(QStringLiteral("font_size"), s.effectiveFontSize());
    if (s.effectiveFontAlpha() != 1)
        step.insert(QStringLiteral("font_alpha"), s.effectiveFontAlpha());
    if (s.fontName && !s.fontName->isEmpty())
        step.insert(QStringLiteral("font"), *s.fontName);
    // A background colour without an alpha above 0 is left out, as it would not show; with one,
    // the colour is always spelled out, black when absent.
    if (s.backgroundAlpha && *s.backgroundAlpha > 0) {
        step.insert(QStringLiteral("background_alpha"), *s.backgroundAlpha);
        step.insert(QStringLiteral("background_color"), s.backgroundColorHex.value_or(QStringLiteral("#000000")));
    }
    // A visible border gets all three keys with fallbacks settled: width 2 alone also writes alpha
    // 1 and the font colour.
    if (s.hasVisibleBorder()) {
        step.insert(QStringLiteral("border_width"), s.effectiveBorderWidth());
        step.insert(QStringLiteral("border_alpha"), s.effectiveBorderAlpha());
        step.insert(QStringLiteral("border_color"), s.effectiveBorderColorHex());
    } else {
        // An invisible border still keeps the parts that were set, so they are not lost: width 3
        // with alpha 0 writes both, while a colour without a width writes only the colour.
        if (s.borderWidth && *s.borderWidth > 0)
            step.insert(QStringLiteral("border_width"), *s.borderWidth);
        if (s.borderAlpha && std::fabs(*s.borderAlpha - 1) > 0.000001)
            step.insert(QStringLiteral("border_alpha"), *s.borderAlpha);
        if (s.borderColorHex && !s.borderColorHex->isEmpty())
            step.insert(QStringLiteral("border_color"), *s.borderColorHex);
    }
    // A glow that cannot be seen is left out whole. Unlike the border, it names a colour only when
    // it has its own, without putting the font colour in its place.
    if (s.glowRadius && *s.glowRadius > 0 && s.glowAlpha && *s.glowAlpha > 0) {
        step.insert(QStringLiteral("glow_radius"), *s.glowRadius);
        step.insert(QStringLiteral("glow_alpha"), std::min(*s.glowAlpha, 1.0));
        if (s.glowColorHex && !s.glowColorHex->isEmpty())
            step.insert(QStringLiteral("glow_color"), *s.glowColorHex);
    }
    if (s.boxHeight)
        step.insert(QStringLiteral("box_height"), *s.boxHeight);
    if (s.boxWidth)
        step.insert(QStringLiteral("box_width"), *s.boxWidth);
    // The pad scale is written only when neither box side has a fixed size.
    if (s.backgroundBoxPadScale && !s.boxHeight && !s.boxWidth)
        step.insert(QStringLiteral("background_box_pad_scale"), *s.backgroundBoxPadScale);
}

void addVideoLayoutEntries(QVariantMap &step, const SegmentModel &s)
{
    if (s.layoutPreset && *s.layoutPreset != VideoLayoutPreset::full)
        step.insert(QStringLiteral("layout_preset"), toRaw(*s.layoutPreset));
    if (s.fitMode && *s.fitMode != VideoFitMode::fill)
        step.insert(QStringLiteral("fit_mode"), toRaw(*s.fitMode));
    if (s.zoomDuration && *s.zoomDuration > 0)
        step.insert(QStringLiteral("zoom_duration"), *s.zoomDuration);
    // Levels are written whenever they are set, even at 1, since only an absent one counts as the
    // default here.
    if (s.zoomLevelStart)
        step.insert(QStringLiteral("zoom_level_start"), *s.zoomLevelStart);
    if (s.zoomLevelEnd)
        step.insert(QStringLiteral("zoom_level_end"), *s.zoomLevelEnd);
    if (s.zoomVelocity)
        step.insert(QStringLiteral("zoom_velocity"), toRaw(*s.zoomVelocity));
    // One stored rectangle is enough to write both. With only the start stored and an end level of
    // 2, the end is written as the rectangle from 0.25 to 0.75.
    if (s.hasZoomRects()) {
        step.insert(QStringLiteral("zoom_rect_start"), s.effectiveZoomRectStart().stepDictionary());
        step.insert(QStringLiteral("zoom_rect_end"), s.effectiveZoomRectEnd().stepDictionary());
    }
}

} // namespace

// The parameter `type` hides the member of the same name, so the keys follow the type the caller
// asks for. The order of the inserts does not show in the result, as a QVariantMap keeps its
// entries sorted by key.
QVariantMap SegmentModel::yamlStepDictionary(
    AssetModelType type, bool legacyCoordinates,
    const std::function<std::optional<QString>(const std::optional<QUuid> &)> &resolveResource) const
{
    QVariantMap step;
    const bool media = isOneOf(type, {T::video, T::audio, T::image, T::sticker});
    if (media || type == T::subtitle) {
        // The key is written in any case: without a resolver, or when it finds no name, its value
        // is an empty text.
        const QString resource = resolveResource ? resolveResource(assetKey).value_or(QString()) : QString();
        step.insert(type == T::subtitle ? QStringLiteral("srt_path") : QStringLiteral("resource"), resource);
    } else {
        // A stored text wins even when it is empty; the transcript's words step in only for a
        // caption without one.
        QString shown = text.value_or(QString());
        if (!text && type == T::caption && caption)
            shown = caption->fullText();
        step.insert(QStringLiteral("text"), shown);
    }

    // "start" has two meanings: for video and audio it is the place in the source, with the
    // timeline place under "target_start", while for the other types it is the timeline place
    // itself. Subtitles get no timing keys.
    if (isOneOf(type, {T::video, T::audio})) {
        if (sourceStart != 0)
            step.insert(QStringLiteral("start"), sourceStart);
        if (duration != 0)
            step.insert(QStringLiteral("duration"), duration);
        if (writtenStart(targetStart) != 0)
            step.insert(QStringLiteral("target_start"), writtenStart(targetStart));
    } else if (type != T::subtitle) {
        if (writtenStart(targetStart) != 0)
            step.insert(QStringLiteral("start"), writtenStart(targetStart));
        // The usual end differs by type. An image leaves it out only for exactly 0…3, so one from
        // 1 to 3 writes its end even though that is 3. A sticker goes by its duration, and text or
        // caption by an end other than 0.
        const double end = targetEnd();
        const bool writeEnd = type == T::image ? !(targetStart == 0 && end == 3)
                              : type == T::sticker ? duration != 0
                                                   : end != 0;
        if (writeEnd)
            step.insert(QStringLiteral("end"), end);
    }
    if (trackName != AssetModelTypes::defaultTrackID(type))
        step.insert(QStringLiteral("track_name"), trackName);
    if (isOneOf(type, {T::video, T::audio}) && speed != 1)
        step.insert(QStringLiteral("speed"), speed);
    // Name and duration go together, with no default left out.
    if (isOneOf(type, {T::video, T::image}) && transition) {
        step.insert(QStringLiteral("transition"), transition->name);
        step.insert(QStringLiteral("transition_duration"), transition->duration);
    }

    const bool visual = type != T::audio;
    if (visual) {
        addPlacementEntries(step, transform, legacyCoordinates, isOneOf(type, {T::text, T::subtitle, T::caption}));
        // The flags also decide whether the transform is written at all: text and caption steps
        // carry a position but no scale, flip, rotation or alpha from it.
        const bool withScale = isOneOf(type, {T::video, T::image, T::subtitle, T::sticker});
        const bool withFlips = isOneOf(type, {T::video, T::image, T::sticker});
        if (withScale)
            addTransformEntries(step, *this, withScale, withFlips);
    }
    if (type == T::video)
        addVideoLayoutEntries(step, *this);
    if (type == T::video && !filters.isEmpty())
        step.insert(QStringLiteral("filters"), stepList(filters));
    // Images share retouch, effects and keying with video, but the filters above are written for
    // video alone.
    if (isOneOf(type, {T::video, T::image})) {
        if (!beautyFilters.isEmpty())
            step.insert(QStringLiteral("retouch"), stepList(beautyFilters));
        if (!clipEffects.isEmpty())
            step.insert(QStringLiteral("visual_effects"), stepList(clipEffects));
        if (chromaKeyConfig)
            step.insert(QStringLiteral("chroma_key"), chromaKeyConfig->stepDictionary());
    }
    // A crop that covers the full frame changes nothing and is left out.
    if (isOneOf(type, {T::video, T::image, T::sticker}) && cropRect && !cropRect->isFullFrame())
        step.insert(QStringLiteral("crop"), cropRect->stepDictionary());

    if (isOneOf(type, {T::text, T::caption}))
        addTextStyleEntries(step, *this);
    // Of the text style, a subtitle step carries the font size only.
    if (type == T::subtitle)
        step.insert(QStringLiteral("font_size"), effectiveFontSize());
    if (type == T::caption && caption) {
        if (!caption->words.isEmpty())
            step.insert(QStringLiteral("words"), dictionaryList(caption->words));
        if (!caption->renderGroups.isEmpty())
            step.insert(QStringLiteral("render_groups"), dictionaryList(caption->renderGroups));
        if (!caption->effects.isEmpty())
            step.insert(QStringLiteral("effects"), dictionaryList(caption->effects));
    }
    // Captions never write an alignment here, even when they have one.
    if (type == T::text && effectiveTextAlignment() != SegmentTextAlignment::center)
        step.insert(QStringLiteral("text_alignment"), toRaw(effectiveTextAlignment()));

    if (isOneOf(type, {T::video, T::image, T::text, T::sticker, T::caption}))
        addFadeEntries(step, "opacity_fade", opacityFadeIn, opacityFadeOut, opacityFadeCurve, SegmentFadeCurve::linear);
    if (isOneOf(type, {T::video, T::audio})) {
        // The tolerance hides rounding errors around full volume: 1.0000001 is left out, while 0,
        // a muted clip, is written.
        if (volume && std::fabs(*volume - 1) > 0.000001)
            step.insert(QStringLiteral("volume"), *volume);
        addFadeEntries(step, "audio_fade", audioFadeIn, audioFadeOut, audioFadeCurve, SegmentFadeCurve::easeInOut);
    }
    // Written for every type, whatever else was left out.
    step.insert(QStringLiteral("segment_id"), uuidText(id));
    return step;
}

} // namespace quorvel
