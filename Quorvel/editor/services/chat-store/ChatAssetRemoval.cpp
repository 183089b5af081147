/*
 * Decides whether removing an attachment deletes its asset at once or waits for the user.
 * removeAttachment asks the project host which segments use the asset: with none it goes straight
 * to performAssetDeletion, otherwise it parks the asset in `m_assetToDelete` and signals the
 * change. confirmAssetDeletion later takes the parked asset out and runs the same deletion. The
 * host is fetched through a callback at the time of use, so a missing project is handled on each
 * call.
 */
#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "Quorvel/editor/services/chat-store/ChatAssetRemoval.h"
#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"

namespace quorvel {

namespace {

const QString removeTag = QStringLiteral("[ChatStore.removeAttachment] ");
const QString performTag = QStringLiteral("[ChatStore.performAssetDeletion] ");
const QString confirmTag = QStringLiteral("[ChatStore.confirmAssetDeletion] ");

void traceAsset(const QString &tag, const AssetModel &asset)
{
    // Only the last path part is logged: "/media/clips/a.mp4" gives "a.mp4".
    ChatStoreLog::verbose(tag + QStringLiteral("File: ") + asset.fileURL.path().section(QLatin1Char('/'), -1));
    ChatStoreLog::verbose(tag + QStringLiteral("Asset key: ") + threadIdText(asset.assetKey).left(8) + QStringLiteral("..."));
    ChatStoreLog::verbose(tag + QStringLiteral("Type: ") + toRaw(asset.type));
}

} // namespace

ChatAssetRemoval::ChatAssetRemoval(std::function<ChatProjectHost *()> projectHost, std::function<void()> assetToDeleteChanged)
    : m_projectHost(std::move(projectHost)), m_assetToDeleteChanged(std::move(assetToDeleteChanged))
{
}

QCoro::Task<> ChatAssetRemoval::removeAttachment(AssetModel asset)
{
    traceAsset(removeTag, asset);
    // Without a view model there is no project to delete from.
    ChatProjectHost *const host = m_projectHost();
    if (!host)
        co_return;
    const bool inUse = !host->segmentsUsingAsset(asset.assetKey).isEmpty();
    ChatStoreLog::verbose(removeTag + QStringLiteral("Asset in use: ") + (inUse ? QStringLiteral("true") : QStringLiteral("false")));
    if (inUse) {
        ChatStoreLog::verbose(removeTag + QStringLiteral("→ Setting assetToDelete (will show dialog)"));
        // Stored before the callback runs, so a listener that reads assetToDelete() sees the new
        // asset.
        m_assetToDelete = asset;
        m_assetToDeleteChanged();
        co_return;
    }
    ChatStoreLog::verbose(removeTag + QStringLiteral("→ Deleting immediately (not in use)"));
    co_await performAssetDeletion(std::move(asset));
}

QCoro::Task<> ChatAssetRemoval::confirmAssetDeletion()
{
    if (!m_assetToDelete) {
        ChatStoreLog::verbose(confirmTag + QStringLiteral("⚠️ assetToDelete is nil!"));
        co_return;
    }
    // Emptying the slot before the wait means a second confirmation finds nothing and cannot
    // delete twice.
    const AssetModel asset = *std::exchange(m_assetToDelete, std::nullopt);
    traceAsset(confirmTag, asset);
    m_assetToDeleteChanged();
    co_await performAssetDeletion(asset);
}

// Does not check for use again; callers must have settled that.
QCoro::Task<> ChatAssetRemoval::performAssetDeletion(AssetModel asset)
{
    const QString rule(100, QLatin1Char('='));
    ChatStoreLog::verbose(rule);
    traceAsset(performTag, asset);
    if (ChatProjectHost *const host = m_projectHost())
        co_await host->removeAsset(std::move(asset), true);
    ChatStoreLog::verbose(rule);
}

} // namespace quorvel
