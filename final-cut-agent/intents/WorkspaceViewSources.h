#pragma once

// The view's sources on a real workspace folder: workspace.json, the chat threads store with
// its dangling-turn repair, the turn target, the media manifest with its analysis rows, the
// document scan and the mention inventory.

#include "final-cut-agent/intents/FCPAssetAnalysis.h"
#include "final-cut-agent/intents/FCPViewSources.h"

#include <QDateTime>

namespace quorvel {

struct FCPChatThreadsSidecar;

class WorkspaceViewSources final : public FCPViewSources {
public:
    explicit WorkspaceViewSources(std::shared_ptr<FCPAssetAnalysis> assetAnalysis = makeFCPAssetAnalysis());

    FCPViewHostFields readMetadataHost(const QString &workspaceDirectory) override;
    int reconcileDanglingTurns(const QString &workspaceDirectory, const QSet<QUuid> &liveThreadIDs,
                               int minimumAgeSeconds) override;
    FCPChatThreadsRead loadChatThreads(const QString &workspaceDirectory) override;
    FCPViewTurnTarget resolveTurnTarget(const QString &workspaceDirectory, const std::optional<QString> &boundLibraryPath,
                                        const std::optional<FCPViewHostFields> &host) override;
    FCPView::Assets readAssets(const QString &workspaceDirectory, QStringList &warnings, bool &manifestReadable) override;
    FCPView::Files readFiles(const QString &workspaceDirectory, const QString &workspacePath,
                             QStringList &warnings) override;
    QList<FCPMentionItem> workspaceMentionItems(const QString &workspaceDirectory) override;

    // The repair itself, on a loaded sidecar: appends a failed, empty assistant marker to each
    // thread whose last message is a user message at least minimumAgeSeconds old that no live
    // turn owns. Answers how many threads it marked.
    static int markDanglingTurns(FCPChatThreadsSidecar &sidecar, const QSet<QUuid> &liveThreadIDs,
                                 int minimumAgeSeconds, const QDateTime &now);

private:
    QList<QString> readExternalVolumeNames(const QString &workspaceDirectory, QStringList &warnings) const;

    std::shared_ptr<FCPAssetAnalysis> m_assetAnalysis;
};

} // namespace quorvel
