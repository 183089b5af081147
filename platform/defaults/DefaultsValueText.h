#pragma once

#include <QString>

// How Foundation reads a stored text as a boolean or a number (NSString's boolValue,
// integerValue and doubleValue): leading white space is skipped, the longest leading number
// counts and the rest is ignored; a text without one reads as zero or false.
namespace quorvel::DefaultsValueText {

// True when, after white space, an optional sign and leading zeros, the text begins with
// "Y", "y", "T", "t" or a digit 1-9.
bool boolValue(const QString &text);
// The leading integer, saturated at the qint64 range.
qint64 integerValue(const QString &text);
// The leading decimal number ("2.5e3", ".5", "-1.25abc").
double doubleValue(const QString &text);
// A double truncated toward zero and clamped to the qint64 range (NaN is 0).
qint64 truncated(double value);

} // namespace quorvel::DefaultsValueText
