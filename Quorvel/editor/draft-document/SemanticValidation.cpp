/*
 * Reduces a list of validation findings to a verdict, log lines and a JSON report, and offers
 * helpers for rectangles. The result object feeds the rest: its severities are counted to decide
 * validity and status, and the report copies counts and findings when it is built, so later
 * changes to the result do not reach it. Warnings and infos leave a result valid; a single error
 * does not.
 */
#include "Quorvel/editor/draft-document/SemanticValidation.h"

#include "platform/foundation/Iso8601.h"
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

QByteArray jsonString(const QString &text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += QStringLiteral("\\u%1").arg(static_cast<int>(c), 4, 16, QLatin1Char('0')).toLatin1();
            else
                out += c;
        }
    }
    return out + "\"";
}

qsizetype countOf(const SemanticValidationResult &result, Severity severity)
{
    return std::count_if(result.warnings.cbegin(), result.warnings.cend(),
                         [severity](const auto &warning) { return warning.severity == severity; });
}

} // namespace

QString SemanticValidationWarning::text(Severity severity) { return toRaw(severity).toUpper(); }

bool SemanticValidationResult::isValid() const { return countOf(*this, Severity::error) == 0; }

// Relies on the enumerators being ordered from info up to error, as std::max compares them by
// value. An empty list gives info.
Severity SemanticValidationResult::highestSeverity() const
{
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
        // The index is printed as stored, with nothing added: index 2 reads "(step 2)".
        if (warning.stepIndex)
            line += QStringLiteral(" (step %1)").arg(*warning.stepIndex);
        lines.append(line);
    }
    return lines;
}

void SemanticValidationResult::logSummary() const
{
    for (const QString &line : summaryLines())
        LogSink::info(QStringLiteral("Export2VideoService"), line);
}

// Members are initialised in the order the class declares them, so both counts must be declared
// before status, which reads them. Two warnings and no error give "WARNING"; an empty result gives
// "INFO".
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

// Keys are written by hand in alphabetical order, so a new field has to be put in its place here.
// A finding without a step leaves stepIndex out instead of writing null.
QByteArray SemanticValidationReport::json() const
{
    QByteArray out = "{\n";
    out += "  \"errorCount\" : " + QByteArray::number(errorCount) + ",\n";
    out += "  \"infoCount\" : " + QByteArray::number(infoCount) + ",\n";
    out += QByteArray("  \"isValid\" : ") + (isValid ? "true" : "false") + ",\n";
    out += "  \"status\" : " + jsonString(status) + ",\n";
    out += "  \"timestamp\" : " + jsonString(timestamp) + ",\n";
    out += "  \"warningCount\" : " + QByteArray::number(warningCount) + ",\n";
    out += "  \"warnings\" : [";
    for (qsizetype i = 0; i < warnings.size(); ++i) {
        const Warning &warning = warnings.at(i);
        out += i == 0 ? "\n" : ",\n";
        out += "    {\n      \"message\" : " + jsonString(warning.message) + ",\n      \"severity\" : " + jsonString(warning.severity);
        if (warning.stepIndex)
            out += ",\n      \"stepIndex\" : " + QByteArray::number(*warning.stepIndex);
        out += "\n    }";
    }
    out += warnings.isEmpty() ? "\n\n  ]\n}" : "\n  ]\n}";
    return out;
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

// Intersection over union, from 0 for rectangles that are apart or merely touch to 1 for equal
// ones. Two 10 by 10 squares shifted by 5 along x share 50 of a joint 150, giving 1/3.
double overlapRatio(const QRectF &a, const QRectF &b)
{
    const QRectF intersection = a.intersected(b);
    const double common = intersection.width() * intersection.height();
    // The negated comparison also sends a NaN area to the 0 result.
    if (intersection.isNull() || !(common > 0))
        return 0;
    const double unionArea = a.width() * a.height() + b.width() * b.height() - common;
    return unionArea > 0 ? common / unionArea : 0;
}

} // namespace quorvel
