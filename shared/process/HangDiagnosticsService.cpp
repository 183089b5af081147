/*
 * Words diagnostic reports of an earlier session as text and hands each line to
 * LoggingService::write. For each payload, didReceiveDiagnosticPayloads passes the four optional
 * lists in a fixed order to logReports, each with a lambda that words a single report. Those
 * lambdas take their parts from text(), optionalNumber and callStackText. Nothing is remembered
 * between calls, so a payload delivered twice is logged twice.
 */
#include "shared/process/HangDiagnosticsService.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"


namespace quorvel {

namespace {

// All four report kinds share this category, so a reader that selects by category, as
// LoggedMessages::messages does, gets them together.
const QString kHangCategory = QStringLiteral("MetricKit");

// One warn line for the list, then one error line per report numbered from 1.
template <class Report, class Describe>
void logReports(const std::optional<QList<Report>> &reports, const char *kindText, Describe describe)
{
    // An absent list and an empty one are treated alike: neither logs a count of 0.
    if (!reports || reports->isEmpty())
        return;
    LoggingService::write(LoggingService::LogLevel::warn, kHangCategory,
                          QStringLiteral("Received ") + QString::number(reports->size()) + QString::fromUtf8(kindText));
    for (qsizetype i = 0; i < reports->size(); ++i)
        LoggingService::write(LoggingService::LogLevel::error, kHangCategory, describe(QString::number(i + 1), reports->at(i)));
}

// An absent number is written as -1, so the crash line has the same fields for every report.
QString optionalNumber(const std::optional<int> &value)
{
    return QString::number(value.value_or(-1));
}

} // namespace

// The blank is added even when unitSymbol is empty.
QString DiagnosticMeasurement::text() const
{
    return formatDouble(value) + QLatin1Char(' ') + unitSymbol;
}

QString HangDiagnosticsService::callStackText(const QByteArray &callStackTreeJSON)
{
    // Decoding is all or nothing: bytes that are not valid UTF-8 turn the whole stack into the
    // marker, with no partial text.
    const std::optional<QString> decoded = Text::strictUtf8(callStackTreeJSON);
    if (!decoded)
        return QStringLiteral("<call stack serialization failed>");
    const QString &text = *decoded;
    // Characters as users see them: a cut never splits one.
    if (text.size() <= maxCallStackCharacters || Text::graphemeCount(text) <= maxCallStackCharacters)
        return text;
    // Reached only when both counts are over the limit. A character takes at least one UTF-16
    // unit, so text of up to 50,000 units is returned without the costlier count. Text of 60,000
    // units that form 30,000 characters is returned whole too.
    return Text::graphemePrefix(text, maxCallStackCharacters);
}

void HangDiagnosticsService::didReceiveDiagnosticPayloads(const QList<DiagnosticPayload> &payloads) const
{
    using Payload = DiagnosticPayload;
    // Numbering restarts for each list of each payload: one payload with two hangs and another
    // with one log #1, #2 and then #1. Line breaks inside the JSON need no care here, because
    // write() escapes them and each report stays on one line.
    for (const DiagnosticPayload &payload : payloads) {
        logReports(payload.hangDiagnostics, " pinwheel/hang diagnostic(s) from previous session",
                   [](const QString &n, const Payload::Hang &report) {
                       return QStringLiteral("PINWHEEL_DETECTED #") + n + QStringLiteral(": duration=")
                           + report.hangDuration.text() + QStringLiteral(" callStack=")
                           + callStackText(report.callStackTreeJSON);
                   });
        logReports(payload.crashDiagnostics, " crash diagnostic(s) from previous session",
                   [](const QString &n, const Payload::Crash &report) {
                       return QStringLiteral("CRASH #") + n + QStringLiteral(": exceptionType=")
                           + optionalNumber(report.exceptionType) + QStringLiteral(" signal=")
                           + optionalNumber(report.signal) + QStringLiteral(" reason=")
                           + report.terminationReason.value_or(QStringLiteral("unknown")) + QStringLiteral(" callStack=")
                           + callStackText(report.callStackTreeJSON);
                   });
        logReports(payload.cpuExceptionDiagnostics, " CPU exception diagnostic(s) from previous session",
                   [](const QString &n, const Payload::CPUException &report) {
                       return QStringLiteral("CPU_EXCEPTION #") + n + QStringLiteral(": totalCPU=")
                           + report.totalCPUTime.text() + QStringLiteral(" sampledTime=")
                           + report.totalSampledTime.text() + QStringLiteral(" callStack=")
                           + callStackText(report.callStackTreeJSON);
                   });
        logReports(payload.diskWriteExceptionDiagnostics, " disk write exception diagnostic(s) from previous session",
                   [](const QString &n, const Payload::DiskWriteException &report) {
                       return QStringLiteral("DISK_WRITE_EXCEPTION #") + n + QStringLiteral(": totalWrites=")
                           + report.totalWritesCaused.text() + QStringLiteral(" callStack=")
                           + callStackText(report.callStackTreeJSON);
                   });
    }
}

} // namespace quorvel
