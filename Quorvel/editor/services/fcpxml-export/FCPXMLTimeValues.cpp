/*
 * Turns frame counts and exact fractions into time strings and holds the checked arithmetic behind
 * them, beside small helpers for the element tree and the writer's sort orders. Fractions count
 * project frames; the rate comes in at rationalTimeString, which multiplies it into the
 * denominator. An overflow travels outward as an empty optional as far as sourceTimeString, which
 * then writes the plain frame count, so its callers get a string either way.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLTimeValues.h"

#include "Quorvel/editor/services/fcpxml-export/CheckedArithmetic.h"

#include <algorithm>

namespace quorvel {

QString fcpxmlTimeString(qint64 frames, qint64 fps)
{
    if (frames == 0)
        return QStringLiteral("0s");
    return QStringLiteral("%1/%2s").arg(frames).arg(fps);
}

QString fcpxmlTimeString(const FCPXMLSemanticPlan::RationalTime &time)
{
    if (time.numerator == 0)
        return QStringLiteral("0s");
    return QStringLiteral("%1/%2s").arg(time.numerator).arg(time.denominator);
}

namespace {

// Divides both by their greatest common divisor; the denominator must already be positive.
FCPXMLFraction reduced(qint64 numerator, qint64 denominator)
{
    // Zero has one form, 0/1, so that zeros from different denominators compare equal.
    if (numerator == 0)
        return {0, 1};
    // The magnitude is unsigned, so the lowest 64-bit numerator has one too. The divisor cannot
    // exceed the positive denominator, which makes the casts back to signed below fit.
    const quint64 divisor = checked::gcd(checked::magnitude(numerator), static_cast<quint64>(denominator));
    if (divisor < 2)
        return {numerator, denominator};
    return {numerator / static_cast<qint64>(divisor), denominator / static_cast<qint64>(divisor)};
}

std::optional<FCPXMLFraction> combined(FCPXMLFraction first, FCPXMLFraction second, bool subtract)
{
    // Cross-multiplies before adding or subtracting: 1/2 and 1/3 give 3 and 2 over 6, so the sum
    // is 5/6 and the difference 1/6.
    const auto left = checked::multiply(first.numerator, second.denominator);
    const auto right = checked::multiply(first.denominator, second.numerator);
    const auto denominator = checked::multiply(first.denominator, second.denominator);
    // FCPXMLFraction does not enforce a positive denominator, so it is checked here, before
    // reduced() relies on it.
    if (!left || !right || !denominator || *denominator <= 0)
        return std::nullopt;
    const auto numerator = subtract ? checked::subtract(*left, *right) : checked::add(*left, *right);
    if (!numerator)
        return std::nullopt;
    return reduced(*numerator, *denominator);
}

} // namespace

namespace FCPXMLFractions {

FCPXMLFraction whole(qint64 value)
{
    return {value, 1};
}

std::optional<FCPXMLFraction> scaled(qint64 a, qint64 b, qint64 c)
{
    if (a == 0)
        return FCPXMLFraction{0, 1};
    const auto product = checked::multiply(a, b);
    if (!product)
        return std::nullopt;
    return reduced(*product, std::max<qint64>(c, 1));
}

std::optional<FCPXMLFraction> sum(FCPXMLFraction first, FCPXMLFraction second)
{
    return combined(first, second, false);
}

std::optional<FCPXMLFraction> difference(FCPXMLFraction first, FCPXMLFraction second)
{
    return combined(first, second, true);
}

} // namespace FCPXMLFractions

std::optional<QString> FCPXMLElement::attribute(const QString &attributeName) const
{
    // The first match wins. addAttribute appends without looking for the name, so a repeated one
    // stays in the list but is not found here.
    for (const auto &[key, value] : attributes) {
        if (key == attributeName)
            return value;
    }
    return std::nullopt;
}

namespace FCPXMLSemanticWriter {

std::optional<QString> rationalTimeString(qint64 numerator, qint64 denominator, qint64 fps)
{
    if (numerator == 0)
        return QStringLiteral("0s");
    // 36/1 frames at 24 fps become 36/24, then "3/2s"; 48/1 become 2/1, written "2s".
    const auto scaledDenominator = checked::multiply(denominator, std::max<qint64>(fps, 1));
    if (!scaledDenominator)
        return std::nullopt;
    const quint64 divisor = std::max<quint64>(checked::gcd(checked::magnitude(numerator), checked::magnitude(*scaledDenominator)), 1);
    // A numerator of the lowest value has no positive counterpart: only a divisor of 1 leaves it whole.
    const qint64 top = divisor == 1 ? numerator : numerator / static_cast<qint64>(divisor);
    const qint64 bottom = divisor == 1 ? *scaledDenominator : *scaledDenominator / static_cast<qint64>(divisor);
    if (bottom == 1)
        return QStringLiteral("%1s").arg(top);
    return QStringLiteral("%1/%2s").arg(top).arg(bottom);
}

QString sourceTimeString(const std::optional<FCPXMLFraction> &exact, qint64 frames, qint64 fps)
{
    // An exact time of 48/1 with 48 frames takes the unreduced form "48/24s", like the other frame
    // times, instead of "2s".
    if (exact && !(exact->denominator == 1 && exact->numerator == frames)) {
        if (const auto text = rationalTimeString(exact->numerator, exact->denominator, fps))
            return *text;
    }
    return fcpxmlTimeString(frames, fps);
}

FCPXMLElement makeElement(const QString &name)
{
    return FCPXMLElement{name, {}, {}, {}};
}

void addAttribute(const QString &name, const QString &value, FCPXMLElement &element)
{
    element.attributes.append({name, value});
}

// Stability matters: tracks sharing a lane keep the plan's order, which settles both the choice of
// the primary and the numbering of connected lanes.
void sortTracksByLane(QList<FCPXMLSemanticPlan::Track> &tracks)
{
    std::stable_sort(tracks.begin(), tracks.end(), [](const auto &a, const auto &b) { return a.lane < b.lane; });
}

void sortItemsByOffset(QList<FCPXMLSemanticPlan::TimelineItem> &items)
{
    std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.offsetFrames < b.offsetFrames; });
}

void sortEffectsByID(QList<FCPXMLNativeMappingRegistry::EffectReference> &effects)
{
    std::stable_sort(effects.begin(), effects.end(), [](const auto &a, const auto &b) { return a.id < b.id; });
}

} // namespace FCPXMLSemanticWriter

} // namespace quorvel
