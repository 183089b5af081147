#pragma once

// The scrolling message list of a chat screen: the user's prompts on the trailing side, replies
// and system messages on the leading side, the reply being produced as a live thinking bubble,
// the message queued behind a running turn with its remove button, and a feedback chip and copy
// button under finished replies. It keeps the list at its end after a send, offers the
// scroll-to-latest button while the auto-scroll setting is on, and hands drops, copies and the
// menu bar's project commands to the screen's actions. It owns no chat data. Only the messages in
// view and near it have rows (ChatRowWindow); a thread opens at its newest message. Both chat
// screens use it: the editor's chat column gives its look and rules as `Options::column()` (the
// empty state with its hints, its own widths, a jump at the end of each turn).

#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "Quorvel/editor/ui/chat-view/ChatBubble.h"
#include "Quorvel/editor/ui/chat-view/ChatScrollToLatestVisibilityReducer.h"
#include "Quorvel/editor/ui/chat-view/ChatViewTestingHook.h"
#include "platform/foundation/NotificationCenter.h"
#include "shared/protocol/ChatModels.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/SlideFadeSlot.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace quorvel {

class ChatAutoScrollBottomAnchor;
class ChatEmptyStateView;
class ChatFeedbackChip;
class ChatRowWindow;
class ChatScrollBottomObserver;
class ChatStore;
class CopyMessageButton;
class SwiftUIWindowHost;

// The round floating button that scrolls to the newest message.
class ChatScrollToLatestButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int buttonSize = 34;
    static constexpr int compactButtonSize = 28;
    // `compact`: the editor chat column's smaller button (28 points, a 12-point arrow, a light
    // shadow a point down, no ring and no growth).
    explicit ChatScrollToLatestButton(QWidget *parent = nullptr, bool compact = false);
    bool isCompact() const { return m_compact; }
    bool isHovered() const { return m_isHovered; }
    // 0 at rest, 1 hovered; the look eases between them over 0.14 s.
    double hoverProgress() const { return m_hover.value(); }
    QSize sizeHint() const override { return {circleSize() + 2 * shadowRoom(), circleSize() + 2 * shadowRoom()}; }
    // The round face in the widget, which the room for its shadow surrounds; only it is hit.
    QRectF circleRect() const;
    // From the face's bottom to the widget's.
    int roomBelowCircle() const;
    // Brings the button or takes it away: the column's fades in and out (0.35 s ease-in-out) and
    // takes no clicks while it leaves; the full button comes and goes at once.
    void setPresent(bool present);
    bool isPresent() const { return m_present; }
    // 0 gone, 1 fully there: the column's button's opacity.
    double presence() const { return m_compact ? m_presence.value() : (m_present ? 1.0 : 0.0); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void setHovered(bool hovered, bool animated);
    int circleSize() const { return m_compact ? compactButtonSize : buttonSize; }
    // The full button's shadow (up to radius 10, 4 down) needs more room than the column's.
    int shadowRoom() const { return m_compact ? 4 : 14; }
    bool isOverCircle(QPointF pos) const;

    bool m_compact = false;
    bool m_isHovered = false;
    bool m_present = false;
    AnimatedValue m_hover;
    AnimatedValue m_presence;
    FrameTicker *m_hoverFrames;
    FrameTicker *m_presenceFrames;
};

class ChatStreamAreaView : public QWidget {
    Q_OBJECT
public:
    static inline const QString chatAutoScrollEnabledKey = QStringLiteral("FeatureFlags.UserSettings.chatAutoScrollEnabled");

    // What the area hands back to its screen; an action left empty is a thing the screen does not do.
    struct Actions {
        std::function<void(QList<QUrl>)> onDropURLs; // local file URLs of a drop, in drop order
        std::function<void(const QString &)> onCopyText;
        std::function<void()> showProjectPicker;
        std::function<void()> showSaveDraftSheet;
        std::function<void()> showNewProjectSheet;
        // The area cleared the pending scroll count.
        std::function<void()> pendingSendScrollCleared;
    };

    // How a screen lays out and runs its stream: the chat view's by default.
    struct Options {
        ChatBubble::Options bubble;
        QMargins contentMargins{0, 8, 0, 8};
        int rowSpacing = 16;
        int sideInset = 12;
        int userLeadingSpace = 50;
        int replyTrailingSpace = 20;
        int userFooterGap = 2;
        int userColumnMaximumWidth = 0; // 0: the bubble caps itself
        bool replyFillsRow = false;     // else as wide as its content, up to 85% of the area (720 at least)
        int removeGlyphSize = 16;
        int scrollButtonInset = 12;
        std::chrono::milliseconds copiedFeedbackDuration{1200};
        bool plainCopyButton = false;     // the column's copy button: secondary ink, no hover disc
        bool interruptedPromptsShowTheirText = true; // an interrupted prompt keeps its text and copy button
        bool copiesStreamingReply = false;
        bool showsEmptyState = false;
        bool jumpsAsTurnsGo = false;    // to the end at a thread's first message and when a turn ends
        // A thread opens at its newest message; else at its start unless auto-scroll anchors the
        // list to its end.
        bool opensAtNewest = false;
        bool countsEvaluations = true;  // the chat view's "[PERF]" evaluation count
        bool compactScrollButton = false; // the column's smaller scroll-to-latest button

        Options();
        static Options column();
    };

    ChatStreamAreaView(ChatStore &store, QPointer<SwiftUIWindowHost> chatAssetPreviewHost, Actions actions,
                       std::shared_ptr<ChatViewTestingHook> testingHook = nullptr, QWidget *parent = nullptr,
                       Options options = {});
    ~ChatStreamAreaView() override;

