/*
 * Mirrors the host's open project into the store and decides when an announced project is really
 * news. Binding a host takes its project over at once, while later deliveries pass through the
 * event loop and are compared by signature with the last one accepted. Both paths end in the same
 * setter, which replaces the copy, warms the row memo and restores the project's sort order. The
 * draft duration queries ask the host directly instead of using that copy, so they can be ahead of
 * a delivery still waiting in the event loop.
 */
#include "Quorvel/editor/store/ProjectBinding.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"

#include "shared/process/LoggingService.h"

#include <QPointer>
#include <QTimer>

namespace quorvel {

namespace {

std::optional<Project::EditorSyncSignature> signatureOf(const std::optional<Project> &project)
{
    // No project gives an empty signature, and two empty ones compare equal, so a repeated "no
    // project" counts as no change.
    return project ? std::optional(project->editorSyncSignature()) : std::nullopt;
}

// A saved timeline ending this little after the edited one still ends with it.
constexpr double kDraftEndTolerance = 0.0001;

std::optional<QUuid> idOf(const std::optional<Project> &project)
{
    return project ? std::optional(project->id) : std::nullopt;
}

} // namespace

void ProjectBinding::setProjectHost(const std::shared_ptr<EditorProjectHost> &host)
{
    // Setting the live host that is already bound is not a change, so its project is not taken
    // over a second time.
    const bool changed = m_projectHost.lock() != host;
    m_projectHost = host;
    if (changed)
        bindProjectViewModel();
}

void ProjectBinding::bindProjectViewModel()
{
    const auto host = m_projectHost.lock();
    if (host) {
        const std::optional<Project> project = host->currentProject();
        setCurrentProject(project);
        // Recorded at binding so that a later delivery of the same state is recognised and
        // dropped.
        m_lastObservedProjectSyncSignature = signatureOf(project);
        emit m_store.observedWrite(QStringLiteral("lastObservedProjectSyncSignature"));
        m_store.history().configureYAMLHistoryPersistence(project);
        return;
    }
    setCurrentProject(std::nullopt);
    m_lastObservedProjectSyncSignature.reset();
    emit m_store.observedWrite(QStringLiteral("lastObservedProjectSyncSignature"));
    m_store.history().configureYAMLHistoryPersistence(std::nullopt);
    m_store.dragModes().setSegmentDragModes({});
}

void ProjectBinding::deliverCurrentProject(const std::optional<Project> &project)
{
    // Deliveries may come from any thread; each is handled on ours, and dropped once we are gone.
    QTimer::singleShot(0, &m_store, [store = QPointer<EditorStore>(&m_store), project] {
        if (store)
            store->project().handleDeliveredProject(project);
    });
}

void ProjectBinding::handleDeliveredProject(const std::optional<Project> &project)
{
    const std::optional<Project::EditorSyncSignature> signature = signatureOf(project);
    if (signature == m_lastObservedProjectSyncSignature)
        return;
    // Read before the setter below overwrites the current project; taken afterwards, the two ids
    // would always match and the drag modes would survive a project switch.
    const std::optional<QUuid> previousID = idOf(m_currentProject);
    m_lastObservedProjectSyncSignature = signature;
    emit m_store.observedWrite(QStringLiteral("lastObservedProjectSyncSignature"));
    setCurrentProject(project);
    m_store.history().configureYAMLHistoryPersistence(project);
    // A new signature under the same id, such as a saved edit, keeps the clips' drag modes.
    if (previousID != idOf(project))
        m_store.dragModes().setSegmentDragModes({});
}

void ProjectBinding::setCurrentProject(const std::optional<Project> &project)
{
    const std::optional<QUuid> previousID = idOf(m_currentProject);
    m_currentProject = project;
    // Learnt while the project is taken in, so that an edit finds the saved timeline's rows known.
    if (m_currentProject)
        m_savedRowMemo.timelineEndTime(m_currentProject->draft.timeline.tracks);
    emit m_store.observedWrite(QStringLiteral("currentProject"));
    if (previousID == idOf(project))
        return;
    // A project not seen before, or no project at all, falls back to ingestion order.
    const AssetSortOrder remembered =
        project ? m_assetSortOrderByProjectID.value(project->id, AssetSortOrder::ingestion) : AssetSortOrder::ingestion;
    // The current project has already been replaced, so the setter files the order under the new
    // project's id and leaves the previous project's entry untouched.
    if (remembered != m_assetSortOrder)
        setAssetSortOrder(remembered);
}

void ProjectBinding::setAssetSortOrder(AssetSortOrder order)
{
    const bool changed = order != m_assetSortOrder;
    m_assetSortOrder = order;
    emit m_store.observedWrite(QStringLiteral("assetSortOrder"));
    // An order chosen while no project is open takes effect but is not remembered for any project.
    if (changed && m_currentProject)
        m_assetSortOrderByProjectID.insert(m_currentProject->id, order);
}

double ProjectBinding::draftDuration() const
{
    // A negative stored duration is raised to 0, so callers can use the result as a length without
    // checking it.
    if (const auto host = m_projectHost.lock())
        if (const auto project = host->currentProject())
            return std::max(project->draft.duration, 0.0);
    return 0;
}

// The saved draft's duration holds the playhead back only while the saved timeline is not longer
// than the edited one, so shortening the timeline releases it.
bool ProjectBinding::draftDurationFloorApplies(double contentEnd) const
{
    const auto host = m_projectHost.lock();
    if (!host)
        return false;
    const auto project = host->currentProject();
    // With an edited end of 10, a saved end of 10.00005 lies within the tolerance and the floor
    // applies; a saved end of 12 does not, because the timeline has been shortened. A stored
    // duration of 0 never applies.
    return project && project->draft.duration > 0
           && !(m_savedRowMemo.timelineEndTime(project->draft.timeline.tracks) > contentEnd + kDraftEndTolerance);
}

void ProjectBinding::noteDraftTakenFromStore(const Draft &draft)
{
    m_draftTakenFromStore = draft;
}

bool ProjectBinding::isDraftTakenFromStore(const Draft &draft) const
{
    // The cheap fields are compared first, so a draft with another id, modification time or format
    // is rejected before its tracks are looked at.
    const std::optional<Draft> &taken = m_draftTakenFromStore;
    if (!taken || taken->id != draft.id || taken->modifiedAt != draft.modifiedAt || taken->width != draft.width
        || taken->height != draft.height || taken->fps != draft.fps)
        return false;
    // Most often the very list handed over, which needs no reading; a copy compares clip by clip.
    const QList<TrackRowModel> &a = taken->timeline.tracks;
    const QList<TrackRowModel> &b = draft.timeline.tracks;
    // Qt lists share their storage until one is modified, so equal data pointers with equal sizes
    // prove equal content. A differing pointer proves nothing, hence the full comparison after it.
    return (a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData())) || a == b;
}

QString ProjectBinding::assetSnapshotOrFilePath(const AssetModel &asset) const
{
    const auto host = m_projectHost.lock();
    const std::optional<QUrl> snapshot = host ? host->assetSnapshotURL(asset.assetKey) : std::nullopt;
    // Without a living host there is no snapshot to ask for, and the asset's own path is used.
    return snapshot ? snapshot->toLocalFile() : asset.filePath();
}

} // namespace quorvel
