#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// The inspector's number formatter: decimal texts with a fixed range of fraction digits in the
// user's locale (its digits, decimal separator and minus sign), without grouping or exponent.
struct InspectorNumberFormatter {
    int minimumFractionDigits = 0;
    int maximumFractionDigits = 2;

    // Minimum and maximum fraction digits both `digits`, as the slider rows make it.
    static InspectorNumberFormatter withFractionDigits(int digits);

    // Rounded to the maximum fraction digits, trailing zeros dropped down to the minimum; none for
    // a value that is not finite.
    std::optional<QString> string(double value) const;
    // A number as the locale writes it ("1,5" in German), or a plain decimal number with a point
    // ("-1.5", "42", ".5"); none for anything else and for a value that does not fit a double.
    std::optional<double> number(const QString &text) const;
};

// The text of `value` × `displayMultiplier`: the formatter's string, or, when it gives none, the
// product printed with "%0.*f" at the formatter's maximum fraction digits.
QString formatNumber(double value, const InspectorNumberFormatter &formatter, double displayMultiplier);

// A typed number: the formatter's reading, else the C-locale reading of the whole text. An infinity
// ("inf", "1e400") is a number, for the caller to clamp; a text that only reads as not-a-number
// ("nan") is refused, since no range can hold it and it must not reach the project.
std::optional<double> parseInspectorNumber(const QString &text, const InspectorNumberFormatter &formatter);

} // namespace quorvel
