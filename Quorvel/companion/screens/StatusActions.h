#pragma once

#include "Quorvel/companion/finalcut/ManagerContactSupportService.h"
#include "Quorvel/companion/finalcut/QuorvelFinalCutAgentBrokerRegistrar.h"
#include "Quorvel/companion/screens/StatusRemedy.h"

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace quorvel {

class ToastCenter;

// What the remedy buttons reach outside the screen: the desktop, the page selection, the
// application's checks, the repair pass and support. The defaults are the real services; the
// application fills in the rest.
struct StatusServices {
    std::function<bool(const QUrl &)> openURL;
    std::function<void()> openLoginItemsSettings;
    std::function<void(NavItem)> selectPage;
    std::function<void()> refreshFinalCut;
    std::function<void()> refreshAgents;
    // Blocking; run on an executor thread.
    std::function<FinalCutRepairReport()> repairPass;
    std::function<FinalCutReadiness()> readiness;
    std::function<QCoro::Task<QString>(ManagerContactSupportService::Diagnostic)> sendDiagnostic;
    std::function<bool(const QString &)> copyToClipboard;
    // Turns the agent's Accessibility setting on; throws when it cannot be written.
    std::function<void()> allowControl;

    static StatusServices standard();
};

// Runs the remedy buttons' commands. The two long flows (the repair pass and the support
// diagnostic) are guarded by one flag each: pressing again while one runs does nothing.
class StatusActions : public QObject {
    Q_OBJECT
public:
    StatusActions(ToastCenter &toasts, StatusServices services, QObject *parent = nullptr);

    void run(const StatusCommand &command);
    void runRepair(const QString &title, const QString &message);
    void applyRepairReport(const FinalCutRepairReport &report);
    void contactSupport();
    void allowControl();

    bool isRepairing() const { return m_repairing; }
    bool isSendingSupportDiagnostic() const { return m_sendingDiagnostic; }
    bool isBusy() const { return m_repairing || m_sendingDiagnostic; }

signals:
    void busyChanged();

private:
    QCoro::Task<void> repairOffMainThread();
    QCoro::Task<void> sendDiagnostic(ManagerContactSupportService::Diagnostic diagnostic);

    ToastCenter &m_toasts;
    StatusServices m_services;
    bool m_repairing = false;
    bool m_sendingDiagnostic = false;
    // Last: the repair's and the diagnostic's waits end before the members they touch go.
    TaskScope m_tasks{QStringLiteral("StatusActions")};
};

} // namespace quorvel
