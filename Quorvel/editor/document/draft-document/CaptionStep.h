#pragma once

#include "shared/timeline-model/CaptionModels.h"
#include "shared/timeline-model/SegmentTextAlignment.h"
#include "platform/foundation/YamlNode.h"
#include "platform/foundation/BoxedOptional.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <variant>

namespace quorvel {

namespace yaml {
class YamlValue;
}

// One "render_groups" entry: words startWordIndex…endWordIndex shown together.
struct CaptionRenderGroupModelDecodable {
    std::optional<QString> id;
    qint64 startWordIndex = 0;
    qint64 endWordIndex = 0;
    std::optional<QString> alignment;

    static CaptionRenderGroupModelDecodable decodeYaml(const yaml::YamlValue &value);
    yaml::YamlNodePtr encodeYaml() const;
    bool operator==(const CaptionRenderGroupModelDecodable &) const = default;
};

// A style override of a caption effect group; every key optional.
struct CaptionEffectStyleDecodable {
    std::optional<QString> fontName;
    std::optional<double> fontSize;
    std::optional<QString> textColor;
    std::optional<QString> backgroundColor;
    std::optional<QString> outlineColor;
    std::optional<double> outlineWidth;
    std::optional<double> scale;
    std::optional<double> opacity;

    static CaptionEffectStyleDecodable decodeYaml(const yaml::YamlValue &value);
    yaml::YamlNodePtr encodeYaml() const;
    bool operator==(const CaptionEffectStyleDecodable &) const = default;
};

// A preset or style applied to some words between two caption-relative times.
struct CaptionEffectGroupModelDecodable {
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QList<qint64>> wordIndices;
    std::optional<CaptionEffectStyleDecodable> style;
    std::optional<double> relativeStart;
    std::optional<double> relativeEnd;
    std::optional<QString> easing;
    std::optional<qint64> zIndex;
    std::optional<QString> preset;
    std::optional<QString> onChangeColor;

    static CaptionEffectGroupModelDecodable decodeYaml(const yaml::YamlValue &value);
    yaml::YamlNodePtr encodeYaml() const;
    bool operator==(const CaptionEffectGroupModelDecodable &) const = default;
};

// "add_caption": a caption whose words carry their own timings.
struct AddCaptionStep {
    QString text;
    std::optional<QString> segmentId;
    std::optional<double> start;
    std::optional<double> end;
    std::optional<double> targetStart;
    std::optional<double> duration;
    std::optional<QString> trackName;
    std::optional<qint64> relativeIndex;
    std::optional<double> transformX;
    std::optional<double> transformY;
    std::optional<double> fontSize;
    std::optional<QString> fontColor;
    std::optional<QString> fontName; // key "font"
    std::optional<double> fontAlpha;
    std::optional<QString> backgroundColor;
    std::optional<double> backgroundAlpha;
    BoxedOptional<QString> borderColor;
    std::optional<double> borderAlpha;
    std::optional<double> borderWidth;
    BoxedOptional<QString> glowColor;
    std::optional<double> glowAlpha;
    std::optional<double> glowRadius;
    std::optional<double> alpha;
    std::optional<double> opacityFadeIn;
    std::optional<double> opacityFadeOut;
    std::optional<SegmentFadeCurve> opacityFadeCurve;
    std::optional<double> boxHeight;
    std::optional<double> boxWidth;
    std::optional<double> backgroundBoxPadScale;
    BoxedOptional<QString> anchoredToSegmentID;
    BoxedOptional<QList<CaptionWordModel>> words;
    BoxedOptional<QString> languageCode;
    std::optional<double> languageProbability;
    BoxedOptional<QString> transcriptionProvider;
    BoxedOptional<QString> transcriptionID;
    BoxedOptional<QList<CaptionRenderGroupModelDecodable>> renderGroups;
    BoxedOptional<QList<CaptionEffectPreset>> effects;

    static AddCaptionStep decodeYaml(const yaml::YamlValue &value);
    // The set fields in key order; positions always as "transform_x"/"transform_y".
    yaml::YamlNodePtr encodeYaml() const;
    bool operator==(const AddCaptionStep &) const = default;
};

// The value of one effect preset parameter.
struct CaptionEffectPresetParameterValue {
    std::variant<QString, double, bool, qint64> value;

    // A text, else a number, else an integer, else a boolean; anything else is corrupted data
    // ("Unsupported preset parameter type").
    static CaptionEffectPresetParameterValue decodeYaml(const yaml::YamlValue &value);
    yaml::YamlNodePtr encodeYaml() const;

    QString stringValue() const;
    // A number, an integer, or a text that is wholly a decimal number; a boolean gives none.
    std::optional<double> doubleValue() const;

    bool operator==(const CaptionEffectPresetParameterValue &other) const;
};

size_t qHash(const CaptionEffectPresetParameterValue &value, size_t seed = 0);

// Any YAML value held as plain values: qint64, double, bool, QString, QVariantList, QVariantMap,
// QDateTime (written only) or a null QVariant.
struct ExportAnyDecodable {
    QVariant value;

    // An integer, a number, a boolean, a text, a list, a mapping, else null; never fails.
    static ExportAnyDecodable decodeYaml(const yaml::YamlValue &value);
    // Throws coding::EncodingError for a value of another type.
    yaml::YamlNodePtr encodeYaml() const;
};

} // namespace quorvel
