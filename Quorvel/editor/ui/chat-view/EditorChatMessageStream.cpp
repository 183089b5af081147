/*
 * Shows the active thread's messages as a scrolling column of rows, or a rotating hint when there
 * are none, and brings the newest message into view. The store holds the messages: its signals
 * lead to rebuildRows, which asks the row window for the range worth building, reuses row widgets
 * by message id and hands the ordered rows back to be arranged. Growth of the list, the end of a
 * reply and a change of thread queue a jump to the end, which runs from the event loop after the
 * rows are rebuilt. The distance to the bottom, reported by an observer inside the content, goes
 * through a reducer whose state decides whether the scroll-to-latest button shows.
 */
#include "Quorvel/editor/ui/chat-view/EditorChatMessageStream.h"

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatThreadRegistry.h"
#include "Quorvel/editor/ui/chat-view/ChatRowWindow.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"
#include "Quorvel/editor/ui/chat-view/CopyFeedback.h"
#include "Quorvel/editor/ui/chat-view/EditorChatBubble.h"
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatFeedbackChip.h"
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatScrollBottomObserver.h"
#include "shared/config/StandardDefaults.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Pixels between the scroll-to-latest button and the stream's bottom edge.
constexpr int kEditorStreamButtonInset = 8;

// True for the assistant message that closes a run of them. With the roles user, assistant,
// assistant, user, index 1 gives false and index 2 gives true; only index 2 may carry the feedback
// chip.
bool isLastAssistantInRun(const QList<ChatMessageModel> &messages, qsizetype index)
{
    // The bounds come first, so that a bad index gives false instead of reading outside the list.
    if (index < 0 || index >= messages.size() || messages[index].role != ChatRoleModel::assistant)
        return false;
    // The size test guards the read of the next message: an assistant message at the end of the
    // list has no follower and counts as last.
    return index + 1 == messages.size() || messages[index + 1].role != ChatRoleModel::assistant;
}

} // namespace

// ---- One message row ----------------------------------------------------------------------------

class EditorChatMessageStream::Row : public QWidget {
public:
    // The side is fixed here by the layout and cannot change later, so rebuildRows replaces a row
    // whose message changes between user and non-user.
    Row(bool isUser, QWidget *parent) : QWidget(parent), m_isUser(isUser)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        m_column = new QWidget(this);
        auto *column = new QVBoxLayout(m_column);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        m_bubble = new EditorChatBubble({}, m_column);
        const Qt::Alignment side = isUser ? Qt::AlignRight : Qt::AlignLeft;
        column->addWidget(m_bubble, 0, side);
        m_footer = new QWidget(m_column);
        m_footerRow = new QHBoxLayout(m_footer);
        m_footerRow->setContentsMargins(0, 0, 0, 0);
        m_footerRow->setSpacing(4);
        column->addWidget(m_footer, 0, side);
        // A user column has a maximum width and is pushed right by the stretch; any other column
        // takes the stretch itself and fills the row. Both leave the same space free on the far
        // side.
        if (isUser) {
            m_column->setMaximumWidth(userColumnMaximumWidth);
            row->addSpacing(farEdgeSpace);
            row->addStretch(1);
            row->addWidget(m_column);
        } else {
            row->addWidget(m_column, 1);
            row->addSpacing(farEdgeSpace);
        }
    }

    bool isUser() const { return m_isUser; }
    EditorChatBubble *bubble() const { return m_bubble; }
    EditorChatCopyMessageButton *copy() const { return m_copy; }
    ChatFeedbackChip *chip() const { return m_chip; }

    // Brings an existing row up to date with its message. The chip and the copy button are made
    // when first needed and deleted when no longer wanted, so repeated calls with the same flags
    // keep the same widgets.
    void apply(EditorChatBubble::Inputs inputs, bool showsChip, std::optional<ChatFeedbackSentimentModel> selection,
               std::function<void(ChatFeedbackSentimentModel)> onSelect, bool showsCopy, std::function<void()> onCopy)
    {
        m_bubble->setInputs(std::move(inputs));
        // The copy button calls through this member, so a button made by an earlier call still
        // runs the newest callback.
        m_onCopy = std::move(onCopy);
        // The select callback is taken only when the chip is made. That holds because a row stays
        // with one message id and the callback depends on nothing but the stream and that id.
        if (showsChip && !m_chip) {
            m_chip = new ChatFeedbackChip(selection, std::move(onSelect), m_footer);
            // Index 0 keeps the chip left of the copy button even when the button is already
            // there, as when a message gets its chip only after it has stopped streaming.
            m_footerRow->insertWidget(0, m_chip);
        } else if (!showsChip && m_chip) {
            delete m_chip;
            m_chip = nullptr;
        }
        if (m_chip)
            m_chip->setSelection(selection);
        if (showsCopy && !m_copy) {
            m_copy = new EditorChatCopyMessageButton([this] {
                if (m_onCopy)
                    m_onCopy();
            }, m_footer);
            m_footerRow->addWidget(m_copy);
        } else if (!showsCopy && m_copy) {
            delete m_copy;
            m_copy = nullptr;
        }
        // An empty footer is hidden, so that the column adds no gap below the bubble for it.
        m_footer->setVisible(m_chip || m_copy);
    }

