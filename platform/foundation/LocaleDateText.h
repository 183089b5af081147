#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace quorvel {

// A moment as the platform's date formatter writes it for people: the locale's medium date style
// and short time style, joined as the locale joins them ("Jan 31, 2025, 2:05 PM" in English,
// "31.01.2025, 14:05" in German, "2025/01/31 14:05" in Japanese), in the system's time zone. Qt
// offers only the short and long styles; the locale data of ICU has them all.
QString mediumDateShortTimeText(const QDateTime &moment, const QLocale &locale = QLocale());

// A span of time from now as the platform's relative date-time formatter writes it in abbreviated
// units, in numbers: `count` of `unit` before now when `past`, after it otherwise ("2 hr. ago",
// "in 3 days" in English, "vor 2 Std." in German, "2 時間前" in Japanese).
enum class RelativeUnit { second, minute, hour, day, week, month, year };
QString abbreviatedRelativeText(qint64 count, RelativeUnit unit, bool past, const QLocale &locale = QLocale());

// A moment relative to now in that style, in its largest whole unit (a month counted as 30 days,
// a year as 365), seconds included: "30 sec. ago", "in 2 hr.", "3 days ago" in English,
// "vor 3 Tagen" in German, "3 日前" in Japanese.
QString relativeTimeText(const QDateTime &date, const QDateTime &now = QDateTime::currentDateTimeUtc(),
                         const QLocale &locale = QLocale());

} // namespace quorvel
