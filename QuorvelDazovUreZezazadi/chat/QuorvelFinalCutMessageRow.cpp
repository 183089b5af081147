#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutMessageRow.h"

#include "QuorvelDazovUreZezazadi/chat/FCPTranscriptRules.h"
#include "shared/chat-widgets/input/RegisteredSlashCommandText.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPMessageFeedbackControls.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutMarkdownContentView.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutThinkingRow.h"

#include "shared/ui-kit/AccessibleElements.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/chat-widgets/CappedMessageScrollContainer.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

using Role = FCPChatMessage::Role;
using Sentiment = QuorvelFCPFeedbackClient::Sentiment;
using Field = QuorvelDazovUreZezazadiModel::Field;

namespace {

// The rounded shape behind a message's content, with the role's fill and insets, and the
// "Copy" menu where the role has one.
class MessageBubble : public QWidget {
public:
    MessageBubble(const FCPChatMessage &message, QWidget *content)
        : m_role(message.role)
        , m_text(message.text)
        , m_style(messageBubbleStyle(message.role))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(int(m_style.horizontalInset), int(m_style.verticalInset), int(m_style.horizontalInset),
                                   int(m_style.verticalInset));
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = roundedRectPath(rect(), m_style.cornerRadius);
        if (m_role == Role::user) {
            const QColor accent = panelAccent();
            QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
            gradient.setColorAt(0, lightenedColor(accent, 0.06));
            gradient.setColorAt(1, accent.darker(112));
            painter.fillPath(shape, gradient);
            return;
        }
        painter.fillPath(shape, m_role == Role::assistant ? FCPPanelPalette::controlFill() : FCPPanelPalette::controlFillSoft());
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (m_style.hasCopyMenu)
            showCopyMenu(this, event->globalPos(), m_text);
    }

private:
    Role m_role;
    QString m_text;
    FCPMessageBubbleStyle m_style;
};

// The capsule behind the interruption badge.
class BadgeCapsule : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = panelSecondary();
        fill.setAlphaF(0.12f);
        painter.fillPath(roundedRectPath(rect(), height() / 2.0), fill);
    }
};

QWidget *bubbleContent(const FCPChatMessage &message)
{
    const FCPMessageBubbleStyle style = messageBubbleStyle(message.role);
    const qsizetype count = CappedMessageScrollContainer::characterCount(message.text);
    switch (message.role) {
    case Role::assistant: {
        // The answer's plain text takes the bubble's font and colour; its headings, quotes and
        // code bring their own.
        auto *answer = new QuorvelFinalCutMarkdownContentView(message.text);
        QFont font = answer->font();
        font.setPixelSize(int(style.fontSize));
        answer->setFont(font);
        QPalette palette = answer->palette();
        palette.setColor(QPalette::Text, panelPrimary());
        palette.setColor(QPalette::WindowText, panelPrimary());
        answer->setPalette(palette);
        return new CappedMessageScrollContainer(CappedMessageScrollContainer::Role::assistant, count, false, answer);
    }
    case Role::user:
        return new CappedMessageScrollContainer(
            CappedMessageScrollContainer::Role::user, count, false,
            new RegisteredSlashCommandText(message.text, panelAccent(), Qt::white, style.fontSize));
    case Role::status:
        break;
    }
    QLabel *label = makePanelLabel(message.text, style.fontSize, QFont::Normal, panelSecondary());
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    label->setContextMenuPolicy(Qt::NoContextMenu);
    return label;
}

} // namespace

QuorvelFinalCutMessageRow::QuorvelFinalCutMessageRow(FCPChatMessage message, FCPLayoutStage stage,
                                                     QuorvelDazovUreZezazadiModel *model, QWidget *parent)
    : QWidget(parent)
    , m_message(std::move(message))
    , m_stage(stage)
    , m_model(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(interruptionBadge(m_message.interruptionStatus) ? makeBadge() : makeColumn());
}

QWidget *QuorvelFinalCutMessageRow::makeBadge()
{
    const FCPInterruptionBadge look = *interruptionBadge(m_message.interruptionStatus);
    auto *holder = new QWidget;
    auto *line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 2, 0, 2);
    m_badge = new BadgeCapsule;
    auto *row = new QHBoxLayout(m_badge);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    const int caption = textStylePixelSize(TextStyle::caption);
    QLabel *icon = makePanelLabel(symbolGlyph(look.symbol), caption, QFont::Normal, panelSecondary());
    icon->setObjectName(QStringLiteral("badgeIcon"));
    row->addWidget(icon);
    QLabel *text = makePanelLabel(look.text, caption, QFont::Medium, panelSecondary());
    text->setObjectName(QStringLiteral("badgeText"));
    row->addWidget(text);
    line->addWidget(m_badge);
    line->addStretch(1);
    // A failed turn keeps why it ended as its message: a chat opened later says it under the
    // badge. An interrupted turn's badge says all there is.
    const QString reason = m_message.text.trimmed();
    if (m_message.interruptionStatus != ChatInterruptionStatus::failed || reason.isEmpty())
        return holder;
    auto *column = new QWidget;
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(holder);
    QLabel *why = makePanelLabel(reason, caption, QFont::Normal, panelSecondary());
    why->setObjectName(QStringLiteral("failureReason"));
    why->setTextFormat(Qt::PlainText);
    why->setWordWrap(true);
    why->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(why);
    return column;
}

