/*
 * Builds colours with components held in 0 to 1, blends and hashes them, and converts them from
 * text and to FFmpeg's literal. Both blending and parsing end in make(), so its clamping covers
 * their results too. Text goes through Color::fromText, and a failure there becomes an
 * RGBAColorError that carries the text.
 */
#include "shared/workspace/RGBAColor.h"

#include "platform/foundation/NumberFormat.h"
#include "shared/timeline-model/ColorText.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// At or below 0 gives 0, above 1 gives 1; anything else (a NaN included) passes unchanged.
double clampUnit(double value)
{
    if (value <= 0)
        return 0;
    if (value > 1)
        return 1;
    return value;
}

QString hexByte(double component)
{
    const double scaled = std::round(component * 255); // halves away from zero
    // A NaN passes clampUnit, and casting it to int would be undefined, so a value that is not
    // finite is written as 00. For 0.5 the product 127.5 rounds to 128, giving "80".
    const int byte = std::isfinite(scaled) ? static_cast<int>(std::clamp(scaled, 0.0, 255.0)) : 0;
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

RGBAColor RGBAColor::make(double red, double green, double blue, double alpha)
{
    return {clampUnit(red), clampUnit(green), clampUnit(blue), clampUnit(alpha)};
}

RGBAColor RGBAColor::interpolated(const RGBAColor &to, double fraction) const
{
    const double f = std::clamp(fraction, 0.0, 1.0);
    const auto mix = [f](double from, double target) { return from + (target - from) * f; };
    return make(mix(red, to.red), mix(green, to.green), mix(blue, to.blue), mix(alpha, to.alpha));
}

size_t qHash(const RGBAColor &color, size_t seed)
{
    return qHashMulti(seed, color.red, color.green, color.blue, color.alpha);
}

// description() reads m_text, so m_text must stay declared before m_what.
RGBAColorError::RGBAColorError(QString text)
    : m_text(std::move(text))
    , m_what(description().toUtf8())
{
}

QString RGBAColorError::description() const
{
    return QStringLiteral("Invalid color: ") + m_text;
}

RGBAColor parseHexColor(const QString &text, double alpha)
{
    const std::optional<QColor> colour = Color::fromText(text);
    if (!colour)
        throw RGBAColorError(text);
    // The two alphas multiply: 0.5 given with a colour alpha of 128 makes about 0.251.
    return RGBAColor::make(colour->red() / 255.0, colour->green() / 255.0, colour->blue() / 255.0, clampUnit(alpha) * colour->alpha() / 255.0);
}

QString ffmpegColorString(const RGBAColor &color, std::optional<double> alpha)
{
    return QStringLiteral("0x") + hexByte(color.red) + hexByte(color.green) + hexByte(color.blue) +
           QLatin1Char('@') + formatFixed(clampUnit(alpha.value_or(color.alpha)), 4);
}

} // namespace quorvel
