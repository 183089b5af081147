#include "QuorvelDazovUreZezazadi/model/PanelManagerAppLauncher.h"

#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/BlockingExecutor.h"

namespace quorvel {

PanelManagerAppLauncher::PanelManagerAppLauncher(QuorvelWorkflowAuthModel &workflowAuth,
                                                 std::function<void(const QString &)> noteAction)
    : m_workflowAuth(workflowAuth), m_noteAction(std::move(noteAction))
{
}

void PanelManagerAppLauncher::openManagerApp()
{
    const auto application = DesktopWorkspace::applicationForIdentifier(QString::fromLatin1(managerAppIdentifier));
    if (!application) {
        noteManagerAppFailure(QStringLiteral("Could not open Quorvel. Install the manager app, then try again."));
        return;
    }
    m_tasks.start([this, desktopEntry = *application] { return launchManagerApp(desktopEntry); });
}

QCoro::Task<> PanelManagerAppLauncher::launchManagerApp(QString desktopEntry)
{
    // The launcher waits for the application to start: never on the main thread. It goes on if
    // the panel goes first; only the wait ends.
    QCoro::Task<std::optional<QString>> launching = BlockingExecutor::shared().runBlocking(
        [desktopEntry] { return DesktopWorkspace::launchApplication(desktopEntry); }, m_tasks.token());
    const std::optional<QString> failure = co_await std::move(launching);
    if (failure)
        noteManagerAppFailure(QStringLiteral("Could not open Quorvel: ") + *failure);
    else
        m_noteAction(QStringLiteral("Opened Quorvel. Sign in there, then return to Final Cut."));
}

void PanelManagerAppLauncher::noteManagerAppFailure(const QString &note)
{
    m_noteAction(note);
    // A session that needs attention shows the same text on the sign-in card; one that is
    // signed in or on its way is left alone.
    using Case = QuorvelWorkflowAuthModel::State::Case;
    const Case kind = m_workflowAuth.state().kind;
    if (kind == Case::expired || kind == Case::failed || kind == Case::missing)
        m_workflowAuth.setState(QuorvelWorkflowAuthModel::State::failed(note));
}

} // namespace quorvel
