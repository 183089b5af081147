/*
 * Turns a caption's effect entries into style functions that a renderer can call for a word at a
 * given time. compileList() passes each entry to compileEntry(), which checks the name, parses the
 * colour once and picks one of four factories. The returned closures hold that colour by value, so
 * they do not depend on the entry afterwards. When called, they turn the time into progress
 * through wordProgress() and return a changed copy of the style, or the style as it came.
 */
#include "Quorvel/editor/services/captions/CaptionEffectPresets.h"

#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"
#include "shared/workspace/RGBAColor.h"

#include <algorithm>

namespace quorvel {

namespace {

// Serves twice: an eased amount up to this leaves the style untouched, and wordProgress() uses it
// as the smallest divisor.
constexpr double negligible = 0.000001;
constexpr double pulseScale = 1.35;

using StyleFunction = std::function<TextStyle(const TextStyle &, double, double, double)>;

void fatal(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("CaptionEffectPresetCompiler"),
                          QStringLiteral("❌ FATAL: ") + message);
}

// Quadratic, fast at first and slowing towards the end: 0 gives 0, 0.5 gives 0.75, 1 gives 1.
double easeOut(double attack)
{
    return 1 - (1 - attack) * (1 - attack);
}

// The colour moved towards the change colour by `fraction`; without one the colour stays.
void moveColor(TextStyle &style, const std::optional<RGBAColor> &change, double fraction)
{
    if (change)
        style.fontColor = style.fontColor.interpolated(*change, fraction);
}

// The colour follows progress linearly: for a word from 2 s to 4 s, time 3 s moves it halfway.
// Without a change colour this preset has no visible effect.
StyleFunction karaokeHighlight(std::optional<RGBAColor> change)
{
    return [change](const TextStyle &style, double start, double end, double time) {
        if (!change)
            return style;
        TextStyle styled = style;
        moveColor(styled, change, CaptionEffectPresets::wordProgress(start, end, time));
        return styled;
    };
}

// For a word from 0 s to 1 s at 0.1 s, attack is 0.5 and eased 0.75, so the size factor is 1 +
// 0.35 * 0.75 = 1.2625 and a size of 40 becomes 50.5. The growth happens with or without a change
// colour.
StyleFunction pulseOnHit(std::optional<RGBAColor> change)
{
    return [change](const TextStyle &style, double start, double end, double time) {
        const double progress = CaptionEffectPresets::wordProgress(start, end, time);
        const double attack = progress >= 0.2 ? 1 : progress / 0.2;
        const double eased = easeOut(attack);
        if (eased <= negligible)
            return style;
        TextStyle styled = style;
        moveColor(styled, change, eased);
        styled.fontSize *= 1 + (pulseScale - 1) * std::clamp(eased, 0.0, 1.0);
        return styled;
    };
}

StyleFunction ghostIn(std::optional<RGBAColor> change)
{
    return [change](const TextStyle &style, double start, double end, double time) {
        const double progress = CaptionEffectPresets::wordProgress(start, end, time);
        const double eased = easeOut(progress >= 0.25 ? 1 : progress * 4);
        if (eased <= negligible)
            return style;
        TextStyle styled = style;
        moveColor(styled, change, eased);
        styled.fontAlpha = styled.fontAlpha + eased * (1 - styled.fontAlpha);
        return styled;
    };
}

StyleFunction ghostOut(std::optional<RGBAColor> change)
{
    return [change](const TextStyle &style, double start, double end, double time) {
        if (time <= start)
            return style;
        const double progress = CaptionEffectPresets::wordProgress(start, end, time);
        const double release = progress >= 1 ? 1 : progress <= 0.75 ? 0 : std::clamp((progress - 0.75) * 4, 0.0, 1.0);
        const double eased = release * release;
        if (eased <= negligible)
            return style;
        TextStyle styled = style;
        moveColor(styled, change, eased);
        styled.fontAlpha = styled.fontAlpha * (1 - eased);
        return styled;
    };
}

// Matching ignores case and surrounding blanks, but the result keeps the trimmed spelling: "
// Ghost_In " compiles as ghost_in under the name "Ghost_In".
std::optional<CompiledCaptionEffectPreset> compileEntry(const CaptionEffectPreset &entry)
{
    const QString name = Text::trimmingWhitespaceAndNewlines(entry.preset);
    if (name.isEmpty())
        return std::nullopt;
    const qsizetype kind = CaptionEffectPresets::validPresetNames().indexOf(name.toLower());
    if (kind < 0) {
        fatal(QStringLiteral("Unknown caption effect preset '%1'. Valid presets: %2")
                  .arg(name, CaptionEffectPresets::validPresetNames().join(QStringLiteral(", "))));
        throw CaptionEffectPresetError::unknownPreset(name);
    }
    std::optional<RGBAColor> change;
    if (entry.on_change_color) {
        try {
            // The one reading of colour texts, as the caption's own colours and every title's
            // are read: a name, eight digits or an "@" opacity is the colour it is elsewhere.
            change = parseHexColor(*entry.on_change_color, 1);
        } catch (const RGBAColorError &error) {
            fatal(QStringLiteral("Failed to parse text color hex '%1' in caption effect: %2")
                      .arg(*entry.on_change_color, error.description()));
            throw CaptionEffectPresetError::invalidColor(*entry.on_change_color);
        }
    }
    // kind is the position in validPresetNames(), so that list and these cases must change
    // together. A fifth name without its own case would fall into default and behave as ghost_out.
    switch (kind) {
    case 0: return CompiledCaptionEffectPreset{name, entry.on_change_color, karaokeHighlight(change), 10, std::nullopt};
    case 1: return CompiledCaptionEffectPreset{name, entry.on_change_color, pulseOnHit(change), 12, pulseScale};
    case 2: return CompiledCaptionEffectPreset{name, entry.on_change_color, ghostIn(change), 10, std::nullopt};
    default: return CompiledCaptionEffectPreset{name, entry.on_change_color, ghostOut(change), 10, std::nullopt};
    }
}

} // namespace

