#include "platform/foundation/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace quorvel {

namespace {

QString nonFiniteText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

// Shortest round-trip digits of |value| and its decimal exponent: value = d.ddd × 10^exponent.
struct ShortestDigits {
    std::string digits;
    int exponent = 0;
};

ShortestDigits shortestDigits(double magnitude)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    const auto e = text.find('e');
    ShortestDigits out;
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.')
            out.digits += text[i];
    }
    out.exponent = std::stoi(text.substr(e + 1));
    return out;
}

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
    const QString sign = std::signbit(value) ? QStringLiteral("-") : QString();
    if (value == 0)
        return sign + (forceDecimal ? QStringLiteral("0.0") : QStringLiteral("0"));

    const ShortestDigits shortest = shortestDigits(std::fabs(value));
    const QString digits = QString::fromLatin1(shortest.digits.c_str());
    const int exponent = shortest.exponent;

    if (exponent < -4 || exponent >= 16) {
        QString mantissa = digits.left(1);
        if (digits.size() > 1)
            mantissa += QLatin1Char('.') + digits.mid(1);
        return sign + mantissa + QLatin1Char('e') + exponentText(exponent);
    }
    QString integerPart;
    QString fractionPart;
    if (exponent < 0) {
        integerPart = QStringLiteral("0");
        fractionPart = QString(-exponent - 1, QLatin1Char('0')) + digits;
    } else if (digits.size() > exponent + 1) {
        integerPart = digits.left(exponent + 1);
        fractionPart = digits.mid(exponent + 1);
    } else {
        integerPart = digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
    }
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
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, std::max(decimals, 0));
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

QString formatInteger(qint64 value)
{
    return QString::number(value);
}

} // namespace quorvel
