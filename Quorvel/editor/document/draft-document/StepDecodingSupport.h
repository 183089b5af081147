#pragma once

// Helpers shared by the step decoders; included by their source files only.

#include "shared/timeline-model/SegmentEffects.h"
#include "shared/timeline-model/SegmentGeometryValues.h"
#include "shared/timeline-model/TimelineGrid.h"
#include "platform/foundation/BoxedOptional.h"
#include "platform/foundation/YamlDecoding.h"

#include <QList>

#include <functional>
#include <optional>

namespace quorvel::stepdecoding {

VideoFilterModel decodeFilter(const yaml::YamlValue &value);
ClipEffectModel decodeClipEffect(const yaml::YamlValue &value);
BeautyFilterModel decodeRetouch(const yaml::YamlValue &value);
ChromaKeyConfig decodeChromaKey(const yaml::YamlValue &value);

// Reads `key` into `out` when present and not null, one element at a time with `element`.
template <class T>
void decodeListIfPresent(const yaml::YamlKeyedContainer &container, const char *key, std::optional<QList<T>> &out,
                         T (*element)(const yaml::YamlValue &))
{
    const auto value = container.valueIfPresent(QString::fromLatin1(key));
    if (!value) {
        out.reset();
        return;
    }
    const yaml::YamlUnkeyedContainer items = value->unkeyed();
    QList<T> list;
    list.reserve(items.count());
    for (qsizetype i = 0; i < items.count(); ++i)
        list.append(element(items.at(i)));
    out = std::move(list);
}

template <class T>
void decodeIfPresent(const yaml::YamlKeyedContainer &container, const char *key, std::optional<T> &out)
{
    container.decodeIfPresent(QString::fromLatin1(key), out);
}

// The same for the seldom set fields a step keeps boxed.
template <class T>
void decodeIfPresent(const yaml::YamlKeyedContainer &container, const char *key, BoxedOptional<T> &out)
{
    std::optional<T> decoded;
    decodeIfPresent(container, key, decoded);
    out = std::move(decoded);
}

template <class T>
void decodeListIfPresent(const yaml::YamlKeyedContainer &container, const char *key, BoxedOptional<QList<T>> &out,
                         T (*element)(const yaml::YamlValue &))
{
    std::optional<QList<T>> decoded;
    decodeListIfPresent(container, key, decoded, element);
    out = std::move(decoded);
}

// Counts, for the document being decoded on this thread, a start read as 0 (see below).
void noteStartReadAsZero();

// "target_start" when present and not null. A clip never starts before 0, where no gesture can
// reach it: a negative start is refused with its key path, as a number that is not finite is.
// One a rounding error below 0 (within TimelineGrid::readableBelowZero), which an earlier editor
// could save after a ripple, is read as 0, so that such a project still opens.
inline void decodeTargetStartIfPresent(const yaml::YamlKeyedContainer &container, std::optional<double> &out)
{
    decodeIfPresent(container, "target_start", out);
    if (!out || *out >= 0)
        return;
    if (*out >= -TimelineGrid::readableBelowZero) {
        out = 0.0;
        noteStartReadAsZero();
        return;
    }
    container.failCorrupted(QStringLiteral("target_start <%1> at %2.target_start is negative: a clip starts at 0 or later.")
                                .arg(QString::number(*out, 'g', 15), yaml::keyPathText(container.codingPath())));
}

// "scale_x" to "flip_vertical" in the key order of "add_image" and "add_sticker".
template <class Step>
void decodePlacementKeys(const yaml::YamlKeyedContainer &c, Step &s)
{
    decodeIfPresent(c, "scale_x", s.scaleX);
    decodeIfPresent(c, "scale_y", s.scaleY);
    decodeIfPresent(c, "rotation", s.rotation);
    decodeIfPresent(c, "alpha", s.alpha);
    decodeIfPresent(c, "opacity_fade_in", s.opacityFadeIn);
    decodeIfPresent(c, "opacity_fade_out", s.opacityFadeOut);
    decodeIfPresent(c, "opacity_fade_curve", s.opacityFadeCurve);
    decodeIfPresent(c, "flip_horizontal", s.flipHorizontal);
    decodeIfPresent(c, "flip_vertical", s.flipVertical);
}

// The style keys that "add_text" and "add_caption" share, from "font_size" to
// "background_box_pad_scale" in key order ("text_alignment" and "vertical" only where the step has
// them), handed to `keys.value(key, field)`: the one list both the decoder and the caption's
// encoder walk, so a key one of them learns is a key of the other.
template <class Step, class Keys>
void forEachTextStyleKey(Step &s, Keys &keys)
{
    keys.value("font_size", s.fontSize);
    keys.value("font_color", s.fontColor);
    keys.value("font", s.fontName);
    if constexpr (requires { s.textAlignment; })
        keys.value("text_alignment", s.textAlignment);
    keys.value("font_alpha", s.fontAlpha);
    keys.value("background_color", s.backgroundColor);
    keys.value("background_alpha", s.backgroundAlpha);
    keys.value("border_color", s.borderColor);
    keys.value("border_alpha", s.borderAlpha);
    keys.value("border_width", s.borderWidth);
    keys.value("glow_color", s.glowColor);
    keys.value("glow_alpha", s.glowAlpha);
    keys.value("glow_radius", s.glowRadius);
    if constexpr (requires { s.vertical; })
        keys.value("vertical", s.vertical);
    keys.value("alpha", s.alpha);
    keys.value("opacity_fade_in", s.opacityFadeIn);
    keys.value("opacity_fade_out", s.opacityFadeOut);
    keys.value("opacity_fade_curve", s.opacityFadeCurve);
    keys.value("box_height", s.boxHeight);
    keys.value("box_width", s.boxWidth);
    keys.value("background_box_pad_scale", s.backgroundBoxPadScale);
}

// Reads each key a key list hands it when present.
struct KeyReader {
    const yaml::YamlKeyedContainer &container;

    template <class T>
    void value(const char *key, std::optional<T> &out)
    {
        decodeIfPresent(container, key, out);
    }
    template <class T>
    void value(const char *key, BoxedOptional<T> &out)
    {
        decodeIfPresent(container, key, out);
    }
};

template <class Step>
void decodeTextStyleKeys(const yaml::YamlKeyedContainer &c, Step &s)
{
    KeyReader reader{c};
    forEachTextStyleKey(s, reader);
}

} // namespace quorvel::stepdecoding
