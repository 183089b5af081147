#pragma once

#include "Quorvel/editor/project-view-model/ProjectScope.h"
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "platform/foundation/CancellationToken.h"
#include "shared/workspace/Project.h"

#include <QCoroTask>

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AssetCacheService;
struct AssetCacheRecord;
class TaskScope;

// The resume after a project load: assets an earlier run left half-way get their cloud metadata
// from the asset cache, their real checkpoints from the workspace, corrected records, and one
// lifecycle run each in the `rehydrate` flow. Every step after a wait first checks that the
// project it began with is still the open one, so a resume never writes into another project.
// One resume runs at a time.
//
// Main thread only.
class AssetRehydrationResume {
public:
    using UploadFlow = AssetUploadPipeline::UploadFlow;

    // What the resume reads of the open project and the asset work it runs through.
    struct Host {
        std::function<const std::optional<Project> &()> currentProject;
        std::function<std::optional<ProjectScope>()> currentProjectScope;
        std::function<bool(const ProjectScope &)> isCurrent;
        std::function<std::optional<QString>()> currentProjectWorkspaceURL;
        // Replaces the project's records of these keys in place and saves.
        std::function<QCoro::Task<>(QList<AssetModel> assets)> applyPipelineAssetUpdates;
        std::function<void(const QUuid &assetKey, UploadFlow flow)> setRuntimeAssetFlow;
        // One asset's lifecycle run; throws its failure.
        std::function<QCoro::Task<QList<AssetModel>>(QList<AssetModel> assets, UploadFlow flow,
                                                     CancellationToken cancellation)>
            runAssetLifecycle;
    };

    struct RehydrationReconciliationDecision {
        AssetModel asset;
        AssetModel::DerivedCheckpoints checkpoints;
        bool shouldResume = false;
    };

    // The resume runs in `tasks`, which outlives this object, and stops being awaited when it
    // ends; `assetCache` answers the cloud metadata of file digests.
    AssetRehydrationResume(TaskScope &tasks, std::shared_ptr<AssetCacheService> assetCache, Host host);
    AssetRehydrationResume(const AssetRehydrationResume &) = delete;
    AssetRehydrationResume &operator=(const AssetRehydrationResume &) = delete;

    // Starts the resume of the open project in the background, replacing a running one.
    void startRehydratedAssetLifecycleResume();
    void cancelRehydratedAssetLifecycleTask();
    std::optional<QUuid> rehydratedAssetLifecycleTaskToken() const { return m_taskToken; }
    // Fills in cloud metadata, writes corrected records back and resumes every unfinished
    // workspace asset in the `rehydrate` flow, one at a time; ends at the first check that finds
    // another project open. Never throws.
    QCoro::Task<> resumeRehydratedAssetLifecycles(QUuid projectId, QUuid token);
    QCoro::Task<QList<AssetModel>> hydrateCloudMetadata(QList<AssetModel> assets);
    static QList<RehydrationReconciliationDecision> makeRehydrationDecisions(const QList<AssetModel> &assets,
                                                                             const CancellationToken &cancellation = {});
    static AssetModel applyingAssetCacheRecord(const AssetModel &asset, const AssetCacheRecord &record);
    // Awaited after hydration, before the decisions; none by default.
    std::function<QCoro::Task<>()> testRehydrationPostHydrationHook;

private:
    void finishRehydratedAssetLifecycleTask(const QUuid &token);

    TaskScope &m_tasks;
    std::shared_ptr<AssetCacheService> m_assetCache;
    Host m_host;
    std::optional<CancellationToken> m_task;
    std::optional<QUuid> m_taskToken;
};

} // namespace quorvel
