/*
 * Builds number texts from the output of std::to_chars, which ignores the locale. decimalDigits
 * splits a magnitude into digits and exponent, and plainParts lays those out around the decimal
 * point. The formatters deal with sign, zero and non-finite values first, so decimalDigits sees
 * only positive finite numbers.
 */
#include "platform/foundation/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace quorvel {

namespace {

QString nonFiniteText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

// The decimal digits of |value| and its decimal exponent: value = d.ddd × 10^exponent. Without a
// precision the shortest digits that read back to the same value; with one, that many digits
// after the first, rounded from the exact binary value, trailing zeros dropped.
struct DecimalDigits {
    // Holds no point and no sign: 0.00125 is "125" with exponent -3.
    std::string digits;
    int exponent = 0;
};

DecimalDigits decimalDigits(double magnitude, std::optional<int> precision = std::nullopt)
{
    // Ample room: callers ask for at most 16 digits after the point, and sign and exponent add
    // only a few characters.
    char buffer[64];
    const auto result = precision
        ? std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, *precision)
        : std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    const auto e = text.find('e');
    DecimalDigits out;
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.')
            out.digits += text[i];
    }
    // The first digit is kept in any case; "1.50e+02" leaves "15" with exponent 2.
    while (out.digits.size() > 1 && out.digits.back() == '0')
        out.digits.pop_back();
    out.exponent = std::stoi(text.substr(e + 1));
    return out;
}

// The digits laid out without an exponent: integer part and (possibly empty) fraction part.
std::pair<QString, QString> plainParts(const DecimalDigits &decimal)
{
    const QString digits = QString::fromLatin1(decimal.digits.c_str());
    const int exponent = decimal.exponent;
    // "125" with exponent -3 gives "0" and "00125"; "12345" with exponent 2 gives "123" and "45";
    // "15" with exponent 3 is padded to "1500" with no fraction.
    if (exponent < 0)
        return {QStringLiteral("0"), QString(-exponent - 1, QLatin1Char('0')) + digits};
    if (digits.size() > exponent + 1)
        return {digits.left(exponent + 1), digits.mid(exponent + 1)};
    return {digits + QString(exponent + 1 - digits.size(), QLatin1Char('0')), QString()};
}

// Writes the sign in both directions and at least two digits: 5 becomes "+05", -5 "-05" and 100
// "+100".
QString exponentText(int exponent)
{
    const int magnitude = std::abs(exponent);
    return QString(exponent < 0 ? u'-' : u'+')
        + QString::number(magnitude).rightJustified(2, QLatin1Char('0'));
}

// Swift's layout rules on top of the shortest digits.
QString swiftLayout(double value, bool forceDecimal)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    // signbit also sees the sign of -0.0, which a comparison with zero would miss.
    const QString sign = std::signbit(value) ? QStringLiteral("-") : QString();
    if (value == 0)
        return sign + (forceDecimal ? QStringLiteral("0.0") : QStringLiteral("0"));

    const DecimalDigits shortest = decimalDigits(std::fabs(value));
    // 0.0001 has exponent -4 and is still written plainly, while 0.00001 becomes "1e-05".
    if (shortest.exponent < -4 || shortest.exponent >= 16) {
        const QString digits = QString::fromLatin1(shortest.digits.c_str());
        QString mantissa = digits.left(1);
        if (digits.size() > 1)
            mantissa += QLatin1Char('.') + digits.mid(1);
        return sign + mantissa + QLatin1Char('e') + exponentText(shortest.exponent);
    }
    const auto [integerPart, fractionPart] = plainParts(shortest);
    if (fractionPart.isEmpty())
        return sign + integerPart + (forceDecimal ? QStringLiteral(".0") : QString());
    return sign + integerPart + QLatin1Char('.') + fractionPart;
}

} // namespace

QString formatDouble(double value)
{
    return swiftLayout(value, true);
}

QString formatShortest(double value)
{
    return swiftLayout(value, false);
}

QString formatFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    // The largest double has 309 integer digits.
    std::string buffer(std::size_t(330 + std::max(decimals, 0)), '\0');
    // Beside the integer digits and the decimals, the buffer has room for sign and point, so the
    // conversion fits.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, std::max(decimals, 0));
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

QString formatPlainSignificant(double value, int significantDigits, int maxFractionDigits)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    const QString sign = std::signbit(value) ? QStringLiteral("-") : QString();
    if (value == 0)
        return sign + QStringLiteral("0");
    // The precision counts digits after the first, hence the minus one.
    const DecimalDigits rounded = decimalDigits(std::fabs(value), std::clamp(significantDigits, 1, 17) - 1);
    auto [integerPart, fractionPart] = plainParts(rounded);
    // This rounds the original value again, not the digits already rounded: 0.449 with two digits
    // and one decimal is first "0.45", which could round up to 0.5, but the value itself gives
    // "0.4".
    if (fractionPart.size() > std::max(maxFractionDigits, 0)) {
        // Too small for its significant digits to fit the decimals: round to the decimals instead.
        const QString fixed = formatFixed(std::fabs(value), std::max(maxFractionDigits, 0));
        // With no decimals allowed, the fixed text has no point and is all integer part.
        const qsizetype point = fixed.indexOf(QLatin1Char('.'));
        integerPart = point < 0 ? fixed : fixed.left(point);
        fractionPart = point < 0 ? QString() : fixed.mid(point + 1);
        while (fractionPart.endsWith(QLatin1Char('0')))
            fractionPart.chop(1);
    }
    if (fractionPart.isEmpty())
        return sign + integerPart;
    return sign + integerPart + QLatin1Char('.') + fractionPart;
}

QString formatInteger(qint64 value)
{
    return QString::number(value);
}

QString formatDurationWords(double seconds)
{
    const auto count = [](double value, const char *unit) {
        return formatShortest(value) + QLatin1Char(' ') + QLatin1String(unit) + (value == 1 ? QString() : QStringLiteral("s"));
    };
    // 900 gives "15 minutes", while 90 leaves a remainder of 30 and stays "90 seconds". Zero is
    // below the limit and reads "0 seconds".
    if (seconds >= 60 && std::fmod(seconds, 60) == 0)
        return count(seconds / 60, "minute");
    return count(seconds, "second");
}

} // namespace quorvel
