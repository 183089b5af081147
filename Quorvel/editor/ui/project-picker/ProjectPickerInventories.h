#pragma once

// What the picker lists: the projects on this computer (with the damaged ones and their
// workspace links) and the cloud account's inventory as they were last loaded, and the lists
// built from them for the chosen section, search and sort. The join itself is
// ProjectPickerInventory's; this unit loads, keeps and rebuilds. The loads run in the picker's
// task scope and the newest local load wins.

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerInventory.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerTypes.h"

#include "platform/foundation/CancellationToken.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

namespace quorvel {

class ProjectPickerHost;
class TaskScope;

class ProjectPickerInventories {
public:
    using ProjectPickerEntry = ProjectPicker::ProjectPickerEntry;
    using CloudProjectRow = ProjectPicker::CloudProjectRow;
    using PickerSection = ProjectPicker::PickerSection;
    using ProjectSort = ProjectPicker::ProjectSort;
    using DamagedProject = ProjectManagerService::DamagedProject;
    using LocalListing = std::function<QCoro::Task<ProjectManagerService::PickerListing>()>;

    static constexpr int cloudInventoryPageSize = 200;

    struct Host {
        // What is shown follows a load that began or ended without a rebuild.
        std::function<void()> render;
        // The lists were built anew; the grid plays `listChange` (none: it shows them at once).
        std::function<void(std::optional<KitTiming> listChange)> rebuilt;
    };

    // `loadLocalListing` reads the local projects off the main thread (the project manager's own
    // listing when empty). `tasks` outlives this object.
    ProjectPickerInventories(TaskScope &tasks, QPointer<ProjectPickerHost> host, LocalListing loadLocalListing, Host callbacks);
    ProjectPickerInventories(const ProjectPickerInventories &) = delete;
    ProjectPickerInventories &operator=(const ProjectPickerInventories &) = delete;

    // How the grid's cards move when its list changes: after a sort or section change, and after
    // a delete.
    static KitTiming listChangeTiming() { return {KitCurve::easeInOut, 0.2}; }

    // ---- What was loaded ------------------------------------------------------------------------
    const QList<Project> &projects() const { return m_projects; }
    // The projects on this computer that cannot be read, shown as damaged cards above the grid.
    const QList<DamagedProject> &damagedProjects() const { return m_damagedProjects; }
    const QList<CloudProjectRecord> &cloudProjects() const { return m_cloudProjects; }
    const QHash<QUuid, QString> &localCloudProjectLinks() const { return m_localCloudProjectLinks; }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingCloudInventory() const { return m_isLoadingCloudInventory; }
    const std::optional<QString> &cloudInventoryError() const { return m_cloudInventoryError; }
    const QSet<QUuid> &deletedProjectIDs() const { return m_deletedProjectIDs; }

    // ---- The lists shown ------------------------------------------------------------------------
    const QList<ProjectPickerEntry> &localEntries() const { return m_inventory.localEntries; }
    const QList<ProjectPickerEntry> &visibleLocalEntries() const { return m_inventory.visibleLocalEntries; }
    const QList<CloudProjectRow> &cloudRows() const { return m_inventory.cloudRows; }
    const QList<CloudProjectRow> &visibleCloudRows() const { return m_inventory.visibleCloudRows; }
    const QString &searchText() const { return m_searchText; }
    ProjectSort sortOption() const { return m_sortOption; }
    PickerSection pickerSection() const { return m_pickerSection; }
    bool showsLoadingState() const;
    qsizetype sectionItemCount() const;
    qsizetype sectionVisibleCount() const;
    // What the main slot shows: "loading", "empty", "noMatch" or "list".
    QString mainSlotState() const;

    // ---- Loading ----------------------------------------------------------------------------------
    // A new local load; one still running is cancelled.
    void reloadLocalProjects();
    QCoro::Task<> loadCloudInventory();
    void rebuildEntries(bool animated);
    // A project deleted from this computer: left out of every later load, and its card goes.
    void forgetDeletedProject(const QUuid &projectID);

    // ---- The section, search and sort ---------------------------------------------------------------
    void setSearchText(const QString &text);
    void clearSearch();
    void selectSort(ProjectSort sort);
    void selectSection(PickerSection section);

private:
    QCoro::Task<> loadLocalProjects(CancellationToken load);

    TaskScope &m_tasks;
    QPointer<ProjectPickerHost> m_host;
    LocalListing m_loadLocalListing;
    Host m_callbacks;

    QList<Project> m_projects;
    QList<DamagedProject> m_damagedProjects;
    QHash<QUuid, QString> m_localCloudProjectLinks;
    QList<CloudProjectRecord> m_cloudProjects;
    ProjectPicker::PickerInventory m_inventory;
    bool m_isLoading = false;
    bool m_isLoadingCloudInventory = false;
    std::optional<QString> m_cloudInventoryError;
    std::optional<CancellationToken> m_loadTask;
    QSet<QUuid> m_deletedProjectIDs;
    QString m_searchText;
    ProjectSort m_sortOption = ProjectSort::recent;
    PickerSection m_pickerSection = PickerSection::thisMac;
};

} // namespace quorvel
