/*
 * Decides for each reported progress line whether the panel is due a fresh asset patch. One lock
 * guards the counters and the time of the last patch, so lines may be reported from several
 * threads.
 */
#include "final-cut-agent/intents/FCPEnrichLiveProgress.h"

#include <chrono>

namespace quorvel {

FCPEnrichLiveProgress::FCPEnrichLiveProgress(std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock)), m_lastAssetsPatchAt(m_clock->now())
{
}

FCPEnrichLiveProgress::Completion FCPEnrichLiveProgress::recordCompletion(bool counted, bool force)
{
    std::lock_guard guard(m_lock);
    if (counted) {
        ++m_completedCount;
        ++m_completionsSinceAssetsPatch;
    }
    const Clock::TimePoint now = m_clock->now();
    // Four quick completions wait; the fifth makes the counter 5 and is due, then counting
    // restarts. An uncounted line can also be due, through the elapsed time or force.
    const bool due = force || m_completionsSinceAssetsPatch > 4 || now - m_lastAssetsPatchAt >= std::chrono::seconds(2);
    if (due) {
        m_lastAssetsPatchAt = now;
        m_completionsSinceAssetsPatch = 0;
    }
    return {counted ? std::optional<int>(m_completedCount) : std::nullopt, due};
}

// Matching is by exact, case-sensitive prefix, so these texts must stay in step with the lines the
// analysis emits.
bool FCPEnrichLiveProgress::reportsFinishedAsset(const QString &progressLine)
{
    return progressLine.startsWith(QLatin1String("Saved AI asset summary for "))
        || progressLine.startsWith(QLatin1String("Reused existing AI asset summary for "))
        || progressLine.startsWith(QLatin1String("Reused cached AI asset summary for "));
}

} // namespace quorvel
