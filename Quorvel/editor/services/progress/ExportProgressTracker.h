#pragma once

#include "Quorvel/editor/services/progress/CornerNotificationProgressProviding.h"
#include "Quorvel/editor/services/progress/ProgressTaskHandle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/TaskScope.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quorvel {

// An export reports no progress of its own, so its bar is estimated from the time elapsed
// against the expected duration: it rises from 0 every 0.25 s and waits at 0.99 until
// finish() fills it. Lives on the main thread; its one estimate task checks on that thread,
// before each write, that it is still the current one.
class ExportProgressTracker : public CornerNotificationProgressProviding {
    Q_OBJECT
public:
    static constexpr Clock::Duration updateInterval = std::chrono::milliseconds(250);
    static constexpr double runningCap = 0.99;

    explicit ExportProgressTracker(std::shared_ptr<Clock> clock = Clock::shared(), QObject *parent = nullptr);

    std::optional<double> progressValue() const override { return m_progressValue; }
    std::optional<QString> progressPercentText() const override;
    const std::optional<Clock::TimePoint> &startDate() const { return m_startDate; }
    double expectedTotalSeconds() const { return m_expectedTotalSeconds; }
    bool isEstimating() const { return m_timerTask.isRunning(); }

    // Idle: no progress, no start, expected duration 0, no task.
    void reset();
    // A fresh estimate from 0, expecting `expectedDuration` seconds (at least 1; a value that is
    // no finite number counts as 1). An estimate already running is cancelled first.
    void startTimer(double expectedDuration);
    // Full bar for good; the start and the expected duration stay.
    void finish();

private:
    void setProgressValue(std::optional<double> value);
    QCoro::Task<> runEstimate(CancellationToken token);

    std::shared_ptr<Clock> m_clock;
    std::optional<double> m_progressValue;
    std::optional<Clock::TimePoint> m_startDate;
    double m_expectedTotalSeconds = 0;
    ProgressTaskHandle m_timerTask;
    // Last: a timed task ends before the members it reads go.
    TaskScope m_tasks{QStringLiteral("ExportProgressTracker")};
};

} // namespace quorvel
