#pragma once

#include "Quorvel/companion/screens/TipPopover.h"

#include "Quorvel/companion/finalcut/FinalCutWorkspaceInspector.h"
#include "Quorvel/companion/screens/NavItem.h"
#include "Quorvel/companion/screens/PageScaffold.h"

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorvel {

// Reads the newest activity across the workspaces off the main thread.
QCoro::Task<QList<FinalCutActivityEvent>> recentActivityOffMainThread(int limit, CancellationToken token);

// The "Activity" page: the newest things the background agent did, as one timeline. Each scan
// supersedes the one before; only the latest scan's result is shown.
class ActivityView : public PageScaffold {
    Q_OBJECT
public:
    static constexpr int limit = 40;

    // read gives the events (the real reader off the main thread by default); its wait ends when
    // the token is cancelled (the page went away).
    ActivityView(std::function<void(NavItem)> selectPage,
                 std::function<QCoro::Task<QList<FinalCutActivityEvent>>(CancellationToken)> read = {},
                 QWidget *parent = nullptr);

    void reload();
    const std::optional<QList<FinalCutActivityEvent>> &events() const { return m_events; }
    bool isScanning() const { return m_scanning; }
    TipPopover &tip() { return *m_tip; }

signals:
    void eventsChanged();

private:
    TipPopover *m_tip = nullptr;
    QCoro::Task<void> runScan(quint64 generation);
    void rebuild();

    std::function<void(NavItem)> m_selectPage;
    std::function<QCoro::Task<QList<FinalCutActivityEvent>>(CancellationToken)> m_read;
    std::optional<QList<FinalCutActivityEvent>> m_events;
    quint64 m_reloadGeneration = 0;
    bool m_scanning = false;
    // Last: a scan still waiting for its read ends with the page.
    TaskScope m_tasks{QStringLiteral("ActivityView")};
};

} // namespace quorvel
