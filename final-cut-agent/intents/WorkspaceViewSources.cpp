/*
 * Reads the parts of the view from the workspace folder and turns them into the panel's own types
 * with the converters at the top. Chat threads are written as well as read: the repair adds
 * markers and saves, so a view that wants them has to call reconcileDanglingTurns before
 * loadChatThreads. Failures of the manifest and of the document scan go into the caller's
 * warnings, while readMetadataHost and the chat calls catch nothing and let exceptions reach the
 * caller.
 */
#include "final-cut-agent/intents/WorkspaceViewSources.h"

#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "final-cut-agent/workspace/QuorvelFinalCutProjectTargetResolver.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceMetadata.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspacePaths.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/LogSink.h"
#include "shared/workspace/WorkspaceDocumentImportService.h"

#include <QFileInfo>

namespace quorvel {
namespace {

// A field absent from workspace.json becomes an empty string, so readers of the view cannot tell
// absent from empty.
FCPViewHostFields hostFields(const QuorvelFinalCutWorkspaceMetadata &metadata)
{
    const auto &host = metadata.host;
    return {host.assetScope.value_or(QString()), host.contextKind.value_or(QString()),
            host.libraryPath.value_or(QString()), host.projectName.value_or(QString()),
            host.eventName.value_or(QString())};
}

FCPView::Chat::Thread threadEntry(const FCPChatThreadRecord &record)
{
    FCPView::Chat::Thread entry;
    entry.id = record.thread.id;
    entry.title = record.thread.title;
    const auto &binding = record.agentBinding;
    entry.agentBinding = {binding.backendIdentifier, binding.backendDisplayName, binding.modelId,
                          binding.modelDisplayName, binding.modelShortLabel, binding.reasoningEffort.value_or(QString()),
                          binding.reasoningDisplayName.value_or(QString())};
    entry.hasChatBegun = record.thread.hasChatBegun();
    return entry;
}

// Copies a whole subtree depth first, one call per item, and keeps the children in their given
// order. An item without a file kind gets an empty string.
FCPView::Files::Node fileNode(const WorkspaceDocumentItem &item)
{
    FCPView::Files::Node node;
    node.id = item.id;
    node.displayName = item.displayName;
    node.relativePath = item.relativePath;
    node.rootName = item.rootName;
    node.isDirectory = item.isDirectory;
    node.fileKind = item.fileKind ? toRaw(*item.fileKind) : QString();
    node.fileSize = item.fileSize;
    for (const auto &child : item.children)
        node.children.append(fileNode(child));
    return node;
}

// The third field is the bracketed text for the item: docs/a.md becomes [docs/a.md], whereas an
// event asset uses its own reference when it has one and otherwise wraps its path, as in
// [FCP::Event::Asset::clips/a.mov].
FCPMentionItem mentionItem(const QuorvelFinalCutMentionInventoryReply::Item &item)
{
    using Kind = QuorvelFinalCutMentionInventoryReply::Item::Kind;
    const QString bracketed = QLatin1Char('[') + item.relativePath + QLatin1Char(']');
    switch (item.kind) {
    case Kind::assetPath:
        return {item.relativePath, item.displayName, bracketed, QStringLiteral("asset")};
    case Kind::fcpEventAsset:
        return {item.relativePath, item.displayName,
                item.reference.value_or(QStringLiteral("[FCP::Event::Asset::") + item.relativePath + QLatin1Char(']')),
                QStringLiteral("fcpEventAsset")};
    case Kind::workspaceTextFile:
        return {item.relativePath, item.displayName, bracketed, QStringLiteral("textFile")};
    }
    return {};
}

} // namespace

WorkspaceViewSources::WorkspaceViewSources(std::shared_ptr<FCPAssetAnalysis> assetAnalysis)
    : m_assetAnalysis(std::move(assetAnalysis))
{
}

FCPViewHostFields WorkspaceViewSources::readMetadataHost(const QString &workspaceDirectory)
{
    // Unlike the workspace service's load, a quorvel profile is accepted here.
    return hostFields(QuorvelFinalCutWorkspaceService::readMetadataFile(QuorvelFinalCutWorkspacePaths(workspaceDirectory).metadata));
}

// The marker makes the repair idempotent: the thread then ends in an assistant message and is
// passed over next time. With a minimum of 60 seconds, a question 59 seconds old is left alone and
// one 60 seconds old is marked; a timestamp well ahead of now gives a negative age and, for a
// minimum of zero or more, is left alone too. The change stays in memory until the caller saves
// it.
int WorkspaceViewSources::markDanglingTurns(FCPChatThreadsSidecar &sidecar, const QSet<QUuid> &liveThreadIDs,
                                            int minimumAgeSeconds, const QDateTime &now)
{
    int repaired = 0;
    for (auto &record : sidecar.threads) {
        auto &thread = record.thread;
        if (thread.messages.isEmpty() || thread.messages.last().role != ChatRoleModel::user
            || liveThreadIDs.contains(thread.id)
            || thread.messages.last().timestamp.secsTo(now) < minimumAgeSeconds)
            continue;
        ChatMessageModel marker;
        marker.id = QUuid::createUuid();
        marker.role = ChatRoleModel::assistant;
        marker.timestamp = now;
        marker.interruptionStatus = ChatInterruptionStatus::failed;
        thread.messages.append(marker);
        thread.updatedAt = now;
        ++repaired;
    }
    return repaired;
}

// The first look marks its own copy of the sidecar, which is then dropped; nothing of it is saved.
// When readIfCurrent returns nothing, the locked path runs straight away.
int WorkspaceViewSources::reconcileDanglingTurns(const QString &workspaceDirectory, const QSet<QUuid> &liveThreadIDs,
                                                 int minimumAgeSeconds)
{
    // Most views find nothing to repair: look without the lock first.
    if (std::optional<FCPChatThreadsSidecar> current = QuorvelFCPChatThreadsStore::readIfCurrent(workspaceDirectory);
        current && markDanglingTurns(*current, liveThreadIDs, minimumAgeSeconds, QuorvelFCPChatThreadsStore::now()) == 0)
        return 0;
    std::lock_guard guard(QuorvelFCPChatThreadsStore::lock(workspaceDirectory));
    // Loaded again under the lock because another writer may have added an answer since the first
    // look; saving the earlier copy would overwrite that change. The count can therefore come out
    // as zero here, and then no save follows.
    FCPChatThreadsSidecar sidecar = QuorvelFCPChatThreadsStore::load(workspaceDirectory);
    const int repaired = markDanglingTurns(sidecar, liveThreadIDs, minimumAgeSeconds,
                                           QuorvelFCPChatThreadsStore::now());
    if (repaired > 0) {
        QuorvelFCPChatThreadsStore::validate(sidecar);
        QuorvelFCPChatThreadsStore::save(sidecar, workspaceDirectory);
    }
    return repaired;
}

FCPChatThreadsRead WorkspaceViewSources::loadChatThreads(const QString &workspaceDirectory)
{
    // The lock only when the file must be created or rewritten first.
    std::optional<FCPChatThreadsSidecar> current = QuorvelFCPChatThreadsStore::readIfCurrent(workspaceDirectory);
    if (!current) {
        std::lock_guard guard(QuorvelFCPChatThreadsStore::lock(workspaceDirectory));
        current = QuorvelFCPChatThreadsStore::load(workspaceDirectory);
    }
    const FCPChatThreadsSidecar &sidecar = *current;
    FCPChatThreadsRead read;
    read.activeThreadId = sidecar.activeThreadId;
    for (const auto &record : sidecar.threads) {
        read.threads.append(threadEntry(record));
        // If two records share an id, both get a row in threads but only the first one's messages
        // are kept.
        if (read.messagesByThread.contains(record.thread.id))
            continue;
        QList<FCPView::Chat::Message> messages;
        for (const auto &message : record.thread.messages)
            messages.append({message.id, coding::toRaw(message.role), message.text, message.interruptionStatus});
        read.messagesByThread.insert(record.thread.id, messages);
    }
    return read;
}

FCPViewTurnTarget WorkspaceViewSources::resolveTurnTarget(const QString &workspaceDirectory,
                                                          const std::optional<QString> &boundLibraryPath,
                                                          const std::optional<FCPViewHostFields> &host)
{
    std::optional<QuorvelFinalCutWorkspaceMetadata> metadata;
    // Only the presence of host matters here, not its values. The file is read again for the full
    // metadata, and if that fails the resolver runs without metadata instead of failing the view.
    if (host) {
        try {
            metadata = QuorvelFinalCutWorkspaceService::readMetadataFile(QuorvelFinalCutWorkspacePaths(workspaceDirectory).metadata);
        } catch (const std::exception &) {
            // Already reported as the workspace.json warning.
        }
    }
    const FCPResolvedTurnTarget target =
        QuorvelFinalCutProjectTargetResolver::resolve(workspaceDirectory, boundLibraryPath, metadata);
    return {target.kind, target.projectName.value_or(QString()), target.eventName.value_or(QString()), target.source};
}

FCPView::Assets WorkspaceViewSources::readAssets(const QString &workspaceDirectory, QStringList &warnings,
                                                 bool &manifestReadable)
{
    // A workspace without a manifest is a normal empty result: no warning, and manifestReadable
    // keeps the caller's value. That flag is only ever lowered here, so the caller has to set it
    // to true beforehand.
    if (!QFileInfo::exists(MediaManifestFile::path(workspaceDirectory)))
        return {};
    QList<FCPSemanticAssetAnalysisItem> items;
    try {
        items = m_assetAnalysis->assetAnalysisItems(workspaceDirectory);
    } catch (const std::exception &error) {
        manifestReadable = false;
        warnings.append(QStringLiteral("⚠️ asset manifest unreadable: ") + QString::fromUtf8(error.what()));
        return {};
    }
    FCPView::Assets assets;
    for (const auto &item : items) {
        assets.rows.append({item.id, item.displayName, item.relativePath, item.assetKind, item.isAnalyzed,
                            item.isSkipped, item.eventName.value_or(QString()), item.eventPath.value_or(QString()),
                            item.statusLabel, item.detailText});
        // Skipped rows count as done, and a row with both flags counts once. Three analyzed, one
        // skipped and two open rows give 4 of 6. These are rows, not assets: an asset in two
        // events counts twice.
        if (item.isAnalyzed || item.isSkipped)
            ++assets.analyzedCount;
    }
    assets.totalCount = items.size();
    assets.externalVolumeNames = readExternalVolumeNames(workspaceDirectory, warnings);
    return assets;
}

// Reads the manifest separately from the analysis rows, so it can fail even after they were built.
// In that case the rows stay, manifestReadable is not touched and only the volume names are
// missing, with a warning.
QList<QString> WorkspaceViewSources::readExternalVolumeNames(const QString &workspaceDirectory,
                                                            QStringList &warnings) const
{
    QStringList resolvedPaths;
    try {
        for (const auto &record : MediaManifestFile::read(workspaceDirectory).records)
            resolvedPaths.append(record.resolvedPath);
    } catch (const std::exception &error) {
        warnings.append(QStringLiteral("⚠️ asset manifest volumes unreadable: ") + QString::fromUtf8(error.what()));
        return {};
    }
    return m_assetAnalysis->externalVolumeNames(resolvedPaths);
}

FCPView::Files WorkspaceViewSources::readFiles(const QString &workspaceDirectory, const QString &workspacePath,
                                               QStringList &warnings)
{
    FCPView::Files files;
    files.workspacePath = workspacePath;
    try {
        const auto roots = WorkspaceDocumentImportService::documentTree(
            workspaceDirectory, {QStringLiteral("docs"), QStringLiteral("scripts"), QStringLiteral("user")});
        for (const auto &item : roots)
            files.documentRoots.append(fileNode(item));
    } catch (const std::exception &error) {
        // Told twice, in the part itself and in the warnings; workspacePath was set before the
        // scan and survives the failure.
        files.scanError = QStringLiteral("document scan failed: ") + QString::fromUtf8(error.what());
        warnings.append(QStringLiteral("⚠️ ") + files.scanError);
    }
    return files;
}

QList<FCPMentionItem> WorkspaceViewSources::workspaceMentionItems(const QString &workspaceDirectory)
{
    const QuorvelFinalCutMentionInventoryReply inventory =
        QuorvelFinalCutAgentBrokerService::workspaceMentionItems(workspaceDirectory);
    // A failed inventory looks to the caller like an empty one: there is no warnings list to add
    // to, so this function leaves its trace in the log.
    if (!inventory.success) {
        LogSink::info(QStringLiteral("FCPViewReader"),
                      QStringLiteral("[FCPViewReader] workspaceMentionItems: mention inventory failed for %1 — %2. "
                                     "Picker will be empty.")
                          .arg(workspaceDirectory, inventory.statusText));
        return {};
    }
    QList<FCPMentionItem> items;
    for (const auto &item : inventory.items)
        items.append(mentionItem(item));
    return items;
}

} // namespace quorvel
