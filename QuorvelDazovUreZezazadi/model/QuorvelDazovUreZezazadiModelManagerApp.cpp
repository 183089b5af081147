// Opening the desktop application, where the workflow session is created and shared with the
// panel.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/BlockingExecutor.h"

#include <QPointer>

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

void Model::openManagerApp()
{
    const auto application = DesktopWorkspace::applicationForIdentifier(QString::fromLatin1(managerAppIdentifier));
    if (!application) {
        noteManagerAppFailure(QStringLiteral("Could not open Quorvel. Install the manager app, then try again."));
        return;
    }
    launchManagerApp(*application);
}

QCoro::Task<> Model::launchManagerApp(QString desktopEntry)
{
    QPointer<Model> self(this);
    // The launcher waits for the application to start: never on the main thread.
    QCoro::Task<std::optional<QString>> launching = BlockingExecutor::shared().runBlocking(
        [desktopEntry] { return DesktopWorkspace::launchApplication(desktopEntry); });
    const std::optional<QString> failure = co_await std::move(launching);
    if (!self)
        co_return;
    if (failure)
        noteManagerAppFailure(QStringLiteral("Could not open Quorvel: ") + *failure);
    else
        setLastActionNote(QStringLiteral("Opened Quorvel. Sign in there, then return to Final Cut."));
}

void Model::noteManagerAppFailure(const QString &note)
{
    setLastActionNote(note);
    // A session that needs attention shows the same text on the sign-in card; one that is
    // signed in or on its way is left alone.
    using Case = QuorvelWorkflowAuthModel::State::Case;
    const Case kind = m_workflowAuth->state().kind;
    if (kind == Case::expired || kind == Case::failed || kind == Case::missing)
        m_workflowAuth->setState(QuorvelWorkflowAuthModel::State::failed(note));
}

} // namespace quorvel