private:
    bool m_isUser;
    QWidget *m_column;
    EditorChatBubble *m_bubble;
    QWidget *m_footer;
    QHBoxLayout *m_footerRow;
    // Null while the message shows no chip; apply makes and deletes it.
    ChatFeedbackChip *m_chip = nullptr;
    EditorChatCopyMessageButton *m_copy = nullptr;
    std::function<void()> m_onCopy;
};

// ---- The stream ---------------------------------------------------------------------------------

EditorChatMessageStream::EditorChatMessageStream(ChatStore &store, QPointer<SwiftUIWindowHost> previewHost,
                                                 std::shared_ptr<ChatViewTestingHook> testingHook, QWidget *parent)
    : QWidget(parent), m_store(store), m_previewHost(std::move(previewHost)), m_testingHook(std::move(testingHook)),
      m_chatAutoScrollEnabled(StandardDefaults::boolValue(ChatStreamAreaView::chatAutoScrollEnabledKey))
{
    // The stack shows one page at a time, the empty state or the list; rebuildRows picks it from
    // the message list.
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    // The empty state: the symbol over the current hint.
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("editorChatEmptyState"));
    m_empty->setMinimumHeight(emptyStateMinimumHeight);
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(stackPadding, stackPadding, stackPadding, stackPadding);
    emptyColumn->setSpacing(16);
    emptyColumn->addStretch(1);
    auto *symbol = new QLabel(symbolGlyph(QStringLiteral("bubble.left.and.text.bubble.right")), m_empty);
    QFont symbolFont = symbol->font();
    symbolFont.setPixelSize(26);
    symbolFont.setWeight(QFont::DemiBold);
    symbol->setFont(symbolFont);
    const QString secondary = QStringLiteral("color: %1").arg(SystemColors::secondaryText().name(QColor::HexArgb));
    symbol->setStyleSheet(secondary);
    emptyColumn->addWidget(symbol, 0, Qt::AlignHCenter);
    m_hintLabel = new QLabel(emptyStateHints.first(), m_empty);
    m_hintLabel->setObjectName(QStringLiteral("emptyStateHint"));
    m_hintLabel->setTextFormat(Qt::PlainText);
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    m_hintLabel->setMaximumWidth(emptyStateHintWidth);
    m_hintLabel->setFont(Theme::font(Theme::Fonts::bodyMedium));
    m_hintLabel->setStyleSheet(secondary);
    emptyColumn->addWidget(m_hintLabel, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_stack->addWidget(m_empty);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("editorChatScroll"));
    // The content follows the viewport's width, so long text wraps instead of running past the
    // edge, where no horizontal scroll bar would reach it.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(stackPadding, stackPadding, stackPadding, stackPadding);
    column->setSpacing(rowSpacing);
    // The message rows have a layout of their own, so the row window can arrange them without
    // touching the queued row and the bottom anchor below.
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(rowSpacing);
    column->addLayout(m_rows);

    // The queued message: "Queued" over its bubble and the remove button, on the trailing side.
    m_queuedRow = new QWidget(m_content);
    m_queuedRow->setObjectName(QStringLiteral("editorQueuedMessageRow"));
    auto *queuedRow = new QHBoxLayout(m_queuedRow);
    queuedRow->setContentsMargins(0, 0, 0, 0);
    queuedRow->addSpacing(farEdgeSpace);
    queuedRow->addStretch(1);
    auto *queuedColumn = new QVBoxLayout;
    queuedColumn->setSpacing(4);
    auto *queuedTitle = new QLabel(QStringLiteral("Queued"), m_queuedRow);
    QFont titleFont = queuedTitle->font();
    titleFont.setPixelSize(11);
    titleFont.setWeight(QFont::Medium);
    queuedTitle->setFont(titleFont);
    queuedTitle->setStyleSheet(secondary);
    queuedColumn->addWidget(queuedTitle, 0, Qt::AlignRight);
    auto *queuedBubbleRow = new QHBoxLayout;
    queuedBubbleRow->setSpacing(6);
    m_queuedText = new QLabel(m_queuedRow);
    m_queuedText->setObjectName(QStringLiteral("editorQueuedMessageText"));
    // Plain text, so that anything typed that looks like markup is shown as it was typed.
    m_queuedText->setTextFormat(Qt::PlainText);
    m_queuedText->setWordWrap(true);
    m_queuedText->setMaximumWidth(userColumnMaximumWidth);
    // The last rgba number is an alpha from 0 to 255: 89 is about 35 percent and 217 about 85
    // percent.
    m_queuedText->setStyleSheet(QStringLiteral("background: rgba(142,142,147,89); color: rgba(255,255,255,217); "
                                               "border-radius: 16px; padding: 12px 14px;"));
    queuedBubbleRow->addWidget(m_queuedText, 0, Qt::AlignTop);
    auto *remove = new QToolButton(m_queuedRow);
    remove->setObjectName(QStringLiteral("removeQueuedMessage"));
    remove->setAutoRaise(true);
    remove->setText(symbolGlyph(QStringLiteral("xmark.circle.fill")));
    QFont removeFont = remove->font();
    removeFont.setPixelSize(14);
    remove->setFont(removeFont);
    remove->setStyleSheet(QStringLiteral("color: %1").arg(SystemColors::withOpacity(SystemColors::secondaryText(), 0.7).name(QColor::HexArgb)));
    hoverTooltip(remove, QStringLiteral("Remove queued message"));
    m_removeQueued = remove;
    // The thread is looked up at the click, so the message removed is that of the thread active
    // then. The row is not touched here: refreshQueuedRow updates it on queuedMessageChanged.
    connect(remove, &QToolButton::clicked, this, [this] {
        if (const auto active = m_store.activeThreadId())
            m_store.mutateThreadState(*active, [](ThreadEphemeralState &state) { state.queuedMessage.reset(); });
    });
    queuedBubbleRow->addWidget(remove, 0, Qt::AlignTop);
    queuedColumn->addLayout(queuedBubbleRow);
    queuedRow->addLayout(queuedColumn);
    column->addWidget(m_queuedRow);

    // The anchor sits below both the messages and the queued row, so a jump to it brings a queued
    // message into view too.
    m_bottomAnchor = new QWidget(m_content);
    m_bottomAnchor->setObjectName(bottomAnchorID);
    m_bottomAnchor->setFixedHeight(1);
    column->addWidget(m_bottomAnchor);
    // Spare height goes below the anchor, which keeps a short conversation at the top.
    column->addStretch(1);
    // The scroll area takes ownership of the content here; it was created without a parent.
    m_scroll->setWidget(m_content);
    m_stack->addWidget(m_scroll);
    // The window calls back when other rows are needed. It must exist before the first rebuildRows
    // below, which asks it for the range.
    m_window = new ChatRowWindow(m_scroll, m_rows, [this] { rebuildRows(); });
    m_bottomAnchorModifier = new ChatAutoScrollBottomAnchor(m_scroll, m_chatAutoScrollEnabled);

    // A child of the stream and not a page of the stack, so it can float over the list;
    // refreshScrollButton places it.
    m_scrollButton = new ChatScrollToLatestButton(this);
    m_scrollButton->setObjectName(QStringLiteral("editorScrollToLatestButton"));
    m_scrollButton->hide();
    connect(m_scrollButton, &QAbstractButton::clicked, this, &EditorChatMessageStream::scrollToLatestTapped);

    // Only the period is set here; updateEmptyStateHintRotation starts and stops the timer. The
    // remainder wraps the index, so with three hints index 2 is followed by (2 + 1) % 3 = 0.
    m_hintTimer.setInterval(emptyStateHintPeriod);
    connect(&m_hintTimer, &QTimer::timeout, this, [this] { showHint((m_emptyStateHintIndex + 1) % int(emptyStateHints.size())); });

    // The starting count and busy flag are recorded, so the first signals are compared with the
    // state this view was built from.
    ChatStreamState &stream = m_store.streamState();
    m_lastMessageCount = stream.values().messages.size();
    m_lastBusy = stream.values().isBusy;
    for (auto signal : {&ChatStreamState::messagesChanged, &ChatStreamState::isBusyChanged,
                        &ChatStreamState::streamingAssistantMessageIdChanged, &ChatStreamState::feedbackSelectionsChanged})
        connect(&stream, signal, this, &EditorChatMessageStream::rebuildRows);
    connect(&stream, &ChatStreamState::messagesChanged, this, &EditorChatMessageStream::messageCountChanged);
    // A message that changed without a row made for it shows nothing new.
    connect(&stream, &ChatStreamState::messageChanged, this, [this](const QUuid &id) {
        if (m_messageRows.contains(id))
            rebuildRows();
    });
    connect(&stream, &ChatStreamState::isBusyChanged, this, &EditorChatMessageStream::busyChanged);
    // The attached assets are an input of each bubble, so a change in them has to go through the
    // rows as well.
    connect(&m_store.attachmentState(), &ChatAttachmentState::attachedAssetsChanged, this, &EditorChatMessageStream::rebuildRows);
    connect(&m_store.composerState(), &ChatComposerState::queuedMessageChanged, this, &EditorChatMessageStream::refreshQueuedRow);
    connect(&m_store.threadChromeState(), &ChatThreadChromeState::activeThreadIdChanged, this,
            &EditorChatMessageStream::activeThreadChanged);

    // The signals report later changes only, so the state present at construction is filled in by
    // hand here.
    installBottomObserver();
    rebuildRows();
    refreshQueuedRow();
    scheduleScrollToBottom();
}

