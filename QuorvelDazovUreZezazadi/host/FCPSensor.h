#pragma once

#include "QuorvelDazovUreZezazadi/host/FCPHostReader.h"
#include "QuorvelDazovUreZezazadi/host/FCPPanelFocus.h"
#include "QuorvelDazovUreZezazadi/host/FCPSensorReadout.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <memory>

namespace quorvel {

class FCPClientBrokerClient;
class QuorvelDazovUreZezazadiModel;

// Keeps the panel in step with what Final Cut shows. Timeline changes, the model's requests and
// a heartbeat (1 s, or 4 s while a turn runs) each join or start one debounced refresh 120 ms
// later; a refresh reads the host, updates the readout, hands the library to the panel focus
// and reports a new library or project to the background agent. Main thread only, apart from
// the timeline callbacks, which the host makes on any thread.
class FCPSensor : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds debounceDelay{120};
    static constexpr std::chrono::seconds busyHeartbeat{4};
    static constexpr std::chrono::seconds idleHeartbeat{1};
    static constexpr int maximumInitialReadRetries = 8;
    static constexpr std::chrono::seconds steadyStateReportInterval{5};
    static constexpr std::chrono::seconds failureNoteInterval{30};

    FCPSensor(QuorvelDazovUreZezazadiModel &model, std::shared_ptr<const FCPClientBrokerClient> broker,
              std::shared_ptr<FCPHostReader> hostReader, std::shared_ptr<Clock> clock = Clock::shared(),
              QObject *parent = nullptr);
    ~FCPSensor() override;

    void setPanelFocus(FCPPanelFocus *focus) { m_panelFocus = focus; }

    void start();
    void stop();
    void scheduleRefresh();
    void restartHeartbeat();
    QCoro::Task<> refresh();
    bool scheduleInitialReadRetry();

    bool isRunning() const { return m_isRunning; }
    // A debounced refresh is waiting or running.
    bool hasPendingRefresh() const { return m_refreshPending; }
    const FCPSensorReadout &readout() const { return m_readout; }
    std::uint64_t lastConsumedGeneration() const { return m_lastConsumedGeneration; }
    int initialReadRetryCount() const { return m_initialReadRetryCount; }

signals:
    void readoutChanged();

private:
    class TimelineObserver;

    // Runs `work` on this object's thread once `delay` has passed, unless the sensor is gone.
    TimerHandle after(Clock::Duration delay, std::function<void(FCPSensor &)> work);
    void writeReadout(const FinalCutContextSDKRead &read, bool stale);
    void noteReportFailure(const QString &message);
    void timelineEvent(const QString &name);

    QuorvelDazovUreZezazadiModel &m_model;
    std::shared_ptr<const FCPClientBrokerClient> m_broker;
    std::shared_ptr<FCPHostReader> m_hostReader;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TimelineObserver> m_observer;
    QPointer<FCPPanelFocus> m_panelFocus;

    bool m_isRunning = false;
    // The pending debounced refresh and the heartbeat: a timer, and an epoch that stop()
    // advances so that work already under way sees it has been cancelled.
    bool m_refreshPending = false;
    TimerHandle m_refreshTimer;
    std::uint64_t m_refreshEpoch = 0;
    TimerHandle m_heartbeatTimer;
    std::uint64_t m_heartbeatEpoch = 0;

    QString m_lastReportedLibraryPath;
    QString m_lastReportedProjectName;
    std::uint64_t m_lastConsumedGeneration = 0;
    bool m_hasEverSeenLibraryBinding = false;
    int m_initialReadRetryCount = 0;
    int m_timelineObserverInstallCount = 0;
    QString m_lastTimelineObserverEvent = QStringLiteral("none");
    std::optional<Clock::TimePoint> m_lastSteadyStateReportAt;
    std::optional<Clock::TimePoint> m_lastSensorReportFailureNoteAt;
    FCPSensorReadout m_readout;
    // Last: it ends the refreshes this sensor started before the members they read go.
    TaskScope m_tasks{QStringLiteral("FCPSensor")};
};

} // namespace quorvel
