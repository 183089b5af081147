#pragma once

#include "platform/foundation/CodecDeclaration.h"
#include "platform/foundation/StringEnum.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace quorvel {

// One colour filter of a segment. The vignette alone uses a second value (its softness).
struct VideoFilterModel {
    enum class FilterType { brightness, contrast, saturation, temperature, tint, sharpen, blur, highlights, shadows, vignette };

    FilterType type = FilterType::brightness;
    double value = 0;
    std::optional<double> secondaryValue;

    static QList<FilterType> allTypes();
    static QString rawValue(FilterType type);
    static QString displayName(FilterType type);
    static std::pair<double, double> valueRange(FilterType type);
    static double neutralValue(FilterType type);
    // The vignette's softness: 0.6 in 0.1…1.0, labelled "Softness"; none for other types.
    static std::optional<double> defaultSecondaryValue(FilterType type);
    // A raw value exactly, else a display name in any letter case, after trimming.
    static std::optional<FilterType> parse(const QString &text);

    static VideoFilterModel defaultFilter(FilterType type);
    // Within 1e-4 of the neutral value, with no second value (a vignette's may be 0.6).
    bool isNeutral() const;
    QVariantMap stepDictionary() const;

    bool operator==(const VideoFilterModel &) const = default;
};

// One face retouch effect with an intensity in 0…1 (stored as read).
struct BeautyFilterModel {
    enum class BeautyEffectType { skinSmoothing, skinToneCorrection, eyeBagReduction, teethWhitening, eyeBrightening };
    enum class PresetStrength { natural, polished };

    BeautyEffectType type = BeautyEffectType::skinSmoothing;
    double intensity = 0;

    static QString rawValue(BeautyEffectType type);
    static QString displayName(BeautyEffectType type);
    static double defaultIntensity(BeautyEffectType type) { return presetIntensity(type, PresetStrength::natural); }
    static double presetIntensity(BeautyEffectType type, PresetStrength strength);
    static std::optional<BeautyEffectType> parse(const QString &text);

    bool isNeutral() const;
    QVariantMap stepDictionary() const;

    bool operator==(const BeautyFilterModel &) const = default;
};

// The short timed effects inside a segment.
enum class ClipEffectType { pulse, glitchBurst, shake, zoomPunch, flash };
QString displayName(ClipEffectType type);
double defaultDuration(ClipEffectType type);

// The parameters of a clip effect: one strength, for the case of its type.
struct ClipEffectParameters {
    ClipEffectType kind = ClipEffectType::pulse;
    double strength = 0.5;

    static ClipEffectParameters defaults(ClipEffectType type) { return {type, 0.5}; }
    bool operator==(const ClipEffectParameters &) const = default;
};

// One clip effect placed at a segment-local time.
struct ClipEffectModel {
    QUuid id;
    ClipEffectType type = ClipEffectType::pulse;
    double startTime = 0;
    double duration = 0;
    ClipEffectParameters parameters;

    // The parameters' strength clamped into 0…1.
    double strength() const;
    bool isEffectivelyEmpty() const;
    // Not empty, and max(startTime, 0) ≤ t ≤ that + duration.
    bool isActive(double time) const;
    QVariantMap stepDictionary() const;

    bool operator==(const ClipEffectModel &) const = default;
};

// The transition into a segment; its name is resolved by the editor, never checked here.
struct SegmentTransitionModel {
    QString name;
    double duration = 0;

    bool operator==(const SegmentTransitionModel &) const = default;

    template <class C> void code(C &c)
    {
        c.required("name", name);
        c.required("duration", duration);
    }
};

// The 36 canonical transition names, in the editor's transition order.
const QStringList &allTransitionNames();

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::ClipEffectType> {
    using T = quorvel::ClipEffectType;
    static constexpr const char *typeName = "ClipEffectType";
    static constexpr std::pair<T, const char *> cases[] = {{T::pulse, "pulse"},
                                                           {T::glitchBurst, "glitch_burst"},
                                                           {T::shake, "shake"},
                                                           {T::zoomPunch, "zoom_punch"},
                                                           {T::flash, "flash"}};
};

QUORVEL_DECLARE_CODEC(quorvel::VideoFilterModel)
QUORVEL_DECLARE_CODEC(quorvel::BeautyFilterModel)
QUORVEL_DECLARE_CODEC(quorvel::ClipEffectModel)
QUORVEL_DECLARE_CODEC(quorvel::SegmentTransitionModel)