EditorChatMessageStream::~EditorChatMessageStream() = default;

// Null for an unknown message and also for one outside the window's range, since such a message
// has no row.
EditorChatBubble *EditorChatMessageStream::bubble(const QUuid &messageId) const
{
    Row *row = m_messageRows.value(messageId);
    return row ? row->bubble() : nullptr;
}

// Null without a row, and also when the row shows no copy button because its message was
// interrupted.
EditorChatCopyMessageButton *EditorChatMessageStream::copyButton(const QUuid &messageId) const
{
    Row *row = m_messageRows.value(messageId);
    return row ? row->copy() : nullptr;
}

// Null without a row, and also when the message does not qualify for feedback.
ChatFeedbackChip *EditorChatMessageStream::feedbackChip(const QUuid &messageId) const
{
    Row *row = m_messageRows.value(messageId);
    return row ? row->chip() : nullptr;
}

// Answers from the store and not from the page on show, so it is right even before the rows are
// rebuilt.
bool EditorChatMessageStream::showsEmptyState() const
{
    return m_store.streamState().values().messages.isEmpty();
}

void EditorChatMessageStream::copyToPasteboard(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(CopyFeedback::normalizedLineEnds(text));
}

// Safe to call repeatedly: widgets of messages still in range are kept and only their inputs are
// set again. Rows move from m_messageRows to kept, and what remains behind is deleted at the end.
void EditorChatMessageStream::rebuildRows()
{
    const ChatStreamState::Values &stream = m_store.streamState().values();
    const QList<ChatMessageModel> &messages = stream.messages;
    m_stack->setCurrentWidget(messages.isEmpty() ? m_empty : static_cast<QWidget *>(m_scroll));
    // One row per id (the first message with it), and rows only for the messages in view and
    // near it; the rest are the window's spacers.
    const QList<QUuid> ids = m_store.streamState().rowIDs(); // shared, not copied
    const QList<qsizetype> messageIndexes = m_store.streamState().rowMessageIndexes();
    const auto [first, end] = m_window->range(ids);
    QHash<QUuid, Row *> kept;
    QList<QWidget *> ordered;
    for (qsizetype k = first; k < end; ++k) {
        // A row's position is not its message's index when an id repeats. For messages A, B, A, C
        // the row ids are A, B, C with indexes 0, 1, 3, so row 2 reads message 3.
        const qsizetype index = messageIndexes[k];
        const ChatMessageModel &message = messages[index];
        const bool isUser = message.role == ChatRoleModel::user;
        // Taken out of the map and not just looked up: whatever stays in the map counts as stale
        // below.
        Row *row = m_messageRows.take(message.id);
        if (row && row->isUser() != isUser) {
            delete row;
            row = nullptr;
        }
        if (!row)
            row = new Row(isUser, m_content);
        kept.insert(message.id, row);
        ordered.append(row);

        // Both conditions are needed: an id left over after the stream has ended must not keep its
        // bubble loading.
        const bool streaming = stream.isBusy && stream.streamingAssistantMessageId == message.id;
        const bool healthy = message.interruptionStatus == ChatInterruptionStatus::healthy;
        const bool isAssistant = message.role == ChatRoleModel::assistant;
        EditorChatBubble::Inputs inputs;
        inputs.messageId = message.id;
        // The text goes to one of two inputs. While streaming it travels as streamingMessageText,
        // together with the stream state, and this one stays empty; afterwards it is the reverse.
        inputs.text = streaming ? QString() : message.text;
        inputs.isUser = isUser;
        inputs.isLoading = streaming;
        inputs.interruptionStatus = message.interruptionStatus;
        inputs.streamStateForStreaming = streaming ? &m_store.streamState() : nullptr;
        inputs.streamingMessageText = streaming ? message.text : QString();
        inputs.attachedAssets = m_store.attachmentState().attachedAssets();
        inputs.previewWindowHost = m_previewHost;
        if (isAssistant && !streaming)
            inputs.onCopyCodeBlock = [](const QString &code) { copyToPasteboard(code); };
        inputs.testingHook = m_testingHook;
        // Feedback is offered once per run of assistant messages, on the last one, and not while
        // that message streams or after an interruption.
        const bool showsChip = isAssistant && !streaming && healthy && isLastAssistantInRun(messages, index);
        // No entry means no choice yet, which is passed as an empty optional and clears the chip's
        // selection.
        const auto found = stream.feedbackSelections.constFind(message.id);
        const std::optional<ChatFeedbackSentimentModel> selection =
            found == stream.feedbackSelections.constEnd() ? std::nullopt : std::optional(*found);
        // The callbacks outlive this loop, so they hold a copy of the id and not the reference to
        // the message.
        const QUuid id = message.id;
        // The healthy flag also decides on the copy button, so user messages and a streaming reply
        // have one too. The text to copy is looked up at the click, so it is the current text and
        // not that of the last rebuild.
        row->apply(std::move(inputs), showsChip, selection,
                   [this, id](ChatFeedbackSentimentModel sentiment) { m_store.setFeedback(sentiment, id); }, healthy,
                   [this, id] {
                       for (const ChatMessageModel &current : m_store.streamState().values().messages)
                           if (current.id == id)
                               copyToPasteboard(current.text);
                   });
    }
    // Left over are rows whose message is gone or has moved out of the range. Newly made rows were
    // never in this map.
    for (Row *stale : std::as_const(m_messageRows))
        delete stale;
    m_messageRows = std::move(kept);
    m_window->arrange(ids, first, ordered);
    // The button depends on whether there are messages, so it is checked after each rebuild.
    refreshScrollButton();
}

