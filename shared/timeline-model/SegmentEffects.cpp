/*
 * Describes, parses and codes a segment's colour filters, face retouches and timed clip effects,
 * and lists the transition names. Two constant tables, one row per filter or retouch type, supply
 * names, ranges, neutral values and preset intensities, and the same rows turn text back into a
 * type for both parse and the JSON decoders. A filter's value and a clip effect's times and
 * strength are brought into range on decoding, while a retouch intensity stays as read. Encoding
 * writes raw names; the step dictionaries of filters and retouches carry display names, and
 * parsing accepts either.
 */
#include "shared/timeline-model/SegmentEffects.h"

#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

struct FilterRow {
    VideoFilterModel::FilterType type;
    const char *raw;
    const char *display;
    double minimum, maximum, neutral;
};

// Rows must stand in the order of the FilterType enumerators, because filterRow uses the
// enumerator as the index: vignette is enumerator 9 and so row 9. A type added in the middle of
// the enum needs its row at the same place.
constexpr FilterRow kFilters[] = {
    {VideoFilterModel::FilterType::brightness, "brightness", "Brightness", -1, 1, 0},
    {VideoFilterModel::FilterType::contrast, "contrast", "Contrast", 0.1, 2, 1},
    {VideoFilterModel::FilterType::saturation, "saturation", "Saturation", 0, 2, 1},
    {VideoFilterModel::FilterType::temperature, "temperature", "Temperature", -1, 1, 0},
    {VideoFilterModel::FilterType::tint, "tint", "Tint", -1, 1, 0},
    {VideoFilterModel::FilterType::sharpen, "sharpen", "Sharpen", 0, 2, 0},
    {VideoFilterModel::FilterType::blur, "blur", "Blur", 0, 8, 0},
    {VideoFilterModel::FilterType::highlights, "highlights", "Highlights", -1, 1, 0},
    {VideoFilterModel::FilterType::shadows, "shadows", "Shadows", -1, 1, 0},
    {VideoFilterModel::FilterType::vignette, "vignette", "Vignette", 0, 1, 0},
};

// The two intensities are the presets of presetIntensity. Polished is not a stronger natural in
// each row: skin smoothing goes down from 0.3 to 0.22, skin warmth up from 0.3 to 0.46.
struct BeautyRow {
    BeautyFilterModel::BeautyEffectType type;
    const char *raw;
    const char *display;
    double natural, polished;
};

// Indexed by enumerator in beautyRow, so the row order must match BeautyEffectType.
constexpr BeautyRow kBeauty[] = {
    {BeautyFilterModel::BeautyEffectType::skinSmoothing, "skin_smoothing", "Skin Smoothing", 0.3, 0.22},
    {BeautyFilterModel::BeautyEffectType::skinToneCorrection, "skin_tone_correction", "Skin Warmth", 0.3, 0.46},
    {BeautyFilterModel::BeautyEffectType::eyeBagReduction, "eye_bag_reduction", "Under-Eye Refresh", 0.32, 0.4},
    {BeautyFilterModel::BeautyEffectType::teethWhitening, "teeth_whitening", "Teeth Whitening", 0.28, 0.3},
    {BeautyFilterModel::BeautyEffectType::eyeBrightening, "eye_brightening", "Eye Brightening", 0.3, 0.42},
};

// Both the softness a new vignette gets and the one isNeutral accepts as untouched, so changing it
// also changes which existing vignettes count as neutral.
constexpr double kVignetteSoftness = 0.6;

