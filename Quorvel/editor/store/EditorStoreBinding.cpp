/*
 * Ties the store to a project host and takes over the project state it delivers. Binding adopts
 * the host's current project at once, while later deliveries are queued and then compared by sync
 * signature, so one that changes nothing relevant is ignored. Both paths meet in
 * setCurrentProject, which also brings back the asset sort order remembered for that project.
 */
#include "Quorvel/editor/store/EditorStore.h"

#include "platform/foundation/FileSystemError.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/LoggingService.h"

#include <QPointer>
#include <QTimer>

namespace quorvel {

namespace {

std::optional<Project::EditorSyncSignature> signatureOf(const std::optional<Project> &project)
{
    return project ? std::optional(project->editorSyncSignature()) : std::nullopt;
}

std::optional<QUuid> idOf(const std::optional<Project> &project)
{
    return project ? std::optional(project->id) : std::nullopt;
}

} // namespace

void EditorStore::setProjectHost(const std::shared_ptr<EditorProjectHost> &host)
{
    // Compared before the assignment, so setting the same host again does not rebind or announce
    // anything.
    const bool changed = m_projectHost.lock() != host;
    m_projectHost = host;
    if (changed)
        bindProjectViewModel();
}

void EditorStore::bindProjectViewModel()
{
    const auto host = m_projectHost.lock();
    if (host) {
        const std::optional<Project> project = host->currentProject();
        setCurrentProject(project);
        m_lastObservedProjectSyncSignature = signatureOf(project);
        announce("lastObservedProjectSyncSignature");
        m_history->configureYAMLHistoryPersistence(project);
        return;
    }
    setCurrentProject(std::nullopt);
    m_lastObservedProjectSyncSignature.reset();
    announce("lastObservedProjectSyncSignature");
    m_history->configureYAMLHistoryPersistence(std::nullopt);
    setSegmentDragModes({});
}

void EditorStore::deliverCurrentProject(const std::optional<Project> &project)
{
    // Deliveries may come from any thread; each is handled on ours, and dropped once we are gone.
    QTimer::singleShot(0, this, [store = QPointer<EditorStore>(this), project] {
        if (store)
            store->handleDeliveredProject(project);
    });
}

// Two absent signatures compare equal, so repeated deliveries of no project stop here, whereas
// going from a project to none passes and clears the state.
void EditorStore::handleDeliveredProject(const std::optional<Project> &project)
{
    const std::optional<Project::EditorSyncSignature> signature = signatureOf(project);
    if (signature == m_lastObservedProjectSyncSignature)
        return;
    // Must be read before setCurrentProject overwrites m_currentProject; afterwards both IDs would
    // match and the drag modes of the old project would stay.
    const std::optional<QUuid> previousID = idOf(m_currentProject);
    m_lastObservedProjectSyncSignature = signature;
    announce("lastObservedProjectSyncSignature");
    setCurrentProject(project);
    m_history->configureYAMLHistoryPersistence(project);
    if (previousID != idOf(project))
        setSegmentDragModes({});
}

void EditorStore::setCurrentProject(const std::optional<Project> &project)
{
    const std::optional<QUuid> previousID = idOf(m_currentProject);
    m_currentProject = project;
    announce("currentProject");
    if (previousID == idOf(project))
        return;
    // A project with no remembered order, or no project at all, gets ingestion order.
    const AssetSortOrder remembered =
        project ? m_assetSortOrderByProjectID.value(project->id, AssetSortOrder::ingestion) : AssetSortOrder::ingestion;
    if (remembered != m_assetSortOrder)
        setAssetSortOrder(remembered);
}

void EditorStore::setAssetSortOrder(AssetSortOrder order)
{
    const bool changed = order != m_assetSortOrder;
    m_assetSortOrder = order;
    announce("assetSortOrder");
    // The order is filed under the current project, which is why setCurrentProject assigns
    // m_currentProject before it calls this. With no project open the order applies but is not
    // remembered.
    if (changed && m_currentProject)
        m_assetSortOrderByProjectID.insert(m_currentProject->id, order);
}

} // namespace quorvel
