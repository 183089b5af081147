#pragma once

// Opening the desktop application, where the workflow session is created and shared with the
// panel; a failure to open it is said in the action note and, for a session that needs the
// user, on the sign-in card.

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace quorvel {

class QuorvelWorkflowAuthModel;

class PanelManagerAppLauncher {
public:
    // The desktop application, by its identifier; the panel's sign-in prompts open it.
    static constexpr const char *managerAppIdentifier = "quorvellabs.QuorvelApp";

    // `noteAction` writes the panel's action note.
    PanelManagerAppLauncher(QuorvelWorkflowAuthModel &workflowAuth, std::function<void(const QString &)> noteAction);

    void openManagerApp();

private:
    QCoro::Task<> launchManagerApp(QString desktopEntry);
    void noteManagerAppFailure(const QString &note);

    QuorvelWorkflowAuthModel &m_workflowAuth;
    std::function<void(const QString &)> m_noteAction;
    // Last: the launch's wait ends before the members it reads go.
    TaskScope m_tasks{QStringLiteral("PanelManagerAppLauncher")};
};

} // namespace quorvel
