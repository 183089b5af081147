#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// One construct of an FCPXML conversion that was not carried over exactly, and what became of it.
struct FCPXMLConversionFinding {
    enum class Severity { info, approximated, dropped, failed };

    Severity severity = Severity::info;
    // Where the construct sits: a document location ("spine[2]/asset-clip/title[0]"), "(output)"
    // for the conversion's own output steps, or "assets/<file>" for media materialisation.
    QString fcpxmlPath;
    std::optional<double> timelineStart;
    std::optional<double> timelineDuration;
    QString construct;
    QString disposition;

    static QString rawValue(Severity severity);
    static std::optional<Severity> severityFromRaw(const QString &rawValue);

    bool operator==(const FCPXMLConversionFinding &) const = default;
};

// A malformed report document.
class FCPXMLReportDecodingError : public QuorvelError {
public:
    explicit FCPXMLReportDecodingError(const QString &description);
    QString description() const { return QString::fromUtf8(what()); }
};

// The findings of one conversion, in the order the steps recorded them.
struct FCPXMLConversionReport {
    QList<FCPXMLConversionFinding> findings;

    qsizetype droppedCount() const;
    qsizetype approximatedCount() const;
    bool hasDroppedContent() const { return droppedCount() != 0; }

    // {"findings": [...]} in the platform encoder's pretty, sorted-keys form. Throws
    // std::invalid_argument when a time is NaN or infinite, which JSON cannot hold.
    QByteArray jsonData() const;
    // Throws FCPXMLReportDecodingError for a missing or mistyped key or an unknown severity.
    static FCPXMLConversionReport fromJson(const QByteArray &bytes);

    // One line per finding, failed first, then dropped, approximated and info, each in report
    // order: "[dropped] clip.mov (assets/clip.mov @1.50s): ...". Empty without findings.
    QString summaryText() const;

    bool operator==(const FCPXMLConversionReport &) const = default;
};

} // namespace quorvel
