#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatThreadRegistry.h"
#include "Quorvel/editor/ui/chat-view/ChatBubble.h"
#include "Quorvel/editor/ui/chat-view/ChatRowWindow.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaRenderCounter.h"
#include "Quorvel/editor/ui/chat-view/CopyMessageButton.h"
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatFeedbackChip.h"
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatScrollBottomObserver.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/AppNotifications.h"
#include "shared/config/StandardDefaults.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr int kStreamRowSpacing = 16;
constexpr int kStreamSideInset = 12;
constexpr int kUserLeadingSpace = 50;
constexpr int kReplyTrailingSpace = 20;

bool isGenericStreamingLabel(const QString &trimmed)
{
    return trimmed == QStringLiteral("Thinking\u2026") || trimmed == QStringLiteral("Booting up\u2026") ||
           trimmed == QStringLiteral("Working\u2026");
}

QList<QUrl> localFileURLs(const QMimeData *data)
{
    QList<QUrl> urls;
    if (!data)
        return urls;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            urls.append(url);
    }
    return urls;
}

} // namespace

// ---- Scroll-to-latest button --------------------------------------------------------------------

ChatScrollToLatestButton::ChatScrollToLatestButton(QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Scroll to latest message"));
    setCursor(Qt::PointingHandCursor);
}

void ChatScrollToLatestButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = SystemColors::accent();
    QRectF circle((width() - buttonSize) / 2.0, (height() - buttonSize) / 2.0 - 2, buttonSize, buttonSize);
    const double scale = m_isHovered ? 1.06 : 1.0;
    painter.translate(circle.center());
    painter.scale(scale, scale);
    painter.translate(-circle.center());
    // The shadow: a soft disc a little below.
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::withOpacity(m_isHovered ? accent : QColor(Qt::black), 0.35));
    painter.drawEllipse(circle.translated(0, m_isHovered ? 4 : 2));
    QLinearGradient fill(circle.topLeft(), circle.bottomRight());
    if (m_isHovered) {
        fill.setColorAt(0, SystemColors::withOpacity(accent, 0.85));
        fill.setColorAt(1, SystemColors::withOpacity(accent, 0.65));
    } else {
        fill.setColorAt(0, SystemColors::withOpacity(SystemColors::windowBackground(), 0.95));
        fill.setColorAt(1, SystemColors::withOpacity(QColor(50, 50, 52), 0.9));
    }
    painter.setBrush(fill);
    painter.setPen(m_isHovered ? QPen(SystemColors::withOpacity(accent, 0.9), 1.2)
                               : QPen(SystemColors::withOpacity(Qt::white, 0.2), 1));
    painter.drawEllipse(circle);
    QFont glyph = font();
    glyph.setPixelSize(14);
    glyph.setWeight(QFont::DemiBold);
    painter.setFont(glyph);
    painter.setPen(m_isHovered ? QColor(Qt::white) : SystemColors::primaryText());
    painter.drawText(circle, Qt::AlignCenter, symbolGlyph(QStringLiteral("arrow.down")));
}

void ChatScrollToLatestButton::enterEvent(QEnterEvent *)
{
    m_isHovered = true;
    update();
}

void ChatScrollToLatestButton::leaveEvent(QEvent *)
{
    m_isHovered = false;
    update();
}

void ChatScrollToLatestButton::hideEvent(QHideEvent *)
{
    m_isHovered = false;
}

// ---- One message row ----------------------------------------------------------------------------