// A raw value exactly, else the first display name equal in any letter case, after trimming.
template <class Row, std::size_t N>
const Row *parseRow(const Row (&rows)[N], const QString &text)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(text);
    // The whole table is searched for a raw value before any display name is tried. This pass is
    // case-sensitive: "BLUR" fails here and is found below as "Blur", but "SKIN_SMOOTHING" is
    // found by neither, since its display name has a space.
    for (const Row &row : rows) {
        if (trimmed == QLatin1String(row.raw))
            return &row;
    }
    for (const Row &row : rows) {
        if (trimmed.compare(QLatin1String(row.display), Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

// Declared ahead because decodeNamedType calls it; being noreturn, it lets that function end
// without a return statement.
template <class Row, std::size_t N>
[[noreturn]] void failUnknown(const Row (&rows)[N], const char *what, const QString &text, const coding::CodingPath &path);

// The "type" of a filter or retouch object, by raw value or display name; an unknown one fails
// with a message that lists the display names.
template <class Row, std::size_t N>
const Row &decodeNamedType(const Row (&rows)[N], const char *what, coding::JsonDecoder &c, coding::CodingContext &context)
{
    QString typeText;
    c.required("type", typeText);
    if (const Row *row = parseRow(rows, typeText))
        return *row;
    // Puts "type" on the context's path before the path is handed over, so the error points at the
    // key and not just at the object around it.
    coding::CodingPathScope scope(context, coding::CodingKey::key(QStringLiteral("type")));
    failUnknown(rows, what, typeText, context.path);
}

template <class Row, std::size_t N>
[[noreturn]] void failUnknown(const Row (&rows)[N], const char *what, const QString &text, const coding::CodingPath &path)
{
    QStringList names;
    for (const Row &row : rows)
        names.append(QLatin1String(row.display));
    // All three values go into a single arg call, so a "%3" inside the unknown text stays as
    // typed; with chained calls a later value would be substituted into it.
    throw coding::DecodingError::dataCorrupted(
        path, QStringLiteral("Unknown %1 '%2'. Use one of: %3.").arg(QLatin1String(what), text, names.join(QStringLiteral(", "))));
}

const FilterRow &filterRow(VideoFilterModel::FilterType type)
{
    return kFilters[static_cast<int>(type)];
}

const BeautyRow &beautyRow(BeautyFilterModel::BeautyEffectType type)
{
    return kBeauty[static_cast<int>(type)];
}

} // namespace

QList<VideoFilterModel::FilterType> VideoFilterModel::allTypes()
{
    QList<FilterType> types;
    for (const FilterRow &row : kFilters)
        types.append(row.type);
    return types;
}

QString VideoFilterModel::rawValue(FilterType type) { return QLatin1String(filterRow(type).raw); }
QString VideoFilterModel::displayName(FilterType type) { return QLatin1String(filterRow(type).display); }
std::pair<double, double> VideoFilterModel::valueRange(FilterType type) { return {filterRow(type).minimum, filterRow(type).maximum}; }
double VideoFilterModel::neutralValue(FilterType type) { return filterRow(type).neutral; }

std::optional<double> VideoFilterModel::defaultSecondaryValue(FilterType type)
{
    return type == FilterType::vignette ? std::optional(kVignetteSoftness) : std::nullopt;
}

std::optional<VideoFilterModel::FilterType> VideoFilterModel::parse(const QString &text)
{
    const FilterRow *row = parseRow(kFilters, text);
    return row ? std::optional(row->type) : std::nullopt;
}

// The result satisfies isNeutral for each type, the vignette included, as its softness is the
// default one.
VideoFilterModel VideoFilterModel::defaultFilter(FilterType type)
{
    return {type, neutralValue(type), defaultSecondaryValue(type)};
}

bool VideoFilterModel::isNeutral() const
{
    // The negated comparison makes a NaN value count as not neutral. For contrast, 1.00005 is
    // neutral and 1.0002 is not.
    if (!(std::fabs(value - neutralValue(type)) < 1e-4))
        return false;
    if (type == FilterType::vignette)
        return !secondaryValue || std::fabs(*secondaryValue - kVignetteSoftness) < 1e-4;
    // For the other types the mere presence of a second value, even 0, makes the filter not
    // neutral.
    return !secondaryValue;
}

QVariantMap VideoFilterModel::stepDictionary() const
{
    QVariantMap map{{QStringLiteral("type"), displayName(type)}, {QStringLiteral("value"), value}};
    // A second value on any other type is left out here, although the codec still passes it on
    // when encoding.
    if (type == FilterType::vignette && secondaryValue)
        map.insert(QStringLiteral("secondary_value"), *secondaryValue);
    return map;
}

QString BeautyFilterModel::rawValue(BeautyEffectType type) { return QLatin1String(beautyRow(type).raw); }
QString BeautyFilterModel::displayName(BeautyEffectType type) { return QLatin1String(beautyRow(type).display); }

double BeautyFilterModel::presetIntensity(BeautyEffectType type, PresetStrength strength)
{
    return strength == PresetStrength::natural ? beautyRow(type).natural : beautyRow(type).polished;
}

std::optional<BeautyFilterModel::BeautyEffectType> BeautyFilterModel::parse(const QString &text)
{
    const BeautyRow *row = parseRow(kBeauty, text);
    return row ? std::optional(row->type) : std::nullopt;
}

bool BeautyFilterModel::isNeutral() const
{
    // Zero is the neutral point of each retouch type, so the table needs no neutral column for
    // them.
    return std::fabs(intensity) < 1e-4;
}

QVariantMap BeautyFilterModel::stepDictionary() const
{
    return {{QStringLiteral("type"), displayName(type)}, {QStringLiteral("intensity"), intensity}};
}

QString displayName(ClipEffectType type)
{
    switch (type) {
    case ClipEffectType::pulse: return QStringLiteral("Pulse");
    case ClipEffectType::glitchBurst: return QStringLiteral("Glitch Burst");
    case ClipEffectType::shake: return QStringLiteral("Shake");
    case ClipEffectType::zoomPunch: return QStringLiteral("Zoom Punch");
    case ClipEffectType::flash: return QStringLiteral("Flash");
    }
    // Reached only by a value outside the enumerators, which gives an empty name.
    return {};
}

// Decoding does not use these lengths: an effect read without a "duration" gets 0 and is therefore
// effectively empty.
double defaultDuration(ClipEffectType type)
{
    switch (type) {
    case ClipEffectType::pulse: return 0.45;
    case ClipEffectType::glitchBurst: return 0.3;
    case ClipEffectType::shake: return 0.25;
    case ClipEffectType::zoomPunch: return 0.22;
    case ClipEffectType::flash: return 0.16;
    }
    return 0;
}

double ClipEffectModel::strength() const
{
    // Code can set the parameters to any number, so the limit is applied at each read: a stored 3
    // acts as 1.
    return std::clamp(parameters.strength, 0.0, 1.0);
}

bool ClipEffectModel::isEffectivelyEmpty() const
{
    return duration <= 1e-4 || strength() <= 1e-4;
}

bool ClipEffectModel::isActive(double time) const
{
    if (isEffectivelyEmpty())
        return false;
    // A negative start moves the effect instead of shortening it: start -0.5 with duration 0.3 is
    // active from 0 to 0.3. Both ends count as active.
    const double start = std::max(startTime, 0.0);
    return start <= time && time <= start + duration;
}

// Unlike the filters' dictionaries, this one carries the raw type name. Strength is the clamped
// one, while start and duration are given as held.
QVariantMap ClipEffectModel::stepDictionary() const
{
    return {{QStringLiteral("id"), uuidText(id)},
            {QStringLiteral("type"), toRaw(type)},
            {QStringLiteral("start_time"), startTime},
            {QStringLiteral("duration"), duration},
            {QStringLiteral("strength"), strength()}};
}

const QStringList &allTransitionNames()
{
    // Built on the first call and then shared, so the returned reference stays valid for later
    // callers.
    static const QStringList names = {
        "Dissolve",   "Black_Fade", "Pull_in",     "Pull_out",     "Wipe_left",     "Wipe_right",    "Wipe_up",
        "Wipe_down",  "Slide_left", "Slide_right", "Slide_up",     "Slide_down",    "Iris_open",     "Iris_close",
        "Zoom_blur",  "Glitch",     "White_flash", "Push_left",    "Push_right",    "Push_up",       "Push_down",
        "Blur_dissolve", "Pixelate", "Spin",       "Ripple",       "Page_curl",     "Swirl",         "Diamond_wipe",
        "Clock_wipe", "Blinds",     "Luma_fade",   "Film_burn",    "Bounce_zoom",   "Color_flash",   "Disintegrate",
        "Morph"};
    return names;
}

} // namespace quorvel

// The transition's keys are listed in its own code member. The three codecs below are written out
// because reading them also resolves names, clamps values or fills in an id.
QUORVEL_DEFINE_RECORD_CODEC(quorvel::SegmentTransitionModel)

namespace quorvel::coding {

nlohmann::json Codec<VideoFilterModel>::encode(const VideoFilterModel &filter, CodingContext &context)
{
    nlohmann::json object = nlohmann::json::object();
    JsonEncoder c(object, context);
    c.required("type", VideoFilterModel::rawValue(filter.type));
    c.required("value", filter.value);
    c.optional("secondary_value", filter.secondaryValue);
    return object;
}

// Reads into a local filter and assigns it last, so a failure on the way leaves `out` as it was.
void Codec<VideoFilterModel>::decode(const nlohmann::json &value, VideoFilterModel &out, CodingContext &context)
{
    JsonDecoder c(detail::expectObject(value, context.path), context);
    VideoFilterModel filter;
    filter.type = decodeNamedType(kFilters, "Filter type", c, context).type;
    c.required("value", filter.value);
    // The type has to be known first, because the range depends on it: a value of 12 becomes 8 for
    // blur but 2 for contrast. The second value gets no such clamp.
    const auto [minimum, maximum] = VideoFilterModel::valueRange(filter.type);
    filter.value = std::clamp(filter.value, minimum, maximum);
    c.optional("secondary_value", filter.secondaryValue);
    out = filter;
}

nlohmann::json Codec<BeautyFilterModel>::encode(const BeautyFilterModel &filter, CodingContext &context)
{
    nlohmann::json object = nlohmann::json::object();
    JsonEncoder c(object, context);
    c.required("type", BeautyFilterModel::rawValue(filter.type));
    c.required("intensity", filter.intensity);
    return object;
}

void Codec<BeautyFilterModel>::decode(const nlohmann::json &value, BeautyFilterModel &out, CodingContext &context)
{
    JsonDecoder c(detail::expectObject(value, context.path), context);
    BeautyFilterModel filter;
    filter.type = decodeNamedType(kBeauty, "Retouch effect", c, context).type;
    c.required("intensity", filter.intensity);
    // The intensity is not clamped: 1.4 in the JSON remains 1.4 in the model.
    out = filter;
}

nlohmann::json Codec<ClipEffectModel>::encode(const ClipEffectModel &effect, CodingContext &context)
{
    nlohmann::json object = nlohmann::json::object();
    JsonEncoder c(object, context);
    c.required("id", effect.id);
    c.required("type", effect.type);
    c.required("start_time", effect.startTime);
    c.required("duration", effect.duration);
    // Writes the clamped strength, so an out-of-range value does not survive a save. The
    // parameters' kind is not written; decoding rebuilds it from the type.
    c.required("strength", effect.strength());
    return object;
}

void Codec<ClipEffectModel>::decode(const nlohmann::json &value, ClipEffectModel &out, CodingContext &context)
{
    JsonDecoder c(detail::expectObject(value, context.path), context);
    ClipEffectModel effect;
    std::optional<QUuid> id;
    c.optional("id", id);
    // An effect without an id gets a random one, so decoding the same JSON twice gives two effects
    // that do not compare equal.
    effect.id = id ? *id : QUuid::createUuid();
    c.required("type", effect.type);
    c.optionalOr("start_time", effect.startTime, 0.0);
    effect.startTime = std::max(effect.startTime, 0.0);
    c.optionalOr("duration", effect.duration, 0.0);
    effect.duration = std::max(effect.duration, 0.0);
    double strength = 0.5;
    c.optionalOr("strength", strength, 0.5);
    // Sets the kind from the type just read, which keeps the two fields in agreement.
    effect.parameters = {effect.type, std::clamp(strength, 0.0, 1.0)};
    out = effect;
}

} // namespace quorvel::coding
