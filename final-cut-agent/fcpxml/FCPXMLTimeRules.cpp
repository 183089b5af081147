/*
 * Validates the times in an FCPXML tree and reports problems as text without changing it.
 * isValidFCPXMLTime decides what counts as a legal time, and both the error check and the duration
 * warnings rely on it. The checks divide the work: malformed times are errors, well-formed
 * durations of zero or less are warnings, and leftover authoring attributes are errors of their
 * own. The transition diagnostic is informational and looks at no timing at all.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "final-cut-agent/fcpxml/FCPXMLTimeText.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/TextUtilities.h"

#include <limits>

namespace quorvel {

namespace {

const QString authoringPrefix = QStringLiteral("quorvel-");

// A signed decimal integer that fits 64 bits and has a magnitude (-2^63 has none).
bool isRepresentableInteger(QStringView text)
{
    const std::optional<qint64> value = parseDecimalInt64(text, false);
    return value && *value != std::numeric_limits<qint64>::min();
}

bool isDurationChecked(const FCPXMLElement &element)
{
    for (const char *name : {"sequence", "asset-clip", "video", "audio", "title", "caption", "gap", "transition"}) {
        if (element.isNamed(name))
            return true;
    }
    return false;
}

} // namespace

// The names depend on the element because the same attribute can mean different things: value is a
// time on a timept, but on a keyframe it is not checked as one.
QSet<QString> FCPXMLProfileService::timeAttributeNames(const QString &elementName)
{
    QSet<QString> names = {QStringLiteral("offset"), QStringLiteral("start"), QStringLiteral("duration"),
                           QStringLiteral("tcStart"), QStringLiteral("frameDuration")};
    if (elementName == QStringLiteral("timept"))
        names << QStringLiteral("time") << QStringLiteral("value");
    else if (elementName == QStringLiteral("keyframe"))
        names << QStringLiteral("time");
    return names;
}

// Tests the form only: one optional minus, then at least one digit. A plus sign or a lone minus
// fails. Size is not limited here, so isValidFCPXMLTime checks separately that the number fits 64
// bits.
bool FCPXMLProfileService::isSignedDecimalInteger(const QString &text)
{
    const QStringView digits = text.startsWith(QLatin1Char('-')) ? QStringView(text).mid(1) : QStringView(text);
    return !digits.isEmpty() && !containsNonDigit(digits.toString());
}

// Only ASCII digits count. Empty text gives false, so callers must test for emptiness themselves.
bool FCPXMLProfileService::containsNonDigit(const QString &text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return true;
    }
    return false;
}

// Accepts whole seconds such as 4s and fractions such as 120/30s, with a minus allowed on the
// whole number or the numerator. Refused are 1.5s, 4 without its unit, 1/0s and 1/-2s. Surrounding
// whitespace is ignored.
bool FCPXMLProfileService::isValidFCPXMLTime(const QString &text)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(text);
    if (trimmed.size() < 2 || !trimmed.endsWith(QLatin1Char('s')))
        return false;
    const QStringView body = QStringView(trimmed).chopped(1);
    if (body.contains(QLatin1Char('.')))
        return false;
    if (body.contains(QLatin1Char('/'))) {
        // The split drops empty pieces, so /30s and 120/s yield one piece and fail the count. A
        // second slash stays in the second piece: 1/2/3s gives 1 and 2/3, and the denominator
        // check then refuses it.
        const std::vector<QStringView> pieces = FCPXMLTimeText::splitOnceOmittingEmpty(body, QLatin1Char('/'));
        if (pieces.size() != 2)
            return false;
        const QString numerator = pieces[0].toString();
        const QString denominator = pieces[1].toString();
        if (!isSignedDecimalInteger(numerator) || !isRepresentableInteger(numerator))
            return false;
        if (denominator.isEmpty() || containsNonDigit(denominator))
            return false;
        // A denominator too large for 64 bits gives no value and fails along with zero.
        const std::optional<qint64> value = parseDecimalInt64(denominator, false);
        return value && *value > 0;
    }
    const QString whole = body.toString();
    return isSignedDecimalInteger(whole) && isRepresentableInteger(whole);
}

QStringList FCPXMLProfileService::invalidTimeErrors(FCPXMLElement root)
{
    QStringList errors;
    for (const FCPXMLElement &element : allElements(root)) {
        const QString name = element.name();
        const QSet<QString> timeNames = timeAttributeNames(name);
        for (const FCPXMLElement::Attribute &attribute : element.attributes()) {
            if (!timeNames.contains(attribute.name))
                continue;
            const QString value = Text::trimmingWhitespaceAndNewlines(attribute.value);
            // Blank time attributes are passed over, so this check reports malformed text but not
            // absent values.
            if (value.isEmpty() || isValidFCPXMLTime(value))
                continue;
            errors << QLatin1Char('<') + name + QStringLiteral("> has invalid FCPXML time ") + attribute.name
                          + QStringLiteral("='") + value
                          + QStringLiteral("'. Use whole seconds like 4s or rational seconds like 120/30s; decimal seconds such as 1.5s are not valid FCPXML time values.");
        }
    }
    return errors;
}

// Goes by prefix alone, so names that normalizeTimes would refuse are reported here as well.
QStringList FCPXMLProfileService::authoringAttributeErrors(FCPXMLElement root)
{
    QStringList errors;
    for (const FCPXMLElement &element : allElements(root)) {
        for (const FCPXMLElement::Attribute &attribute : element.attributes()) {
            if (!attribute.name.startsWith(authoringPrefix))
                continue;
            errors << QLatin1Char('<') + element.name() + QStringLiteral("> still has Quorvel authoring attribute '")
                          + attribute.name
                          + QStringLiteral("'. Run normalize_fcpxml_times before validate/propose so only legal FCPXML reaches Final Cut.");
        }
    }
    return errors;
}

QStringList FCPXMLProfileService::nonPositiveDurationWarnings(FCPXMLElement root)
{
    QStringList warnings;
    for (const FCPXMLElement &element : allElements(root)) {
        if (!isDurationChecked(element))
            continue;
        const std::optional<QString> raw = element.attribute("duration");
        if (!raw)
            continue;
        const QString duration = Text::trimmingWhitespaceAndNewlines(*raw);
        // A malformed duration is left to invalidTimeErrors, so the same value does not draw both
        // an error and a warning.
        if (!isValidFCPXMLTime(duration))
            continue;
        const std::optional<double> seconds = fcpxmlTimeSeconds(duration);
        // Zero counts as well: 0s and -1/2s both give a warning.
        if (seconds && *seconds <= 0) {
            warnings << QLatin1Char('<') + element.name() + QStringLiteral("> has non-positive duration '") + duration
                            + QStringLiteral("'. Final Cut may import it unpredictably or make it hard to edit.");
        }
    }
    return warnings;
}

// Gives at most one entry for the whole document, with the number of transitions in its text, so
// three transitions still make one diagnostic. Without transitions the list is empty.
QList<FCPXMLProfileValidationReport::Diagnostic> FCPXMLProfileService::transitionTimingDiagnostics(FCPXMLElement root)
{
    qint64 transitions = 0;
    for (const FCPXMLElement &element : allElements(root)) {
        if (element.isNamed("transition"))
            ++transitions;
    }
    if (transitions == 0)
        return {};
    return {FCPXMLProfileValidationReport::Diagnostic{
        QStringLiteral("info"), QStringLiteral("transition_time_arithmetic"),
        QStringLiteral("Found ") + QString::number(transitions)
            + QStringLiteral(" native <transition> node(s). When editing transition timing from decimal seconds, draft with quorvel-centered-cut-seconds and quorvel-duration-seconds, then run normalize_fcpxml_times before validation/proposal.")}};
}

} // namespace quorvel
