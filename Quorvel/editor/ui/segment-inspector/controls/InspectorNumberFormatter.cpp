#include "Quorvel/editor/ui/segment-inspector/controls/InspectorNumberFormatter.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/NumberParsing.h"

#include <QLocale>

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

// A plain decimal text ("-1.50") in the user's locale: its digits, decimal separator and minus sign
// ("-1,50" in German), never a group separator.
QString localized(const QString &plain)
{
    const QLocale locale;
    const QString zero = locale.zeroDigit();
    const char32_t zeroCode = zero.isEmpty() ? U'0' : char32_t(zero.toUcs4().value(0, U'0'));
    QString text;
    text.reserve(plain.size());
    for (const QChar c : plain) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            text += QStringView(QChar::fromUcs4(zeroCode + (c.unicode() - u'0')));
        else if (c == QLatin1Char('.'))
            text += locale.decimalPoint();
        else if (c == QLatin1Char('-'))
            text += locale.negativeSign();
        else
            text += c;
    }
    return text;
}

// The inverse of localized(): the locale's digits, decimal separator and signs back to a plain
// decimal text's, anything else left as it is (so a group separator keeps the text from reading).
QString delocalized(const QString &text)
{
    const QLocale locale;
    const QString zero = locale.zeroDigit();
    const char32_t zeroCode = zero.isEmpty() ? U'0' : char32_t(zero.toUcs4().value(0, U'0'));
    QString plain;
    for (const char32_t c : text.toUcs4())
        plain += c >= zeroCode && c <= zeroCode + 9 ? QString(QChar(u'0' + (c - zeroCode))) : QString::fromUcs4(&c, 1);
    const QString point = locale.decimalPoint();
    if (point != QLatin1String("."))
        plain.replace(point, QStringLiteral("."));
    plain.replace(locale.negativeSign(), QStringLiteral("-"));
    plain.replace(locale.positiveSign(), QStringLiteral("+"));
    return plain;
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
    return localized(text);
}

std::optional<double> InspectorNumberFormatter::number(const QString &text) const
{
    // The user's locale first ("1,5" in German), as the box shows its numbers, then a point: only
    // plain decimals either way, never a group separator, an exponent or blanks ("1.500" in German
    // reads with a point).
    for (const QString &candidate : {delocalized(text), text}) {
        if (!isPlainDecimal(candidate))
            continue;
        const std::optional<double> value = parseCLocaleDouble(candidate);
        if (value && std::isfinite(*value))
            return value;
    }
    return std::nullopt;
}

QString formatNumber(double value, const InspectorNumberFormatter &formatter, double displayMultiplier)
{
    const double shown = value * displayMultiplier;
    if (const std::optional<QString> text = formatter.string(shown))
        return *text;
    // The last resort is the C format, whatever the locale.
    return formatFixed(shown, boundedDigits(formatter.maximumFractionDigits));
}

std::optional<double> parseInspectorNumber(const QString &text, const InspectorNumberFormatter &formatter)
{
    if (const std::optional<double> value = formatter.number(text))
        return value;
    const std::optional<double> value = parseCLocaleDouble(text);
    if (!value || std::isnan(*value))
        return std::nullopt;
    return value;
}

} // namespace quorvel
