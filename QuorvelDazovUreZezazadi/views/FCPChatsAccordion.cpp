/*
 * Shows the model's chats as a row of cards in a collapsible section, with a header button that
 * starts a new chat. Model field changes are filtered by changesCards; a relevant one rebuilds the
 * row and then refreshes the button, and the constructor runs the same two steps once for the
 * first fill. A rebuild matches old cards to the new list by thread id, using the ids that
 * m_cardThreads recorded on the previous pass. Clicks travel the other way, from callbacks to
 * model methods, and do not edit the row themselves.
 */
#include "QuorvelDazovUreZezazadi/views/FCPChatsAccordion.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPAccordionRules.h"
#include "QuorvelDazovUreZezazadi/views/FCPChatThreadCard.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPPinnedHorizontalScroller.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QHash>
#include <QHBoxLayout>
#include <QLabel>

namespace quorvel {

namespace {

using Field = QuorvelDazovUreZezazadiModel::Field;

// The stretch comes before the button, so spare width gathers on the left and the button sits at
// the right edge. Adding the button to the layout also makes the header its parent.
QWidget *newChatHeader(FCPStyledButton *button)
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    row->addWidget(button);
    return header;
}

// The fields whose change can change a card or the new-chat button.
bool changesCards(Field field)
{
    // A field missing from this list causes no rebuild. If a card or the button comes to depend on
    // another field, it has to be added here, or the row stays stale until a listed field changes.
    switch (field) {
    case Field::chatThreads:
    case Field::activeChatThreadID:
    case Field::unseenChatThreadIDs:
    case Field::isSending:
    case Field::brokerThreadHasActiveTurn:
    case Field::refreshingChatThreadsCount:
    case Field::isCreatingChatThread:
    case Field::hasHydratedFirstView:
    case Field::agentSettings:
    case Field::committedLibraryPath:
    case Field::activeWorkspacePath:
    case Field::isRefreshingAssetAnalysis:
    case Field::isDiscoveringAssets:
        return true;
    default:
        return false;
    }
}

// The click handler holds a QPointer, so a click after the model is destroyed does nothing.
FCPStyledButton *makeNewChatButton(const QPointer<QuorvelDazovUreZezazadiModel> &model)
{
    auto *button = new FCPStyledButton(FCPButtonStyle::icon(24, 8),
                                       makePanelLabel(symbolGlyph(QStringLiteral("plus")), 11, QFont::DemiBold, panelPrimary()),
                                       [model] {
                                           if (model)
                                               model->createChat();
                                       });
    button->setFixedSize(24, 24);
    button->setDisabledOpacity(0.45);
    return button;
}

// What a card does: a thread's card calls the model with its id, a placeholder does nothing.
FCPChatThreadCardActions cardActions(const QPointer<QuorvelDazovUreZezazadiModel> &model, std::optional<QUuid> threadID)
{
    if (!threadID) {
        const auto nothing = [] {};
        return {nothing, nothing, nothing, nothing, nothing};
    }
    const QUuid id = *threadID;
    // Builds one callback per model method. Each callback copies the id, so it stays valid after
    // the card list it came from is gone. The model.data() call is needed because QPointer has no
    // ->* operator.
    const auto call = [model, id](void (QuorvelDazovUreZezazadiModel::*operation)(const QUuid &)) {
        return [model, id, operation] {
            if (model)
                (model.data()->*operation)(id);
        };
    };
    // Callbacks are matched by position: select, rename, delete, delete others, delete below.
    return {call(&QuorvelDazovUreZezazadiModel::selectChat), call(&QuorvelDazovUreZezazadiModel::renameChat),
            call(&QuorvelDazovUreZezazadiModel::deleteChat), call(&QuorvelDazovUreZezazadiModel::deleteOtherChats),
            call(&QuorvelDazovUreZezazadiModel::deleteChatsBelow)};
}

} // namespace

