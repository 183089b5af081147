#include "Quorvel/editor/ui/segment-inspector/controls/InspectorNumberFormatter.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/NumberParsing.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Fraction digits a formatter may be asked for; more says nothing a double can hold.
constexpr int maximumFormatterDigits = 17;

int boundedDigits(int digits) { return std::clamp(digits, 0, maximumFormatterDigits); }

bool isPlainDecimal(const QString &text)
{
    qsizetype index = 0;
    if (index < text.size() && (text[index] == QLatin1Char('+') || text[index] == QLatin1Char('-')))
        ++index;
    bool digits = false;
    bool point = false;
    for (; index < text.size(); ++index) {
        const QChar c = text[index];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits = true;
        } else if (c == QLatin1Char('.') && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

} // namespace

InspectorNumberFormatter InspectorNumberFormatter::withFractionDigits(int digits)
{
    return {digits, digits};
}

std::optional<QString> InspectorNumberFormatter::string(double value) const
{
    if (!std::isfinite(value))
        return std::nullopt;
    const int maximum = boundedDigits(maximumFractionDigits);
    const int minimum = std::min(boundedDigits(minimumFractionDigits), maximum);
    QString text = formatFixed(value, maximum);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0) {
        qsizetype keep = text.size();
        while (keep > point + 1 + minimum && text[keep - 1] == QLatin1Char('0'))
            --keep;
        if (keep == point + 1)
            keep = point; // no fraction digit left: no point either
        text.truncate(keep);
    }
    // "-0" is how printf writes a tiny negative number; it reads as 0 to the user.
    if (text == QLatin1String("-0") || (text.startsWith(QLatin1String("-0.")) && text.mid(1).toDouble() == 0))
        text.remove(0, 1);
    return text;
}

std::optional<double> InspectorNumberFormatter::number(const QString &text) const
{
    if (!isPlainDecimal(text))
        return std::nullopt;
    const std::optional<double> value = parseCLocaleDouble(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

QString formatNumber(double value, const InspectorNumberFormatter &formatter, double displayMultiplier)
{
    const double shown = value * displayMultiplier;
    if (const std::optional<QString> text = formatter.string(shown))
        return *text;
    return formatFixed(shown, boundedDigits(formatter.maximumFractionDigits));
}

std::optional<double> parseInspectorNumber(const QString &text, const InspectorNumberFormatter &formatter)
{
    if (const std::optional<double> value = formatter.number(text))
        return value;
    const std::optional<double> value = parseCLocaleDouble(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

} // namespace quorvel
