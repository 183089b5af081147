#pragma once

// One message of a chat transcript: the user's prompt in a blue bubble on the trailing side, the
// agent's reply as Markdown on the leading side, a player for a "[video] " message that names a
// URL, a "Thinking...." panel while a reply is produced that opens onto its log, and a
// badge in place of a message whose turn was interrupted or failed. It holds no store: everything
// comes in as inputs and goes out through the actions given. Both chat screens draw their
// messages with it; the editor's chat column gives its own look and rules as `Options::column()`.

#include "Quorvel/editor/ui/chat-view/ChatViewTestingHook.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownContentView.h"
#include "Quorvel/editor/ui/chat-view/StreamingDetailLogView.h"
#include "shared/protocol/ChatModels.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace quorvel {

class ChatStreamState;

class ChatBubble : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QUuid messageId;
        QString text; // empty while the reply is produced
        bool isUser = false;
        bool isLoading = false;
        ChatInterruptionStatus interruptionStatus = ChatInterruptionStatus::healthy;
        // What the thinking panel's log shows; where the log follows the stream state, the reply
        // so far, shown between the stream's thought and its label.
        QString detailLog;
        QPointer<ChatStreamState> streamStateForStreaming; // only for the message that streams
        QList<AssetModel> attachedAssets;
        QPointer<SwiftUIWindowHost> previewWindowHost;
        MarkdownContentView::CopyCodeBlockAction onCopyCodeBlock;
        std::shared_ptr<ChatViewTestingHook> testingHook;
    };

    // How a screen draws its messages: the chat view's by default.
    struct Options {
        bool playsVideo = true;        // a "[video] " message of a URL shows its player
        bool logFollowsStream = false; // the log reads the stream state's thought and label itself
        QColor ink;                    // the badge's, the spinner's and the chevron's
        QColor commandInk;             // a leading registered slash command in a prompt
        QColor userFill;
        QColor thinkingFill;
        QColor logFill;            // behind the detail log
        double cornerRadius = 18;
        int horizontalInset = 16;  // inside the user's bubble and the thinking header
        int userMaximumWidth = 420; // 0: the stream's row places and caps the bubble
        int spinnerSize = 14;

        Options();
        static Options column();
    };

    enum class Variant { interruptionBadge, video, user, thinking, reply };

    static constexpr int detailLogHeight = 80;
    static constexpr qsizetype scrolledLayoutThreshold = 2500;
    static constexpr QSize videoPlayerSize{640, 420};
    static inline const QString videoPrefix = QStringLiteral("[video] ");

    explicit ChatBubble(Inputs inputs, QWidget *parent = nullptr, Options options = {});

    // A new evaluation with these inputs: the content is rebuilt only when what it shows changed;
    // a new detail log only refreshes the log.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // The first rule that holds: not healthy, a video the screen plays, from the user, loading,
    // else a reply.
    static Variant variant(const Inputs &inputs, const Options &options = {});
    // The address a "[video] " text shows in its player: the rest of the text, untrimmed, when it
    // parses as a URL, else nothing. The player reads local files only, so a web address or a
    // missing file shows an empty player and a message never makes the view fetch anything.
    static std::optional<QUrl> videoFileURL(const QString &text);

    bool isDetailExpanded() const { return m_isDetailExpanded; }
    void setDetailExpanded(bool expanded);
    // The chevron's turn: 90 while open, 0 otherwise, turning over 0.2 s between them.
    double chevronRotation() const { return 90 * m_chevronTurn.value(); }

    // The drawn content (replaced on rebuild) and, in the thinking panel, its pieces.
    QWidget *content() const { return m_content; }
    QAbstractButton *thinkingHeader() const { return m_thinkingHeader; }
    QScrollArea *detailLogArea() const { return m_detailLogArea; }
    QWidget *detailLogPlaceholder() const { return m_detailLogPlaceholder; }
    // The log that follows the stream state, while open.
    StreamingDetailLogView *detailLog() const { return m_streamLog; }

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
    QScrollArea *makeLogArea();
    // The panel draws `log`'s ground, clipped to its rounded corners.
    void logGround(QWidget *log);
    void scrollDetailLogToBottom();

    Inputs m_inputs;
    Options m_options;
    bool m_isDetailExpanded = false;
    AnimatedValue m_chevronTurn; // 0 closed, 1 open
    QPointer<QWidget> m_content;
    QPointer<QAbstractButton> m_thinkingHeader;
    QPointer<QWidget> m_detailContainer;
    QPointer<QScrollArea> m_detailLogArea;
    QPointer<QWidget> m_thinkingPanel;
    QPointer<QLabel> m_detailLogLabel;
    QPointer<QWidget> m_detailLogPlaceholder;
    QPointer<StreamingDetailLogView> m_streamLog;
};

} // namespace quorvel
