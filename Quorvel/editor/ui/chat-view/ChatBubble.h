#pragma once

// One message of the chat transcript: the user's prompt in a blue bubble on the trailing side,
// the agent's reply as Markdown on the leading side, a player for a "[video] " message that names
// an existing file, a thinking panel while a reply is produced, and a badge in place of a message
// whose turn was interrupted or failed. It holds no store: everything comes in as inputs and goes
// out through the actions given.

#include "Quorvel/editor/ui/chat-view/ChatViewTestingHook.h"
#include "Quorvel/editor/ui/chat-view/MarkdownContentView.h"
#include "shared/protocol/ChatModels.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

class QLabel;
class QScrollArea;

namespace quorvel {

class ChatBubble : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QUuid messageId;
        QString text;
        bool isUser = false;
        bool isLoading = false;
        ChatInterruptionStatus interruptionStatus = ChatInterruptionStatus::healthy;
        QString detailLog;
        QList<AssetModel> attachedAssets;
        QPointer<SwiftUIWindowHost> previewWindowHost;
        MarkdownContentView::CopyCodeBlockAction onCopyCodeBlock;
        std::shared_ptr<ChatViewTestingHook> testingHook;
    };

    enum class Variant { interruptionBadge, video, user, thinking, reply };

    static constexpr int detailLogHeight = 80;
    static constexpr QSize videoPlayerSize{640, 420};
    static inline const QString videoPrefix = QStringLiteral("[video] ");

    explicit ChatBubble(Inputs inputs, QWidget *parent = nullptr);

    // A new evaluation with these inputs: the content is rebuilt only when what it shows changed;
    // a new detail log only refreshes the log.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    static Variant variant(const Inputs &inputs);
    // The file a "[video] " text plays: a file URL of an existing regular file, or nothing. Any
    // other address stays text, so that a message never makes the view fetch anything.
    static std::optional<QUrl> videoFileURL(const QString &text);

    bool isDetailExpanded() const { return m_isDetailExpanded; }
    void setDetailExpanded(bool expanded);

    // The drawn content (replaced on rebuild) and, in the thinking panel, its pieces.
    QWidget *content() const { return m_content; }
    QWidget *thinkingHeader() const { return m_thinkingHeader; }
    QScrollArea *detailLogArea() const { return m_detailLogArea; }
    QWidget *detailLogPlaceholder() const { return m_detailLogPlaceholder; }

private:
    bool showsSameContent(const Inputs &next) const;
    void rebuild();
    void recordAssistantLayout();
    QWidget *makeBadge();
    QWidget *makeVideoBubble(const QUrl &file);
    QWidget *makeUserBubble();
    QWidget *makeThinkingPanel();
    QWidget *makeReply();
    void refreshDetailArea();
    void scrollDetailLogToBottom();

    Inputs m_inputs;
    bool m_isDetailExpanded = false;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_thinkingHeader;
    QPointer<QWidget> m_detailContainer;
    QPointer<QScrollArea> m_detailLogArea;
    QPointer<QLabel> m_detailLogLabel;
    QPointer<QWidget> m_detailLogPlaceholder;
};

} // namespace quorvel