void EditorChatMessageStream::refreshQueuedRow()
{
    const std::optional<QString> &queued = m_store.composerState().queuedMessage();
    m_queuedRow->setVisible(queued.has_value());
    m_queuedText->setText(queued.value_or(QString()));
}

// The signal may also come without a change in the number of messages, and then nothing scrolls.
void EditorChatMessageStream::messageCountChanged()
{
    const qsizetype count = m_store.streamState().values().messages.size();
    if (count == m_lastMessageCount)
        return;
    const qsizetype before = m_lastMessageCount;
    m_lastMessageCount = count;
    // The first messages of an empty list open it at its end.
    if (before == 0 && count > 0)
        scheduleScrollToBottom();
    // The pending count is a threshold, compared with >= because several messages may arrive in
    // one change. With 4 messages and a threshold of 6, the fifth does nothing, and the sixth
    // clears the threshold and jumps, so later messages do not jump for it again.
    if (m_pendingSendScrollMessageCount && count >= *m_pendingSendScrollMessageCount) {
        m_pendingSendScrollMessageCount.reset();
        scheduleScrollToBottom();
    }
}

void EditorChatMessageStream::busyChanged()
{
    const bool busy = m_store.streamState().values().isBusy;
    // Only the step from busy to idle jumps, so that the finished reply is in view.
    if (m_lastBusy && !busy)
        scheduleScrollToBottom();
    m_lastBusy = busy;
}

