/*
 * Converts times to frames and to document text, picks a caption's text and orders resource ids.
 * The functions share no state and can be called in any order. Where frame arithmetic can leave
 * the 64-bit range they return no value, and the caller decides whether that is an error.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"

#include "Quorvel/editor/services/fcpxml-export/CheckedArithmetic.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLTimeValues.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/timeline-model/SegmentModel.h"

#include <cmath>

namespace quorvel::FCPXMLSemanticPlanning {

std::optional<qint64> frames(double seconds, qint64 fps)
{
    // std::round rounds halves away from zero.
    const auto rounded = checked::integer(std::round(static_cast<double>(fps) * seconds));
    if (!rounded)
        return std::nullopt;
    // Keeps a very short clip from vanishing: 0.01 s at 25 fps rounds to 0 and becomes 1. Zero and
    // negative times are not raised.
    if (seconds > 0 && *rounded < 1)
        return 1;
    return *rounded;
}

QString formatNumber(double value)
{
    if (std::fabs(value - std::round(value)) < 0.000001)
        return formatFixed(value, 0);
    QString text = formatFixed(value, 6);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

std::optional<QString> centredTimeString(qint64 endFrames, qint64 durationFrames, qint64 fps)
{
    // Counting in half frames keeps the sum in integers: end 50 and duration 10 give 90, which is
    // even and so frame 45 exactly.
    const auto twiceEnd = checked::multiply(endFrames, 2);
    const auto doubled = twiceEnd ? checked::subtract(*twiceEnd, durationFrames) : std::nullopt;
    if (!doubled)
        return std::nullopt;
    if (*doubled < 1)
        return QStringLiteral("0s");
    if (*doubled % 2 == 0)
        return fcpxmlTimeString(*doubled / 2, fps);
    const auto halfFrameRate = checked::multiply(std::max<qint64>(fps, 1), 2);
    if (!halfFrameRate)
        return std::nullopt;
    return QStringLiteral("%1/%2s").arg(*doubled).arg(*halfFrameRate);
}

QString captionText(const SegmentModel &segment)
{
    if (segment.text && !Text::isBlank(*segment.text))
        return *segment.text;
    if (segment.caption)
        return segment.caption->fullText();
    return {};
}

bool resourceIDLess(const QString &a, const QString &b)
{
    // The number after the first character, with an optional sign; none when that is no integer.
    const auto number = [](const QString &id) -> std::optional<qlonglong> {
        QStringView digits = QStringView(id).mid(1);
        if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
            digits = digits.mid(1);
        if (digits.isEmpty())
            return std::nullopt;
        // Checked by hand because toLongLong would also accept surrounding spaces.
        for (const QChar c : digits) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        }
        bool ok = false;
        const qlonglong value = QStringView(id).mid(1).toLongLong(&ok);
        // Digits too large for 64 bits count as no number.
        return ok ? std::optional(value) : std::nullopt;
    };
    const auto left = number(a);
    const auto right = number(b);
    // Puts r2 before r10, which text order would reverse. Equal numbers such as r2 and r02 fall
    // through to the text comparison.
    if (left && right && *left != *right)
        return *left < *right;
    if (left.has_value() != right.has_value())
        return left.has_value();
    return a < b;
}

} // namespace quorvel::FCPXMLSemanticPlanning
