/*
 * Decodes the overlay steps (text, sticker, subtitle) from YAML in the same way as the media
 * steps. Each decoder settles the coordinates first, then reads its one required key, then the
 * optional ones. Text styling and sticker placement go through shared helpers that fill the step's
 * fields by reference, while the subtitle decoder reads its smaller set of style keys itself.
 */
#include "Quorvel/editor/document/draft-document/OverlaySteps.h"

#include "Quorvel/editor/document/draft-document/StepDecodingSupport.h"

namespace quorvel {

using stepdecoding::decodeIfPresent;
using stepdecoding::decodeTargetStartIfPresent;
using yaml::YamlKeyedContainer;
using yaml::YamlValue;

AddTextStep AddTextStep::decodeYaml(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    AddTextStep s;
    // The step key begins the failure text when both coordinate families are present, so it should
    // match the step's name in the document.
    std::tie(s.transformX, s.transformY) = decodeTransformCoordinates(c, QStringLiteral("add_text"));
    s.text = c.decode<QString>(QStringLiteral("text"));
    decodeIfPresent(c, "segment_id", s.segmentId);
    decodeIfPresent(c, "start", s.start);
    decodeIfPresent(c, "end", s.end);
    decodeTargetStartIfPresent(c, s.targetStart);
    decodeIfPresent(c, "duration", s.duration);
    decodeIfPresent(c, "track_name", s.trackName);
    decodeIfPresent(c, "z_index", s.zIndex);
    // The font, background, border, glow, box and fade fields have no line of their own here; this
    // call is the only one that can fill them.
    stepdecoding::decodeTextStyleKeys(c, s);
    return s;
}

AddStickerStep AddStickerStep::decodeYaml(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    AddStickerStep s;
    std::tie(s.transformX, s.transformY) = decodeTransformCoordinates(c, QStringLiteral("add_sticker"));
    // A sticker without a resource fails here, after its coordinates have been accepted.
    s.resource = c.decode<QString>(QStringLiteral("resource"));
    decodeIfPresent(c, "segment_id", s.segmentId);
    decodeIfPresent(c, "start", s.start);
    decodeIfPresent(c, "end", s.end);
    decodeTargetStartIfPresent(c, s.targetStart);
    decodeIfPresent(c, "duration", s.duration);
    decodeIfPresent(c, "track_name", s.trackName);
    decodeIfPresent(c, "z_index", s.zIndex);
    // Fills the scale, rotation, alpha, fade and flip fields, as for an image step. The pixel size
    // and the crop below are read separately because an image step has no width or height.
    stepdecoding::decodePlacementKeys(c, s);
    decodeIfPresent(c, "width", s.width);
    decodeIfPresent(c, "height", s.height);
    decodeIfPresent(c, "crop", s.crop);
    return s;
}

AddSubtitleStep AddSubtitleStep::decodeYaml(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    AddSubtitleStep s;
    std::tie(s.transformX, s.transformY) = decodeTransformCoordinates(c, QStringLiteral("add_subtitle"));
    // Only the path is taken; whether it leads to a file is not looked at.
    s.srtPath = c.decode<QString>(QStringLiteral("srt_path"));
    decodeIfPresent(c, "segment_id", s.segmentId);
    decodeIfPresent(c, "time_offset", s.timeOffset);
    decodeIfPresent(c, "track_name", s.trackName);
    decodeIfPresent(c, "scale_x", s.scaleX);
    decodeIfPresent(c, "scale_y", s.scaleY);
    decodeIfPresent(c, "rotation", s.rotation);
    decodeIfPresent(c, "alpha", s.alpha);
    // The key is "font" though the field is fontName, so a search for "font_name" will not find
    // it.
    decodeIfPresent(c, "font", s.fontName);
    decodeIfPresent(c, "font_size", s.fontSize);
    decodeIfPresent(c, "font_color", s.fontColor);
    decodeIfPresent(c, "border_width", s.borderWidth);
    decodeIfPresent(c, "border_alpha", s.borderAlpha);
    decodeIfPresent(c, "border_color", s.borderColor);
    decodeIfPresent(c, "background_alpha", s.backgroundAlpha);
    decodeIfPresent(c, "background_color", s.backgroundColor);
    return s;
}

} // namespace quorvel
