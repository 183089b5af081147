#pragma once

#include "platform/foundation/StringEnum.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace quorvel {

// One finding of the semantic validator.
struct SemanticValidationWarning {
    enum class Severity { info, warning, error };

    Severity severity = Severity::info;
    QString message;
    std::optional<qsizetype> stepIndex; // the step's or clip's position, from 0

    // "INFO", "WARNING", "ERROR".
    static QString text(Severity severity);

    bool operator==(const SemanticValidationWarning &) const = default;
};

// The findings of one run, in rule order.
struct SemanticValidationResult {
    QList<SemanticValidationWarning> warnings;

    bool isValid() const;
    SemanticValidationWarning::Severity highestSeverity() const;
    // One line per finding ("❌ ERROR: … (step 3)"), or "✅ Semantic validation: no issues found.".
    QStringList summaryLines() const;
    void logSummary() const;
};

// The machine-readable report of a run.
struct SemanticValidationReport {
    struct Warning {
        QString severity;
        QString message;
        std::optional<qsizetype> stepIndex;
    };

    bool isValid = true;
    qsizetype errorCount = 0;
    qsizetype warningCount = 0;
    qsizetype infoCount = 0;
    QString status;
    QList<Warning> warnings;
    QString timestamp;

    explicit SemanticValidationReport(const SemanticValidationResult &result,
                                      const QDateTime &now = QDateTime::currentDateTimeUtc());
    // Pretty-printed with sorted keys, "key" : value, two-space indent and "/" written as "\/".
    QByteArray json() const;
};

// "(x: %.1f, y: %.1f, w: %.1f, h: %.1f)".
QString rectangleText(const QRectF &rect);
QString transitionRectangleText(const QRectF &outgoing, const QRectF &incoming);
// Intersection over union; 0 for rectangles without a common area.
double overlapRatio(const QRectF &a, const QRectF &b);

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::SemanticValidationWarning::Severity> {
    using S = quorvel::SemanticValidationWarning::Severity;
    static constexpr const char *typeName = "Severity";
    static constexpr std::pair<S, const char *> cases[] = {{S::info, "info"}, {S::warning, "warning"}, {S::error, "error"}};
};
