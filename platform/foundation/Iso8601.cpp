/*
 * Writes dates as fixed-width UTC text and reads them back with a strict left-to-right scan. The
 * public readers differ only in the fraction rule they pass to parse, which moves one position
 * through the text by way of readDigits and expect, and gives nothing at the first mismatch. Field
 * ranges are left to QDate and QTime at the end, and the zone offset is applied last.
 */
#include "platform/foundation/Iso8601.h"

namespace quorvel {

namespace {

enum class Fraction { forbidden, required };

// The caller converts to UTC first: the fields are printed as they stand, and the zone letter is
// added by the caller.
QString wholeSecondsText(const QDateTime &utc)
{
    const QDate date = utc.date();
    const QTime time = utc.time();
    return QStringLiteral("%1-%2-%3T%4:%5:%6")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

// Reads `count` ASCII digits at `pos`, advancing it; -1 when they are not all digits.
int readDigits(QStringView text, qsizetype &pos, int count)
{
    // On failure `pos` stays where it was. Since a sign is not a digit, -1 cannot be mistaken for
    // a value read.
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    pos += count;
    return value;
}

bool expect(QStringView text, qsizetype &pos, char16_t c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

std::optional<QDateTime> parse(QStringView text, Fraction fraction)
{
    qsizetype pos = 0;
    const int year = readDigits(text, pos, 4);
    if (year < 0 || !expect(text, pos, u'-'))
        return std::nullopt;
    const int month = readDigits(text, pos, 2);
    if (month < 0 || !expect(text, pos, u'-'))
        return std::nullopt;
    const int day = readDigits(text, pos, 2);
    if (day < 0 || !expect(text, pos, u'T'))
        return std::nullopt;
    const int hour = readDigits(text, pos, 2);
    if (hour < 0 || !expect(text, pos, u':'))
        return std::nullopt;
    const int minute = readDigits(text, pos, 2);
    if (minute < 0 || !expect(text, pos, u':'))
        return std::nullopt;
    const int second = readDigits(text, pos, 2);
    if (second < 0)
        return std::nullopt;

    int milliseconds = 0;
    if (fraction == Fraction::required) {
        if (!expect(text, pos, u'.'))
            return std::nullopt;
        int digits = 0;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
            // Later digits are still consumed, but not added up, so a long fraction cannot
            // overflow: ".1239" gives 123.
            if (digits < 3)
                milliseconds = milliseconds * 10 + (text[pos].unicode() - u'0');
            ++digits;
            ++pos;
        }
        if (digits == 0)
            return std::nullopt;
        // Scales a short fraction to milliseconds: ".5" reads as 5 with one digit, and two rounds
        // make it 500.
        for (int i = digits; i < 3; ++i)
            milliseconds *= 10;
    }

    int offsetSeconds = 0;
    if (expect(text, pos, u'Z')) {
        // UTC
    } else if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        const int sign = text[pos] == u'-' ? -1 : 1;
        ++pos;
        const int offsetHours = readDigits(text, pos, 2);
        if (offsetHours < 0 || offsetHours > 23 || !expect(text, pos, u':'))
            return std::nullopt;
        const int offsetMinutes = readDigits(text, pos, 2);
        if (offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    } else {
        // With fractions forbidden, a "." after the seconds ends up here, as it is neither "Z" nor
        // a sign.
        return std::nullopt;
    }
    // Anything after the zone, even a space, refuses the whole text.
    if (pos != text.size())
        return std::nullopt;

    const QDate date(year, month, day);
    const QTime time(hour, minute, second, milliseconds);
    // Catches what the digit counts let through, such as month 13, 30 February, hour 24 or second
    // 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Local time is UTC plus the offset, so the offset is subtracted: 12:00:00+02:00 has 7200
    // seconds and becomes 10:00:00 UTC. The date rolls over where needed.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace

QString iso8601Text(const QDateTime &dateTime)
{
    return wholeSecondsText(dateTime.toUTC()) + QLatin1Char('Z');
}

QString iso8601MillisecondsText(const QDateTime &dateTime)
{
    const QDateTime utc = dateTime.toUTC();
    return wholeSecondsText(utc)
        + QStringLiteral(".%1Z").arg(utc.time().msec(), 3, 10, QLatin1Char('0'));
}

std::optional<QDateTime> parseIso8601(QStringView text)
{
    return parse(text, Fraction::forbidden);
}

std::optional<QDateTime> parseIso8601WithFractionalSeconds(QStringView text)
{
    return parse(text, Fraction::required);
}

std::optional<QDateTime> parseIso8601AnyPrecision(QStringView text)
{
    // No text satisfies both rules, so the order does not change the result, only which form is
    // read in one pass.
    if (auto withFraction = parse(text, Fraction::required))
        return withFraction;
    return parse(text, Fraction::forbidden);
}

} // namespace quorvel
