#pragma once

// The transcript of the visible chat and the library picker list that its empty state shares
// with the layout's library popover.

#include "QuorvelDazovUreZezazadi/chat/FCPTranscriptRules.h"
#include "QuorvelDazovUreZezazadi/views/FCPLayoutStage.h"

#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/SlideFadeSlot.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace quorvel {

class FCPQueuedMessageRow;
class FCPSignInCard;
class FCPTranscriptEmptyState;
class QuorvelFinalCutChatViewState;
class QuorvelFinalCutMessageRow;
class QuorvelFinalCutThinkingRow;

// The whole transcript for one layout stage: the scrolling rows, or the empty states.
QWidget *makeTranscriptSection(QuorvelFinalCutChatViewState &state, FCPLayoutStage stage, QWidget *parent = nullptr);

// The open libraries with or without their header; a row binds the panel to its library.
QWidget *makeLibraryPickerList(QuorvelFinalCutChatViewState &state, bool showsHeader, QWidget *parent = nullptr);

// The scrolling list of one chat: the sign-in card while the session has lapsed, the messages,
// the thinking row while a turn runs, the queued follow-up and a bottom anchor. It reports how
// far from its end it is scrolled and whether the user is scrolling it.
class FCPTranscriptScrollView : public QScrollArea {
    Q_OBJECT
public:
    FCPTranscriptScrollView(QuorvelFinalCutChatViewState &state, FCPLayoutStage stage, QWidget *parent = nullptr);

    std::optional<QUuid> threadID() const { return m_threadID; }
    // The rows now shown, top to bottom.
    QList<QWidget *> rows() const;
    QList<QuorvelFinalCutMessageRow *> messageRows() const { return m_messageRows; }
    FCPSignInCard *signInCard() const { return m_signInCard; }
    QuorvelFinalCutThinkingRow *thinkingRow() const { return m_thinking; }
    FCPQueuedMessageRow *queuedRow() const { return m_queued; }
    QWidget *bottomAnchor() const { return m_bottomAnchor; }
    QWidget *list() const { return widget(); }
    FCPTranscriptBottomDistanceBand band() const;

    // Brings the end of the list into view on a later turn of the event loop, once the rows
    // asked for now have been laid out; animated, it eases out over 0.18 s.
    void scrollToBottomLater(bool animated);

signals:
    void bandChanged(FCPTranscriptBottomDistanceBand band);
    void scrollingChanged(bool isScrolling);

protected:
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitList();
    void syncRows();
    void syncMessages();
    void syncThinking();
    void syncQueued();
    void trackBand();
    void scrollFrame();
    // Says when the scroll phase turns from idle to scrolling or back.
    void updateScrollPhase();

    QPointer<QuorvelFinalCutChatViewState> m_state;
    FCPLayoutStage m_stage;
    std::optional<QUuid> m_threadID;
    QVBoxLayout *m_rowsLayout;
    QVBoxLayout *m_messagesLayout;
    QList<QuorvelFinalCutMessageRow *> m_messageRows;
    FCPSignInCard *m_signInCard;
    QuorvelFinalCutThinkingRow *m_thinking = nullptr;
    // The queued follow-up, in the slot it comes up and goes down in.
    FCPQueuedMessageRow *m_queued = nullptr;
    SlideFadeSlot *m_queuedSlot = nullptr;
    QWidget *m_bottomAnchor;
    FCPTranscriptBottomDistanceBand m_band = FCPTranscriptBottomDistanceBand::near;
    // The list's scroll phase is "scrolling" while any of these holds, idle otherwise.
    bool m_isWheelScrolling = false;
    bool m_isDraggingBar = false;
    bool m_isAnimatingToEnd = false;
    bool m_isScrolling = false;
    AnimatedValue m_scrollMotion{0};
    QTimer m_scrollTicker;
    // A removed follow-up's slot while it goes down, before it is discarded.
    QPointer<SlideFadeSlot> m_leavingQueued;
};

// The transcript section: the empty states while the chat has no messages, otherwise the
// scroll view of the visible chat (a new one for each chat) with the "Jump to latest" button.
class QuorvelFCPTranscriptSection : public QWidget {
    Q_OBJECT
public:
    QuorvelFCPTranscriptSection(QuorvelFinalCutChatViewState &state, FCPLayoutStage stage, QWidget *parent = nullptr);

    FCPTranscriptEmptyState *emptyState() const { return m_empty; }
    FCPTranscriptScrollView *scrollView() const { return m_scroll; }
    QAbstractButton *jumpToLatestButton() const { return m_jumpButton; }

    // Hides the jump button at once and scrolls to the end on a later turn.
    void scrollTranscriptToBottom();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    void placeJumpButton();

    QPointer<QuorvelFinalCutChatViewState> m_state;
    FCPLayoutStage m_stage;
    QVBoxLayout *m_layout;
    FCPTranscriptEmptyState *m_empty = nullptr;
    FCPTranscriptScrollView *m_scroll = nullptr;
    QAbstractButton *m_jumpButton;
};

} // namespace quorvel