class ChatStreamAreaView::MessageRow : public QWidget {
public:
    MessageRow(bool isUser, QWidget *parent) : QWidget(parent), m_isUser(isUser)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(kStreamSideInset, 0, kStreamSideInset, 0);
        row->setSpacing(0);
        m_column = new QWidget(this);
        auto *column = new QVBoxLayout(m_column);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(isUser ? 2 : 4);
        m_bubble = new ChatBubble({}, m_column);
        column->addWidget(m_bubble, 0, isUser ? Qt::AlignRight : Qt::AlignLeft);
        m_footer = new QWidget(m_column);
        m_footerRow = new QHBoxLayout(m_footer);
        m_footerRow->setContentsMargins(0, 0, 0, 0);
        m_footerRow->setSpacing(4);
        column->addWidget(m_footer, 0, isUser ? Qt::AlignRight : Qt::AlignLeft);
        if (isUser) {
            row->addSpacing(kUserLeadingSpace);
            row->addStretch(1);
            row->addWidget(m_column, 0, Qt::AlignVCenter);
        } else {
            row->addWidget(m_column, 0, Qt::AlignVCenter);
            row->addSpacing(kReplyTrailingSpace);
            row->addStretch(1);
        }
    }

    bool isUser() const { return m_isUser; }
    ChatBubble *bubble() const { return m_bubble; }
    QWidget *footer() const { return m_footer; }
    ChatFeedbackChip *chip() const { return m_chip; }

    void apply(ChatBubble::Inputs inputs, bool showsFooter, bool showsChip,
               std::optional<ChatFeedbackSentimentModel> selection, std::function<void(ChatFeedbackSentimentModel)> onSelect,
               std::function<void()> onCopy, int areaWidth)
    {
        if (!m_isUser)
            m_column->setMaximumWidth(std::max(int(0.85 * areaWidth), 720));
        m_bubble->setInputs(std::move(inputs));
        m_onCopy = std::move(onCopy);
        m_footer->setVisible(showsFooter);
        if (showsChip && !m_chip) {
            m_chip = new ChatFeedbackChip(selection, std::move(onSelect), m_footer);
            m_footerRow->insertWidget(0, m_chip);
        } else if (!showsChip && m_chip) {
            delete m_chip;
            m_chip = nullptr;
        }
        if (m_chip)
            m_chip->setSelection(selection);
        if (!m_copy) {
            m_copy = new CopyMessageButton([this] {
                if (m_onCopy)
                    m_onCopy();
            }, m_footer);
            m_footerRow->addWidget(m_copy);
        }
    }

private:
    bool m_isUser;
    QWidget *m_column;
    ChatBubble *m_bubble;
    QWidget *m_footer;
    QHBoxLayout *m_footerRow;
    ChatFeedbackChip *m_chip = nullptr;
    CopyMessageButton *m_copy = nullptr;
    std::function<void()> m_onCopy;
};

// ---- The area -----------------------------------------------------------------------------------

