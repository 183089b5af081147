#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/project-view-model/ProjectChatEdits.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "platform/foundation/CancelledError.h"

#include <QScopeGuard>

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;

namespace {

bool isBlockedEmptyTimelineOverwrite(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CurrentYAMLStateSerializerService::SerializationError &error) {
        return error.kind() == CurrentYAMLStateSerializerService::SerializationError::Kind::blockedEmptyTimelineOverwrite;
    } catch (...) {
        return false;
    }
}

// Asset records compare equal by key alone; a replay must notice a changed record too.
bool sameAssets(const QList<AssetModel> &a, const QList<AssetModel> &b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](const AssetModel &x, const AssetModel &y) {
               return x.assetKey == y.assetKey && x.hasSameContent(y);
           });
}

bool sameAssets(const QHash<QUuid, AssetModel> &a, const QHash<QUuid, AssetModel> &b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.cend() || !it->hasSameContent(*other))
            return false;
    }
    return true;
}

// The asset records `after` changed relative to `before`, applied to `current`: records it took
// out go, records it added come in (after the ones already there), and a record it changed takes
// its new fields while keeping the progress the lifecycle made on `current` meanwhile (its
// checkpoints, representations and, unless the change set it, its cloud URI).
QList<AssetModel> replayedAssets(const QList<AssetModel> &before, const QList<AssetModel> &after,
                                 QList<AssetModel> current)
{
    QHash<QUuid, const AssetModel *> was;
    for (const AssetModel &asset : before)
        was.insert(asset.assetKey, &asset);
    QHash<QUuid, const AssetModel *> is;
    for (const AssetModel &asset : after)
        is.insert(asset.assetKey, &asset);
    current.removeIf([&](const AssetModel &asset) { return was.contains(asset.assetKey) && !is.contains(asset.assetKey); });
    QHash<QUuid, qsizetype> position;
    for (qsizetype i = 0; i < current.size(); ++i)
        position.insert(current[i].assetKey, i);
    for (const AssetModel &changed : after) {
        const AssetModel *previous = was.value(changed.assetKey);
        const auto at = position.constFind(changed.assetKey);
        if (!previous) {
            if (at == position.cend())
                current.append(changed);
            continue;
        }
        if (changed.hasSameContent(*previous) || at == position.cend())
            continue;
        AssetModel &live = current[*at];
        AssetModel replayed = changed.carryingRuntimeState(live);
        if (changed.gcsUri == previous->gcsUri)
            replayed.gcsUri = live.gcsUri;
        live = replayed;
    }
    return current;
}

// The draft fields `after` changed relative to `before`, set on `current`; nothing else of it.
void replayDraft(const Draft &before, const Draft &after, Draft &current)
{
    const auto replay = [](const auto &was, const auto &is, auto &live) {
        if (is != was)
            live = is;
    };
    replay(before.id, after.id, current.id);
    replay(before.name, after.name, current.name);
    replay(before.createdAt, after.createdAt, current.createdAt);
    replay(before.modifiedAt, after.modifiedAt, current.modifiedAt);
    replay(before.width, after.width, current.width);
    replay(before.height, after.height, current.height);
    replay(before.fps, after.fps, current.fps);
    replay(before.duration, after.duration, current.duration);
    replay(before.yamlOrder, after.yamlOrder, current.yamlOrder);
    replay(before.thumbnailData, after.thumbnailData, current.thumbnailData);
    replay(before.timeline.tracks, after.timeline.tracks, current.timeline.tracks);
    if (!sameAssets(after.timeline.assets, before.timeline.assets))
        current.timeline.assets = replayedAssets(before.timeline.assets, after.timeline.assets, current.timeline.assets);
}

// A mutation that sets, on whatever record it gets, the fields that `after` changed relative to
// `before`: the same change, replayed later without the caller's closure, over whatever else
// changed meanwhile (a newer edit, an upload that finished).
ProjectViewModel::Mutation fieldReplay(const Project &before, const Project &after)
{
    return [before, after](Project &project) {
        replayDraft(before.draft, after.draft, project.draft);
        if (after.slug != before.slug)
            project.slug = after.slug;
        if (after.modifiedAt != before.modifiedAt)
            project.modifiedAt = after.modifiedAt;
        if (after.chatThread != before.chatThread)
            project.chatThread = after.chatThread;
        if (!sameAssets(after.internalAssets, before.internalAssets))
            project.internalAssets = after.internalAssets;
        if (!sameAssets(after.deletedAssets, before.deletedAssets))
            project.deletedAssets = after.deletedAssets;
        if (after.inactiveChatThreads != before.inactiveChatThreads)
            project.inactiveChatThreads = after.inactiveChatThreads;
        if (after.chatThreadOrder != before.chatThreadOrder)
            project.chatThreadOrder = after.chatThreadOrder;
        if (after.ownerID != before.ownerID)
            project.ownerID = after.ownerID;
        if (after.starredAssetKeys != before.starredAssetKeys)
            project.starredAssetKeys = after.starredAssetKeys;
    };
}

} // namespace

QCoro::Task<> ProjectViewModel::mutateCurrentProjectAndSave(Mutation mutation)
{
    return m_tasks.run([this, mutation = std::move(mutation)] { return mutateCurrentProjectAndSaveInScope(mutation); });
}

