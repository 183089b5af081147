/*
 * Loads the local projects and the cloud records in coroutines, keeps the latest of each, and
 * hands both to ProjectPicker::buildInventory whenever data, search, sort or section changes. A
 * local load reads the listing, leaves out deleted projects, then looks up the workspace links on
 * the blocking executor. The two loads write separate members and both finish through
 * rebuildEntries, so either may come in first. After each await they test for cancellation before
 * touching a member, so a superseded load cannot overwrite newer data.
 */
#include "Quorvel/editor/ui/project-picker/ProjectPickerInventories.h"

#include "Quorvel/editor/services/cloudsync/CloudProjectWorkspaceLinkService.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TaskScope.h"
#include "shared/config/ErrorText.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

namespace {

// What one local load brings back: the projects and their workspace links, both read off the
// main thread.
struct PickerLocalLoad {
    QList<Project> projects;
    QList<ProjectManagerService::DamagedProject> damaged;
    // Keyed by local project id, with the cloud project id as value; the join trims the value
    // before it compares.
    QHash<QUuid, QString> links;
};

QCoro::Task<ProjectManagerService::PickerListing> loadPickerListing(CancellationToken stop)
{
    // A service of its own per load: cheap, and the load holds it until it ends.
    auto service = std::make_shared<ProjectManagerService>();
    QCoro::Task<ProjectManagerService::PickerListing> loading = service->loadPickerListing(std::move(stop));
    co_return co_await std::move(loading);
}

// Ends at the next project once `stop` is cancelled: its picker no longer waits for it.
QCoro::Task<PickerLocalLoad> loadPickerProjectsAndLinks(std::function<QCoro::Task<ProjectManagerService::PickerListing>()> list,
                                                        QSet<QUuid> deleted, CancellationToken stop)
{
    // A supplied `list` is called without the token, so it does not hear of a cancel through
    // `stop`; the built-in listing does.
    QCoro::Task<ProjectManagerService::PickerListing> loading = list ? list() : loadPickerListing(stop);
    ProjectManagerService::PickerListing listing = co_await std::move(loading);
    QList<Project> &loaded = listing.projects;
    PickerLocalLoad result;
    for (const ProjectManagerService::DamagedProject &damaged : std::as_const(listing.damaged)) {
        if (!deleted.contains(damaged.id))
            result.damaged.append(damaged);
    }
    for (Project &project : loaded) {
        if (!deleted.contains(project.id))
            result.projects.append(std::move(project));
    }
    // A cancelled load leaves here with CancelledError, before the link lookup is queued on the
    // executor.
    stop.throwIfCancelled();
    QList<QUuid> ids;
    for (const Project &project : std::as_const(result.projects))
        ids.append(project.id);
    // The ids are captured by value because the lambda runs on the executor while this coroutine
    // is suspended.
    QCoro::Task<QHash<QUuid, QString>> linking =
        BlockingExecutor::shared().runBlocking([ids] { return CloudProjectWorkspaceLinkService::linkedCloudProjectIDs(ids); });
    result.links = co_await std::move(linking);
    co_return result;
}

} // namespace

// Starts no load: the lists stay empty until reloadLocalProjects and loadCloudInventory are run.
ProjectPickerInventories::ProjectPickerInventories(TaskScope &tasks, QPointer<ProjectPickerHost> host,
                                                   LocalListing loadLocalListing, Host callbacks)
    : m_tasks(tasks), m_host(std::move(host)), m_loadLocalListing(std::move(loadLocalListing)),
      m_callbacks(std::move(callbacks))
{
}

// ---- The lists shown ----------------------------------------------------------------------------

bool ProjectPickerInventories::showsLoadingState() const
{
    // The sections differ: cloud rows already loaded stay on show during a refresh, while a local
    // reload always counts as loading. With three items in each list and both loads running, this
    // is false for the cloud section and true for the local one.
    return m_pickerSection == PickerSection::cloud ? m_isLoadingCloudInventory && m_inventory.cloudRows.isEmpty() : m_isLoading;
}

qsizetype ProjectPickerInventories::sectionItemCount() const
{
    return m_pickerSection == PickerSection::cloud ? m_inventory.cloudRows.size() : m_inventory.localEntries.size();
}

qsizetype ProjectPickerInventories::sectionVisibleCount() const
{
    return m_pickerSection == PickerSection::cloud ? m_inventory.visibleCloudRows.size()
                                                   : m_inventory.visibleLocalEntries.size();
}

QString ProjectPickerInventories::mainSlotState() const
{
    // The order decides the answer: a list that is still loading must not read as empty, nor an
    // empty one as a failed search. Five items with none visible give "noMatch"; no items give
    // "empty" whatever the search text is.
    if (showsLoadingState())
        return QStringLiteral("loading");
    if (sectionItemCount() == 0)
        return QStringLiteral("empty");
    if (sectionVisibleCount() == 0)
        return QStringLiteral("noMatch");
    return QStringLiteral("list");
}

// ---- Loading ----------------------------------------------------------------------------------

