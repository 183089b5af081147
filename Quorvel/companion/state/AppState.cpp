/*
 * Keeps the companion's selection, toasts and workspace list, and sends slow work to the shared
 * blocking executor. Setters compare first and signal only when the value differs. Workspace reads
 * carry the generation they started with, and a finished list is applied only while that number is
 * still the newest. The launch repair marks the Final Cut model as repairing, waits for the pass,
 * then refreshes both readiness models.
 */
#include "Quorvel/companion/state/AppState.h"

#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "platform/foundation/BlockingExecutor.h"


namespace quorvel {

namespace {

// An ordinary function, not a coroutine, so that no coroutine frame shares the job's captures.
// The wait ends with the application's state; the pass runs to its end on its thread.
QCoro::Task<FinalCutRepairReport> launchRepairOffMainThread(const std::function<FinalCutRepairReport(bool)> &pass,
                                                            CancellationToken token)
{
    // The lambda copies the function, so the pass can finish on its thread after the state that
    // held the original is gone.
    return BlockingExecutor::shared().runBlocking([pass] { return pass(false); }, std::move(token));
}

QCoro::Task<QList<FinalCutWorkspaceSummary>>
enumerateOffMainThread(const std::function<QList<FinalCutWorkspaceSummary>()> &enumerate, CancellationToken token)
{
    return BlockingExecutor::shared().runBlocking([enumerate] { return enumerate(); }, std::move(token));
}

} // namespace

AppState::AppState(QObject *parent) : AppState(Parts{}, parent) {}

AppState::AppState(Parts parts, QObject *parent)
    : QObject(parent), m_fcp(new FinalCutManagerState(std::move(parts.finalCutChecks), this)),
      m_agents(parts.brokerClient ? new AgentConfigurationState(std::move(parts.brokerClient), this)
                                  : new AgentConfigurationState(this)),
      m_workflowAuth(new QuorvelWorkflowAuthModel(this)), m_repairPass(std::move(parts.repairPass)),
      m_enumerateWorkspaces(std::move(parts.enumerateWorkspaces))
{
}

AppState::~AppState() = default;

void AppState::setSelection(const NavItem &item, std::optional<Theme::Animation> animation)
{
    // Selecting the current page again ends here, so its animation is dropped too.
    if (m_selection == item)
        return;
    m_selection = item;
    // Set before the signal and cleared after it: a directly connected slot can read the
    // animation, a queued one would find it empty.
    m_selectionAnimation = animation;
    emit selectionChanged();
    m_selectionAnimation.reset();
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
    // A list given here is newer than any still being read.
    ++m_workspacesGeneration;
    applyWorkspaces(std::move(workspaces));
}

void AppState::refreshWorkspaces()
{
    const quint64 generation = ++m_workspacesGeneration;
    m_tasks.start([this, generation] { return runRefreshWorkspaces(generation); });
}

void AppState::workspaceDeleted(const QString &id)
{
    QList<FinalCutWorkspaceSummary> remaining = m_workspaces;
    remaining.removeIf([&](const FinalCutWorkspaceSummary &summary) { return summary.id == id; });
    // This takes a new generation, so a read begun before the deletion cannot bring the row back.
    // With read 4 under way, the shortened list takes 5 and the refresh below 6; the answer of 4
    // is dropped.
    setWorkspaces(std::move(remaining));
    refreshWorkspaces();
}

QCoro::Task<void> AppState::runRefreshWorkspaces(quint64 generation)
{
    auto reading = enumerateOffMainThread(m_enumerateWorkspaces, m_tasks.token());
    QList<FinalCutWorkspaceSummary> listed = co_await std::move(reading);
    if (m_tasks.token().isCancelled() || generation != m_workspacesGeneration)
        co_return;
    applyWorkspaces(std::move(listed));
}

void AppState::applyWorkspaces(QList<FinalCutWorkspaceSummary> workspaces)
{
    if (m_workspaces == workspaces)
        return;
    m_workspaces = std::move(workspaces);
    emit workspacesChanged();
}

QCoro::Task<void> AppState::repairOnLaunch()
{
    // The repair belongs to the state: a caller that stops waiting leaves it running.
    return m_tasks.run([this] { return runRepairOnLaunch(); });
}

QCoro::Task<void> AppState::runRepairOnLaunch()
{
    // No suspension lies between this test and setRepairing(true), so a second call on the main
    // thread finds the flag set.
    if (FinalCutManagerState::isRunningUnderXCTest() || m_fcp->isRepairing())
        co_return;
    m_fcp->setRepairing(true);
    auto repair = launchRepairOffMainThread(m_repairPass, m_tasks.token());
    co_await std::move(repair);
    if (m_tasks.token().isCancelled())
        co_return;
    // Refreshing before the flag drops puts the registration and ping checks back to checking, so
    // listeners do not see results from before the repair as settled.
    m_fcp->refresh();
    m_agents->refresh(*m_workflowAuth);
    m_fcp->setRepairing(false);
}

} // namespace quorvel