    // The message count at which the list jumps to its end once (set by a send, cleared by the
    // jump or a thread switch).
    void setPendingSendScrollMessageCount(std::optional<qint64> count);
    std::optional<qint64> pendingSendScrollMessageCount() const { return m_pendingSendScrollMessageCount; }

    bool isChatAutoScrollEnabled() const { return m_chatAutoScrollEnabled; }
    void setChatAutoScrollEnabled(bool enabled);

    // The observer's report, reduced into the button's state.
    void reduceDistanceToBottom(double distance);
    const ChatScrollToLatestVisibilityReducer::State &scrollButtonState() const { return m_scrollButtonState; }
    bool showsScrollToLatestButton() const;
    void tapScrollToLatest();
    // The platform's default animation, which a tap on the scroll-to-latest button scrolls with.
    static KitTiming scrollToLatestTiming() { return {KitCurve::easeInOut, 0.35}; }
    bool isGlidingToBottom() const { return !m_bottomGlide.isSettled(); }
    // How many times the list jumped to its end after a send, and at all.
    int sendScrollCount() const { return m_sendScrollCount; }
    int bottomJumpCount() const { return m_bottomJumpCount; }

    // The empty state (with Options::showsEmptyState) and its hint rotation: started while the
    // thread is empty, else stopped with the hint back at the first.
    bool showsEmptyState() const;
    ChatEmptyStateView *emptyState() const { return m_empty; }
    QLabel *emptyStateHintLabel() const;
    void updateEmptyStateHintRotation(bool active);
    int emptyStateHintIndex() const;
    bool isEmptyStateHintRotating() const;

    // The reply being streamed: the thought, the text so far and a label that adds something,
    // blank lines dropped, the last four lines kept.
    static QString liveDetailLog(const ChatStreamState::Values &stream, const ChatMessageModel &message);
    static bool isLastInAssistantRun(const QList<ChatMessageModel> &messages, qsizetype index);
    static bool isStreamingAssistantMessage(const ChatStreamState::Values &stream, const ChatMessageModel &message);
    // CR LF and lone CR become LF; the general clipboard gets the plain text.
    static void copyToPasteboard(const QString &text);

    QScrollArea *scrollArea() const { return m_scroll; }
    ChatScrollToLatestButton *scrollToLatestButton() const { return m_scrollButton; }
    SlideFadeSlot *queuedRow() const { return m_queuedRow; }
    QAbstractButton *removeQueuedButton() const { return m_removeQueued; }
    // Null for a message with no row (scrolled far out of view).
    ChatBubble *bubble(const QUuid &messageId) const;
    int rowCount() const { return int(m_messageRows.size()); }
    // Null where the message shows no footer, copy button or chip.
    QWidget *footer(const QUuid &messageId) const;
    CopyMessageButton *copyButton(const QUuid &messageId) const;
    ChatFeedbackChip *feedbackChip(const QUuid &messageId) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class MessageRow;

    QWidget *makeQueuedRow();
    void connectStore();
    void observeProjectCommands();
    void rebuildRows();
    ChatBubble::Inputs bubbleInputs(const ChatStreamState::Values &stream, const ChatMessageModel &message, bool streamed) const;
    void copyMessage(const QUuid &messageId) const;
    void refreshQueuedRow();
    void messageCountChanged();
    void busyChanged();
    void activeThreadChanged();
    void clearPendingSendScroll();
    bool opensAtEnd() const { return m_options.opensAtNewest || m_chatAutoScrollEnabled; }
    void scheduleScrollToBottom(bool afterSend = false);
    void scrollToBottom();
    // Glides to the end with the platform's default ease; the end is followed as rows come.
    void animateScrollToBottom();
    bool stepScrollToBottom();
    void placeScrollButton();
    void refreshScrollButton();
    void installBottomObserver();

    ChatStore &m_store;
    QPointer<SwiftUIWindowHost> m_previewHost;
    Actions m_actions;
    std::shared_ptr<ChatViewTestingHook> m_testingHook;
    Options m_options;
    std::optional<qint64> m_pendingSendScrollMessageCount;
    bool m_chatAutoScrollEnabled = false;
    ChatScrollToLatestVisibilityReducer::State m_scrollButtonState = ChatScrollToLatestVisibilityReducer::initial();
    qsizetype m_lastMessageCount = 0;
    bool m_lastBusy = false;
    std::optional<QUuid> m_activeThreadId;
    int m_sendScrollCount = 0;
    int m_bottomJumpCount = 0;
    // The tap's glide to the end: its eased share of the way from where it started.
    AnimatedValue m_bottomGlide{1};
    int m_bottomGlideFrom = 0;
    FrameTicker *m_bottomGlideFrames = nullptr;

    QStackedLayout *m_stack;
    ChatEmptyStateView *m_empty = nullptr;
    QScrollArea *m_scroll;
    QWidget *m_content;
    QVBoxLayout *m_rows;
    QWidget *m_bottomAnchor;
    SlideFadeSlot *m_queuedRow = nullptr;
    QLabel *m_queuedText = nullptr;
    QAbstractButton *m_removeQueued = nullptr;
    ChatScrollToLatestButton *m_scrollButton;
    QPointer<ChatScrollBottomObserver> m_bottomObserver;
    ChatAutoScrollBottomAnchor *m_bottomAnchorModifier;
    // The rows made: the messages in view and near it (m_window says which).
    QHash<QUuid, MessageRow *> m_messageRows;
    ChatRowWindow *m_window = nullptr;
    QList<NotificationCenter::Token> m_notificationTokens;
};

} // namespace quorvel
