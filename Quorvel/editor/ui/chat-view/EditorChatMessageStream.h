#pragma once

// The message area of the editor's chat column: the active thread's messages (the user's on the
// trailing side at most 260 points wide, replies and system messages on the leading side), the
// copy button and the feedback chip under them, the queued message with its remove button and a
// bottom anchor that the list jumps to at fixed moments; the scroll-to-latest button while the
// auto-scroll setting is on; and while the thread is empty, the empty state with a hint that
// changes every 4 seconds. It owns no chat data. Only the messages in view and near it have rows
// (ChatRowWindow), so a long thread opens and streams at the cost of what shows.

#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "Quorvel/editor/ui/chat-view/ChatScrollToLatestVisibilityReducer.h"
#include "Quorvel/editor/ui/chat-view/ChatViewTestingHook.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace quorvel {

class ChatAutoScrollBottomAnchor;
class ChatFeedbackChip;
class ChatRowWindow;
class ChatScrollBottomObserver;
class ChatScrollToLatestButton;
class ChatStore;
class EditorChatBubble;
class EditorChatCopyMessageButton;
class SwiftUIWindowHost;

class EditorChatMessageStream : public QWidget {
    Q_OBJECT
public:
    static inline const QString bottomAnchorID = QStringLiteral("EditorChatColumn.Bottom");
    static inline const QStringList emptyStateHints{
        QStringLiteral("Type @selected to reference the current selection"),
        QStringLiteral("Type @playhead to insert the current time"),
        QStringLiteral("Ask me to modify, add, or remove clips"),
        QStringLiteral("Try: \"Make this clip 2 seconds shorter\""),
    };
    static constexpr int rowSpacing = 14;
    static constexpr int stackPadding = 12;
    static constexpr int userColumnMaximumWidth = 260;
    static constexpr int farEdgeSpace = 24;
    static constexpr int emptyStateMinimumHeight = 320;
    static constexpr int emptyStateHintWidth = 220;
    static constexpr std::chrono::milliseconds emptyStateHintPeriod{4000};

    EditorChatMessageStream(ChatStore &store, QPointer<SwiftUIWindowHost> previewHost,
                            std::shared_ptr<ChatViewTestingHook> testingHook, QWidget *parent = nullptr);
    ~EditorChatMessageStream() override;

    // The message count at which the list jumps to its end once (set by a send, cleared by the
    // jump or a thread switch).
    void setPendingSendScrollMessageCount(std::optional<qint64> count);
    std::optional<qint64> pendingSendScrollMessageCount() const { return m_pendingSendScrollMessageCount; }
    // How many jumps to the bottom ran.
    int bottomJumpCount() const { return m_bottomJumpCount; }

    bool isChatAutoScrollEnabled() const { return m_chatAutoScrollEnabled; }
    void setChatAutoScrollEnabled(bool enabled);
    void handleDistanceToBottomChange(double distance);
    const ChatScrollToLatestVisibilityReducer::State &scrollButtonState() const { return m_scrollButtonState; }
    bool showsScrollToLatestButton() const;
    void scrollToLatestTapped();

    // The empty state's hint rotation: started while the thread is empty, else stopped with the
    // hint back at the first.
    void updateEmptyStateHintRotation(bool active);
    int emptyStateHintIndex() const { return m_emptyStateHintIndex; }
    bool isEmptyStateHintRotating() const { return m_hintTimer.isActive(); }
    bool showsEmptyState() const;

    // CR LF and lone CR become LF; the general clipboard gets the plain text.
    static void copyToPasteboard(const QString &text);

    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *emptyState() const { return m_empty; }
    QLabel *emptyStateHintLabel() const { return m_hintLabel; }
    QWidget *queuedRow() const { return m_queuedRow; }
    QAbstractButton *removeQueuedButton() const { return m_removeQueued; }
    ChatScrollToLatestButton *scrollToLatestButton() const { return m_scrollButton; }
    // Null for a message with no row (scrolled far out of view).
    EditorChatBubble *bubble(const QUuid &messageId) const;
    int rowCount() const { return int(m_messageRows.size()); }
    EditorChatCopyMessageButton *copyButton(const QUuid &messageId) const;
    ChatFeedbackChip *feedbackChip(const QUuid &messageId) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Row;

    void rebuildRows();
    void refreshQueuedRow();
    void messageCountChanged();
    void activeThreadChanged();
    void busyChanged();
    void scheduleScrollToBottom();
    void scrollToBottom();
    void refreshScrollButton();
    void installBottomObserver();
    void showHint(int index);
    void fitHint();

    ChatStore &m_store;
    QPointer<SwiftUIWindowHost> m_previewHost;
    std::shared_ptr<ChatViewTestingHook> m_testingHook;
    std::optional<qint64> m_pendingSendScrollMessageCount;
    bool m_chatAutoScrollEnabled = false;
    ChatScrollToLatestVisibilityReducer::State m_scrollButtonState = ChatScrollToLatestVisibilityReducer::initial();
    qsizetype m_lastMessageCount = 0;
    bool m_lastBusy = false;
    int m_bottomJumpCount = 0;
    int m_emptyStateHintIndex = 0;

    QStackedLayout *m_stack;
    QWidget *m_empty;
    QLabel *m_hintLabel;
    QScrollArea *m_scroll;
    QWidget *m_content;
    QVBoxLayout *m_rows;
    QWidget *m_queuedRow;
    QLabel *m_queuedText;
    QAbstractButton *m_removeQueued;
    QWidget *m_bottomAnchor;
    ChatScrollToLatestButton *m_scrollButton;
    QPointer<ChatScrollBottomObserver> m_bottomObserver;
    ChatAutoScrollBottomAnchor *m_bottomAnchorModifier;
    // The rows made: the messages in view and near it (m_window says which).
    QHash<QUuid, Row *> m_messageRows;
    ChatRowWindow *m_window = nullptr;
    // The hint rotation: a repeating timer the stream owns, so nothing of it outlives the stream.
    QTimer m_hintTimer;
};

} // namespace quorvel
