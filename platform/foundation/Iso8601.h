#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace quorvel {

// ISO 8601 internet date-time texts (RFC 3339), written in UTC with the zone "Z".

// "2025-01-31T23:59:59Z": the sub-second part is dropped (truncated, not rounded).
QString iso8601Text(const QDateTime &dateTime);

// "2025-01-31T23:59:59.123Z": three digits of milliseconds.
QString iso8601MillisecondsText(const QDateTime &dateTime);

// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+HH:MM"/"-HH:MM", whole
// seconds only: a fraction, a missing zone, a date alone or an impossible date gives
// nothing. The result is in UTC.
std::optional<QDateTime> parseIso8601(QStringView text);

// The same with a fraction of one or more digits after the seconds, which is required.
// Digits beyond milliseconds are dropped.
std::optional<QDateTime> parseIso8601WithFractionalSeconds(QStringView text);

// With a fraction first, then without: the common "either form" reading.
std::optional<QDateTime> parseIso8601AnyPrecision(QStringView text);

} // namespace quorvel
