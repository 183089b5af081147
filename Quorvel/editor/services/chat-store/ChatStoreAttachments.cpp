#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"
#include "platform/foundation/CancelledError.h"

// Removing an attachment deletes its asset from the project, after a confirmation when timeline
// segments still use it; and the thumbs of assistant messages, reported to the backend.
namespace quorvel {

namespace {

const QString removeTag = QStringLiteral("[ChatStore.removeAttachment] ");
const QString performTag = QStringLiteral("[ChatStore.performAssetDeletion] ");
const QString confirmTag = QStringLiteral("[ChatStore.confirmAssetDeletion] ");

void traceAsset(const QString &tag, const AssetModel &asset)
{
    ChatStoreLog::verbose(tag + QStringLiteral("File: ") + asset.fileURL.path().section(QLatin1Char('/'), -1));
    ChatStoreLog::verbose(tag + QStringLiteral("Asset key: ") + threadIdText(asset.assetKey).left(8) + QStringLiteral("..."));
    ChatStoreLog::verbose(tag + QStringLiteral("Type: ") + toRaw(asset.type));
}

} // namespace

QCoro::Task<> ChatStore::removeAttachment(AssetModel asset)
{
    traceAsset(removeTag, asset);
    // Without a view model there is no project to delete from.
    if (!m_projectViewModel)
        co_return;
    const bool inUse = !m_projectViewModel->segmentsUsingAsset(asset.assetKey).isEmpty();
    ChatStoreLog::verbose(removeTag + QStringLiteral("Asset in use: ") + (inUse ? QStringLiteral("true") : QStringLiteral("false")));
    if (inUse) {
        ChatStoreLog::verbose(removeTag + QStringLiteral("→ Setting assetToDelete (will show dialog)"));
        m_assetToDelete = asset;
        syncAssetToDelete();
        co_return;
    }
    ChatStoreLog::verbose(removeTag + QStringLiteral("→ Deleting immediately (not in use)"));
    co_await performAssetDeletion(std::move(asset));
}

QCoro::Task<> ChatStore::confirmAssetDeletion()
{
    if (!m_assetToDelete) {
        ChatStoreLog::verbose(confirmTag + QStringLiteral("⚠️ assetToDelete is nil!"));
        co_return;
    }
    const AssetModel asset = *std::exchange(m_assetToDelete, std::nullopt);
    traceAsset(confirmTag, asset);
    syncAssetToDelete();
    co_await performAssetDeletion(asset);
}

QCoro::Task<> ChatStore::performAssetDeletion(AssetModel asset)
{
    const QString rule(100, QLatin1Char('='));
    ChatStoreLog::verbose(rule);
    traceAsset(performTag, asset);
    if (m_projectViewModel)
        co_await m_projectViewModel->removeAsset(std::move(asset), true);
    ChatStoreLog::verbose(rule);
}

// ---- Feedback -------------------------------------------------------------------------------------

void ChatStore::setFeedback(ChatFeedbackSentimentModel sentiment, QUuid messageId)
{
    // By value: the stream state synced below rebuilds the rows, and the chip whose click holds
    // the id the caller passed goes with them.
    const auto found = m_feedbackSelections.constFind(messageId);
    // A second click on the same thumb takes the rating back.
    const bool isActive = found == m_feedbackSelections.constEnd() || *found != sentiment;
    if (isActive)
        m_feedbackSelections.insert(messageId, sentiment);
    else
        m_feedbackSelections.remove(messageId);
    syncStreamState();
    m_tasks.start([this, messageId, sentiment, isActive] { return submitFeedback(messageId, sentiment, isActive); });
}

QCoro::Task<> ChatStore::submitFeedback(QUuid messageId, ChatFeedbackSentimentModel sentiment, bool isActive)
{
    BackendAPIService *service = m_projectViewModel ? m_projectViewModel->backendAPIService() : nullptr;
    if (!service)
        co_return;
    const std::optional<Project> project = m_projectViewModel->currentProject();
    const std::optional<QUuid> threadId = project ? std::optional<QUuid>(project->chatThread.id) : std::nullopt;
    // The rating stays as the user set it whatever the backend answers; no message text is logged.
    // The request belongs to the backend service and reaches it even when the store goes
    // meanwhile; the store only stops waiting for its outcome.
    try {
        QCoro::Task<> submitting = unlessCancelled(service->submitChatFeedback(messageId, threadId, sentiment, isActive),
                                                   m_tasks.token());
        co_await std::move(submitting);
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        if (m_tasks.token().isCancelled())
            co_return; // the store went as the answer came: nobody is left to hear of it
        ChatStoreLog::error(QStringLiteral("Chat"), QStringLiteral("Failed to submit feedback: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace quorvel
