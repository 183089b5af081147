/*
 * Polls the host and turns what it reads into panel text, a library bind and a report to the
 * broker. Timeline callbacks and the heartbeat meet in scheduleRefresh, which folds them into one
 * delayed refresh. The refresh takes a snapshot, writes the readout, lets the panel focus bind the
 * library and then sends the report, stopping early when the read is stale or was consumed before.
 * The debounce and heartbeat callbacks carry the epoch they were made with and do nothing once it
 * has moved on.
 */
#include "QuorvelDazovUreZezazadi/host/FCPSensor.h"

#include "shared/broker-client/FCPClientBrokerCalls.h"
#include "QuorvelDazovUreZezazadi/host/FCPPanelFocus.h"
#include "QuorvelDazovUreZezazadi/host/FCPSensorCore.h"
#include "shared/broker-client/HostErrorText.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "platform/foundation/LogSink.h"

#include <QCoreApplication>

#include <algorithm>

namespace quorvel {

// The host's callbacks arrive on any thread: they touch nothing of the sensor and only hop to
// the main thread.
class FCPSensor::TimelineObserver final : public FCPXTimelineObserver {
public:
    TimelineObserver(QPointer<FCPSensor> sensor, std::shared_ptr<FCPHostReader> reader)
        : m_sensor(std::move(sensor)), m_reader(std::move(reader))
    {
    }
    // The read is requested right on the calling thread, ahead of the queued hop, so it does not
    // wait for the main thread's event loop.
    void activeSequenceChanged() override
    {
        if (auto reader = m_reader.lock())
            reader->requestRead(QStringLiteral("activeSequenceChanged"));
        hop(QStringLiteral("activeSequenceChanged"));
    }
    void playheadTimeChanged() override { hop(QStringLiteral("playheadTimeChanged")); }
    void sequenceTimeRangeChanged() override { hop(QStringLiteral("sequenceTimeRangeChanged")); }

private:
    void hop(const QString &name)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [sensor = m_sensor, name] {
                if (sensor)
                    sensor->timelineEvent(name);
            },
            Qt::QueuedConnection);
    }

    // Callback threads only copy this pointer; it is tested and used inside the queued call, on
    // the main thread.
    QPointer<FCPSensor> m_sensor;
    // Weak, so that a reader which holds on to its observer is not kept alive by it in turn.
    std::weak_ptr<FCPHostReader> m_reader;
};

namespace {

// Compares after composing both texts, so that the same name in two Unicode spellings does not
// look like a change: "é" as one code point equals "e" followed by a combining accent.
bool canonicallyEqual(const QString &first, const QString &second)
{
    return first.normalized(QString::NormalizationForm_C) == second.normalized(QString::NormalizationForm_C);
}

} // namespace

FCPSensor::FCPSensor(QuorvelDazovUreZezazadiModel &model, std::shared_ptr<const FCPClientBrokerClient> broker,
                     std::shared_ptr<FCPHostReader> hostReader, std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_broker(std::move(broker))
    , m_hostReader(std::move(hostReader))
    , m_clock(std::move(clock))
{
    m_observer = std::make_shared<TimelineObserver>(QPointer<FCPSensor>(this), m_hostReader);
}

FCPSensor::~FCPSensor()
{
    // A callback already queued when its timer is cancelled finds a null QPointer in after and
    // does nothing.
    m_refreshTimer.cancel();
    m_heartbeatTimer.cancel();
}

// The pointer is tested in the inner call, not when the clock fires, because the sensor can be
// destroyed while the call waits in the event queue.
TimerHandle FCPSensor::after(Clock::Duration delay, std::function<void(FCPSensor &)> work)
{
    QPointer<FCPSensor> self(this);
    return m_clock->scheduleAfter(delay, [self, work = std::move(work)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, work] {
                if (self)
                    work(*self);
            },
            Qt::QueuedConnection);
    });
}

void FCPSensor::start()
{
    if (m_isRunning)
        return;
    m_isRunning = true;
    m_hostReader->attachTimelineObserver(m_observer);
    if (!m_refreshPending)
        scheduleRefresh();
    restartHeartbeat();
}

void FCPSensor::stop()
{
    if (!m_isRunning)
        return;
    m_isRunning = false;
    m_refreshTimer.cancel();
    m_refreshPending = false;
    // A refresh under way sees the new epoch when its next wait ends and stops. It also leaves the
    // pending flag alone: if stop moves the epoch from 0 to 1 and start schedules again, the old
    // refresh with epoch 0 cannot clear the flag of the new one.
    ++m_refreshEpoch;
    m_heartbeatTimer.cancel();
    ++m_heartbeatEpoch;
    m_hostReader->detachTimelineObserver(m_observer);
}

