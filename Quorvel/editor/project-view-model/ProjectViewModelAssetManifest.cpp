#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/project-view-model/AssetManifestBuilder.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "platform/foundation/BlockingExecutor.h"

namespace quorvel {

using namespace ProjectViewModelSupport;

QCoro::Task<> ProjectViewModel::writeAssetManifestSnapshot()
{
    AssetManifestBuilder::logManifestLine(QStringLiteral("[AssetManifest] ── writeAssetManifestSnapshot called ──"));
    if (!m_currentProject) {
        AssetManifestBuilder::logManifestLine(QStringLiteral("[AssetManifest] SKIP: No current project."));
        co_return;
    }
    const std::optional<QString> workspace = currentProjectWorkspaceURL();
    if (!workspace) {
        AssetManifestBuilder::logManifestLine(QStringLiteral("[AssetManifest] SKIP: Workspace URL unavailable."));
        co_return;
    }
    // The summaries and keyframe files, which agents may have made large, are read off the main
    // thread, for the project as it stands now; one writer thread keeps runs apart and in order.
    static BlockingExecutor *manifestWriter = new BlockingExecutor(1);
    QCoro::Task<> writing = manifestWriter->runBlocking(
        [assets = m_currentProject->draft.timeline.assets, tracks = m_currentProject->draft.timeline.tracks,
         folder = *workspace] { AssetManifestBuilder::writeAssetManifest(assets, tracks, folder); });
    co_await std::move(writing);
    AssetManifestBuilder::logManifestLine(QStringLiteral("[AssetManifest] ── writeAssetManifestSnapshot done ──"));
}

} // namespace quorvel
