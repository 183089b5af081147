#pragma once

#include <QString>

namespace quorvel {

// Number texts for files, wire messages and logs, never touched by the locale.

// Swift's description of a Double: the shortest text that reads back to the same value,
// with at least one decimal ("1.0", "0.1", "-0.0"), in exponent form below 1e-4 and from
// 1e16 on ("1e-05", "1.5e+16"); "inf", "-inf" and "nan" for the rest.
QString formatDouble(double value);

// The shortest round-trip text without a forced decimal ("1", "0.5", "1e+16").
QString formatShortest(double value);

// printf's "%.<decimals>f": fixed decimals, rounded from the exact binary value.
QString formatFixed(double value, int decimals);

QString formatInteger(qint64 value);

} // namespace quorvel
