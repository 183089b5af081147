/*
 * Runs the owner's tick from a timer on a dedicated queue, beside a small context that other
 * threads may read and set. Starting, suspending and stopping run on that queue and wait for the
 * result, so the timer state needs no lock, while the context has a mutex. A suspended timer is
 * reused by the next start; a stopped one is replaced by a new timer, which waits the initial
 * delay again.
 */
#include "shared/process/DaemonService.h"

#include "platform/foundation/SerialQueue.h"
#include "shared/process/LoggingService.h"

#include <QDateTime>
#include <QTimer>

namespace quorvel {

// A repeating timer with the dispatch timer's states: suspended until resumed, resumable after
// a suspend, and an event handler that can be replaced at any time. Created, used and destroyed
// only on its queue's thread, where it fires.
class QueueTimer {
public:
    // The first timeout switches from the initial delay to the regular interval: with 5 and 60
    // seconds, short ticks come about 5, 65 and 125 seconds after resume().
    QueueTimer(double initialDelaySeconds, double intervalSeconds)
    {
        m_timer.setInterval(milliseconds(initialDelaySeconds));
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this, intervalSeconds] {
            m_timer.setInterval(milliseconds(intervalSeconds));
            // A copy: the handler may replace itself (stop() from inside a tick).
            const std::function<void()> handler = m_handler;
            if (handler)
                handler();
        });
    }

    void setEventHandler(std::function<void()> handler) { m_handler = std::move(handler); }
    // Begins a full wait anew; time that passed before a suspend is not credited.
    void resume() { m_timer.start(); }
    void suspend() { m_timer.stop(); }
    void cancel() { m_timer.stop(); }

private:
    // Negative seconds count as zero, and fractions of a millisecond are cut off.
    static int milliseconds(double seconds) { return int(std::max(0.0, seconds) * 1000.0); }

    QTimer m_timer;
    std::function<void()> m_handler;
};

DaemonService::DaemonService(QUrl backendBaseURL, double intervalSeconds, double initialDelaySeconds)
    : m_backendBaseURL(std::move(backendBaseURL)),
      m_timerQueue(std::make_unique<SerialQueue>(QStringLiteral("com.quorvel.daemon-service.timer"))),
      m_intervalSeconds(intervalSeconds), m_initialDelaySeconds(initialDelaySeconds)
{
}

// Runs while the queue and the timer fields still exist, as members are destroyed only after this
// body.
DaemonService::~DaemonService()
{
    stop();
}

void DaemonService::setCurrentProjectId(const std::optional<QUuid> &projectId)
{
    std::lock_guard lock(m_contextLock);
    m_currentProjectId_ = projectId;
}

std::optional<QUuid> DaemonService::currentProjectId() const
{
    std::lock_guard lock(m_contextLock);
    return m_currentProjectId_;
}

void DaemonService::setAccessTokenProvider(AccessTokenProvider provider)
{
    std::lock_guard lock(m_contextLock);
    m_accessTokenProvider_ = std::move(provider);
}

void DaemonService::setUserIdProvider(UserIdProvider provider)
{
    std::lock_guard lock(m_contextLock);
    m_userIdProvider_ = std::move(provider);
}

void DaemonService::setActiveStepName(const std::optional<QString> &stepName)
{
    std::lock_guard lock(m_contextLock);
    m_activeStepName_ = stepName;
}

std::optional<QString> DaemonService::activeStepName() const
{
    std::lock_guard lock(m_contextLock);
    return m_activeStepName_;
}

void DaemonService::start(std::function<void()> tick)
{
    m_timerQueue->runSync([this, tick = std::move(tick)] {
        if (!m_timer)
            m_timer = std::make_unique<QueueTimer>(m_initialDelaySeconds, m_intervalSeconds);
        // Set on every call, so a second start() swaps in the new tick even while the timer is
        // running.
        m_timer->setEventHandler([this, tick] {
            // Ticks share one thread, so this catches a timeout that fires from an event loop run
            // inside a tick. It is dropped, not made up for later.
            if (m_isTickRunning)
                return;
            m_isTickRunning = true;
            {
                // The lock ends before tick() runs; a tick that calls one of the context accessors
                // would otherwise deadlock on the same mutex.
                std::lock_guard contextLock(m_contextLock);
                m_lastTickStartedAtMs_ = QDateTime::currentMSecsSinceEpoch();
            }
            tick();
            m_isTickRunning = false;
        });
        // Resuming an active timer would restart its wait and push the next tick back.
        if (!m_isTimerActive) {
            m_timer->resume();
            m_isTimerActive = true;
        }
    });
}

void DaemonService::suspend()
{
    m_timerQueue->runSync([this] {
        if (m_timer && m_isTimerActive) {
            m_timer->suspend();
            m_isTimerActive = false;
        }
    });
}

void DaemonService::stop()
{
    // Tells whether there was a timer to stop, so repeated calls, the destructor's included, log
    // nothing more.
    const bool stopped = m_timerQueue->runSync([this] {
        if (!m_timer)
            return false;
        // Cleared first, so no further tick can start from this timer while it waits to be
        // destroyed.
        m_timer->setEventHandler({});
        // A suspended dispatch source must be resumed before it may be cancelled.
        if (!m_isTimerActive)
            m_timer->resume();
        m_timer->cancel();
        // Not destroyed inside its own handler (stop() from a tick): destroyed by the queue next.
        m_timerQueue->post([timer = std::shared_ptr<QueueTimer>(m_timer.release())] {});
        m_isTimerActive = false;
        return true;
    });
    if (stopped)
        LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("DaemonService"),
                              QStringLiteral("[DaemonService] Stopped"));
}

bool DaemonService::hasTimer() const
{
    return m_timerQueue->runSync([this] { return bool(m_timer); });
}

// True between ticks as well: it tells that the timer is counting, not that a tick is running.
bool DaemonService::isTimerActive() const
{
    return m_timerQueue->runSync([this] { return m_isTimerActive; });
}

} // namespace quorvel
