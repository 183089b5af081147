#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// A measured value with its unit's symbol ("2.5 sec", "1024.0 B").
struct DiagnosticMeasurement {
    double value = 0;
    QString unitSymbol;

    // The value in its shortest decimal text, a blank and the symbol.
    QString text() const;
};

// The reports of one earlier run, as the platform's diagnostics collector delivers them. Each
// report carries its call-stack tree as JSON bytes.
struct DiagnosticPayload {
    struct Hang {
        DiagnosticMeasurement hangDuration;
        QByteArray callStackTreeJSON;
    };
    struct Crash {
        std::optional<int> exceptionType;
        std::optional<int> signal;
        std::optional<QString> terminationReason;
        QByteArray callStackTreeJSON;
    };
    struct CPUException {
        DiagnosticMeasurement totalCPUTime;
        DiagnosticMeasurement totalSampledTime;
        QByteArray callStackTreeJSON;
    };
    struct DiskWriteException {
        DiagnosticMeasurement totalWritesCaused;
        QByteArray callStackTreeJSON;
    };

    std::optional<QList<Hang>> hangDiagnostics;
    std::optional<QList<Crash>> crashDiagnostics;
    std::optional<QList<CPUException>> cpuExceptionDiagnostics;
    std::optional<QList<DiskWriteException>> diskWriteExceptionDiagnostics;
};

// Turns diagnostic reports of earlier runs into log lines (category "MetricKit"): per non-empty
// report list one warn line with the count, then one error line per report with its call stack.
class HangDiagnosticsService {
public:
    static constexpr qsizetype maxCallStackCharacters = 50000;

    void didReceiveDiagnosticPayloads(const QList<DiagnosticPayload> &payloads) const;

    // The call-stack JSON as text, cut to its first 50,000 characters; a fixed marker when the
    // bytes are not UTF-8.
    static QString callStackText(const QByteArray &callStackTreeJSON);
};

} // namespace quorvel
