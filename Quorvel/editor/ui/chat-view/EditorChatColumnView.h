#pragma once

// The chat column beside the editor's canvas: the thread header of the project's chats (at most
// eight), the active thread's messages and the composer, with the mention popup ("@" lists the
// selection, the playhead and the workspace's files; "/" the slash commands), the thread
// confirmations, the rename dialog and the voice input alert. It owns no chat data: every action
// goes to the chat store in a task of the column's own, which the column's end cancels.

#include "Quorvel/editor/services/audio/ChatVoiceInputCoordinator.h"
#include "Quorvel/editor/ui/chat-view/ChatScreenControls.h"
#include "Quorvel/editor/ui/chat-view/ChatViewTestingHook.h"
#include "platform/foundation/TaskScope.h"
#include "shared/chat-widgets/MentionItem.h"
#include "shared/chat-widgets/MentionTriggerState.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMessageBox;

namespace quorvel {

class AuthManager;
class ChatComposerInput;
class ChatRehydrationOverlay;
class ChatStore;
class ChatThreadChip;
class HoverTooltipLayer;
class ChatStreamAreaView;
class EditorChatSelectionContext;
class EditorStore;
class ProjectViewModel;
class SwiftUIWindowHost;

class EditorChatColumnView : public QWidget, public ChatScreenControls {
    Q_OBJECT
public:
    using TestingHook = ChatViewTestingHook;

    static constexpr int composerInputHeight = 80;
    static inline const QColor background = QColor::fromRgbF(0.055f, 0.055f, 0.065f);

    // What the editor page may add: the sign-in manager (the voice input's user), the voice
    // coordinator (no voice input without one) and, in tests only, the testing hook.
    struct Options {
        AuthManager *authManager = nullptr;
        std::unique_ptr<ChatVoiceInputCoordinator> voiceInputController;
        std::shared_ptr<TestingHook> testingHook;
    };

    // Both stores outlive the column; the project view model answers whether a project is open.
    EditorChatColumnView(ChatStore &chatStore, EditorStore &editorStore, std::shared_ptr<ProjectViewModel> projectViewModel,
                         std::function<void(const QString &)> onPresentToast, QWidget *parent = nullptr);
    EditorChatColumnView(ChatStore &chatStore, EditorStore &editorStore, std::shared_ptr<ProjectViewModel> projectViewModel,
                         std::function<void(const QString &)> onPresentToast, Options options, QWidget *parent = nullptr);
    ~EditorChatColumnView() override;

    // ---- Sending ------------------------------------------------------------------------------------
    // Trimmed; nothing for blanks; the toast without a project; queued while the thread is busy;
    // else sent, and the list jumps to its end once it holds two more messages.
    void submitText(const QString &text);

    // ---- Threads ------------------------------------------------------------------------------------
    static QString newThreadHelpText(qsizetype threadCount);

    ChatThreadChip *threadHeader() const { return m_header; }
    ChatStreamAreaView *messageStream() const { return m_stream; }
    ChatComposerInput *composer() const { return m_composer; }
    EditorChatSelectionContext &editorContext() const { return *m_editorContext; }
    ChatRehydrationOverlay *rehydrationOverlay() const { return m_rehydration; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void makeControllers();
    void makeColumnComposer();
    void refreshHeader();
    void refreshEmptyState();
    void placeOverlays();

    ChatStore &m_chatStore;
    EditorStore &m_editorStore;
    std::shared_ptr<ProjectViewModel> m_projectViewModel;
    std::function<void(const QString &)> m_onPresentToast;
    Options m_options;
    std::unique_ptr<EditorChatSelectionContext> m_editorContext;
    QPointer<SwiftUIWindowHost> m_assetPreviewHost;

    ChatThreadChip *m_header = nullptr;
    HoverTooltipLayer *m_tooltips = nullptr;
    ChatStreamAreaView *m_stream = nullptr;
    ChatComposerInput *m_composer = nullptr;
    ChatRehydrationOverlay *m_rehydration = nullptr;
    TaskScope m_tasks{QStringLiteral("EditorChatColumnView")};
};

} // namespace quorvel