void EditorChatMessageStream::activeThreadChanged()
{
    // The threshold was counted in the thread being left and would fire at an unrelated message in
    // this one.
    m_pendingSendScrollMessageCount.reset();
    m_scrollButtonState = ChatScrollToLatestVisibilityReducer::initial();
    // Taking the new thread's count as the base keeps the switch itself from looking like growth:
    // going from 0 to 12 messages is not 12 arrivals.
    m_lastMessageCount = m_store.streamState().values().messages.size();
    // Another thread opens at its newest message.
    m_window->reset();
    rebuildRows();
    refreshScrollButton();
    scheduleScrollToBottom();
}

// An empty value cancels the wait. The threshold is checked only when the count changes, so it has
// to be set before the awaited messages arrive.
void EditorChatMessageStream::setPendingSendScrollMessageCount(std::optional<qint64> count)
{
    m_pendingSendScrollMessageCount = count;
}

void EditorChatMessageStream::scheduleScrollToBottom()
{
    // After the current update, once the new rows are laid out.
    QTimer::singleShot(0, this, &EditorChatMessageStream::scrollToBottom);
}

// Builds the newest rows if needed, lays them out, then scrolls. The order matters, since the
// scroll range is right only once the rows exist and have their heights.
void EditorChatMessageStream::scrollToBottom()
{
    ++m_bottomJumpCount;
    // The window may stop short of the newest message: with 200 ids and a range ending at 150, the
    // last 50 have no rows, and the scroll would end at a spacer.
    if (m_window->end() < m_window->count()) {
        m_window->pinToEnd();
        rebuildRows();
    }
    // Runs the pending layout now; otherwise it would wait for the event loop, and the lines below
    // would use old positions.
    m_content->layout()->activate();
    m_scroll->ensureWidgetVisible(m_bottomAnchor, 0, 0);
    // The content's bottom padding lies below the anchor, so showing the anchor alone would stop
    // just short of the end.
    m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
}

