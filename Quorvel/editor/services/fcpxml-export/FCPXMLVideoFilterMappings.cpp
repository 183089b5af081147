/*
 * Translates Quorvel's video filters into Final Cut effect parameters and back. On the way out,
 * videoFilterMappings drops neutral filters and hands the rest to four builders, each of which
 * picks the counting filter of a type, scales its value into the effect's range and returns
 * nothing when it has no filter to write. On the way in, videoFilters recognises an effect by its
 * uid and undoes the scaling. The factors are written out separately in both directions, so a
 * change to one needs the same change in the other. Values that export clamps come back as the
 * limit, not as they were.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeMappingRegistry.h"

#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"

#include <algorithm>
#include <cmath>

namespace quorvel::FCPXMLNativeMappingRegistry {

namespace {

using Type = VideoFilterModel::FilterType;

// The uid in each of these references is also what videoFilters compares an incoming effect with,
// by exact match, so altering one stops import from recognising that effect.
const EffectReference colorAdjustmentsEffect{QStringLiteral("fx-effect-color-adjustments"), QStringLiteral("Color Adjustments"),
                                             QStringLiteral("FxPlug:7E2022A5-202B-4EEB-A311-AC2B585D01B0")};
const EffectReference sharpenEffect{QStringLiteral("fx-effect-blur-sharpen"), QStringLiteral("Sharpen"),
                                    QStringLiteral(".../Effects.localized/Blur.localized/Sharpen.localized/Sharpen.moef")};
const EffectReference gaussianEffect{QStringLiteral("fx-effect-blur-gaussian"), QStringLiteral("Gaussian"),
                                     QStringLiteral(".../Effects.localized/Blur.localized/Gaussian.localized/Gaussian.moef")};
const EffectReference vignetteEffect{QStringLiteral("fx-effect-stylize-vignette"), QStringLiteral("Vignette"),
                                     QStringLiteral(".../Effects.localized/Stylize.localized/Vignette.localized/Vignette.moef")};

// The effect's configuration as Final Cut stores it: a keyed-archive property list holding
// pluginVersion = 2, written verbatim.
const QString colorAdjustmentsConfig = QStringLiteral(
    "YnBsaXN0MDDUAQIDBAUGBwpYJHZlcnNpb25ZJGFyY2hpdmVyVCR0b3BYJG9iamVjdHMSAAGGoF8QD05TS2V5ZWRBcmNoaXZlctEICVRyb290gAGlCwwVFhdVJG51bGzTDQ4PEBIUV05TLmtleXNaTlMub2JqZWN0c1YkY2xhc3OhEYACoROAA4AEXXBsdWdpblZlcnNpb24QAtIYGRobWiRjbGFzc25hbWVYJGNsYXNzZXNfEBNOU011dGFibGVEaWN0aW9uYXJ5oxocHVxOU0RpY3Rpb25hcnlYTlNPYmplY3QIERokKTI3SUxRU1lfZm55gIKEhoiKmJqfqrPJzdoAAAAAAAABAQAAAAAAAAAeAAAAAAAAAAAAAAAAAAAA4w==");

// These keys travel with the exported parameters; videoFilters looks parameters up by name, such
// as "Amount", and does not read the keys.
const QString sharpenAmountKey = QStringLiteral("9999/986883553/100/986883554/2/100");
const QString gaussianAmountKey = QStringLiteral("9999/986883370/100/986883376/2/100");
const QString vignetteStrengthKey = QStringLiteral("9999/987213582/3001385021/1/200/202");
const QString vignetteSizeKey = QStringLiteral("9999/987213582/3001385021/3/987213589/1");

// Of several filters of one type, the last counts for these types and the first for the others.
bool lastCounts(Type type)
{
    // Without a default case, a compiler that warns about unhandled enumerators points here when a
    // type is added. A type not listed falls through to false, so its first filter counts.
    switch (type) {
    case Type::brightness:
    case Type::contrast:
    case Type::saturation:
    case Type::sharpen:
    case Type::blur:
    case Type::vignette:
        return true;
    case Type::temperature:
    case Type::tint:
    case Type::highlights:
    case Type::shadows:
        break;
    }
    return false;
}

// Brightness 0.1 followed by brightness 0.2 gives 0.2, because the loop runs on and overwrites
// what it found; tint 0.1 followed by tint 0.2 gives 0.1, because the loop stops at the first
// match. Empty when the list has no filter of the type.
std::optional<VideoFilterModel> countingFilter(const QList<VideoFilterModel> &filters, Type type)
{
    std::optional<VideoFilterModel> found;
    for (const VideoFilterModel &filter : filters) {
        if (filter.type != type)
            continue;
        found = filter;
        if (!lastCounts(type))
            break;
    }
    return found;
}

Parameter parameter(const QString &name, const QString &key, double value)
{
    return {name, key, FCPXMLSemanticPlanning::formatNumber(value)};
}

// Maps contrast, where 1 means unchanged, to a scale around 0. Below 1 the slope is 225 with a
// floor of -150, reached at one third; above 1 it is 100 with a ceiling of 100, reached at 2. So
// 0.8 gives -45 and 1.5 gives 50. The import in videoFilters picks its divisor by the sign of the
// result.
double contrastValue(double x)
{
    if (x <= 0)
        return -150;
    if (x < 1)
        return std::max((x - 1) * 225, -150.0);
    if (x <= 2)
        return (x - 1) * 100;
    return 100;
}

// A parameter that is present and whose whole text is a number.
std::optional<double> counting(const QMap<QString, QString> &parameters, const QString &name)
{
    const auto value = parameters.constFind(name);
    if (value == parameters.cend())
        return std::nullopt;
    bool ok = false;
    const double number = value->toDouble(&ok);
    // The whole text: toDouble would also take surrounding blanks.
    return ok && *value == value->trimmed() ? std::optional(number) : std::nullopt;
}

// Zero is the unchanged position of the colour parameters, so one that stands at 0 yields no
// filter. The other effects read their values through counting and keep a zero.
std::optional<double> countingNonZero(const QMap<QString, QString> &parameters, const QString &name)
{
    const auto value = counting(parameters, name);
    return value && *value != 0 ? value : std::nullopt;
}

VideoFilterModel filterOf(Type type, double value, std::optional<double> secondary = std::nullopt)
{
    return {type, value, secondary};
}

} // namespace

QList<VideoFilterMapping> videoFilterMappings(const QList<VideoFilterModel> &filters)
{
    // Neutral filters go before the builders choose, so a neutral one at the end of the list
    // cannot hide an active one of the same type: brightness 0.2 followed by a neutral brightness
    // still exports 0.2. The builders themselves do not test for neutrality.
    QList<VideoFilterModel> active;
    std::copy_if(filters.cbegin(), filters.cend(), std::back_inserter(active), [](const VideoFilterModel &f) { return !f.isNeutral(); });
    QList<VideoFilterMapping> mappings;
    // This list fixes the order of the resulting mappings, whatever order the filters had.
    for (const auto &builder : {colorAdjustmentsMapping, sharpenMapping, gaussianBlurMapping, vignetteMapping}) {
        if (auto mapping = builder(active))
            mappings.append(std::move(*mapping));
    }
    return mappings;
}

// Folds seven filter types into a single effect, so their order relative to each other is not
// kept. The sequence of blocks below decides the order of the parameters.
std::optional<VideoFilterMapping> colorAdjustmentsMapping(const QList<VideoFilterModel> &filters)
{
    VideoFilterMapping mapping{{}, colorAdjustmentsEffect.name, colorAdjustmentsEffect,
                               {{QStringLiteral("effectConfig"), QStringLiteral("effectConfig"), colorAdjustmentsConfig}},
                               {{QStringLiteral("Control Range"), QStringLiteral("19"), QStringLiteral("0 (SDR)")}}};
    // One value may be written to several parameters, as warmth and tint do for highlights,
    // midtones and shadows, while the type is listed once in quorvelNames.
    const auto add = [&](Type type, const QList<std::pair<QString, QString>> &names, double value) {
        for (const auto &[name, key] : names)
            mapping.parameters.append(parameter(name, key, value));
        mapping.quorvelNames.append(VideoFilterModel::rawValue(type));
    };
    if (const auto f = countingFilter(filters, Type::brightness)) {
        // The sign decides the parameter: -0.4 becomes Exposure -30, while 0.2 becomes Brightness
        // 114. Exposure stops at -75, and Brightness at 200, which is reached at about 0.35.
        if (f->value < 0)
            add(Type::brightness, {{QStringLiteral("Exposure"), QStringLiteral("3")}}, std::max(f->value, -1.0) * 75);
        else
            add(Type::brightness, {{QStringLiteral("Brightness"), QStringLiteral("2")}}, std::min(f->value * 570, 200.0));
    }
    if (const auto f = countingFilter(filters, Type::contrast))
        add(Type::contrast, {{QStringLiteral("Contrast"), QStringLiteral("17")}}, contrastValue(f->value));
    // Saturation is unchanged at 1: 1.5 gives 150. The limits are reached at two thirds (-100) and
    // five thirds (200).
    if (const auto f = countingFilter(filters, Type::saturation))
        add(Type::saturation, {{QStringLiteral("Saturation"), QStringLiteral("16")}}, std::clamp((f->value - 1) * 300, -100.0, 200.0));
    if (const auto f = countingFilter(filters, Type::temperature))
        add(Type::temperature,
            {{QStringLiteral("Highlights Warmth"), QStringLiteral("10")},
             {QStringLiteral("Midtones Warmth"), QStringLiteral("12")},
             {QStringLiteral("Shadows Warmth"), QStringLiteral("14")}},
            std::clamp(f->value, -1.0, 1.0) * 15);
    // The slopes differ by sign: -0.5 gives -22.5 and 0.5 gives 62.5. The upper limit of 100 is
    // reached at 0.8, the lower one of -45 at -1.
    if (const auto f = countingFilter(filters, Type::tint))
        add(Type::tint,
            {{QStringLiteral("Highlights Tint"), QStringLiteral("11")},
             {QStringLiteral("Midtones Tint"), QStringLiteral("13")},
             {QStringLiteral("Shadows Tint"), QStringLiteral("15")}},
            f->value < 0 ? std::max(f->value, -1.0) * 45 : std::min(f->value * 125, 100.0));
    // The negative side limits the product and the positive side the input: -0.2 gives -60 and the
    // floor of -150 is reached at -0.5, while 0.2 gives 11 and the ceiling of 55 is reached at 1.
    if (const auto f = countingFilter(filters, Type::highlights))
        add(Type::highlights, {{QStringLiteral("Highlights"), QStringLiteral("7")}},
            f->value < 0 ? std::max(f->value * 300, -150.0) : std::min(f->value, 1.0) * 55);
    if (const auto f = countingFilter(filters, Type::shadows))
        add(Type::shadows, {{QStringLiteral("Shadows"), QStringLiteral("4")}},
            f->value < 0 ? std::max(f->value, -1.0) * 15 : std::min(f->value, 1.0) * 67);
    // The mapping carries its configuration and Control Range from the start, so its parameter
    // list is not empty even without a filter; quorvelNames is what shows whether one contributed.
    if (mapping.quorvelNames.isEmpty())
        return std::nullopt;
    return mapping;
}

// An amount of 1 gives 0.075; the ceiling of 0.15 is reached at 2, and a negative amount is
// written as 0.
std::optional<VideoFilterMapping> sharpenMapping(const QList<VideoFilterModel> &filters)
{
    const auto f = countingFilter(filters, Type::sharpen);
    if (!f)
        return std::nullopt;
    return VideoFilterMapping{{QStringLiteral("sharpen")}, sharpenEffect.name, sharpenEffect, {},
                              {parameter(QStringLiteral("Amount"), sharpenAmountKey, std::clamp(f->value * 0.075, 0.0, 0.15))}};
}

// The radius is limited to 0 to 8 before scaling, so 4 gives 0.1875 and 8 or more gives 0.375.
std::optional<VideoFilterMapping> gaussianBlurMapping(const QList<VideoFilterModel> &filters)
{
    const auto f = countingFilter(filters, Type::blur);
    if (!f)
        return std::nullopt;
    return VideoFilterMapping{{QStringLiteral("blur")}, gaussianEffect.name, gaussianEffect, {},
                              {parameter(QStringLiteral("Amount"), gaussianAmountKey, std::clamp(f->value, 0.0, 8.0) * 0.046875)}};
}

std::optional<VideoFilterMapping> vignetteMapping(const QList<VideoFilterModel> &filters)
{
    const auto f = countingFilter(filters, Type::vignette);
    if (!f)
        return std::nullopt;
    // Size follows a line between secondary values 0.1 and 0.6: 0.3 gives 1.125. At 0.1 the line
    // itself yields 0.875, so the lower limit joins it without a jump. A filter without a
    // secondary value gets 1.5, the same as one at 0.6 or above.
    const double size = !f->secondaryValue ? 1.5 : *f->secondaryValue <= 0.1 ? 0.875 : std::min(*f->secondaryValue * 1.25 + 0.75, 1.5);
    return VideoFilterMapping{{QStringLiteral("vignette")}, vignetteEffect.name, vignetteEffect, {},
                              {parameter(QStringLiteral("Strength"), vignetteStrengthKey, std::clamp(f->value * 1.6, 0.0, 1.0)),
                               parameter(QStringLiteral("Size"), vignetteSizeKey, size)}};
}

// Parameters are looked up by name. An empty list and no list mean different things: the first is
// a known effect that sets nothing, the second an effect whose uid is not known here, which
// convertFilters in the importer relies on to report it as dropped.
std::optional<QList<VideoFilterModel>> videoFilters(const QString &effectUID, const QMap<QString, QString> &parameters)
{
    QList<VideoFilterModel> filters;
    if (effectUID == colorAdjustmentsEffect.uid) {
        // Export writes one of the two, by sign. If both are present and not zero, Brightness wins
        // and Exposure is ignored; Brightness 114 gives 0.2 and Exposure -30 gives -0.4.
        if (const auto b = countingNonZero(parameters, QStringLiteral("Brightness")))
            filters.append(filterOf(Type::brightness, *b / 570));
        else if (const auto e = countingNonZero(parameters, QStringLiteral("Exposure")))
            filters.append(filterOf(Type::brightness, *e / 75));
        if (const auto c = countingNonZero(parameters, QStringLiteral("Contrast")))
            filters.append(filterOf(Type::contrast, *c < 0 ? *c / 225 + 1 : *c / 100 + 1));
        if (const auto s = countingNonZero(parameters, QStringLiteral("Saturation")))
            filters.append(filterOf(Type::saturation, *s / 300 + 1));
        // Export gives the three warmth parameters the same value, so the highlights one stands
        // for the whole filter and the other two are not read. Tint below works the same way.
        if (const auto w = countingNonZero(parameters, QStringLiteral("Highlights Warmth")))
            filters.append(filterOf(Type::temperature, *w / 15));
        if (const auto t = countingNonZero(parameters, QStringLiteral("Highlights Tint")))
            filters.append(filterOf(Type::tint, *t < 0 ? *t / 45 : *t / 125));
        if (const auto h = countingNonZero(parameters, QStringLiteral("Highlights")))
            filters.append(filterOf(Type::highlights, *h < 0 ? *h / 300 : *h / 55));
        if (const auto d = countingNonZero(parameters, QStringLiteral("Shadows")))
            filters.append(filterOf(Type::shadows, *d < 0 ? *d / 15 : *d / 67));
        return filters;
    }
    if (effectUID == sharpenEffect.uid) {
        if (const auto a = counting(parameters, QStringLiteral("Amount")))
            filters.append(filterOf(Type::sharpen, *a / 0.075));
        return filters;
    }
    if (effectUID == gaussianEffect.uid) {
        if (const auto a = counting(parameters, QStringLiteral("Amount")))
            filters.append(filterOf(Type::blur, *a / 0.046875));
        return filters;
    }
    if (effectUID == vignetteEffect.uid) {
        // A Strength of 0 is a value and is kept; Amount is consulted when Strength is absent or
        // not a number.
        auto strength = counting(parameters, QStringLiteral("Strength"));
        if (!strength)
            strength = counting(parameters, QStringLiteral("Amount"));
        if (strength) {
            const auto size = counting(parameters, QStringLiteral("Size"));
            // Inverts the line of the export: size 1.125 gives 0.3. Without a readable size the
            // secondary value stays unset, which vignetteMapping would write as 1.5.
            filters.append(filterOf(Type::vignette, *strength / 1.6, size ? std::optional((*size - 0.75) / 1.25) : std::nullopt));
        }
        return filters;
    }
    return std::nullopt;
}

} // namespace quorvel::FCPXMLNativeMappingRegistry