// The first request fixes the time and later ones do not push it back: requests at 0 ms and 50 ms
// give one refresh at 120 ms. The flag stays set until that refresh has finished, so requests made
// while it runs are folded in too.
void FCPSensor::scheduleRefresh()
{
    if (m_refreshPending)
        return;  // the pending refresh covers this request
    m_refreshPending = true;
    const std::uint64_t epoch = m_refreshEpoch;
    m_refreshTimer = after(debounceDelay, [epoch](FCPSensor &sensor) {
        if (epoch != sensor.m_refreshEpoch)
            return;  // stopped meanwhile
        sensor.m_tasks.start([&sensor, epoch]() -> QCoro::Task<> {
            QCoro::Task<> refreshing = sensor.refresh();
            co_await std::move(refreshing);
            if (!sensor.m_tasks.token().isCancelled() && epoch == sensor.m_refreshEpoch)
                sensor.m_refreshPending = false;
        });
    });
}

// Each beat arms the next one, so the interval is chosen afresh every time from whether a turn is
// active. Advancing the epoch makes a beat that is already queued drop out, which keeps a restart
// from leaving two chains of beats running.
void FCPSensor::restartHeartbeat()
{
    m_heartbeatTimer.cancel();
    const std::uint64_t epoch = ++m_heartbeatEpoch;
    const auto &turns = m_model.brokerThreadHasActiveTurn();
    const bool busy = m_model.isSending() || std::any_of(turns.cbegin(), turns.cend(), [](bool active) { return active; });
    m_heartbeatTimer = after(busy ? Clock::Duration(busyHeartbeat) : Clock::Duration(idleHeartbeat),
                             [epoch](FCPSensor &sensor) {
                                 if (epoch != sensor.m_heartbeatEpoch)
                                     return;
                                 sensor.scheduleRefresh();
                                 sensor.restartHeartbeat();
                             });
}

// Retries after a missing read, waiting 500 ms longer each time: 500 ms, 1000 ms and so on up to
// 4000 ms for the eighth, 18 s of delay in all. A successful read resets the count. False tells
// refresh to go on to the open-library fallback.
bool FCPSensor::scheduleInitialReadRetry()
{
    if (m_hasEverSeenLibraryBinding || m_initialReadRetryCount >= maximumInitialReadRetries)
        return false;
    const int attempt = ++m_initialReadRetryCount;
    after(std::chrono::milliseconds(500) * attempt, [](FCPSensor &sensor) {
        sensor.m_tasks.start([&sensor] { return sensor.refresh(); });
    });
    return true;
}

void FCPSensor::timelineEvent(const QString &name)
{
    m_lastTimelineObserverEvent = name;
    scheduleRefresh();
}

void FCPSensor::writeReadout(const FinalCutContextSDKRead &read, bool stale)
{
    m_readout.hostSummary = read.hostName;
    m_model.setHostSummary(m_readout.hostSummary);
    m_readout.timelineSummary = read.sequenceName;
    m_model.setTimelineSummary(m_readout.timelineSummary);
    // The literal "invalid" is what FCPSensorCore gives for a missing playhead or timeline. In
    // that case the mention syntax keeps its last value.
    const bool hasPlayhead = read.playhead != QLatin1String("invalid");
    m_readout.playheadSummary = hasPlayhead ? read.playhead : QStringLiteral("No timeline");
    m_model.setPlayheadSummary(m_readout.playheadSummary);
    if (hasPlayhead) {
        m_readout.playheadMentionSyntax = QStringLiteral("[playhead: ") + read.playhead + QLatin1Char(']');
        m_model.setPlayheadMentionSyntax(m_readout.playheadMentionSyntax);
    }
    m_readout.projectNameSummary = read.sdkProjectBinding ? read.sdkProjectBinding->projectName : QString();
    m_model.setProjectNameSummary(m_readout.projectNameSummary);
    m_readout.isFinalCutContextStale = stale;
    m_model.setIsFinalCutContextStale(stale);
    m_readout.sdkDiagnosticsText = FCPSensorCore::diagnosticsText(read, stale, m_timelineObserverInstallCount,
                                                                  m_lastTimelineObserverEvent);
    m_model.setSdkDiagnosticsText(m_readout.sdkDiagnosticsText);
    // Emitted after the last field is written, so a listener sees one consistent readout.
    emit readoutChanged();
}

void FCPSensor::noteReportFailure(const QString &message)
{
    const Clock::TimePoint now = m_clock->now();
    // The panel note is limited to one per interval while the log gets every failure. Failures at
    // 0 s, 10 s and 35 s give notes at 0 s and 35 s.
    if (!m_lastSensorReportFailureNoteAt || now - *m_lastSensorReportFailureNoteAt >= failureNoteInterval) {
        m_lastSensorReportFailureNoteAt = now;
        m_model.setLastActionNote(QStringLiteral("Project auto-detect failed: ") + message);
    }
    LogSink::warning(QStringLiteral("FCPSensor"), QStringLiteral("sensorReport failed (will retry): ") + message);
}

