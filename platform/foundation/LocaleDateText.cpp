/*
 * Writes moments and time spans in a locale's own words through ICU's C formatters, falling back
 * to Qt's short format or to English unit words when ICU fails. relativeTimeText reduces two
 * moments to a whole count and a unit, and abbreviatedRelativeText puts that pair into words. A
 * formatter is opened for the one call and closed by its unique_ptr, so calls share no state.
 */
#include "platform/foundation/LocaleDateText.h"

#include <unicode/udat.h>
#include <unicode/ureldatefmt.h>

#include <memory>

namespace quorvel {

namespace {

// Qt's C locale writes as American English does; ICU has no locale of that name.
QByteArray icuLocaleName(const QLocale &locale)
{
    return locale.language() == QLocale::C ? QByteArrayLiteral("en_US") : locale.name().toUtf8();
}

} // namespace

QString mediumDateShortTimeText(const QDateTime &moment, const QLocale &locale)
{
    if (!moment.isValid())
        return QString();
    const QByteArray name = icuLocaleName(locale);
    UErrorCode status = U_ZERO_ERROR;
    // This call takes the time style before the date style. The null zone stands for ICU's default
    // time zone, and the null pattern is not needed with these two styles.
    const std::unique_ptr<UDateFormat, void (*)(UDateFormat *)> format(
        udat_open(UDAT_SHORT, UDAT_MEDIUM, name.constData(), nullptr, -1, nullptr, -1, &status), udat_close);
    if (U_FAILURE(status) || !format)
        return locale.toString(moment.toLocalTime(), QLocale::ShortFormat);
    UChar text[256];
    // Opening can leave a warning, such as a fallback locale, in status; it is cleared so the next
    // check concerns the formatting alone.
    status = U_ZERO_ERROR;
    const int32_t length = udat_format(format.get(), UDate(moment.toMSecsSinceEpoch()), text, 256, nullptr, &status);
    // For a text that does not fit, ICU reports an overflow and returns the length it needed, so
    // the buffer must not be read. A text of exactly 256 units fits but has no terminator, which
    // is why the length is passed on below.
    if (U_FAILURE(status) || length < 0 || length > 256)
        return locale.toString(moment.toLocalTime(), QLocale::ShortFormat);
    return QString(reinterpret_cast<const QChar *>(text), length);
}

QString abbreviatedRelativeText(qint64 count, RelativeUnit unit, bool past, const QLocale &locale)
{
    // Indexed by the value of RelativeUnit, as the names further down are: all three must keep the
    // same order.
    static constexpr URelativeDateTimeUnit units[] = {UDAT_REL_UNIT_SECOND, UDAT_REL_UNIT_MINUTE, UDAT_REL_UNIT_HOUR,
                                                      UDAT_REL_UNIT_DAY,    UDAT_REL_UNIT_WEEK,   UDAT_REL_UNIT_MONTH,
                                                      UDAT_REL_UNIT_YEAR};
    // ICU reads a negative offset as the past. Converting before negating gives -0.0 for a count
    // of zero, which keeps the direction that an integer zero would lose.
    const double offset = past ? -double(count) : double(count);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<URelativeDateTimeFormatter, void (*)(URelativeDateTimeFormatter *)> format(
        ureldatefmt_open(icuLocaleName(locale).constData(), nullptr, UDAT_STYLE_SHORT,
                         UDISPCTX_CAPITALIZATION_NONE, &status),
        ureldatefmt_close);
    UChar text[256];
    int32_t length = -1;
    // If the open failed, length stays -1 and the English wording below takes over.
    if (U_SUCCESS(status) && format)
        length = ureldatefmt_formatNumeric(format.get(), offset, units[int(unit)], text, 256, &status);
    if (U_FAILURE(status) || length < 0 || length > 256) {
        // Without the locale's data the words are English, the numbers still the locale's.
        static constexpr const char *names[] = {"sec.", "min.", "hr.", "days", "wk.", "mo.", "yr."};
        const QString name = unit == RelativeUnit::day && count == 1 ? QStringLiteral("day")
                                                                      : QString::fromLatin1(names[int(unit)]);
        const QString amount = locale.toString(count) + QLatin1Char(' ') + name;
        return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    }
    return QString(reinterpret_cast<const QChar *>(text), length);
}

QString relativeTimeText(const QDateTime &date, const QDateTime &now, const QLocale &locale)
{
    // Positive when date lies before now; zero counts as past in the call at the end.
    const qint64 seconds = date.secsTo(now);
    const qint64 magnitude = seconds < 0 ? -seconds : seconds;
    struct Unit {
        qint64 seconds;
        RelativeUnit unit;
    };
    // Largest unit first, since the loop stops at the first one that fits: 200000 seconds are less
    // than a week but at least a day, so they become 200000 / 86400 = 2 days. Below 60 nothing
    // fits and the count stays in seconds.
    static constexpr Unit units[] = {
        {365 * 86400, RelativeUnit::year}, {30 * 86400, RelativeUnit::month}, {7 * 86400, RelativeUnit::week},
        {86400, RelativeUnit::day},        {3600, RelativeUnit::hour},        {60, RelativeUnit::minute},
    };
    qint64 count = magnitude;
    RelativeUnit unit = RelativeUnit::second;
    for (const auto &candidate : units) {
        if (magnitude >= candidate.seconds) {
            count = magnitude / candidate.seconds;
            unit = candidate.unit;
            break;
        }
    }
    return abbreviatedRelativeText(count, unit, seconds >= 0, locale);
}

} // namespace quorvel