FCPChatsAccordion::FCPChatsAccordion(QuorvelDazovUreZezazadiModel *model, FCPBinding<bool> isExpanded,
                                     FCPAccordionSurface surface, QWidget *parent)
    : FCPAccordionShell(QStringLiteral("Chats"), QStringLiteral("bubble.left.and.text.bubble.right"), std::move(isExpanded),
                        surface, nullptr, nullptr, parent)
    , m_model(model)
    , m_newChat(makeNewChatButton(model))
    , m_scroller(new FCPPinnedHorizontalScroller(nullptr))
{
    setHeaderTrailing(newChatHeader(m_newChat));
    setContent(m_scroller);
    m_scroller->setFixedHeight(44 + legacyScrollerWidth());
    connect(model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
        if (changesCards(field)) {
            rebuildCards();
            refreshNewChat();
        }
    });
    rebuildCards();
    refreshNewChat();
}

// Before the first rebuild there is no row, and the list is empty. The result follows the row's
// child order, which can differ from the order on screen once a reused card has moved.
QList<FCPChatThreadCard *> FCPChatsAccordion::cards() const
{
    QWidget *row = m_scroller->widget();
    return row ? row->findChildren<FCPChatThreadCard *>(Qt::FindDirectChildrenOnly) : QList<FCPChatThreadCard *>{};
}

// Dereferences the model without a check. That holds because the callers are the constructor and
// the model's own signal, when the model is alive.
void FCPChatsAccordion::refreshNewChat()
{
    const FCPNewChatButtonState button = newChatButtonState(*m_model);
    m_newChat->setEnabled(button.isEnabled);
    // The tooltip object is replaced only when its text changes. The second test covers the first
    // run, when an empty text would equal the empty member and no tooltip would be made.
    if (button.tooltip != m_newChatTooltip || !m_newChatTooltipModifier) {
        m_newChatTooltip = button.tooltip;
        delete m_newChatTooltipModifier;
        m_newChatTooltipModifier = hoverTooltip(m_newChat, m_newChatTooltip);
    }
}

void FCPChatsAccordion::rebuildCards()
{
    QWidget *row = m_scroller->widget();
    if (!row) {
        row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(3, 4, 3, 4);
        layout->setSpacing(6);
    }
    auto *layout = static_cast<QHBoxLayout *>(row->layout());
    // A thread keeps its card, with its hover and an open close confirmation, across changes of
    // the list; a placeholder keeps the one placeholder card.
    QHash<QUuid, FCPChatThreadCard *> kept;
    // Taking an item out of the layout leaves its widget alive as a child of the row; only the
    // layout item is deleted here. Emptying the layout lets the cards be added again in the new
    // order.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (auto *card = qobject_cast<FCPChatThreadCard *>(item->widget()))
            kept.insert(m_cardThreads.value(card), card);
        delete item;
    }
    m_cardThreads.clear();
    const QPointer<QuorvelDazovUreZezazadiModel> model = m_model;
    for (const FCPChatCard &card : chatsAccordionCards(*m_model)) {
        const QUuid key = card.threadID.value_or(QUuid());
        // Taking a match out of the hash means that what remains after the loop is the set of
        // cards to discard. With cards A, B, C and a new list C, A, the loop reuses C and then A,
        // and B is left over.
        FCPChatThreadCard *shown = kept.take(key);
        if (shown) {
            shown->setCardState(card.title, card.subtitle, card.flags);
        } else {
            // Callbacks are bound once, at creation. A reused card needs no new ones because it
            // was matched by the same id.
            shown = new FCPChatThreadCard(card.title, card.subtitle, card.flags, cardActions(model, card.threadID), row);
        }
        m_cardThreads.insert(shown, key);
        layout->addWidget(shown, 0, Qt::AlignVCenter);
    }
    // A card whose click led here may be among those gone: they go later, not now.
    for (FCPChatThreadCard *gone : std::as_const(kept))
        discardLater(gone);
    // The row is handed to the scroller only on the first pass, after its cards are in place;
    // later passes just report that the content changed.
    if (m_scroller->widget() != row)
        m_scroller->setContent(row);
    else
        m_scroller->contentChanged();
}

} // namespace quorvel
