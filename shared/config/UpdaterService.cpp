/*
 * Drives an AppcastUpdater through silent probes that lead to the interactive check only if an
 * update turns up. A request either starts a probe at once or is parked until readinessStep sees
 * the updater ready. Both states have a timeout coroutine that puts the service back if nothing
 * happens. The updater's signals finish a probe through didFindValidUpdate and then
 * didFinishUpdateCycle, and the flags decide whether a signal belongs to a probe at all.
 */
#include "shared/config/UpdaterService.h"

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/Sleep.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/LaunchEnvironment.h"

#include <QCoreApplication>
#include <QPointer>

namespace quorvel {

namespace {

void updaterLogInfo(const QString &message)
{
    LogSink::info(QStringLiteral("Updater"), message);
}

void logWarning(const QString &message)
{
    LogSink::warning(QStringLiteral("Updater"), message);
}

} // namespace

UpdaterService::UpdaterService(std::unique_ptr<AppcastUpdater> updater, UpdaterTimeouts timeouts, QObject *parent)
    : QObject(parent)
    , m_updater(std::move(updater))
    , m_timeouts(timeouts)
{
    // Queued, so readinessStep runs in a later turn of the event loop and asks the updater for its
    // current state. Several quick changes may therefore be seen as one or none.
    connect(m_updater.get(), &AppcastUpdater::canCheckForUpdatesChanged, this, &UpdaterService::readinessStep,
            Qt::QueuedConnection);
    connect(m_updater.get(), &AppcastUpdater::didFindValidUpdate, this, &UpdaterService::didFindValidUpdate);
    connect(m_updater.get(), &AppcastUpdater::didFinishUpdateCycle, this,
            [this](AppcastUpdater::CheckKind kind, const QString &) { didFinishUpdateCycle(kind); });
    // The readiness observation delivers its initial value too.
    QMetaObject::invokeMethod(this, &UpdaterService::readinessStep, Qt::QueuedConnection);
}

UpdaterService::~UpdaterService()
{
    // Ends the readiness sleep early. A running expireProbe is not cancelled; it finds its
    // QPointer null and returns.
    if (m_pendingProbeTimeoutTask)
        m_pendingProbeTimeoutTask->cancel();
}

bool UpdaterService::shouldStartUpdater()
{
    return !LaunchEnvironment::arguments().contains(QStringLiteral("--disable-auto-updates")) && FeatureFlags::isProduction();
}

UpdaterService &UpdaterService::shared()
{
    // The settings are read once, on the first call, so the application version and launch
    // arguments must be in place before it. The object is never deleted, so no destructor runs at
    // exit.
    static UpdaterService *service = [] {
        AppcastUpdater::Settings settings;
        settings.feedURL = AppcastUpdater::feedURLSetting();
        settings.currentVersion = QCoreApplication::applicationVersion();
        settings.startUpdater = shouldStartUpdater();
        return new UpdaterService(std::make_unique<AppcastUpdater>(settings));
    }();
    return *service;
}

void UpdaterService::checkForUpdates()
{
    m_updater->checkForUpdates();
}

void UpdaterService::readinessStep()
{
    const bool canCheck = m_updater->canCheckForUpdates();
    if (canCheck != m_canCheckForUpdates) {
        m_canCheckForUpdates = canCheck;
        emit canCheckForUpdatesChanged(canCheck);
    }
    if (!canCheck || !m_pendingSilentUpdateProbe)
        return;
    // Copied out because the member is cleared just below.
    const QString source = m_pendingSilentUpdateProbeSource.value_or(QStringLiteral("unknown caller"));
    m_pendingSilentUpdateProbe = false;
    m_pendingSilentUpdateProbeSource.reset();
    // expirePendingProbe checks only the pending flag, so an old timer left running could hit a
    // later request. With 60 s, a request at 0 s that fires at 10 s would otherwise cut short one
    // parked at 50 s after only 10 s.
    if (auto timeout = std::exchange(m_pendingProbeTimeoutTask, std::nullopt))
        timeout->cancel();
    updaterLogInfo(QStringLiteral("Updater now ready; firing deferred update probe requested by ") + source);
    startProbe(source);
}

void UpdaterService::requestSilentUpdateProbe(const QString &source)
{
    // A refused request is dropped, not queued, and the source of the earlier request stays in
    // place.
    if (m_isAwaitingSilentUpdateProbeResult) {
        updaterLogInfo(QStringLiteral("Skipping update probe requested by %1: probe already in flight").arg(source));
        return;
    }
    if (m_pendingSilentUpdateProbe) {
        updaterLogInfo(QStringLiteral("Skipping update probe requested by %1: already waiting for updater readiness").arg(source));
        return;
    }
    if (m_canCheckForUpdates) {
        startProbe(source);
        return;
    }
    updaterLogInfo(QStringLiteral("Updater not ready yet; deferring update probe requested by ") + source);
    m_pendingSilentUpdateProbe = true;
    m_pendingSilentUpdateProbeSource = source;
    // The member and the coroutine get the same token, which is how readinessStep and the
    // destructor reach the sleep. The discarded task keeps running by itself.
    CancellationToken token;
    m_pendingProbeTimeoutTask = token;
    (void)expirePendingProbe(this, m_timeouts.readiness, token);
}

// Static, with a QPointer and parameters by value, because the coroutine can outlive the service
// and the caller's variables.
QCoro::Task<void> UpdaterService::expirePendingProbe(QPointer<UpdaterService> self, std::chrono::milliseconds timeout,
                                                     CancellationToken token)
{
    try {
        co_await sleep(timeout, token);
    } catch (const CancelledError &) {
        co_return;
    }
    if (!self || !self->m_pendingSilentUpdateProbe)
        co_return;
    // The cast drops fractions: 1500 ms is logged as 1s.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    logWarning(QStringLiteral("Timed out waiting %1s for updater readiness; abandoning update probe").arg(seconds));
    self->m_pendingSilentUpdateProbe = false;
    self->m_pendingSilentUpdateProbeSource.reset();
    self->m_pendingProbeTimeoutTask.reset();
}

void UpdaterService::startProbe(const QString &source)
{
    updaterLogInfo(QStringLiteral("Starting silent update probe requested by ") + source);
    const QUuid probeID = QUuid::createUuid();
    // The state is set before the updater is called, so an answer signalled from inside that call
    // would still count as this probe's.
    m_activeSilentUpdateProbeID = probeID;
    m_isAwaitingSilentUpdateProbeResult = true;
    m_didFindUpdateDuringSilentProbe = false;
    m_updater->checkForUpdateInformation();
    (void)expireProbe(this, probeID, m_timeouts.probe);
}

QCoro::Task<void> UpdaterService::expireProbe(QPointer<UpdaterService> self, QUuid probeID,
                                              std::chrono::milliseconds timeout)
{
    co_await sleep(timeout);
    // The ID ties the timer to its own probe. If probe A starts at 0 s and ends at 5 s, and B
    // starts at 20 s, A's timer at 30 s sees a probe in flight but a different ID and leaves B
    // alone.
    if (!self || !self->m_isAwaitingSilentUpdateProbeResult || self->m_activeSilentUpdateProbeID != probeID)
        co_return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    logWarning(QStringLiteral("Silent update probe timed out after %1s; resetting state").arg(seconds));
    self->returnToIdle();
}

void UpdaterService::returnToIdle()
{
    m_activeSilentUpdateProbeID.reset();
    m_isAwaitingSilentUpdateProbeResult = false;
    m_didFindUpdateDuringSilentProbe = false;
}

void UpdaterService::didFindValidUpdate()
{
    // Finds reported outside a probe, such as during a check from the menu, leave no trace here.
    if (m_isAwaitingSilentUpdateProbeResult)
        m_didFindUpdateDuringSilentProbe = true;
}

void UpdaterService::didFinishUpdateCycle(AppcastUpdater::CheckKind kind)
{
    // The end of an interactive check does not end a running probe, and an answer arriving after
    // the timeout is ignored unless another probe is in flight by then.
    if (!m_isAwaitingSilentUpdateProbeResult || kind != AppcastUpdater::CheckKind::updateInformation)
        return;
    // Read before returnToIdle clears it. Going idle first also keeps signals of the interactive
    // check below from being counted as the probe's.
    const bool found = m_didFindUpdateDuringSilentProbe;
    returnToIdle();
    // Asks the updater directly, since m_canCheckForUpdates is refreshed through a queued call and
    // may lag behind.
    if (found && m_updater->canCheckForUpdates())
        m_updater->checkForUpdates();
}

} // namespace quorvel
