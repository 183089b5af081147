#include "final-cut-agent/turns/AssetMediaManifestCoordinator.h"

#include "shared/local-api/FCPMediaError.h"
#include "final-cut-agent/media/MediaManifestQueues.h"
#include "final-cut-agent/media/MediaManifestWriter.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspacePaths.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/Paths.h"

#include <QHash>

#include <mutex>

namespace quorvel {

std::shared_ptr<AssetMediaManifestCoordinator> AssetMediaManifestCoordinator::coordinator(const QString &workspacePath)
{
    static std::mutex tableLock;
    // Never destroyed: a coordinator handed out stays valid until the process ends.
    static auto *table = new QHash<QString, std::shared_ptr<AssetMediaManifestCoordinator>>();
    const QString key = Paths::standardized(workspacePath);
    const std::lock_guard guard(tableLock);
    auto &entry = (*table)[key];
    if (!entry)
        entry.reset(new AssetMediaManifestCoordinator(key));
    return entry;
}

// The queue is the workspace's manifest queue, which the event-policy writers use too, so no
// two writers of the manifest files of one workspace ever overlap.
AssetMediaManifestCoordinator::AssetMediaManifestCoordinator(QString workspacePath)
    : m_workspacePath(std::move(workspacePath)), m_workQueue(MediaManifestQueues::forWorkspace(m_workspacePath))
{
}

QCoro::Task<AssetMediaManifestCoordinator::DiscoveryIndexOutcome> AssetMediaManifestCoordinator::indexWorkspace(
    IndexRequest request)
{
    return runOnWorkQueue([request = std::move(request)] { return rebuildIndex(request); });
}

AssetMediaManifestCoordinator::DiscoveryIndexOutcome AssetMediaManifestCoordinator::rebuildIndex(
    const IndexRequest &request)
{
    namespace Discovery = QuorvelFCPMediaDiscoveryService;
    const QList<QuorvelFCPDiscoveredMedia> timeline = Discovery::discoverMedia(request.libraryXMLPath, request.eventName);
    const Discovery::ScopedMediaResult scoped = Discovery::enumerateScopedMediaFiles(
        {request.scope, request.libraryPath, request.eventPath, request.eventName, request.workspacePath,
         request.progress});
    const QList<QuorvelFCPDiscoveredMedia> merged = Discovery::mergeDiscoveredMedia(timeline, scoped.media);
    // Named before any event is excluded: the panel still learns of a volume whose media are all excluded.
    const QStringList volumes = Discovery::attachExternalVolumeNames(merged);
    const QList<QuorvelFCPDiscoveredMedia> kept =
        Discovery::applyExcludedEvents(merged, readExcludedEventNames(request.workspacePath));
    const QuorvelFCPMediaManifestWriteResult written = Discovery::writeManifest(
        request.workspacePath, request.scope, kept, request.libraryPath, request.exportDegraded);
    return {written.state.readyCount(), timeline.size(), scoped.media.size(), scoped.truncated, volumes};
}

QStringList AssetMediaManifestCoordinator::readExcludedEventNames(const QString &workspacePath)
{
    const QuorvelFinalCutWorkspacePaths paths(workspacePath);
    if (!FileOps::itemExists(paths.metadata))
        return {};
    try {
        const QuorvelFinalCutWorkspaceMetadata metadata =
            QuorvelFinalCutWorkspaceService::readMetadataFile(paths.metadata);
        return metadata.host.excludedEventNames.value_or(QList<QString>());
    } catch (const std::exception &error) {
        LogSink::warning(QStringLiteral("AssetMediaManifestCoordinator"),
                         QStringLiteral("[AssetMediaManifestCoordinator] excludedEventNames read failed for %1 "
                                        "(non-fatal, indexing with no exclusions): %2")
                             .arg(paths.root, mediaErrorText(error)));
        return {};
    }
}

} // namespace quorvel
