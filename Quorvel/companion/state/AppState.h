#pragma once

#include "Quorvel/companion/state/AgentConfigurationState.h"
#include "Quorvel/companion/state/FinalCutManagerState.h"
#include "Quorvel/companion/finalcut/FinalCutWorkspaceInspector.h"
#include "Quorvel/companion/finalcut/QuorvelFinalCutAgentBrokerRegistrar.h"
#include "Quorvel/companion/screens/NavItem.h"
#include "shared/ui-kit/Theme.h"
#include "shared/ui-kit/Toasts.h"
#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace quorvel {

class QuorvelWorkflowAuthModel;

// The companion's one state object on the main thread: the selected page, the toasts, the
// support-diagnostic flag, the list of workspaces, and the three models it owns for its whole
// life (Final Cut readiness, agent readiness, the workflow sign-in).
class AppState : public QObject {
    Q_OBJECT
public:
    // What the owned models reach; the defaults are the real services.
    struct Parts {
        FinalCutManagerState::Checks finalCutChecks = FinalCutManagerState::Checks::standard();
        AgentConfigurationState::Client brokerClient; // the standard service when empty
        // Blocking; the launch repair runs it off the main thread with false (not asked by the user).
        std::function<FinalCutRepairReport(bool userInitiated)> repairPass =
            &QuorvelFinalCutAgentBrokerRegistrar::runRepairPass;
        // Blocking: it reads every workspace's files, which agents write and size.
        std::function<QList<FinalCutWorkspaceSummary>()> enumerateWorkspaces = &FinalCutWorkspaceInspector::enumerate;
    };

    explicit AppState(QObject *parent = nullptr);
    AppState(Parts parts, QObject *parent = nullptr);
    ~AppState() override;

    const NavItem &selection() const { return m_selection; }
    // A selection made inside an animation carries it to the page switch, which cross-fades the
    // pages with it; every route to a page (sidebar, menus, a page's own links) comes through here.
    void setSelection(const NavItem &item, std::optional<Theme::Animation> animation = std::nullopt);
    // The animation of the selection change being delivered, while selectionChanged() runs.
    const std::optional<Theme::Animation> &selectionAnimation() const { return m_selectionAnimation; }

    const QList<Toast> &toasts() const { return m_toastCenter.toasts(); }
    ToastCenter &toastCenter() { return m_toastCenter; }
    // Shows a toast that goes by itself 3.6 s later (or earlier by its close button).
    void showToast(ToastKind kind, const QString &title, const std::optional<QString> &message = std::nullopt);
    void dismissToast(const Toast &toast);

    bool isSendingSupportDiagnostic() const { return m_isSendingSupportDiagnostic; }
    void setSendingSupportDiagnostic(bool sending);

    FinalCutManagerState &fcp() { return *m_fcp; }
    AgentConfigurationState &agents() { return *m_agents; }
    QuorvelWorkflowAuthModel &workflowAuth() { return *m_workflowAuth; }

    const QList<FinalCutWorkspaceSummary> &workspaces() const { return m_workspaces; }
    void setWorkspaces(QList<FinalCutWorkspaceSummary> workspaces);
    // Lists the workspaces on disk again off the main thread (their chat files may be large) and
    // applies the list here, unless a later refresh or setWorkspaces() came meanwhile.
    void refreshWorkspaces();
    // A workspace folder was deleted: its row goes from the list at once, and the list is read
    // again as refreshWorkspaces() reads it.
    void workspaceDeleted(const QString &id);

    // One repair pass of the agent's registration off the main thread, then both refreshes;
    // nothing under tests or while another repair runs.
    QCoro::Task<void> repairOnLaunch();

signals:
    void selectionChanged();
    void workspacesChanged();
    void supportDiagnosticChanged();

private:
    QCoro::Task<void> runRepairOnLaunch();
    QCoro::Task<void> runRefreshWorkspaces(quint64 generation);
    void applyWorkspaces(QList<FinalCutWorkspaceSummary> workspaces);

    NavItem m_selection = NavItem::of(NavItem::Page::status);
    std::optional<Theme::Animation> m_selectionAnimation;
    ToastCenter m_toastCenter;
    bool m_isSendingSupportDiagnostic = false;
    FinalCutManagerState *m_fcp;
    AgentConfigurationState *m_agents;
    QuorvelWorkflowAuthModel *m_workflowAuth;
    QList<FinalCutWorkspaceSummary> m_workspaces;
    quint64 m_workspacesGeneration = 0;
    std::function<FinalCutRepairReport(bool)> m_repairPass;
    std::function<QList<FinalCutWorkspaceSummary>()> m_enumerateWorkspaces;
    // Last: the launch repair's wait ends before the members it reads go (the models, children of
    // the state, go after every member).
    TaskScope m_tasks{QStringLiteral("AppState")};
};

} // namespace quorvel
