#pragma once

// The controllers both chat screens own: the thread actions, the mention list and the voice
// input. A screen makes the three in its constructor and ends them first in its destructor
// (endControls()), while what their callbacks read still lives; it makes its composers through
// them too (makeComposer()), wired alike to the store.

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
    // The units themselves: a screen's actions and what it shows of them are theirs.
    ChatThreadActions &threadActions() const { return *m_threads; }
    ChatMentionController &mentions() const { return *m_mentions; }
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
