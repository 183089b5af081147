/*
 * Wires a new composer to the store, the mention list and the voice input. The mention controller
 * takes part twice: it adds its callbacks before the composer is made and follows the finished
 * composer afterwards, so m_mentions must be set before the call. The lambdas hold the store, the
 * task scope and this object by reference or pointer, so these must outlive any call the composer
 * makes.
 */
#include "Quorvel/editor/ui/chat-view/ChatScreenControls.h"

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "platform/foundation/TaskScope.h"

namespace quorvel {

ChatComposerInput *ChatScreenControls::makeComposer(ChatStore &store, TaskScope &tasks,
                                                    ChatVoiceInputCoordinator *voiceInputCoordinator, ComposerVariant variant,
                                                    std::function<void(const QString &)> onSubmitText, QWidget *parent)
{
    ChatComposerInput::Callbacks callbacks;
    m_mentions->addComposerCallbacks(callbacks);
    callbacks.onSubmitText = std::move(onSubmitText);
    callbacks.onQueueText = [&store](const QString &text) { store.queueMessageForActiveThread(text); };
    // Cancelling is asynchronous, so it runs as a task of the scope and stops waiting when the
    // scope's token is cancelled.
    callbacks.onCancel = [&store, &tasks] {
        tasks.start([&store, &tasks]() -> QCoro::Task<> {
            QCoro::Task<> cancelling = unlessCancelled(store.cancelChatRequest(), tasks.token());
            co_await std::move(cancelling);
        });
    };
    callbacks.onMicButtonTapped = [this] { m_voice->toggle(); };
    callbacks.onReasoningEffortSelected = [&store](ChatReasoningEffortOption option) { store.models().setSelectedReasoningEffort(option); };
    callbacks.setChatInput = [&store](const QString &text) { store.threads().setActiveThreadChatInput(text); };
    auto *input = new ChatComposerInput(store, voiceInputCoordinator, variant, std::move(callbacks), parent);
    m_mentions->follow(input);
    return input;
}

} // namespace quorvel