QWidget *QuorvelFinalCutMessageRow::makeColumn()
{
    const bool isUser = m_message.role == Role::user;
    const FCPMessageWidthRules widths = messageWidthRules(m_stage);
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The items keep to the top by their own alignment. An aligned layout would be held to its
    // size hint's height, the height of a message on one line, and cut a wrapped message short.

    auto *column = new QWidget;
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    const Qt::Alignment side = isUser ? Qt::AlignRight : Qt::AlignLeft;
    m_bubble = new MessageBubble(m_message, bubbleContent(m_message));
    // Assistive technology skips the bubble of an answer or of the user's own words; a status
    // line's bubble stays readable.
    if (m_message.role == Role::assistant || m_message.role == Role::user)
        hideFromAccessibility(m_bubble);
    // A user's short message hugs the trailing side and a long one wraps at the column's width;
    // answers and status lines take the width the row leaves them.
    m_bubble->setSizePolicy(isUser ? QSizePolicy::Maximum : QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A status line's plain text hugs its words at the leading edge: its bubble is never wider
    // than its longest line unwrapped, and a longer line wraps at the width the row leaves.
    if (m_message.role == Role::status)
        if (const auto *text = m_bubble->findChild<QLabel *>()) {
            int widest = 0;
            for (const QString &line : m_message.text.split(u'\n'))
                widest = std::max(widest, text->fontMetrics().horizontalAdvance(line));
            const FCPMessageBubbleStyle style = messageBubbleStyle(Role::status);
            m_bubble->setMaximumWidth(widest + 2 * int(style.horizontalInset) + 1);
        }
    stack->addWidget(m_bubble, 0, isUser ? side : Qt::Alignment());
    if (messageBubbleStyle(m_message.role).hasActions) {
        m_actions = new QWidget;
        m_actionsLayout = new QHBoxLayout(m_actions);
        m_actionsLayout->setContentsMargins(0, 0, 0, 0);
        m_actionsLayout->setSpacing(2);
        stack->addWidget(m_actions, 0, side);
        rebuildActions();
        connect(m_model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
            if (field == Field::messageFeedbackSelections || field == Field::isSending ||
                field == Field::activeChatThreadID || field == Field::feedbackTurnStartSnapshotsByThreadID)
                rebuildActions();
        });
        connect(&m_model->workflowAuth(), &QuorvelWorkflowAuthModel::stateChanged, this,
                &QuorvelFinalCutMessageRow::rebuildActions);
    }

    if (isUser) {
        row->addSpacerItem(new QSpacerItem(int(widths.minimumSpacer), 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        if (widths.userColumnMaxWidth)
            column->setMaximumWidth(int(*widths.userColumnMaxWidth));
        row->addWidget(column, 0, Qt::AlignTop | Qt::AlignRight);
    } else {
        row->addWidget(column, 1, Qt::AlignTop);
        row->addSpacerItem(new QSpacerItem(int(widths.minimumSpacer), 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    }
    return holder;
}

void QuorvelFinalCutMessageRow::rebuildActions()
{
    if (!m_model || !m_actionsLayout)
        return;
    if (!m_copy) {
        m_copy = new FCPClipboardFeedbackButton(m_message.text, QStringLiteral("Copy message"), QStringLiteral("Copied"), 22,
                                                11, QFont::Medium);
        m_actionsLayout->addWidget(m_copy);
    }
    // The copy button keeps its confirmation, and the feedback controls, while they stay, take
    // the model's selection and sign-in state in place: an open note form keeps what is typed.
    const bool shows = m_message.role == Role::assistant && m_model->derived().isFeedbackAvailable(m_message.id);
    const bool enabled = isWorkflowSessionAuthenticated(m_model->workflowAuth().state());
    const auto selection = m_model->messageFeedbackSelections().constFind(m_message.id);
    const bool hasSelection = selection != m_model->messageFeedbackSelections().constEnd();
    if (shows && m_note) {
        for (FCPMessageThumbButton *thumb : std::as_const(m_thumbs)) {
            const bool up = thumb == m_thumbs.first();
            thumb->setState(hasSelection && *selection == (up ? Sentiment::up : Sentiment::down), enabled);
        }
        m_note->setFeedbackEnabled(enabled);
        return;
    }
    // A thumb's own click may have led here: the old controls go later, not under it.
    while (QLayoutItem *item = m_actionsLayout->takeAt(1)) {
        if (QWidget *widget = item->widget())
            discardLater(widget);
        delete item;
    }
    m_thumbs.clear();
    m_note = nullptr;
    if (!shows)
        return;
    const QPointer<QuorvelDazovUreZezazadiModel> model = m_model;
    const QUuid id = m_message.id;
    for (const Sentiment sentiment : {Sentiment::up, Sentiment::down}) {
        auto *thumb = new FCPMessageThumbButton(sentiment, hasSelection && *selection == sentiment, enabled,
                                                [model, sentiment, id] {
                                                    if (model)
                                                        model->feedback().setMessageFeedback(sentiment, id);
                                                });
        m_thumbs.append(thumb);
        m_actionsLayout->addWidget(thumb);
    }
    m_note = new FCPMessageFeedbackNoteButton(m_model, id, enabled);
    m_actionsLayout->addWidget(m_note);
}

} // namespace quorvel
