/*
 * Builds the screen for a navigation item and wires it to the shared AppState. makeCompanionPage
 * picks a builder by page; most builders hand the view callbacks that act on the state, and
 * connections carry state changes back into the view. Those connections use the page as their
 * context object and end with it, while the callbacks hold the state by reference, so the state
 * must outlive the pages. statusInputs and agentsSnapshot gather state fields into the values two
 * of the views are fed. The status page's actions are the exception to page lifetime: they belong
 * to the state and are shared by successive status pages.
 */
#include "Quorvel/companion/shell/CompanionPages.h"

#include "Quorvel/companion/finalcut/ManagerActions.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "Quorvel/companion/screens/AccountView.h"
#include "Quorvel/companion/screens/ActivityView.h"
#include "Quorvel/companion/screens/AgentsView.h"
#include "Quorvel/companion/screens/HelpView.h"
#include "Quorvel/companion/screens/HomeView.h"
#include "Quorvel/companion/screens/SettingsView.h"
#include "Quorvel/companion/screens/StatusActions.h"
#include "Quorvel/companion/screens/StatusView.h"
#include "Quorvel/companion/screens/WorkspaceDetailView.h"
#include "Quorvel/companion/state/AppState.h"
#include "Quorvel/companion/state/ManagerSystemActions.h"
#include "platform/desktop/DesktopWorkspace.h"

#include <QCoreApplication>