QCoro::Task<> FCPSensor::refresh()
{
    QPointer<FCPSensor> self(this);
    const std::uint64_t epoch = m_refreshEpoch;
    // The pointer is tested first, so the epoch member is not read once the sensor is gone.
    auto cancelled = [&] { return !self || epoch != m_refreshEpoch; };

    // Each wait ends with the sensor; the read and the report themselves hold only what they own.
    const CancellationToken ended = m_tasks.token();
    QCoro::Task<FCPHostReader::Snapshot> reading =
        unlessCancelled(m_hostReader->snapshot(QStringLiteral("fcp-sensor"), FCPHostReader::defaultTimeout), ended);
    const FCPHostReader::Snapshot snapshot = co_await std::move(reading);
    if (cancelled())
        co_return;

    if (!snapshot.read) {
        m_readout.isFinalCutContextStale = true;
        m_readout.sdkDiagnosticsText = QStringLiteral("No Final Cut read (host not ready or the probe timed out).");
        m_model.setIsFinalCutContextStale(true);
        m_model.setSdkDiagnosticsText(m_readout.sdkDiagnosticsText);
        emit readoutChanged();
        if (scheduleInitialReadRetry())
            co_return;
        if (m_panelFocus) {
            QCoro::Task<> fallback = m_panelFocus->attemptColdStartBrokerFallback();
            co_await std::move(fallback);
        }
        co_return;
    }
    const FinalCutContextSDKRead &read = *snapshot.read;
    m_initialReadRetryCount = 0;
    if (read.didInstallTimelineObserver)
        ++m_timelineObserverInstallCount;
    writeReadout(read, snapshot.stale);
    // The panel text is already up to date here; only binding and reporting need a new read. With
    // generation 7 consumed, another read of generation 7 ends at this point.
    if (snapshot.stale || read.generation <= m_lastConsumedGeneration)
        co_return;
    m_lastConsumedGeneration = read.generation;

    if (!read.sdkLibraryBinding) {
        if (m_panelFocus) {
            QCoro::Task<> fallback = m_panelFocus->attemptColdStartBrokerFallback();
            co_await std::move(fallback);
        }
        co_return;
    }
    const FinalCutBinding library = *read.sdkLibraryBinding;
    m_hasEverSeenLibraryBinding = true;
    if (m_panelFocus) {
        QCoro::Task<> binding =
            m_panelFocus->autoBind(library.libraryPath, library.workspacePath, library.libraryName);
        co_await std::move(binding);
    }
    if (cancelled())
        co_return;
    // autoBind clears a pick that matches the host's library. One that is still set and differs
    // means the host shows another library, which must not be reported.
    if (m_panelFocus && !m_panelFocus->manualLibraryStickyPath().isEmpty()
        && !FCPPanelFocus::isSameLibrary(m_panelFocus->manualLibraryStickyPath(), library.libraryPath))
        co_return;  // the user's own pick stands

    const auto project = FCPSensorCore::affirmativeProject(read);
    const QString projectName = project ? project->projectName : QString();
    const bool sameAsReported = canonicallyEqual(library.libraryPath, m_lastReportedLibraryPath)
                                && canonicallyEqual(projectName, m_lastReportedProjectName);
    // An unchanged project is reported once. Without a project the same library is reported again
    // every 5 s: after a report at 0 s, a read at 3 s returns here and one at 5 s goes through.
    if (sameAsReported) {
        if (project)
            co_return;
        if (m_lastSteadyStateReportAt && m_clock->now() - *m_lastSteadyStateReportAt < steadyStateReportInterval)
            co_return;
    }
    FCPSensorReport report;
    report.workspacePath =
        m_model.activeWorkspacePath().isEmpty() ? library.workspacePath : m_model.activeWorkspacePath();
    report.libraryPath = library.libraryPath;
    report.libraryName = library.libraryName;
    report.affirmativeProject = project;

    std::optional<FCPViewPatch> patch;
    try {
        QCoro::Task<std::optional<FCPViewPatch>> call =
            unlessCancelled(FCPClientBrokerCalls::sensorReport(m_broker, std::move(report)), ended);
        patch = co_await std::move(call);
    } catch (const CancelledError &) {
        co_return;
    } catch (...) {
        if (self)
            noteReportFailure(hostErrorText(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    // Recorded only after the call succeeded. A failed report leaves the old values, so the next
    // read with a newer generation tries again.
    m_lastReportedLibraryPath = library.libraryPath;
    m_lastReportedProjectName = projectName;
    m_lastSteadyStateReportAt = m_clock->now();
    if (patch)
        m_model.applyPatch(*patch);
}

} // namespace quorvel
