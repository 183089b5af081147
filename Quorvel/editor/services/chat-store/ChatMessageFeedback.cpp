#include "Quorvel/editor/services/chat-store/ChatMessageFeedback.h"

#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"
#include "platform/foundation/CancelledError.h"

namespace quorvel {

ChatMessageFeedback::ChatMessageFeedback(std::function<ChatProjectHost *()> projectHost, std::function<void()> selectionsChanged)
    : m_projectHost(std::move(projectHost)), m_selectionsChanged(std::move(selectionsChanged))
{
}

void ChatMessageFeedback::setFeedback(ChatFeedbackSentimentModel sentiment, QUuid messageId)
{
    // By value: the stream state synced below rebuilds the rows, and the chip whose click holds
    // the id the caller passed goes with them.
    const auto found = m_selections.constFind(messageId);
    // A second click on the same thumb takes the rating back.
    const bool isActive = found == m_selections.constEnd() || *found != sentiment;
    if (isActive)
        m_selections.insert(messageId, sentiment);
    else
        m_selections.remove(messageId);
    m_selectionsChanged();
    m_tasks.start([this, messageId, sentiment, isActive] { return submitFeedback(messageId, sentiment, isActive); });
}

QCoro::Task<> ChatMessageFeedback::submitFeedback(QUuid messageId, ChatFeedbackSentimentModel sentiment, bool isActive)
{
    ChatProjectHost *const host = m_projectHost();
    BackendAPIService *service = host ? host->backendAPIService() : nullptr;
    if (!service)
        co_return;
    const std::optional<Project> project = host->currentProject();
    const std::optional<QUuid> threadId = project ? std::optional<QUuid>(project->chatThread.id) : std::nullopt;
    // No message text is logged. The request belongs to the backend service and reaches it even
    // when the feedback goes meanwhile (with the store); only the wait for its outcome ends.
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
