#pragma once

// The controllers both chat screens own, and the screen's calls that reach them: the thread
// actions, the mention list and the voice input. A screen makes the three in its constructor and
// ends them first in its destructor (endControls()), while what their callbacks read still lives;
// it makes its composers through them too (makeComposer()), wired alike to the store.

#include "Quorvel/editor/ui/chat-view/ChatMentionController.h"
#include "Quorvel/editor/ui/chat-view/ChatThreadActions.h"
#include "Quorvel/editor/ui/chat-view/ChatVoiceInputController.h"
#include "Quorvel/editor/ui/chat-widgets/composer/ChatComposerChrome.h"

#include <functional>
#include <memory>

class QWidget;

namespace quorvel {

class ChatComposerInput;
class ChatStore;
class ChatVoiceInputCoordinator;
class TaskScope;

class ChatScreenControls {
public:
    static constexpr int threadLimit = ChatThreadActions::threadLimit;
    static constexpr int mentionListLimit = ChatMentionController::listLimit;

    // ---- Threads ------------------------------------------------------------------------------------
    static QString batchCloseButtonTitle(qsizetype count) { return ChatThreadActions::batchCloseButtonTitle(count); }
    void selectThread(const QUuid &id) { m_threads->selectThread(id); }
    void requestCloseThread(const QUuid &id) { m_threads->requestCloseThread(id); }
    void confirmCloseThread() { m_threads->confirmCloseThread(); }
    void dismissCloseThread() { m_threads->dismissCloseThread(); }
    void requestCloseOtherThreads(const QUuid &id) { m_threads->requestCloseOtherThreads(id); }
    void requestCloseThreadsToRight(const QUuid &id) { m_threads->requestCloseThreadsToRight(id); }
    void confirmBatchClose() { m_threads->confirmBatchClose(); }
    void dismissBatchClose() { m_threads->dismissBatchClose(); }
    void beginRenameThread(const QUuid &id) { m_threads->beginRenameThread(id); }
    void setRenameText(const QString &text) { m_threads->setRenameText(text); }
    void confirmRename() { m_threads->confirmRename(); }
    void dismissRename() { m_threads->dismissRename(); }
    void commitThreadMove() { m_threads->commitThreadMove(); }
    std::optional<QUuid> threadPendingDeletion() const { return m_threads->threadPendingDeletion(); }
    const QList<QUuid> &threadsPendingBatchClose() const { return m_threads->threadsPendingBatchClose(); }
    const QString &batchCloseLabel() const { return m_threads->batchCloseLabel(); }
    std::optional<QUuid> threadPendingRename() const { return m_threads->threadPendingRename(); }
    const QString &renameText() const { return m_threads->renameText(); }
    QMessageBox *presentedDialog() const { return m_threads->presentedDialog(); }
    ChatThreadActions &threadActions() const { return *m_threads; }

    // ---- Mentions -----------------------------------------------------------------------------------
    QList<MentionItem> filteredMentionItems() const { return m_mentions->filteredItems(); }
    void dismissMentionAutocomplete() { m_mentions->dismiss(); }
    ChatMentionController &mentions() const { return *m_mentions; }

    // ---- Voice --------------------------------------------------------------------------------------
    void toggleVoiceInput() { m_voice->toggle(); }
    void applyVoiceTranscription(const QString &transcription) { m_voice->applyTranscription(transcription); }
    ChatVoiceInputController &voiceInput() const { return *m_voice; }

protected:
    ChatScreenControls() = default;
    ~ChatScreenControls() = default;
    ChatScreenControls(const ChatScreenControls &) = delete;
    ChatScreenControls &operator=(const ChatScreenControls &) = delete;

    // A composer of `variant` whose mention list, queue, cancel (a task of `tasks`), reasoning
    // effort, typed text and microphone go to the store and the controllers; a send goes to `onSubmitText`.
    ChatComposerInput *makeComposer(ChatStore &store, TaskScope &tasks, ChatVoiceInputCoordinator *voiceInputCoordinator,
                                    ComposerVariant variant, std::function<void(const QString &)> onSubmitText,
                                    QWidget *parent);

    void endControls()
    {
        m_voice.reset();
        m_mentions.reset();
        m_threads.reset();
    }

    std::unique_ptr<ChatThreadActions> m_threads;
    std::unique_ptr<ChatMentionController> m_mentions;
    std::unique_ptr<ChatVoiceInputController> m_voice;
};

} // namespace quorvel
