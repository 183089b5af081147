#pragma once

#include "Quorvel/editor/store/state/EditorStoreHosts.h"
#include "Quorvel/editor/store/timeline-rules/TrackRowMemo.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/workspace/AssetSortOrder.h"
#include "shared/workspace/Project.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace quorvel {

class EditorStore;

// The store's tie to the project view model: the host it is bound to (held weakly), the project
// that host last announced, and what the store keeps per project (the asset sort order). A
// different project forgets the clips' drag modes and moves the history's files with it.
class ProjectBinding {
public:
    explicit ProjectBinding(EditorStore &store) : m_store(store) {}

    // Binds the store to the view model's open project; a different host rebinds.
    void setProjectHost(const std::shared_ptr<EditorProjectHost> &host);
    // The bound host while it lives.
    std::shared_ptr<EditorProjectHost> projectHost() const { return m_projectHost.lock(); }
    // The view model's current project as it announces it; handled from the event loop, and only
    // when its id or draft modification time differs from the one last taken over.
    void deliverCurrentProject(const std::optional<Project> &project);
    const std::optional<Project> &currentProject() const { return m_currentProject; }
    AssetSortOrder assetSortOrder() const { return m_assetSortOrder; }
    // Remembered per project while the store lives.
    void setAssetSortOrder(AssetSortOrder order);
    // The duration stored in the open project's draft, never below 0; 0 without a project.
    double draftDuration() const;
    // Whether the stored draft duration counts beside a timeline ending at `contentEnd`: it is above
    // 0 and the draft's own saved tracks end no later than that end (plus 0.0001 s).
    bool draftDurationFloorApplies(double contentEnd) const;
    // The asset's snapshot file when the project has one, else its own file.
    QString assetSnapshotOrFilePath(const AssetModel &asset) const;
    // The draft the project view model last made of this store's own state. The store holds that
    // state or one that later edits made of it, so loading the draft back would only undo them.
    void noteDraftTakenFromStore(const Draft &draft);
    bool isDraftTakenFromStore(const Draft &draft) const;

private:
    void bindProjectViewModel();
    void handleDeliveredProject(const std::optional<Project> &project);
    void setCurrentProject(const std::optional<Project> &project);

    EditorStore &m_store;
    std::weak_ptr<EditorProjectHost> m_projectHost;
    std::optional<Project> m_currentProject;
    // The saved timeline's end, worked out again only for the rows saved since.
    mutable TrackRowMemo m_savedRowMemo;
    std::optional<Project::EditorSyncSignature> m_lastObservedProjectSyncSignature;
    AssetSortOrder m_assetSortOrder = AssetSortOrder::ingestion;
    QHash<QUuid, AssetSortOrder> m_assetSortOrderByProjectID;
    std::optional<Draft> m_draftTakenFromStore;
};

} // namespace quorvel
