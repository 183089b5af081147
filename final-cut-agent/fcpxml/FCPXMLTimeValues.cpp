/*
 * Turns FCPXML time text and decimal seconds into exact fractions, does arithmetic on them and
 * writes them back as text. Parsed and computed times go through reduceTime, so comparison and
 * formatting can rely on lowest terms with the sign in the numerator. Bad input and 64-bit
 * overflow leave by the same kind of thrown error, whereas a document with no usable frame
 * duration gives an empty optional.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "final-cut-agent/fcpxml/FCPXMLTimeText.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/TextUtilities.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace quorvel {

namespace {

constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

// Does not return, so code after a guard that calls it may dereference the optionals or divide by
// the values just checked.
[[noreturn]] void fail(const QString &message)
{
    throw FCPXMLProfileError::invalidAuthoringTimeValue(message);
}

[[noreturn]] void failOverflow()
{
    fail(QStringLiteral("FCPXML time arithmetic overflowed 64-bit range."));
}

qint64 checkedMultiply(qint64 a, qint64 b)
{
    qint64 product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        failOverflow();
    return product;
}

} // namespace

// Moves the sign to the numerator, then divides both parts by their greatest common divisor: 6/-4
// becomes -6/4, the divisor is 2 and the result is -3/2.
FCPXMLTimeValue FCPXMLProfileService::reduceTime(qint64 numerator, qint64 denominator)
{
    if (denominator == 0)
        fail(QStringLiteral("FCPXML time denominator cannot be zero."));
    // The one value whose magnitude has no signed 64-bit form.
    if (numerator == int64Min || denominator == int64Min)
        fail(QStringLiteral("FCPXML time value is out of representable 64-bit range."));
    // Both negations are defined only because the minimum 64-bit value was refused above, even
    // where reduction would have made it fit.
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    if (numerator == 0)
        return FCPXMLTimeValue{0, 1};
    const qint64 divisor = std::gcd(numerator < 0 ? -numerator : numerator, denominator);
    return FCPXMLTimeValue{numerator / divisor, denominator / divisor};
}

// Accepts whole seconds or a fraction, with the unit required: "90/60s" gives 3/2 and "3s" gives
// 3/1. Error messages quote the text as passed in, before trimming.
FCPXMLTimeValue FCPXMLProfileService::parseFCPXMLTime(const QString &text)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(text);
    if (trimmed.size() < 2 || !trimmed.endsWith(QLatin1Char('s')))
        fail(QStringLiteral("expected FCPXML time ending in 's', got '") + text + QLatin1Char('\''));
    const QStringView body = QStringView(trimmed).chopped(1);
    if (body.contains(QLatin1Char('.')))
        fail(QStringLiteral("decimal FCPXML time '") + text + QStringLiteral("' is invalid; use rational seconds like 45/30s"));
    if (body.contains(QLatin1Char('/'))) {
        const std::vector<QStringView> pieces = FCPXMLTimeText::splitOnceOmittingEmpty(body, QLatin1Char('/'));
        const std::optional<qint64> numerator = pieces.size() == 2 ? parseDecimalInt64(pieces[0]) : std::nullopt;
        const std::optional<qint64> denominator = pieces.size() == 2 ? parseDecimalInt64(pieces[1]) : std::nullopt;
        if (!numerator || !denominator || *denominator <= 0)
            fail(QStringLiteral("invalid FCPXML rational time '") + text + QLatin1Char('\''));
        return reduceTime(*numerator, *denominator);
    }
    const std::optional<qint64> seconds = parseDecimalInt64(body);
    if (!seconds)
        fail(QStringLiteral("invalid FCPXML time '") + text + QLatin1Char('\''));
    return reduceTime(*seconds, 1);
}

// Expects a value in lowest terms: 3/2 gives "3/2s" and 2/1 gives "2s", but an unreduced 4/2 would
// come out as "4/2s".
QString FCPXMLProfileService::formatFCPXMLTime(const FCPXMLTimeValue &value)
{
    if (value.numerator == 0)
        return QStringLiteral("0s");
    if (value.denominator == 1)
        return QString::number(value.numerator) + QLatin1Char('s');
    return QString::number(value.numerator) + QLatin1Char('/') + QString::number(value.denominator) + QLatin1Char('s');
}

// Returns the second argument minus the first. With subtrahend 1/3 and minuend 3/2, ad is 9, cb is
// 2 and bd is 6, giving 7/6. The products are formed before reduction, so a result that would fit
// once reduced can still be reported as overflow.
FCPXMLTimeValue FCPXMLProfileService::subtractTime(const FCPXMLTimeValue &subtrahend, const FCPXMLTimeValue &minuend)
{
    const qint64 ad = checkedMultiply(minuend.numerator, subtrahend.denominator);
    const qint64 cb = checkedMultiply(subtrahend.numerator, minuend.denominator);
    qint64 difference = 0;
    if (__builtin_sub_overflow(ad, cb, &difference))
        failOverflow();
    const qint64 bd = checkedMultiply(minuend.denominator, subtrahend.denominator);
    return reduceTime(difference, bd);
}

FCPXMLTimeValue FCPXMLProfileService::halveTime(const FCPXMLTimeValue &value)
{
    if (value.numerator % 2 == 0)
        return reduceTime(value.numerator / 2, value.denominator);
    // An odd numerator is halved by doubling the denominator, as 1/30 becomes 1/60; from 2^62 on,
    // the doubling would pass the signed 64-bit limit.
    if (value.denominator >= (qint64(1) << 62))
        failOverflow();
    return reduceTime(value.numerator, value.denominator * 2);
}

// Finds the nearest whole number of frames and returns that many frame durations: 1.02 seconds at
// 1/30 is 30.6 frames, which rounds to 31 and gives 31/30.
FCPXMLTimeValue FCPXMLProfileService::snapSecondsToFrameGrid(double seconds, const FCPXMLTimeValue &frameDuration)
{
    if (!std::isfinite(seconds))
        fail(QStringLiteral("Quorvel FCPXML authoring seconds must be finite."));
    if (frameDuration.numerator < 1 || frameDuration.denominator < 1)
        fail(QStringLiteral("frame duration must be a positive rational."));
    // Multiply first, then divide; std::round takes halves away from zero.
    const double frames = std::round(double(frameDuration.denominator) * seconds / double(frameDuration.numerator));
    constexpr double twoTo63 = 9223372036854775808.0;
    // The upper end is strict because 2^63 itself has no qint64 form, and converting a double
    // outside the range is undefined.
    if (!(frames >= -twoTo63 && frames < twoTo63))
        fail(QStringLiteral("Quorvel FCPXML authoring seconds are too large to snap to a frame grid."));
    return reduceTime(checkedMultiply(frameDuration.numerator, qint64(frames)), frameDuration.denominator);
}

FCPXMLTimeValue FCPXMLProfileService::parseAuthoringSeconds(const QString &text, const FCPXMLTimeValue &frameDuration)
{
    const std::optional<double> seconds = parseCLocaleDouble(Text::trimmingWhitespaceAndNewlines(text));
    if (!seconds || !std::isfinite(*seconds)) {
        fail(QStringLiteral("Quorvel FCPXML authoring seconds must be a finite decimal number, got '") + text
             + QStringLiteral("'."));
    }
    return snapSecondsToFrameGrid(*seconds, frameDuration);
}

// Follows the first sequence's format reference to that format's frameDuration. A missing link, or
// a duration of zero or less, gives nullopt, but malformed duration text throws from
// parseFCPXMLTime.
std::optional<FCPXMLTimeValue> FCPXMLProfileService::sequenceFrameDuration(FCPXMLElement root)
{
    const FormatTable formats = formatElementsByID(root);
    const FCPXMLElement sequence = firstElement("sequence", root);
    if (!sequence)
        return std::nullopt;
    const std::optional<QString> formatID = sequence.trimmedAttribute("format");
    if (!formatID || !formats.contains(*formatID))
        return std::nullopt;
    const std::optional<QString> frameDuration = formats.value(*formatID).trimmedAttribute("frameDuration");
    if (!frameDuration)
        return std::nullopt;
    const FCPXMLTimeValue value = parseFCPXMLTime(*frameDuration);
    if (value.numerator < 1)
        return std::nullopt;
    return value;
}

void FCPXMLProfileService::setAttribute(const QString &name, const QString &value, FCPXMLElement element)
{
    element.setAttribute(name, value);
}

} // namespace quorvel