void EditorChatMessageStream::setChatAutoScrollEnabled(bool enabled)
{
    if (m_chatAutoScrollEnabled == enabled)
        return;
    m_chatAutoScrollEnabled = enabled;
    // A state kept from before would bring the button back at once when the setting is turned on
    // again, whatever the position is by then.
    if (!enabled)
        m_scrollButtonState = ChatScrollToLatestVisibilityReducer::initial();
    m_bottomAnchorModifier->setEnabled(enabled);
    installBottomObserver();
    refreshScrollButton();
}

// Brings the observer in line with the setting; when the two already agree, nothing happens.
void EditorChatMessageStream::installBottomObserver()
{
    if (m_chatAutoScrollEnabled && !m_bottomObserver) {
        m_bottomObserver = new ChatScrollBottomObserver([this](double distance) { handleDistanceToBottomChange(distance); },
                                                        m_content);
        // It is a child of the content but in no layout, and without a size it takes no room among
        // the rows.
        m_bottomObserver->setFixedSize(0, 0);
        m_bottomObserver->attachToEnclosingScrollView();
    } else if (!m_chatAutoScrollEnabled && m_bottomObserver) {
        delete m_bottomObserver;
    }
}

void EditorChatMessageStream::handleDistanceToBottomChange(double distance)
{
    // Reports come with scrolling, and most need no work: the button is refreshed only when the
    // reduced state differs.
    const auto next = ChatScrollToLatestVisibilityReducer::reduce(m_scrollButtonState, distance);
    if (next == m_scrollButtonState)
        return;
    m_scrollButtonState = next;
    refreshScrollButton();
}

