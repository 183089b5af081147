#include "Quorvel/editor/services/progress/ExportProgressTracker.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Sleep.h"

#include <QPointer>

#include <cmath>

namespace quorvel {

ExportProgressTracker::ExportProgressTracker(std::shared_ptr<Clock> clock, QObject *parent)
    : CornerNotificationProgressProviding(parent)
    , m_clock(std::move(clock))
{
}

std::optional<QString> ExportProgressTracker::progressPercentText() const
{
    return quorvel::progressPercentText(m_progressValue);
}

void ExportProgressTracker::setProgressValue(std::optional<double> value)
{
    m_progressValue = value;
    emit changed();
}

void ExportProgressTracker::reset()
{
    m_timerTask.cancel();
    m_startDate.reset();
    m_expectedTotalSeconds = 0;
    setProgressValue(std::nullopt);
}

void ExportProgressTracker::startTimer(double expectedDuration)
{
    reset();
    m_startDate = m_clock->now();
    // "> 1" is false for NaN, so a duration that is no number falls back to 1 as well.
    m_expectedTotalSeconds = std::isfinite(expectedDuration) && expectedDuration > 1 ? expectedDuration : 1;
    setProgressValue(0);
    LogSink::info(QStringLiteral("ExportProgressTracker"),
                  QStringLiteral("Starting export progress timer with expected duration: %1s")
                      .arg(formatFixed(m_expectedTotalSeconds, 6)));
    m_tasks.start([this, token = m_timerTask.restart(m_tasks.token())] { return runEstimate(token); });
}

void ExportProgressTracker::finish()
{
    m_timerTask.cancel();
    setProgressValue(1.0);
}

QCoro::Task<> ExportProgressTracker::runEstimate(CancellationToken token)
{
    QPointer<ExportProgressTracker> self(this);
    const std::shared_ptr<Clock> clock = m_clock;
    // The first tick runs at once, the next ones every 0.25 s; a finish, reset or new start
    // cancels the token, and the task then writes nothing more.
    while (self && !token.isCancelled() && self->m_startDate) {
        const double elapsed = std::chrono::duration<double>(clock->now() - *self->m_startDate).count();
        self->setProgressValue(std::min(elapsed / self->m_expectedTotalSeconds, runningCap));
        try {
            co_await sleep(updateInterval, token, clock);
        } catch (const CancelledError &) {
            co_return;
        }
    }
}

} // namespace quorvel
