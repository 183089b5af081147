/*
 * Cuts a leading token out of stored text and converts it, for the typed reads of UserDefaults.
 * The three text readers share one first step, dropping leading white space, then judge only the
 * start of what is left. Unusable text gives zero or false, not an error.
 */
#include "platform/defaults/DefaultsValueText.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace quorvel::DefaultsValueText {

namespace {

QString afterWhitespace(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return text.mid(start);
}

} // namespace

bool boolValue(const QString &text)
{
    const QString rest = afterWhitespace(text);
    qsizetype index = 0;
    if (index < rest.size() && (rest.at(index) == QLatin1Char('+') || rest.at(index) == QLatin1Char('-')))
        ++index;
    // Zeros are skipped so the next character decides: "-007" stops at 7 and is true, "000" runs
    // out and is false.
    while (index < rest.size() && rest.at(index) == QLatin1Char('0'))
        ++index;
    if (index >= rest.size())
        return false;
    const QChar first = rest.at(index);
    return first == QLatin1Char('Y') || first == QLatin1Char('y') || first == QLatin1Char('T')
        || first == QLatin1Char('t') || (first >= QLatin1Char('1') && first <= QLatin1Char('9'));
}

qint64 integerValue(const QString &text)
{
    static const QRegularExpression leading(QStringLiteral("^[+-]?[0-9]+"));
    const QString match = leading.match(afterWhitespace(text)).captured();
    if (match.isEmpty())
        return 0;
    // std::from_chars accepts a minus sign but no plus, so "+12" has to become "12" first.
    const std::string digits = (match.startsWith(QLatin1Char('+')) ? match.mid(1) : match).toStdString();
    qint64 value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    (void)end;
    // On overflow from_chars leaves value at 0, so the sign picks the limit instead.
    if (error == std::errc::result_out_of_range)
        return digits.front() == '-' ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return value;
}

double doubleValue(const QString &text)
{
    static const QRegularExpression leading(
        QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?"));
    const QString match = leading.match(afterWhitespace(text)).captured();
    if (match.isEmpty())
        return 0;
    const std::string number = (match.startsWith(QLatin1Char('+')) ? match.mid(1) : match).toStdString();
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

qint64 truncated(double value)
{
    if (std::isnan(value))
        return 0;
    // As a double this literal is 2^63, one past the largest qint64, so equality must be caught
    // too: casting it would be undefined.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(value));
}

} // namespace quorvel::DefaultsValueText