void ProjectPickerInventories::reloadLocalProjects()
{
    // The member is emptied before the cancel, so nothing that reacts to the cancel finds the old
    // token as the current load.
    if (m_loadTask)
        std::exchange(m_loadTask, std::nullopt)->cancel();
    CancellationToken load;
    m_loadTask = load;
    m_isLoading = true;
    m_callbacks.render();
    m_tasks.start([this, load] { return loadLocalProjects(load); });
}

QCoro::Task<> ProjectPickerInventories::loadLocalProjects(CancellationToken load)
{
    // Ties the load to the picker's task scope: cancelling the scope cancels this token too, for
    // as long as this coroutine lives.
    CancellationRegistration teardown(m_tasks.token(), [load]() mutable { load.cancel(); });
    try {
        // The deleted ids are copied into the load, so it filters by the set as it stood at the
        // start; later deletions are filtered after the await.
        QCoro::Task<PickerLocalLoad> loading =
            unlessCancelled(loadPickerProjectsAndLinks(m_loadLocalListing, m_deletedProjectIDs, load), load);
        PickerLocalLoad result = co_await std::move(loading);
        if (m_tasks.token().isCancelled() || load.isCancelled())
            co_return;
        // Deleted while the load ran: still left out.
        result.projects.removeIf([this](const Project &project) { return m_deletedProjectIDs.contains(project.id); });
        m_projects = std::move(result.projects);
        result.damaged.removeIf([this](const DamagedProject &project) { return m_deletedProjectIDs.contains(project.id); });
        m_damagedProjects = std::move(result.damaged);
        // Links of projects removed just above may remain; they are harmless, as the join looks
        // links up by the ids in m_projects.
        m_localCloudProjectLinks = std::move(result.links);
    } catch (const CancelledError &) {
        co_return;
    } catch (...) {
        if (m_tasks.token().isCancelled() || load.isCancelled())
            co_return;
        LoggingService::log(QStringList{QStringLiteral("Failed to load projects: ") + errorText(std::current_exception())},
                            QStringLiteral(" "), QStringLiteral("ProjectPickerView"));
        m_projects.clear();
    }
    // Only the current load gets here, since a cancelled one returns earlier. Were it to run on,
    // it would drop the newer load's token and end its loading state too soon.
    m_loadTask.reset();
    m_isLoading = false;
    rebuildEntries(false);
}

QCoro::Task<> ProjectPickerInventories::loadCloudInventory()
{
    m_isLoadingCloudInventory = true;
    m_cloudInventoryError.reset();
    m_callbacks.render();
    if (!m_host) {
        m_isLoadingCloudInventory = false;
        co_return;
    }
    try {
        QCoro::Task<QList<CloudProjectRecord>> listing =
            unlessCancelled(m_host->listCloudProjects(cloudInventoryPageSize, 0), m_tasks.token());
        QList<CloudProjectRecord> records = co_await std::move(listing);
        if (m_tasks.token().isCancelled())
            co_return;
        m_cloudProjects = std::move(records);
    } catch (const CancelledError &) {
        co_return;
    } catch (...) {
        if (m_tasks.token().isCancelled())
            co_return;
        // m_cloudProjects is left alone, so the rows of the last good load stay listed beside the
        // error.
        m_cloudInventoryError = errorText(std::current_exception());
    }
    m_isLoadingCloudInventory = false;
    rebuildEntries(false);
}

// The one place that replaces m_inventory, so callers set their changed member first. Without
// animation the callback gets nullopt; with it, the 0.2 ease-in-out timing.
void ProjectPickerInventories::rebuildEntries(bool animated)
{
    m_inventory = ProjectPicker::buildInventory(m_projects, m_localCloudProjectLinks, m_cloudProjects, m_searchText, m_sortOption);
    m_callbacks.rebuilt(animated ? std::optional(listChangeTiming()) : std::nullopt);
}

void ProjectPickerInventories::forgetDeletedProject(const QUuid &projectID)
{
    // The id goes into the set as well as out of m_projects, because a load already running may
    // still bring the project back. Ids are never taken out of the set.
    m_deletedProjectIDs.insert(projectID);
    m_projects.removeIf([&](const Project &project) { return project.id == projectID; });
    rebuildEntries(true);
}

// ---- The section, search and sort ---------------------------------------------------------------

void ProjectPickerInventories::setSearchText(const QString &text)
{
    // Besides saving a rebuild, this ends the echo when the view writes the current text back into
    // its field and the field reports the change.
    if (m_searchText == text)
        return;
    m_searchText = text;
    rebuildEntries(false);
}

void ProjectPickerInventories::clearSearch() { setSearchText(QString()); }

void ProjectPickerInventories::selectSort(ProjectSort sort)
{
    if (m_sortOption == sort)
        return;
    m_sortOption = sort;
    rebuildEntries(true);
}

void ProjectPickerInventories::selectSection(PickerSection section)
{
    if (m_pickerSection == section)
        return;
    m_pickerSection = section;
    // The section is no input to the join, which builds both sections' lists each time; the call
    // is made for its animated `rebuilt` callback.
    rebuildEntries(true);
}

} // namespace quorvel
