#pragma once

// One message of the editor's chat column: a pill in place of an interrupted or failed message,
// the user's text in a blue bubble, the agent's reply as Markdown, and while the reply is produced
// a "Thinking...." box that opens onto the streaming detail log. Everything comes in as inputs;
// the bubble never reaches into the chat store. Beside it, the small copy button that the stream
// puts under a message.

#include "Quorvel/editor/ui/chat-view/ChatViewTestingHook.h"
#include "Quorvel/editor/ui/chat-view/CopyMessageButton.h"
#include "Quorvel/editor/ui/chat-view/MarkdownContentView.h"
#include "Quorvel/editor/ui/chat-view/StreamingDetailLogView.h"
#include "shared/protocol/ChatModels.h"
#include "shared/timeline-model/AssetModel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

class QScrollArea;

namespace quorvel {

class ChatStreamState;
class SwiftUIWindowHost;

class EditorChatBubble : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QUuid messageId;
        QString text; // empty while the reply is loading
        bool isUser = false;
        bool isLoading = false;
        ChatInterruptionStatus interruptionStatus = ChatInterruptionStatus::healthy;
        QPointer<ChatStreamState> streamStateForStreaming; // only for the message that streams
        QString streamingMessageText;
        QList<AssetModel> attachedAssets;
        QPointer<SwiftUIWindowHost> previewWindowHost;
        MarkdownContentView::CopyCodeBlockAction onCopyCodeBlock;
        std::shared_ptr<ChatViewTestingHook> testingHook;
    };
    enum class Look { statusPill, user, reply, loading };

    static constexpr int detailLogHeight = 80;
    static constexpr qsizetype scrolledLayoutThreshold = 2500;

    explicit EditorChatBubble(Inputs inputs, QWidget *parent = nullptr);

    // The first rule that holds: not healthy, from the user, finished, else loading.
    static Look look(const Inputs &inputs);
    // A new evaluation: the content is rebuilt when its look or text changed; a loading box only
    // takes the new reply text into its log.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    bool isDetailExpanded() const { return m_isDetailExpanded; }
    void setDetailExpanded(bool expanded);
    // The loading box's header, and its log while it is open.
    QAbstractButton *loadingHeader() const { return m_header; }
    StreamingDetailLogView *detailLog() const { return m_log; }
    // The chevron's turn: 90 while open, 0 otherwise.
    double chevronRotation() const { return m_isDetailExpanded ? 90 : 0; }

private:
    void rebuild();
    QWidget *makeStatusPill();
    QWidget *makeUserBubble();
    QWidget *makeReply();
    QWidget *makeLoadingBox();

    Inputs m_inputs;
    bool m_isDetailExpanded = false;
    QPointer<QWidget> m_content;
    QPointer<QAbstractButton> m_header;
    QPointer<StreamingDetailLogView> m_log;
};

// The icon button under a message of the column: the chat's copy button, its confirmation held
// for 1.1 s from each press.
class EditorChatCopyMessageButton : public CopyMessageButton {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds copiedStateDuration{1100};

    explicit EditorChatCopyMessageButton(std::function<void()> onCopy, QWidget *parent = nullptr)
        : CopyMessageButton(std::move(onCopy), parent, copiedStateDuration)
    {
    }
    bool showCopiedState() const { return showCopiedMessageFeedback(); }
};

} // namespace quorvel
