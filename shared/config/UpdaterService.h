#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/config/AppcastUpdater.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

namespace quorvel {

struct UpdaterTimeouts {
    std::chrono::milliseconds readiness = std::chrono::seconds(60);
    std::chrono::milliseconds probe = std::chrono::seconds(30);
};

// The desktop application's software updates: it owns the updater, offers the menu command
// "Check for Updates..." and runs silent update probes: an information-only check that shows
// nothing, followed by the interactive check only when an update was found. At most one probe
// runs at a time; a probe asked for before the updater can check waits for readiness at most
// readinessTimeout (60 s); a running probe without an answer is given up after probeTimeout
// (30 s). Lives on the main thread.
class UpdaterService : public QObject {
    Q_OBJECT
public:
    UpdaterService(std::unique_ptr<AppcastUpdater> updater, UpdaterTimeouts timeouts = {}, QObject *parent = nullptr);
    ~UpdaterService() override;

    // The process's service: the updater is started unless "--disable-auto-updates" is given
    // or the application is not in production mode; its feed is AppcastUpdater::feedURLSetting().
    static UpdaterService &shared();
    static bool shouldStartUpdater();

    void requestSilentUpdateProbe(const QString &source);
    // The menu command's action: the updater's interactive check.
    void checkForUpdates();

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool isAwaitingSilentUpdateProbeResult() const { return m_isAwaitingSilentUpdateProbeResult; }
    bool pendingSilentUpdateProbe() const { return m_pendingSilentUpdateProbe; }
    const std::optional<QString> &pendingSilentUpdateProbeSource() const { return m_pendingSilentUpdateProbeSource; }
    AppcastUpdater &updater() const { return *m_updater; }

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void readinessStep();
    void startProbe(const QString &source);
    void returnToIdle();
    void didFindValidUpdate();
    void didFinishUpdateCycle(AppcastUpdater::CheckKind kind);
    static QCoro::Task<void> expirePendingProbe(QPointer<UpdaterService> self, std::chrono::milliseconds timeout,
                                                CancellationToken token);
    static QCoro::Task<void> expireProbe(QPointer<UpdaterService> self, QUuid probeID, std::chrono::milliseconds timeout);

    std::unique_ptr<AppcastUpdater> m_updater;
    UpdaterTimeouts m_timeouts;
    bool m_canCheckForUpdates = false;
    bool m_isAwaitingSilentUpdateProbeResult = false;
    std::optional<QUuid> m_activeSilentUpdateProbeID;
    bool m_didFindUpdateDuringSilentProbe = false;
    bool m_pendingSilentUpdateProbe = false;
    std::optional<QString> m_pendingSilentUpdateProbeSource;
    std::optional<CancellationToken> m_pendingProbeTimeoutTask;
};

// The application menu's "Check for Updates..." item, placed after the About item: enabled
// while the updater can check, and starting the interactive check when chosen.
struct UpdateCommands {
    static constexpr const char *title = "Check for Updates...";
    static bool isEnabled(const UpdaterService &service) { return service.canCheckForUpdates(); }
    static void trigger(UpdaterService &service) { service.checkForUpdates(); }
};

} // namespace quorvel
