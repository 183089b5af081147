#pragma once

#include "Quorvel/companion/finalcut/FinalCutWorkspaceInspector.h"
#include "Quorvel/companion/screens/NavItem.h"
#include "Quorvel/companion/screens/PageScaffold.h"
#include "Quorvel/companion/screens/StatusScreenModel.h"

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorvel {

// What the home page reads of the application and where it leads.
struct HomeServices {
    std::function<StatusInputs()> statusInputs;
    std::function<QList<FinalCutWorkspaceSummary>()> workspaces;
    std::function<void(NavItem)> selectPage;
    // The newest activity (the real reader off the main thread by default); its wait ends when
    // the token is cancelled (the page went away).
    std::function<QCoro::Task<QList<FinalCutActivityEvent>>(CancellationToken)> readActivity;
};

// The second line of a workspace row: "Updated 5 min. ago · 3 threads".
QString homeWorkspaceDetailLine(const FinalCutWorkspaceSummary &workspace,
                                const QDateTime &now = QDateTime::currentDateTimeUtc());

// The landing page: a readiness banner leading to the status page, the three newest workspaces
// and the three newest activity events.
class HomeView : public PageScaffold {
    Q_OBJECT
public:
    static constexpr int shownRows = 3;

    explicit HomeView(HomeServices services, QWidget *parent = nullptr);

    // Reads the activity again (each time the page is shown).
    void loadActivity();
    // Redraws from the application's state (after its checks or workspaces changed).
    void rebuild();
    const std::optional<QList<FinalCutActivityEvent>> &activity() const { return m_activity; }

signals:
    void activityLoaded();

private:
    QCoro::Task<void> runLoad();
    void select(const NavItem &item);

    HomeServices m_services;
    std::optional<QList<FinalCutActivityEvent>> m_activity;
    // Last: a load still waiting for its read ends with the page.
    TaskScope m_tasks{QStringLiteral("HomeView")};
};

} // namespace quorvel