QCoro::Task<> ProjectViewModel::mutateCurrentProjectAndSaveInScope(Mutation mutation)
{
    const std::optional<QUuid> intendedProject = m_currentProject ? std::optional(m_currentProject->id) : std::nullopt;
    co_await m_loading.saveGate().acquire();
    const ProjectSaveGate::Hold hold(m_loading.saveGate());
    // A mutation meant for a project that was closed or replaced while it waited is dropped:
    // applying it to another project would write one project's change into another.
    if (!m_currentProject || m_currentProject->id != intendedProject)
        co_return;
    syncEditorStoreToDraft();
    if (!m_currentProject || m_currentProject->id != intendedProject)
        co_return;
    Project changed = *m_currentProject;
    mutation(changed);
    setCurrentProject(changed);
    try {
        QCoro::Task<Project> writing = unlessCancelled(m_saveWorkspaceTruth(changed, m_snapshotManager), m_tasks.token());
        const Project written = co_await std::move(writing);
        reconcileSavedProject(written, changed.id, changed.draft);
    } catch (const CancelledError &) {
        co_return; // the view model goes; the write lands on its own
    } catch (...) {
        ProjectViewModelSupport::error(QStringLiteral("mutateCurrentProject SAVE FAILED: ") + describe(std::current_exception()));
        m_errors.setError(std::current_exception());
    }
}

void ProjectViewModel::mutateCurrentProject(const std::function<void(Project &)> &change)
{
    if (!m_loading.saveInFlight()) {
        // The gate is free: the saving path takes it and applies the change before it returns.
        startMutationAndSave(change);
        return;
    }
    // The gate is held, and the caller's change may refer to its own locals: it is applied now,
    // and the fields it changed are replayed onto the record once the gate comes round.
    if (!m_currentProject)
        return;
    syncEditorStoreToDraft();
    if (!m_currentProject)
        return;
    const Project before = *m_currentProject;
    Project after = before;
    change(after);
    setCurrentProject(after);
    startMutationAndSave(fieldReplay(before, after));
}

void ProjectViewModel::startMutationAndSave(Mutation mutation)
{
    // Awaited by a child of its own, so that a teardown also ends the wait nobody else holds.
    m_tasks.start([this, mutation = std::move(mutation)]() -> QCoro::Task<> {
        QCoro::Task<> saving = mutateCurrentProjectAndSave(mutation);
        co_await std::move(saving);
    });
}

QCoro::Task<> ProjectViewModel::mutateProjectMetadata(Mutation mutation)
{
    return m_tasks.run([this, mutation = std::move(mutation)] { return mutateProjectMetadataInScope(mutation); });
}

QCoro::Task<> ProjectViewModel::mutateProjectMetadataInScope(Mutation mutation)
{
    // Kept where the teardown finds it while it waits, so that it is saved even if the view
    // model goes before the gate comes round.
    const quint64 number = m_nextMetadataMutation++;
    m_queuedMetadataMutations.emplace_back(number, mutation);
    const auto dequeue = qScopeGuard([this, number] {
        std::erase_if(m_queuedMetadataMutations, [number](const auto &queued) { return queued.first == number; });
    });
    co_await m_loading.saveGate().acquire();
    const ProjectSaveGate::Hold hold(m_loading.saveGate());
    std::erase_if(m_queuedMetadataMutations, [number](const auto &queued) { return queued.first == number; });
    if (!m_currentProject)
        co_return;
    const std::optional<Project> snapshot = saveCandidateProjectForDiskWrite();
    if (!snapshot)
        co_return;
    Project working = *snapshot;
    mutation(working);
    if (m_currentProject && m_currentProject->id == working.id) {
        Project live = *m_currentProject;
        live.chatThread = working.chatThread;
        live.inactiveChatThreads = working.inactiveChatThreads;
        live.chatThreadOrder = working.chatThreadOrder;
        live.starredAssetKeys = working.starredAssetKeys;
        setCurrentProject(live);
    }
    const QUuid projectID = working.id;
    const Draft writtenFrom = m_currentProject->draft;
    try {
        QCoro::Task<Project> writing = unlessCancelled(m_saveWorkspaceTruth(working, nullptr), m_tasks.token());
        const Project written = co_await std::move(writing);
        reconcileSavedProject(written, projectID, writtenFrom);
    } catch (const CancelledError &) {
        co_return; // the view model goes; the write lands on its own
    } catch (...) {
        if (isBlockedEmptyTimelineOverwrite(std::current_exception()))
            co_return;
        ProjectViewModelSupport::error(QStringLiteral("mutateProjectMetadata SAVE FAILED: ") + describe(std::current_exception()));
        m_errors.setError(std::current_exception());
    }
}

void ProjectViewModel::mutateProjectInMemory(const Mutation &mutation)
{
    if (!m_currentProject)
        return;
    Project changed = *m_currentProject;
    mutation(changed);
    setCurrentProject(changed);
}

QCoro::Task<> ProjectViewModel::clearChat()
{
    const qsizetype count = m_currentProject ? m_currentProject->chatThread.messages.size() : 0;
    debug(Category::projectState, QStringLiteral("[ProjectViewModel.clearChat] Clearing %1 message(s)").arg(count));
    QCoro::Task<> clearing = mutateProjectMetadata([](Project &project) { ProjectChatEdits::startNewChatThread(project); });
    co_await std::move(clearing);
    debug(Category::projectState,
          QStringLiteral("[ProjectViewModel.clearChat] ✅ Chat cleared - old thread deactivated, new thread created"));
}

QList<ChatMessageModel> ProjectViewModel::currentChatMessages() const
{
    return m_currentProject ? m_currentProject->chatThread.messages : QList<ChatMessageModel>{};
}

} // namespace quorvel