CaptionEffectPresetError::CaptionEffectPresetError(Case errorCase, QString subject)
    : m_case(errorCase), m_subject(std::move(subject))
{
    // Set last, because description() reads the two members above. what() points into these bytes,
    // so its text lives as long as the error object.
    m_what = description().toUtf8();
}

CaptionEffectPresetError CaptionEffectPresetError::unknownPreset(const QString &name)
{
    return CaptionEffectPresetError(Case::unknownPreset, name);
}

CaptionEffectPresetError CaptionEffectPresetError::invalidColor(const QString &colorText)
{
    return CaptionEffectPresetError(Case::invalidColor, colorText);
}

QString CaptionEffectPresetError::description() const
{
    if (m_case == Case::unknownPreset)
        return QStringLiteral("Unknown caption effect preset '%1'").arg(m_subject);
    return QStringLiteral("Invalid text color hex '%1' in caption effect").arg(m_subject);
}

const QStringList &CaptionEffectPresets::validPresetNames()
{
    static const QStringList names{QStringLiteral("karaoke_highlight"), QStringLiteral("pulse_on_hit"),
                                   QStringLiteral("ghost_in"), QStringLiteral("ghost_out")};
    return names;
}

// An absent list gives an empty result, just like a list of blank names.
QList<CompiledCaptionEffectPreset> CaptionEffectPresets::compileList(const std::optional<QList<CaptionEffectPreset>> &presets)
{
    QList<CompiledCaptionEffectPreset> compiled;
    for (const CaptionEffectPreset &entry : presets.value_or(QList<CaptionEffectPreset>{})) {
        if (std::optional<CompiledCaptionEffectPreset> preset = compileEntry(entry))
            compiled.append(std::move(*preset));
    }
    return compiled;
}

QList<CompiledCaptionEffectPreset> CaptionEffectPresets::compile(const std::optional<QList<CaptionEffectPreset>> &presets) const
{
    return compileList(presets);
}

// The order of the tests settles words of no length: with start and end both 5, time 5 gives 0 and
// 5.1 gives 1. Past both tests the time lies strictly inside the word, so the division sees a
// positive span.
double CaptionEffectPresets::wordProgress(double wordStart, double wordEnd, double time)
{
    if (time <= wordStart)
        return 0;
    if (wordEnd <= time)
        return 1;
    return std::clamp((time - wordStart) / std::max(wordEnd - wordStart, negligible), 0.0, 1.0);
}

const CaptionEffectPresets &CaptionEffectPresets::shared()
{
    static const CaptionEffectPresets presets;
    return presets;
}

} // namespace quorvel
