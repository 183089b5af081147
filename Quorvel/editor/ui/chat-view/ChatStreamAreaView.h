#pragma once

// The scrolling message list of the chat view: the user's prompts on the right, replies and
// system messages on the left, the reply being produced as a live thinking bubble, the message
// queued behind a running turn with its remove button, and a feedback chip and copy button under
// finished replies. It keeps the list at its end after a send, offers the scroll-to-latest button
// while the auto-scroll setting is on, takes dropped files and turns the menu bar's project
// commands into requests for the chat view's sheets. It owns no chat data. Only the messages in view
// and near it have rows (ChatRowWindow); a thread opens at its newest message.

#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "Quorvel/editor/ui/chat-view/ChatScrollToLatestVisibilityReducer.h"
#include "Quorvel/editor/ui/chat-view/ChatViewTestingHook.h"
#include "platform/foundation/NotificationCenter.h"
#include "shared/protocol/ChatModels.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quorvel {

class ChatAutoScrollBottomAnchor;
class ChatBubble;
class ChatRowWindow;
class ChatScrollBottomObserver;
class ChatStore;
class SwiftUIWindowHost;

// The round floating button that scrolls to the newest message.
class ChatScrollToLatestButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int buttonSize = 34;
    explicit ChatScrollToLatestButton(QWidget *parent = nullptr);
    bool isHovered() const { return m_isHovered; }
    QSize sizeHint() const override { return {buttonSize + 8, buttonSize + 8}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool m_isHovered = false;
};

class ChatStreamAreaView : public QWidget {
    Q_OBJECT
public:
    static inline const QString chatAutoScrollEnabledKey = QStringLiteral("FeatureFlags.UserSettings.chatAutoScrollEnabled");
    static constexpr int scrollToLatestButtonBottomInset = 12;

    // What the area hands back to the chat view.
    struct Actions {
        std::function<void(QList<QUrl>)> onDropURLs;  // local file URLs of a drop, in drop order
        std::function<void(const QString &)> onCopyText;
        std::function<void()> showProjectPicker;
        std::function<void()> showSaveDraftSheet;
        std::function<void()> showNewProjectSheet;
        // The area cleared the pending scroll count.
        std::function<void()> pendingSendScrollCleared;
    };

    ChatStreamAreaView(ChatStore &store, QPointer<SwiftUIWindowHost> chatAssetPreviewHost, Actions actions,
                       std::shared_ptr<ChatViewTestingHook> testingHook = nullptr, QWidget *parent = nullptr);
    ~ChatStreamAreaView() override;

    // The message count at which the list jumps to its end once (set by a send).
    void setPendingSendScrollMessageCount(std::optional<qint64> count);
    std::optional<qint64> pendingSendScrollMessageCount() const { return m_pendingSendScrollMessageCount; }

    bool isChatAutoScrollEnabled() const { return m_chatAutoScrollEnabled; }
    void setChatAutoScrollEnabled(bool enabled);

    // The observer's report, reduced into the button's state.
    void reduceDistanceToBottom(double distance);
    const ChatScrollToLatestVisibilityReducer::State &scrollButtonState() const { return m_scrollButtonState; }
    bool showsScrollToLatestButton() const;
    void tapScrollToLatest();
    // How many times the list jumped to its end after a send.
    int sendScrollCount() const { return m_sendScrollCount; }

    // The reply being streamed: the thought, the text so far and a label that adds something,
    // blank lines dropped, the last four lines kept.
    static QString liveDetailLog(const ChatStreamState::Values &stream, const ChatMessageModel &message);
    static bool isLastInAssistantRun(const QList<ChatMessageModel> &messages, qsizetype index);
    static bool isStreamingAssistantMessage(const ChatStreamState::Values &stream, const ChatMessageModel &message);

    QScrollArea *scrollArea() const { return m_scroll; }
    ChatScrollToLatestButton *scrollToLatestButton() const { return m_scrollButton; }
    QWidget *queuedRow() const { return m_queuedRow; }
    QAbstractButton *removeQueuedButton() const { return m_removeQueued; }
    // Null for a message with no row (scrolled far out of view).
    ChatBubble *bubble(const QUuid &messageId) const;
    int rowCount() const { return int(m_messageRows.size()); }
    QWidget *footer(const QUuid &messageId) const;
    QWidget *feedbackChip(const QUuid &messageId) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class MessageRow;

    void rebuildRows();
    void refreshQueuedRow();
    void messageCountChanged();
    void activeThreadChanged();
    void scrollToBottomAnchor();
    void placeScrollButton();
    void refreshScrollButton();
    void installBottomObserver();

    ChatStore &m_store;
    QPointer<SwiftUIWindowHost> m_previewHost;
    Actions m_actions;
    std::shared_ptr<ChatViewTestingHook> m_testingHook;
    std::optional<qint64> m_pendingSendScrollMessageCount;
    bool m_chatAutoScrollEnabled = false;
    ChatScrollToLatestVisibilityReducer::State m_scrollButtonState = ChatScrollToLatestVisibilityReducer::initial();
    qsizetype m_lastMessageCount = 0;
    std::optional<QUuid> m_activeThreadId;
    int m_sendScrollCount = 0;

    QScrollArea *m_scroll;
    QWidget *m_content;
    QVBoxLayout *m_rows;
    QWidget *m_bottomAnchor;
    QWidget *m_queuedRow;
    QLabel *m_queuedText;
    QAbstractButton *m_removeQueued;
    ChatScrollToLatestButton *m_scrollButton;
    QPointer<ChatScrollBottomObserver> m_bottomObserver;
    ChatAutoScrollBottomAnchor *m_bottomAnchorModifier;
    // The rows made: the messages in view and near it (m_window says which).
    QHash<QUuid, MessageRow *> m_messageRows;
    ChatRowWindow *m_window = nullptr;
    QList<NotificationCenter::Token> m_notificationTokens;
};

} // namespace quorvel
