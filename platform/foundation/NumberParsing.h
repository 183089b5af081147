#pragma once

#include <QStringView>

#include <optional>

namespace quorvel {

// Number readers for texts from files and other processes, never touched by the locale.

// The whole text read as a double the way the C library's strtod reads it in the C locale
// (optional sign, digits with an optional point and exponent, hexadecimal floats, "inf",
// "nan"), with nothing before or after it: no leading blank, no unit, no decimal comma.
std::optional<double> parseCLocaleDouble(QStringView text);

// The whole text read as a number in decimal or exponent notation: an optional sign, ASCII digits
// with an optional point (or a point and digits), an optional exponent; nothing before or after
// it. Unlike parseCLocaleDouble, no hexadecimal, "inf" or "nan". A value beyond a double's range
// reads as an infinity.
std::optional<double> parseDecimalDouble(QStringView text);

// The whole text read as a base-10 signed 64-bit integer: an optional sign ("+" only when
// allowPlus), then one or more ASCII digits, leading zeros of any number; nothing else, no overflow.
std::optional<qint64> parseDecimalInt64(QStringView text, bool allowPlus = true);

} // namespace quorvel
