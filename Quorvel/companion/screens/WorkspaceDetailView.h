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

class ToastCenter;

// What the workspace page reaches outside itself: the application's list of workspaces and its
// selection, and the desktop. The defaults are the real services.
struct WorkspaceDetailServices {
    std::function<QList<FinalCutWorkspaceSummary>()> workspaces;
    // The workspace of that id was deleted: the list goes on without it at once and is listed
    // again; the list outlives the page, which goes to the status page.
    std::function<void(const QString &id)> workspaceDeleted;
    std::function<void(NavItem)> selectPage;
    std::function<bool(const QString &)> deleteDirectory;
    std::function<bool(const QString &)> reveal;
    // Plays an analyzed clip ("Open"): in QuickTime Player, which the application supplies.
    std::function<bool(const QString &)> playFile;
    // Opens a file with the system's default application for it ("Summary").
    std::function<bool(const QString &)> openFile;

    static WorkspaceDetailServices standard();
};

// The texts of the page, kept apart from the widgets.
namespace WorkspaceDetailText {
QString threadMetaLine(const FinalCutWorkspaceThread &thread);
QString assetKindLine(const FinalCutAnalyzedAsset &asset);
QString deleteConfirmation(const std::optional<QString> &workspaceName);
struct Fact {
    QString label;
    QString value;
};
QList<Fact> overviewFacts(const FinalCutWorkspaceSummary &summary, const std::optional<FinalCutWorkspaceDetail> &detail);
} // namespace WorkspaceDetailText

// One workspace of the background agent: its overview, chat threads and analyzed media, with
// revealing its library, playing a clip, opening a summary and deleting the workspace. Files
// are read off the main thread; a result for a workspace the page no longer shows is dropped.
class WorkspaceDetailView : public PageScaffold {
    Q_OBJECT
public:
    WorkspaceDetailView(QString workspaceID, ToastCenter &toasts, WorkspaceDetailServices services,
                        QWidget *parent = nullptr);

    void setWorkspaceID(const QString &workspaceID);
    // Reads the detail again (on showing the page); the page keeps what it shows meanwhile.
    void loadDetail();
    // Asks, then deletes.
    void requestDelete();
    void deleteWorkspace();

    const std::optional<FinalCutWorkspaceDetail> &detail() const { return m_detail; }
    bool isLoading() const { return m_loading; }
    // Redraws from the current list of workspaces (after the list changed elsewhere).
    void rebuild();

    TipPopover &tip() { return *m_tip; }

signals:
    void detailLoaded();

private:
    TipPopover *m_tip = nullptr;
    std::optional<FinalCutWorkspaceSummary> summary() const;
    QCoro::Task<void> runLoad(QString id, QString path);

    QString m_workspaceID;
    ToastCenter &m_toasts;
    WorkspaceDetailServices m_services;
    std::optional<FinalCutWorkspaceDetail> m_detail;
    bool m_loading = false;
    bool m_threadsExpanded = false;
    bool m_assetsExpanded = false;
    // Last: a load still waiting for its read ends with the page.
    TaskScope m_tasks{QStringLiteral("WorkspaceDetailView")};
};

} // namespace quorvel