ChatStreamAreaView::ChatStreamAreaView(ChatStore &store, QPointer<SwiftUIWindowHost> chatAssetPreviewHost,
                                       Actions actions, std::shared_ptr<ChatViewTestingHook> testingHook,
                                       QWidget *parent)
    : QWidget(parent), m_store(store), m_previewHost(std::move(chatAssetPreviewHost)), m_actions(std::move(actions)),
      m_testingHook(std::move(testingHook)),
      m_chatAutoScrollEnabled(StandardDefaults::boolValue(chatAutoScrollEnabledKey))
{
    setAcceptDrops(true);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("chatStreamScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(kStreamRowSpacing);
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(kStreamRowSpacing);
    column->addLayout(m_rows);

    m_queuedRow = new QWidget(m_content);
    m_queuedRow->setObjectName(QStringLiteral("queuedMessageRow"));
    auto *queuedRow = new QHBoxLayout(m_queuedRow);
    queuedRow->setContentsMargins(kStreamSideInset, 0, kStreamSideInset, 0);
    queuedRow->addSpacing(kUserLeadingSpace);
    queuedRow->addStretch(1);
    auto *queuedColumn = new QVBoxLayout;
    queuedColumn->setSpacing(4);
    auto *queuedTitle = new QLabel(QStringLiteral("Queued"), m_queuedRow);
    QFont titleFont = queuedTitle->font();
    titleFont.setPixelSize(11);
    titleFont.setWeight(QFont::Medium);
    queuedTitle->setFont(titleFont);
    queuedTitle->setStyleSheet(QStringLiteral("color: rgba(235,235,245,153);"));
    queuedColumn->addWidget(queuedTitle, 0, Qt::AlignRight);
    auto *queuedBubbleRow = new QHBoxLayout;
    queuedBubbleRow->setSpacing(6);
    m_queuedText = new QLabel(m_queuedRow);
    m_queuedText->setObjectName(QStringLiteral("queuedMessageText"));
    m_queuedText->setTextFormat(Qt::PlainText);
    m_queuedText->setWordWrap(true);
    m_queuedText->setMaximumWidth(420);
    m_queuedText->setStyleSheet(QStringLiteral("background: rgba(142,142,147,89); color: rgba(255,255,255,217); "
                                               "border-radius: 18px; padding: 12px 16px;"));
    queuedBubbleRow->addWidget(m_queuedText, 0, Qt::AlignTop);
    auto *remove = new QToolButton(m_queuedRow);
    remove->setObjectName(QStringLiteral("removeQueuedMessage"));
    remove->setAutoRaise(true);
    remove->setText(symbolGlyph(QStringLiteral("xmark.circle.fill")));
    QFont removeFont = remove->font();
    removeFont.setPixelSize(16);
    remove->setFont(removeFont);
    remove->setStyleSheet(QStringLiteral("color: rgba(235,235,245,107);"));
    new HoverTooltipModifier(remove, QStringLiteral("Remove queued message"));
    m_removeQueued = remove;
    connect(remove, &QToolButton::clicked, this, [this] {
        const auto active = m_store.activeThreadId();
        if (!active)
            return;
        m_store.mutateThreadState(*active, [](ThreadEphemeralState &state) { state.queuedMessage.reset(); });
    });
    queuedBubbleRow->addWidget(remove, 0, Qt::AlignTop);
    queuedColumn->addLayout(queuedBubbleRow);
    queuedRow->addLayout(queuedColumn);
    column->addWidget(m_queuedRow);

    m_bottomAnchor = new QWidget(m_content);
    m_bottomAnchor->setObjectName(QStringLiteral("chatScrollBottomAnchor"));
    m_bottomAnchor->setFixedHeight(1);
    column->addWidget(m_bottomAnchor);
    column->addStretch(1);
    m_scroll->setWidget(m_content);
    m_window = new ChatRowWindow(m_scroll, m_rows, [this] { rebuildRows(); });
    m_bottomAnchorModifier = new ChatAutoScrollBottomAnchor(m_scroll, m_chatAutoScrollEnabled);

    m_scrollButton = new ChatScrollToLatestButton(this);
    m_scrollButton->setObjectName(QStringLiteral("scrollToLatestButton"));
    connect(m_scrollButton, &QAbstractButton::clicked, this, &ChatStreamAreaView::tapScrollToLatest);

    ChatStreamState &stream = m_store.streamState();
    m_lastMessageCount = stream.values().messages.size();
    m_activeThreadId = m_store.threadChromeState().activeThreadId();
    for (auto signal : {&ChatStreamState::messagesChanged, &ChatStreamState::isBusyChanged,
                        &ChatStreamState::streamingLabelChanged, &ChatStreamState::streamingThoughtChanged,
                        &ChatStreamState::streamingAssistantMessageIdChanged, &ChatStreamState::feedbackSelectionsChanged})
        connect(&stream, signal, this, &ChatStreamAreaView::rebuildRows);
    connect(&stream, &ChatStreamState::messagesChanged, this, &ChatStreamAreaView::messageCountChanged);
    // A message that changed without a row made for it shows nothing new.
    connect(&stream, &ChatStreamState::messageChanged, this, [this](const QUuid &id) {
        if (m_messageRows.contains(id))
            rebuildRows();
    });
    connect(&m_store.attachmentState(), &ChatAttachmentState::attachedAssetsChanged, this, &ChatStreamAreaView::rebuildRows);
    connect(&m_store.composerState(), &ChatComposerState::queuedMessageChanged, this, &ChatStreamAreaView::refreshQueuedRow);
    connect(&m_store.threadChromeState(), &ChatThreadChromeState::activeThreadIdChanged, this,
            &ChatStreamAreaView::activeThreadChanged);

    auto &center = NotificationCenter::defaultCenter();
    const auto observe = [&](const QString &name, std::function<void()> ChatStreamAreaView::Actions::*request) {
        m_notificationTokens.append(center.addObserver(
            name,
            [this, request](const QString &, const QVariantMap &) {
                if (m_actions.*request)
                    (m_actions.*request)();
            },
            this));
    };
    observe(AppNotifications::newProjectChat, &Actions::showNewProjectSheet);
    observe(AppNotifications::openProjectChat, &Actions::showProjectPicker);
    observe(AppNotifications::saveProjectChat, &Actions::showSaveDraftSheet);

    installBottomObserver();
    rebuildRows();
    refreshQueuedRow();
    // The thread opens at its newest message, once the area has its size.
    QTimer::singleShot(0, this, [this] { scrollToBottomAnchor(); });
}

ChatStreamAreaView::~ChatStreamAreaView()
{
    for (NotificationCenter::Token token : std::as_const(m_notificationTokens))
        NotificationCenter::defaultCenter().removeObserver(token);
}

void ChatStreamAreaView::installBottomObserver()
{
    if (m_chatAutoScrollEnabled && !m_bottomObserver) {
        m_bottomObserver = new ChatScrollBottomObserver([this](double distance) { reduceDistanceToBottom(distance); },
                                                        m_content);
        m_bottomObserver->setFixedSize(0, 0);
        m_bottomObserver->attachToEnclosingScrollView();
    } else if (!m_chatAutoScrollEnabled && m_bottomObserver) {
        delete m_bottomObserver;
    }
}

void ChatStreamAreaView::setChatAutoScrollEnabled(bool enabled)
{
    if (m_chatAutoScrollEnabled == enabled)
        return;
    m_chatAutoScrollEnabled = enabled;
    m_bottomAnchorModifier->setEnabled(enabled);
    if (!enabled)
        m_scrollButtonState = ChatScrollToLatestVisibilityReducer::initial();
    installBottomObserver();
    refreshScrollButton();
}

void ChatStreamAreaView::setPendingSendScrollMessageCount(std::optional<qint64> count)
{
    m_pendingSendScrollMessageCount = count;
}

void ChatStreamAreaView::reduceDistanceToBottom(double distance)
{
    const auto next = ChatScrollToLatestVisibilityReducer::reduce(m_scrollButtonState, distance);
    if (next == m_scrollButtonState)
        return;
    m_scrollButtonState = next;
    refreshScrollButton();
}

bool ChatStreamAreaView::showsScrollToLatestButton() const
{
    return m_chatAutoScrollEnabled && m_scrollButtonState.shouldShowButton &&
           !m_store.streamState().values().messages.isEmpty();
}

void ChatStreamAreaView::tapScrollToLatest()
{
    m_scrollButtonState = ChatScrollToLatestVisibilityReducer::tapped(m_scrollButtonState);
    refreshScrollButton();
    scrollToBottomAnchor();
}

QString ChatStreamAreaView::liveDetailLog(const ChatStreamState::Values &stream, const ChatMessageModel &message)
{
    QStringList lines;
    if (!stream.streamingThought.isEmpty())
        lines.append(stream.streamingThought);
    if (!message.text.isEmpty())
        lines.append(message.text);
    const QString &label = stream.streamingLabel;
    if (!label.isEmpty()) {
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(label);
        const QString lastLine =
            lines.isEmpty() ? QString() : Text::trimmingWhitespaceAndNewlines(lines.last().split(QLatin1Char('\n')).last());
        if (!isGenericStreamingLabel(trimmed) && trimmed != lastLine)
            lines.append(label);
    }
    return displayedThought(lines.join(QLatin1Char('\n')));
}

bool ChatStreamAreaView::isLastInAssistantRun(const QList<ChatMessageModel> &messages, qsizetype index)
{
    if (index < 0 || index >= messages.size() || messages[index].role != ChatRoleModel::assistant)
        return false;
    return index + 1 == messages.size() || messages[index + 1].role != ChatRoleModel::assistant;
}

bool ChatStreamAreaView::isStreamingAssistantMessage(const ChatStreamState::Values &stream,
                                                     const ChatMessageModel &message)
{
    return stream.isBusy && stream.streamingAssistantMessageId && *stream.streamingAssistantMessageId == message.id;
}

ChatBubble *ChatStreamAreaView::bubble(const QUuid &messageId) const
{
    const MessageRow *row = m_messageRows.value(messageId);
    return row ? row->bubble() : nullptr;
}

QWidget *ChatStreamAreaView::footer(const QUuid &messageId) const
{
    const MessageRow *row = m_messageRows.value(messageId);
    return row && row->footer()->isVisibleTo(row) ? row->footer() : nullptr;
}

QWidget *ChatStreamAreaView::feedbackChip(const QUuid &messageId) const
{
    const MessageRow *row = m_messageRows.value(messageId);
    return row ? row->chip() : nullptr;
}

void ChatStreamAreaView::rebuildRows()
{
    ChatStreamAreaRenderCounter::countStreamAreaBodyEvaluation();
    const ChatStreamState::Values &stream = m_store.streamState().values();
    const QList<AssetModel> &assets = m_store.attachmentState().attachedAssets();
    // One row per id (the first message with it), and rows only for those in view and near it.
    const QList<QUuid> ids = m_store.streamState().rowIDs(); // shared, not copied
    const QList<qsizetype> messageIndexes = m_store.streamState().rowMessageIndexes();
    const auto [first, end] = m_window->range(ids);
    QHash<QUuid, MessageRow *> kept;
    QList<QWidget *> ordered;
    for (qsizetype k = first; k < end; ++k) {
        const qsizetype i = messageIndexes[k];
        const ChatMessageModel &message = stream.messages[i];
        const bool isUser = message.role == ChatRoleModel::user;
        MessageRow *row = m_messageRows.take(message.id);
        if (row && row->isUser() != isUser) {
            delete row;
            row = nullptr;
        }
        if (!row)
            row = new MessageRow(isUser, m_content);
        kept.insert(message.id, row);
        ordered.append(row);

        ChatBubble::Inputs inputs;
        inputs.messageId = message.id;
        inputs.isUser = isUser;
        inputs.testingHook = m_testingHook;
        const QString text = message.text;
        const auto copyText = [this, text] {
            if (m_actions.onCopyText)
                m_actions.onCopyText(text);
        };
        if (isUser) {
            inputs.text = message.text;
            row->apply(std::move(inputs), true, false, std::nullopt, {}, copyText, width());
            continue;
        }
        const bool streamed = isStreamingAssistantMessage(stream, message);
        inputs.interruptionStatus = message.interruptionStatus;
        inputs.attachedAssets = assets;
        inputs.previewWindowHost = m_previewHost;
        if (streamed) {
            inputs.isLoading = true;
            inputs.detailLog = liveDetailLog(stream, message);
        } else {
            inputs.text = message.text;
        }
        if (message.role == ChatRoleModel::assistant && !streamed) {
            inputs.onCopyCodeBlock = [this](const QString &code) {
                if (m_actions.onCopyText)
                    m_actions.onCopyText(code);
            };
        }
        const bool showsFooter = !streamed && message.interruptionStatus == ChatInterruptionStatus::healthy;
        const QUuid id = message.id;
        row->apply(std::move(inputs), showsFooter, showsFooter && isLastInAssistantRun(stream.messages, i),
                   stream.feedbackSelections.contains(id) ? std::optional(stream.feedbackSelections.value(id)) : std::nullopt,
                   [this, id](ChatFeedbackSentimentModel sentiment) { m_store.setFeedback(sentiment, id); }, copyText,
                   width());
    }
    for (MessageRow *gone : std::as_const(m_messageRows))
        delete gone;
    m_messageRows = kept;
    m_window->arrange(ids, first, ordered);
    refreshScrollButton();
}

void ChatStreamAreaView::refreshQueuedRow()
{
    const auto &queued = m_store.composerState().queuedMessage();
    m_queuedRow->setVisible(queued.has_value());
    m_queuedText->setText(queued.value_or(QString()));
}

void ChatStreamAreaView::messageCountChanged()
{
    const qsizetype count = m_store.streamState().values().messages.size();
    if (count == m_lastMessageCount)
        return;
    m_lastMessageCount = count;
    if (m_pendingSendScrollMessageCount && count >= *m_pendingSendScrollMessageCount) {
        m_pendingSendScrollMessageCount.reset();
        if (m_actions.pendingSendScrollCleared)
            m_actions.pendingSendScrollCleared();
        // After the new rows are laid out.
        QTimer::singleShot(0, this, [this] {
            ++m_sendScrollCount;
            scrollToBottomAnchor();
        });
    }
    refreshScrollButton();
}

void ChatStreamAreaView::activeThreadChanged()
{
    const auto active = m_store.threadChromeState().activeThreadId();
    if (active == m_activeThreadId)
        return;
    m_activeThreadId = active;
    m_pendingSendScrollMessageCount.reset();
    if (m_actions.pendingSendScrollCleared)
        m_actions.pendingSendScrollCleared();
    m_scrollButtonState = ChatScrollToLatestVisibilityReducer::initial();
    m_lastMessageCount = m_store.streamState().values().messages.size();
    // A fresh list opens at its newest message: a long thread's start is rarely what is wanted,
    // and its end is where the rows are made first.
    m_window->reset();
    rebuildRows();
    QTimer::singleShot(0, this, [this] { scrollToBottomAnchor(); });
    refreshScrollButton();
}

void ChatStreamAreaView::scrollToBottomAnchor()
{
    if (m_window->end() < m_window->count()) {
        m_window->pinToEnd();
        rebuildRows();
    }
    m_content->layout()->activate();
    m_scroll->ensureWidgetVisible(m_bottomAnchor, 0, 0);
    m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
}

void ChatStreamAreaView::refreshScrollButton()
{
    m_scrollButton->setVisible(showsScrollToLatestButton());
    if (m_scrollButton->isVisible()) {
        placeScrollButton();
        m_scrollButton->raise();
    }
}

void ChatStreamAreaView::placeScrollButton()
{
    const QSize size = m_scrollButton->size();
    m_scrollButton->move((width() - size.width()) / 2, height() - size.height() - scrollToLatestButtonBottomInset);
}

void ChatStreamAreaView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
    placeScrollButton();
}

void ChatStreamAreaView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!localFileURLs(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ChatStreamAreaView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!localFileURLs(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ChatStreamAreaView::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = localFileURLs(event->mimeData());
    if (urls.isEmpty())
        return;
    event->acceptProposedAction();
    // The drop is accepted at once; the chat view handles the files on a later turn.
    QTimer::singleShot(0, this, [this, urls] {
        if (m_actions.onDropURLs)
            m_actions.onDropURLs(urls);
    });
}

} // namespace quorvel
