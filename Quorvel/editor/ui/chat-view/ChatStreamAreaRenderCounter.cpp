/*
 * Counts calls in a process-wide counter and writes the total to the log when at least a second
 * has passed since the last report, then starts again from zero. The counter and the report time
 * have no lock and must be used from one thread.
 */
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaRenderCounter.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/process/LoggingService.h"

#include <chrono>

namespace quorvel {

namespace {

// Seconds from the Unix epoch to 2001-01-01T00:00:00Z, the platform's absolute time origin.
constexpr double absoluteTimeOffset = 978307200.0;

// Main thread only, as the views that count.
qint64 evaluationCount = 0;
double reportTime = 0.0;

double absoluteTimeNow()
{
    const auto sinceEpoch = Clock::shared()->wallNow().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count() - absoluteTimeOffset;
}

} // namespace

void ChatStreamAreaRenderCounter::countStreamAreaBodyEvaluation()
{
    ++evaluationCount;
    const double now = absoluteTimeNow();
    const double elapsed = now - reportTime;
    // The count is kept on an early return, so the next line includes it. After launch reportTime
    // is 0, so the first call reports at once, with the seconds since 2001 as its span.
    if (elapsed < 1.0)
        return;
    LoggingService::log(QStringList{QStringLiteral("[PERF] ChatStreamAreaView.body evaluated %1x in last %2s")
                                        .arg(QString::number(evaluationCount), formatFixed(elapsed, 1))},
                        QStringLiteral(" "), QStringLiteral("ChatContentView"));
    evaluationCount = 0;
    reportTime = now;
}

qint64 ChatStreamAreaRenderCounter::streamAreaBodyEvaluationCount() { return evaluationCount; }

double ChatStreamAreaRenderCounter::streamAreaBodyReportTime() { return reportTime; }

void ChatStreamAreaRenderCounter::resetForTesting()
{
    evaluationCount = 0;
    reportTime = 0.0;
}

} // namespace quorvel
