/*
 * Holds the overlay steps of a draft document as plain values, one struct for each kind of step.
 * Each has a static decodeYaml that builds it and a defaulted comparison over all its fields. An
 * empty optional means the document did not give the key, which keeps "not written" apart from a
 * written 0 or false. The crop rectangle and the coordinate rule come from the media steps.
 */
#pragma once

#include "Quorvel/editor/document/draft-document/MediaSteps.h"

#include <QString>

#include <optional>

namespace quorvel {

// "add_text": a styled text element; its start and end are timeline times.
struct AddTextStep {
    QString text;
    std::optional<QString> segmentId;
    std::optional<double> start;
    std::optional<double> end;
    std::optional<double> targetStart;
    std::optional<double> duration;
    std::optional<QString> trackName;
    std::optional<double> zIndex;
    // A centre offset whichever family the document used: position_x 0.25 arrives here as −0.5.
    // The original spelling is not kept.
    std::optional<double> transformX;
    std::optional<double> transformY;
    // From here on the text style is filled by a shared helper that works on these member names,
    // so renaming one means changing the helper as well.
    std::optional<double> fontSize;
    std::optional<QString> fontColor;
    std::optional<QString> fontName; // key "font"
    std::optional<QString> textAlignment;
    std::optional<double> fontAlpha;
    std::optional<QString> backgroundColor;
    std::optional<double> backgroundAlpha;
    BoxedOptional<QString> borderColor;
    std::optional<double> borderAlpha;
    std::optional<double> borderWidth;
    BoxedOptional<QString> glowColor;
    std::optional<double> glowAlpha;
    std::optional<double> glowRadius;
    std::optional<bool> vertical;
    std::optional<double> alpha;
    std::optional<double> opacityFadeIn;
    std::optional<double> opacityFadeOut;
    std::optional<SegmentFadeCurve> opacityFadeCurve;
    std::optional<double> boxHeight;
    std::optional<double> boxWidth;
    std::optional<double> backgroundBoxPadScale;

    static AddTextStep decodeYaml(const yaml::YamlValue &value);
    // Defaulted, so a field added later takes part in the comparison without more work; two steps
    // are equal only when the same optionals are set.
    bool operator==(const AddTextStep &) const = default;
};

// "add_sticker": an image or animated sticker from the project's assets.
struct AddStickerStep {
    QString resource;
    std::optional<QString> segmentId;
    std::optional<double> start;
    std::optional<double> end;
    std::optional<double> targetStart;
    std::optional<double> duration;
    std::optional<QString> trackName;
    std::optional<double> zIndex;
    std::optional<double> transformX;
    std::optional<double> transformY;
    std::optional<double> scaleX;
    std::optional<double> scaleY;
    std::optional<double> rotation;
    std::optional<double> alpha;
    std::optional<double> opacityFadeIn;
    std::optional<double> opacityFadeOut;
    std::optional<SegmentFadeCurve> opacityFadeCurve;
    std::optional<bool> flipHorizontal;
    std::optional<bool> flipVertical;
    // Whole numbers, unlike the scale factors above, and independent of them: a step may give a
    // size, a scale, both or neither.
    std::optional<qint64> width;
    std::optional<qint64> height;
    // May be present with some edges empty, so test all four before use.
    BoxedOptional<CropRectDecodable> crop;

    static AddStickerStep decodeYaml(const yaml::YamlValue &value);
    bool operator==(const AddStickerStep &) const = default;
};

// "add_subtitle": a subtitle element naming an SRT file (the file itself is never read here).
struct AddSubtitleStep {
    QString srtPath;
    std::optional<QString> segmentId;
    // Takes the place of the start, end and duration fields that the other overlay steps have; a
    // subtitle step has none of them.
    std::optional<double> timeOffset;
    std::optional<QString> trackName;
    std::optional<double> transformX;
    std::optional<double> transformY;
    std::optional<double> scaleX;
    std::optional<double> scaleY;
    std::optional<double> rotation;
    std::optional<double> alpha;
    // Read from the key "font", as in a text step.
    std::optional<QString> fontName;
    std::optional<double> fontSize;
    std::optional<QString> fontColor;
    std::optional<double> borderWidth;
    std::optional<double> borderAlpha;
    std::optional<QString> borderColor;
    std::optional<double> backgroundAlpha;
    std::optional<QString> backgroundColor;

    static AddSubtitleStep decodeYaml(const yaml::YamlValue &value);
    bool operator==(const AddSubtitleStep &) const = default;
};

} // namespace quorvel
