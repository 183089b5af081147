#include "Quorvel/companion/state/AppState.h"

#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "platform/foundation/BlockingExecutor.h"

#include <QPointer>

namespace quorvel {

namespace {

// An ordinary function, not a coroutine, so that no coroutine frame shares the job's captures.
QCoro::Task<FinalCutRepairReport> launchRepairOffMainThread(const std::function<FinalCutRepairReport(bool)> &pass)
{
    return BlockingExecutor::shared().runBlocking([pass] { return pass(false); });
}

} // namespace

AppState::AppState(QObject *parent) : AppState(Parts{}, parent) {}

AppState::AppState(Parts parts, QObject *parent)
    : QObject(parent), m_fcp(new FinalCutManagerState(std::move(parts.finalCutChecks), this)),
      m_agents(parts.brokerClient ? new AgentConfigurationState(std::move(parts.brokerClient), this)
                                  : new AgentConfigurationState(this)),
      m_workflowAuth(new QuorvelWorkflowAuthModel(this)), m_repairPass(std::move(parts.repairPass))
{
}

AppState::~AppState() = default;

void AppState::setSelection(const NavItem &item)
{
    if (m_selection == item)
        return;
    m_selection = item;
    emit selectionChanged();
}

void AppState::showToast(ToastKind kind, const QString &title, const std::optional<QString> &message)
{
    m_toastCenter.showToast(kind, title, message);
}

void AppState::dismissToast(const Toast &toast) { m_toastCenter.dismissToast(toast.id); }

void AppState::setSendingSupportDiagnostic(bool sending)
{
    if (m_isSendingSupportDiagnostic == sending)
        return;
    m_isSendingSupportDiagnostic = sending;
    emit supportDiagnosticChanged();
}

void AppState::setWorkspaces(QList<FinalCutWorkspaceSummary> workspaces)
{
    if (m_workspaces == workspaces)
        return;
    m_workspaces = std::move(workspaces);
    emit workspacesChanged();
}

QCoro::Task<void> AppState::repairOnLaunch()
{
    if (FinalCutManagerState::isRunningUnderXCTest() || m_fcp->isRepairing())
        co_return;
    QPointer<AppState> self(this);
    m_fcp->setRepairing(true);
    auto repair = launchRepairOffMainThread(m_repairPass);
    co_await std::move(repair);
    if (!self)
        co_return;
    self->m_fcp->refresh();
    self->m_agents->refresh(*self->m_workflowAuth);
    self->m_fcp->setRepairing(false);
}

} // namespace quorvel
