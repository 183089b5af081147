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

// At most `significantDigits` significant digits and at most `maxFractionDigits` decimals,
// rounded from the exact binary value, never in exponent form and without trailing zeros
// ("2", "0.333333333333333" for 15 digits, "0.0000001", "1000000000000000000000"); "nan",
// "inf" and "-inf" for the rest. Keeps the sign of a negative value that rounds to zero ("-0").
QString formatPlainSignificant(double value, int significantDigits, int maxFractionDigits);

QString formatInteger(qint64 value);

// A time limit in the words of a message: whole minutes as minutes, else seconds ("15 minutes",
// "1 minute", "90 seconds", "0.3 seconds").
QString formatDurationWords(double seconds);

} // namespace quorvel
