#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

class SerialQueue;
class QueueTimer;

// The editor's long-running snapshot service: a repeating timer on a queue of its own that
// runs the owner's tick for the current project, keeping the upload state a tick needs.
class DaemonService {
public:
    using AccessTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    using UserIdProvider = std::function<std::optional<QString>()>;

    DaemonService(QUrl backendBaseURL, double intervalSeconds, double initialDelaySeconds);
    // Stops the timer.
    ~DaemonService();
    DaemonService(const DaemonService &) = delete;
    DaemonService &operator=(const DaemonService &) = delete;

    const QUrl &backendBaseURL() const { return m_backendBaseURL; }
    double intervalSeconds() const { return m_intervalSeconds; }
    double initialDelaySeconds() const { return m_initialDelaySeconds; }

    // ---- Context, read and written under the context lock ---------------------------------
    void setCurrentProjectId(const std::optional<QUuid> &projectId);
    std::optional<QUuid> currentProjectId() const;
    void setAccessTokenProvider(AccessTokenProvider provider);
    void setUserIdProvider(UserIdProvider provider);
    void setActiveStepName(const std::optional<QString> &stepName);
    std::optional<QString> activeStepName() const;

    // ---- Timer -----------------------------------------------------------------------------
    // Creates the timer when there is none (first tick after the initial delay, then every
    // interval; ticks never overlap) and lets it run.
    void start(std::function<void()> tick);
    // Keeps the timer but lets no tick fire until start() again.
    void suspend();
    // Cancels the timer and logs "[DaemonService] Stopped"; without a timer it does nothing.
    void stop();

    bool hasTimer() const;
    bool isTimerActive() const;

private:
    const QUrl m_backendBaseURL;

    mutable std::mutex m_contextLock; // guards the m_underscore fields
    std::optional<QUuid> m_currentProjectId_;
    AccessTokenProvider m_accessTokenProvider_;
    UserIdProvider m_userIdProvider_;
    bool m_isPreparingSnapshotUpload_ = false;
    bool m_isUploadInFlight_ = false;
    std::optional<QString> m_activeStepName_;
    std::optional<qint64> m_lastTickStartedAtMs_;

    // The timer fields below are touched only on this queue.
    std::unique_ptr<SerialQueue> m_timerQueue;
    std::unique_ptr<QueueTimer> m_timer;
    bool m_isTickRunning = false;
    bool m_isTimerActive = false;
    const double m_intervalSeconds;
    const double m_initialDelaySeconds;
    std::optional<QString> m_lastSnapshotFingerprint;
};

} // namespace quorvel