namespace quorvel {

namespace {

using Page = NavItem::Page;

// A page's own links change the selection inside an animation, as the sidebar does.
std::function<void(NavItem)> selector(AppState &app, Theme::Animation animation = Theme::Motion::gentle)
{
    // The state is captured by reference and the animation by value, so a view may keep the
    // returned function for as long as the state lives.
    return [&app, animation](NavItem item) { app.setSelection(item, animation); };
}

void refreshAgents(AppState &app) { app.agents().refresh(app.workflowAuth()); }

// Calls `update` now and whenever the readiness or the sign-in changes, while `page` lives.
void follow(QObject *page, AppState &app, const std::function<void()> &update)
{
    // With `page` as the context object, Qt drops these connections when it is destroyed, so an
    // `update` that captured the page pointer cannot run on a deleted page.
    QObject::connect(&app.fcp(), &FinalCutManagerState::changed, page, update);
    QObject::connect(&app.agents(), &AgentConfigurationState::changed, page, update);
    QObject::connect(&app.workflowAuth(), &QuorvelWorkflowAuthModel::stateChanged, page, update);
    // Runs synchronously, so whatever `update` uses must be ready before follow is called.
    update();
}

PageScaffold *makeHome(AppState &app)
{
    HomeServices services;
    // These functions read the state when they are called, so a rebuild can get current values
    // rather than those from construction.
    services.statusInputs = [&app] { return statusInputs(app); };
    services.workspaces = [&app] { return app.workspaces(); };
    services.selectPage = selector(app);
    auto *home = new HomeView(std::move(services));
    follow(home, app, [home] { home->rebuild(); });
    // Workspace changes are not among the signals that follow connects, so they need a connection
    // of their own.
    QObject::connect(&app, &AppState::workspacesChanged, home, &HomeView::rebuild);
    return home;
}

// The status page's repair and diagnostic flows belong to the state rather than to one page:
// one started there runs to its outcome toast and clears its flag on the shared state even when
// the user has moved to another page meanwhile (which takes the page down).
StatusActions &statusActions(AppState &app)
{
    const QString name = QStringLiteral("StatusActions");
    // The first call finds nothing and creates the object; later calls get the same one back, so a
    // new status page joins a repair already running. The name is the lookup key: if setObjectName
    // below used another string, each status page would add a further actions object to the state.
    if (auto *existing = app.findChild<StatusActions *>(name, Qt::FindDirectChildrenOnly))
        return *existing;
    StatusServices services = StatusServices::standard();
    services.openLoginItemsSettings = &openLoginItemsSettings;
    services.selectPage = selector(app, Theme::Motion::standard);
    services.refreshFinalCut = [&app] { app.fcp().refresh(); };
    services.refreshAgents = [&app] { refreshAgents(app); };
    services.readiness = [&app] { return app.fcp().readiness(); };
    // Parented to the state, which therefore owns it: a page only borrows it and must not delete
    // it.
    auto *actions = new StatusActions(app.toastCenter(), std::move(services), &app);
    actions->setObjectName(name);
    // Mirrors both flags onto the state at each change. The context is the state, not a page, so
    // the mirroring goes on while no status page exists.
    QObject::connect(actions, &StatusActions::busyChanged, &app, [&app, actions] {
        app.fcp().setRepairing(actions->isRepairing());
        app.setSendingSupportDiagnostic(actions->isSendingSupportDiagnostic());
    });
    return *actions;
}

PageScaffold *makeStatus(AppState &app)
{
    StatusActions *actions = &statusActions(app);
    auto *status = new StatusView(
        *actions,
        [&app] {
            app.fcp().refresh();
            refreshAgents(app);
            app.refreshWorkspaces();
        },
        [] { openFinalCutPro(); });
    // Busy is read from the state's flags, so a page built while an earlier one's repair still
    // runs shows it at once. Either flag is enough: repairing true and sending false gives true.
    const auto update = [status, &app] {
        status->setBusyElsewhere(app.fcp().isRepairing() || app.isSendingSupportDiagnostic());
        status->setInputs(statusInputs(app));
    };
    // Without this connection, the end of a diagnostic would not reach setBusyElsewhere until one
    // of follow's signals happened to fire.
    QObject::connect(&app, &AppState::supportDiagnosticChanged, status, update);
    follow(status, app, update);
    return status;
}

PageScaffold *makeAgents(AppState &app, bool live)
{
    AgentsActions actions;
    actions.refresh = [&app] { refreshAgents(app); };
    actions.authenticateChatGPT = [&app] { app.agents().startChatGPTSignIn(); };
    actions.cancelChatGPTAuthentication = [&app] { app.agents().cancelChatGPTSignIn(); };
    actions.selectPage = selector(app);
    actions.openURL = &DesktopWorkspace::openURL;
    // Notices go to the agents state instead of staying in the view; agentsSnapshot reads
    // actionMessage and actionError from there, so they do not depend on one page's lifetime.
    actions.setNotices = [&app](std::optional<QString> message, std::optional<QString> error) {
        app.agents().setActionNotices(std::move(message), std::move(error));
    };
    auto *agents = new AgentsView(std::move(actions));
    follow(agents, app, [agents, &app] { agents->setSnapshot(agentsSnapshot(app)); });
    // Comes after follow, so changes signalled by the refresh already reach the view. The decision
    // uses a newly taken snapshot, the test-run flag and the command line.
    if (live && AgentsScreen::checksOnAppearance(agentsSnapshot(app), FinalCutManagerState::isRunningUnderXCTest(),
                                                 QCoreApplication::arguments()))
        refreshAgents(app);
    return agents;
}

PageScaffold *makeWorkspace(AppState &app, const QString &workspaceID)
{
    WorkspaceDetailServices services = WorkspaceDetailServices::standard();
    services.workspaces = [&app] { return app.workspaces(); };
    services.workspaceDeleted = [&app](const QString &id) { app.workspaceDeleted(id); };
    services.selectPage = selector(app);
    services.playFile = &openInQuickTimePlayer;
    auto *workspace = new WorkspaceDetailView(workspaceID, app.toastCenter(), std::move(services));
    // This page does not use follow: of the state's signals, only a workspace change rebuilds it
    // from here, not readiness or sign-in.
    QObject::connect(&app, &AppState::workspacesChanged, workspace, &WorkspaceDetailView::rebuild);
    return workspace;
}

PageScaffold *makeSettings(AppState &app, bool live)
{
    auto *settings = new SettingsView(app.workflowAuth(), selector(app));
    if (live)
        settings->appear();
    return settings;
}

} // namespace

QString pageSubtitle(const NavItem &item)
{
    // There is no default label, so a compiler that warns about unhandled enum values can point
    // out a new page. Help leaves the switch for the final return, which also gives every path a
    // result.
    switch (item.page) {
    case Page::home:
        return QStringLiteral("Quorvel for Final Cut Pro");
    case Page::status:
        return QStringLiteral("Is Quorvel ready to use?");
    case Page::agents:
        return QStringLiteral("Choose how Quorvel edits");
    case Page::activity:
        return QStringLiteral("Recent agent activity");
    case Page::workspace:
        return QStringLiteral("A Final Cut workspace");
    case Page::account:
        return QStringLiteral("Quorvel sign-in");
    case Page::settings:
        return QStringLiteral("Defaults & options");
    case Page::help:
        break;
    }
    return QStringLiteral("Docs & support");
}

StatusInputs statusInputs(AppState &app)
{
    StatusInputs inputs;
    inputs.finalCut = app.fcp().readiness();
    inputs.agentRegistrationRemedy = app.fcp().agentRegistrationRemedy;
    inputs.quorvel = app.agents().quorvel;
    inputs.claudeCode = app.agents().claudeCode;
    inputs.chatGPTCodex = app.agents().chatGPTCodex;
    inputs.isRefreshing = app.agents().isRefreshing;
    // Only the kind of the sign-in state is passed on, not the rest of it.
    inputs.signIn = app.workflowAuth().state().kind;
    return inputs;
}

// The agents view is fed through this snapshot alone, so a further field of the agents state has
// to be copied here before the view can show it.
AgentsSnapshot agentsSnapshot(AppState &app)
{
    const AgentConfigurationState &agents = app.agents();
    AgentsSnapshot snapshot;
    snapshot.quorvel = agents.quorvel;
    snapshot.claudeCode = agents.claudeCode;
    snapshot.chatGPTCodex = agents.chatGPTCodex;
    snapshot.quorvelDetail = agents.quorvelDetail;
    snapshot.claudeCodeDetail = agents.claudeCodeDetail;
    snapshot.chatGPTCodexDetail = agents.chatGPTCodexDetail;
    snapshot.isRefreshing = agents.isRefreshing;
    snapshot.isAuthenticatingChatGPT = agents.isAuthenticatingChatGPT;
    snapshot.actionMessage = agents.actionMessage;
    snapshot.actionError = agents.actionError;
    snapshot.signIn = app.workflowAuth().state().kind;
    return snapshot;
}

PageScaffold *makeCompanionPage(const NavItem &item, AppState &app, bool live, QWidget *parent)
{
    PageScaffold *page = nullptr;
    // A new page needs a case here, because `page` starts null and is dereferenced after the
    // switch.
    switch (item.page) {
    case Page::home:
        page = makeHome(app);
        break;
    case Page::status:
        page = makeStatus(app);
        break;
    case Page::agents:
        page = makeAgents(app, live);
        break;
    case Page::activity:
        page = new ActivityView(selector(app));
        break;
    case Page::workspace:
        page = makeWorkspace(app, item.workspaceID);
        break;
    case Page::account:
        page = new AccountView(app.workflowAuth());
        break;
    case Page::settings:
        page = makeSettings(app, live);
        break;
    case Page::help:
        page = new HelpView;
        break;
    }
    // The builders create pages without a parent. With a null `parent` the caller owns the result;
    // setParent also leaves a widget hidden, so the caller has to show it.
    page->setParent(parent);
    return page;
}

} // namespace quorvel