// The message check is needed because the reducer knows distances only, and its state may still
// ask for the button after the list has emptied.
bool EditorChatMessageStream::showsScrollToLatestButton() const
{
    return m_chatAutoScrollEnabled && m_scrollButtonState.shouldShowButton && !m_store.streamState().values().messages.isEmpty();
}

void EditorChatMessageStream::scrollToLatestTapped()
{
    // The tap is recorded before the scroll, so distances reported during the jump are reduced
    // from the tapped state.
    m_scrollButtonState = ChatScrollToLatestVisibilityReducer::tapped(m_scrollButtonState);
    refreshScrollButton();
    scrollToBottom();
}

void EditorChatMessageStream::refreshScrollButton()
{
    m_scrollButton->setVisible(showsScrollToLatestButton());
    // Placing is skipped while the button cannot be seen. In a stream 400 by 600 with a 32 pixel
    // button, it goes to x = (400 - 32) / 2 = 184 and y = 600 - 32 - 8 = 560, and is raised above
    // the pages of the stack.
    if (m_scrollButton->isVisible()) {
        const QSize size = m_scrollButton->size();
        m_scrollButton->move((width() - size.width()) / 2, height() - size.height() - kEditorStreamButtonInset);
        m_scrollButton->raise();
    }
}

void EditorChatMessageStream::updateEmptyStateHintRotation(bool active)
{
    // Stopping first gives the hint on show a full period after a restart; switching off returns
    // to the first hint.
    m_hintTimer.stop();
    if (active)
        m_hintTimer.start();
    else
        showHint(0);
}

void EditorChatMessageStream::showHint(int index)
{
    m_emptyStateHintIndex = index;
    // An index out of range gives an empty text and not a failure. The label is fitted again
    // because each hint may wrap to another number of lines.
    m_hintLabel->setText(emptyStateHints.value(index));
    fitHint();
}

void EditorChatMessageStream::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Both the hint's width and the button's place are computed from the stream's size.
    fitHint();
    refreshScrollButton();
}

void EditorChatMessageStream::fitHint()
{
    // A wrapped label centred in a column gets its narrow natural width and one line's height,
    // cutting its text: the hint takes the width it may have, and the height its text needs there.
    const int width = std::max(1, std::min(emptyStateHintWidth, this->width() - 2 * stackPadding));
    // The lower bound of 1 on the width covers a stream narrower than its two paddings, where the
    // difference would be negative.
    m_hintLabel->setFixedSize(width, m_hintLabel->heightForWidth(width));
}

} // namespace quorvel
