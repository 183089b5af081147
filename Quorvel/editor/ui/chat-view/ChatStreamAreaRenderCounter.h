#pragma once

// Counts the evaluations of the chat stream area and reports the count since the previous report
// as one "[PERF]" line of the application log, at most once a second. Only evaluations report;
// there is no timer, so a quiet spell writes nothing and the next line covers it.

#include <QtGlobal>

namespace quorvel {

namespace ChatStreamAreaRenderCounter {

// The first step of every evaluation of the stream area.
void countStreamAreaBodyEvaluation();

// The two process-wide values: evaluations since the last report, and its time in seconds since
// 2001-01-01T00:00:00Z (0 before the first report).
qint64 streamAreaBodyEvaluationCount();
double streamAreaBodyReportTime();
// Back to the state at launch (tests).
void resetForTesting();

} // namespace ChatStreamAreaRenderCounter

} // namespace quorvel
