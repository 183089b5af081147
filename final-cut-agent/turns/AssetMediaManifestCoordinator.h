#pragma once

#include "final-cut-agent/media/MediaDiscovery.h"
#include "platform/foundation/SerialQueue.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quorvel {

// The one place where a workspace's media manifest is rebuilt or rewritten. Every piece of
// manifest work of one workspace (the re-index of a preparation, the re-stamp of its
// preprocessing status, the analysis's updates) runs on the workspace's one serial queue, in
// submission order; workspaces run in parallel. Callers suspend until their item has run.
class AssetMediaManifestCoordinator {
public:
    struct DiscoveryIndexOutcome {
        qint64 readyCount = 0;
        qint64 timelineCount = 0;
        qint64 scopedCount = 0;
        bool mediaTruncated = false;
        QStringList externalVolumeNames;
    };

    struct IndexRequest {
        QString libraryXMLPath;
        QString workspacePath;
        QString scope;
        std::optional<QString> libraryPath;
        std::optional<QString> eventPath;
        std::optional<QString> eventName;
        bool exportDegraded = false;
        QuorvelFCPMediaDiscoveryService::WalkProgress progress;
    };

    // One coordinator per lexically standardized path (no "~" expansion, no case folding),
    // made on first request and kept for the life of the process.
    static std::shared_ptr<AssetMediaManifestCoordinator> coordinator(const QString &workspacePath);

    const QString &workspacePath() const { return m_workspacePath; }

    // Runs a synchronous item on the work queue; its value or error reaches the caller.
    template <typename F>
    QCoro::Task<detail::JobResult<F>> runOnWorkQueue(F item)
    {
        return m_workQueue.run(std::move(item));
    }

    // Rebuilds the manifest from the library FCPXML and the scope's files on disk.
    QCoro::Task<DiscoveryIndexOutcome> indexWorkspace(IndexRequest request);

    // The rebuild itself, as the work queue runs it.
    static DiscoveryIndexOutcome rebuildIndex(const IndexRequest &request);
    // The workspace's excluded events; nothing, and one log line when the file exists, when
    // workspace.json cannot be read.
    static QStringList readExcludedEventNames(const QString &workspacePath);

private:
    explicit AssetMediaManifestCoordinator(QString workspacePath);

    QString m_workspacePath;
    SerialQueue &m_workQueue;
};

} // namespace quorvel
