/*
 * Turns validation findings into the forms in which they are reported: summary lines for the log,
 * and a JSON report with counts and an overall status. Both read the same list of warnings, and
 * the severity alone decides validity and status. The functions at the end supply the rectangle
 * texts and the overlap measure for rules that compare areas.
 */
#include "Quorvel/editor/document/draft-document/SemanticValidation.h"

#include "platform/foundation/FoundationJson.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/NumberFormat.h"

#include <algorithm>

namespace quorvel {

using Severity = SemanticValidationWarning::Severity;

namespace {

QString symbol(Severity severity)
{
    switch (severity) {
    case Severity::error: return QStringLiteral("❌");
    case Severity::warning: return QStringLiteral("⚠️");
    case Severity::info: return QStringLiteral("ℹ️");
    }
    return {};
}

qsizetype countOf(const SemanticValidationResult &result, Severity severity)
{
    return std::count_if(result.warnings.cbegin(), result.warnings.cend(),
                         [severity](const auto &warning) { return warning.severity == severity; });
}

} // namespace

QString SemanticValidationWarning::text(Severity severity) { return toRaw(severity).toUpper(); }

// Only errors make a result invalid; warnings and infos leave it valid, as does an empty list.
bool SemanticValidationResult::isValid() const { return countOf(*this, Severity::error) == 0; }

Severity SemanticValidationResult::highestSeverity() const
{
    // An empty list gives info. std::max compares the enumerators by their values, so Severity has
    // to stay declared from mildest to gravest.
    Severity highest = Severity::info;
    for (const auto &warning : warnings)
        highest = std::max(highest, warning.severity);
    return highest;
}

QStringList SemanticValidationResult::summaryLines() const
{
    if (warnings.isEmpty())
        return {QStringLiteral("✅ Semantic validation: no issues found.")};
    QStringList lines;
    for (const auto &warning : warnings) {
        QString line = symbol(warning.severity) + u' ' + SemanticValidationWarning::text(warning.severity) + QStringLiteral(": ")
                       + warning.message;
        // The index is printed as stored, and a finding about the whole document has none.
        if (warning.stepIndex)
            line += QStringLiteral(" (step %1)").arg(*warning.stepIndex);
        lines.append(line);
    }
    return lines;
}

void SemanticValidationResult::logSummary() const
{
    // Every line goes out at info level, errors too; the severity is in the line's own text.
    for (const QString &line : summaryLines())
        LogSink::info(QStringLiteral("Export2VideoService"), line);
}

// Members are initialised in the order of their declaration, not of this list, so errorCount and
// warningCount must be declared before status, which reads them. Two warnings and no error give
// "WARNING"; an empty result gives "INFO". The time is passed in, so a fixed one gives a
// repeatable report.
SemanticValidationReport::SemanticValidationReport(const SemanticValidationResult &result, const QDateTime &now)
    : isValid(result.isValid())
    , errorCount(countOf(result, Severity::error))
    , warningCount(countOf(result, Severity::warning))
    , infoCount(countOf(result, Severity::info))
    , status(errorCount > 0 ? QStringLiteral("ERROR") : warningCount > 0 ? QStringLiteral("WARNING") : QStringLiteral("INFO"))
    , timestamp(iso8601Text(now.toUTC()))
{
    for (const auto &warning : result.warnings)
        warnings.append({SemanticValidationWarning::text(warning.severity), warning.message, warning.stepIndex});
}

QByteArray SemanticValidationReport::json() const
{
    nlohmann::json list = nlohmann::json::array();
    for (const Warning &warning : warnings) {
        nlohmann::json entry{{"message", warning.message.toStdString()}, {"severity", warning.severity.toStdString()}};
        // Without a step the key is left out rather than written as null, so readers must treat it
        // as optional.
        if (warning.stepIndex)
            entry["stepIndex"] = *warning.stepIndex;
        list.push_back(std::move(entry));
    }
    const nlohmann::json report{{"errorCount", errorCount}, {"infoCount", infoCount},   {"isValid", isValid},
                                {"status", status.toStdString()}, {"timestamp", timestamp.toStdString()},
                                {"warningCount", warningCount}, {"warnings", std::move(list)}};
    return coding::writeFoundationJson(report);
}

QString rectangleText(const QRectF &rect)
{
    return QStringLiteral("(x: %1, y: %2, w: %3, h: %4)")
        .arg(formatFixed(rect.x(), 1), formatFixed(rect.y(), 1), formatFixed(rect.width(), 1), formatFixed(rect.height(), 1));
}

QString transitionRectangleText(const QRectF &outgoing, const QRectF &incoming)
{
    return QStringLiteral("outgoing ") + rectangleText(outgoing) + QStringLiteral(", incoming ") + rectangleText(incoming);
}

// Intersection over union, from 0 (apart) to 1 (the same area). Two 10 × 10 squares shifted by 5
// along x share 50 of 150, which gives about 0.33.
double overlapRatio(const QRectF &a, const QRectF &b)
{
    const QRectF intersection = a.intersected(b);
    const double common = intersection.width() * intersection.height();
    // Rectangles that only touch share no area and count as apart; the negated comparison also
    // catches a NaN area.
    if (intersection.isNull() || !(common > 0))
        return 0;
    // The shared area is in both products, so it is taken off once: 100 + 100 − 50 = 150.
    const double unionArea = a.width() * a.height() + b.width() * b.height() - common;
    return unionArea > 0 ? common / unionArea : 0;
}

} // namespace quorvel
