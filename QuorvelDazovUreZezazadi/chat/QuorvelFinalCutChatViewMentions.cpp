// The chat view's mention list and the composer's actions: which entries the open trigger
// offers, the highlighted row, inserting an entry (resolving a picked timeline-clip entry
// first), the keys of the text box, and the guarded send.

#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatViewState.h"

#include "QuorvelDazovUreZezazadi/chat/PanelMentionSearch.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPComposerRules.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "shared/workspace-base/SlashCommandDefinition.h"

#include <QPointer>

#include <algorithm>

namespace quorvel {

using State = QuorvelFinalCutChatViewState;
using ModelField = QuorvelDazovUreZezazadiModel::Field;

namespace {

// Passed to the ranking as its limit. Row counts, clamping and the single-match test all work on
// the list that comes back, not on the full set of candidates.
constexpr int kSuggestionLimit = 20;

} // namespace

void State::connectMentionObservers()
{
    // Starting values for observeMentionState. With no trigger open there are no suggestions, so
    // the count then starts at 0.
    m_observedTriggerID = std::nullopt;
    m_observedQuery = std::nullopt;
    m_observedSuggestionCount = mentionSuggestions().size();
    connect(this, &State::fieldChanged, this, [this](Field field) {
        if (field == Field::mentionTrigger)
            observeMentionState();
    });
    connect(&m_model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](ModelField field) {
        // The first three fields feed the candidate list, so an inventory that arrives late can
        // change the number of rows while trigger and query stay the same. That case ends in
        // clampMentionSelection.
        switch (field) {
        case ModelField::availableMentionItems:
        case ModelField::finalCutObjectMentionItems:
        case ModelField::playheadMentionSyntax:
            observeMentionState();
            break;
        case ModelField::isSending:
        case ModelField::draftText:
        case ModelField::lastActionNote:
            // The model has answered the send (or refused it): the guard lets go.
            m_isSendAwaitingModel = false;
            break;
        default:
            break;
        }
    });
}

// The three values the chat view follows, each handled only when it changed, in this order.
void State::observeMentionState()
{
    const std::optional<QUuid> triggerID =
        m_mentionTrigger ? std::optional<QUuid>(m_mentionTrigger->id) : std::nullopt;
    // No trigger and an empty query are different values here: opening a trigger with nothing
    // typed after it goes from nullopt to an empty string and counts as a query change.
    const std::optional<QString> query =
        m_mentionTrigger ? std::optional<QString>(m_mentionTrigger->query) : std::nullopt;
    if (triggerID != m_observedTriggerID) {
        // Stored before the handler runs, because the handler may ask the model for new items. If
        // the model signals during that call, the nested pass must not see the same trigger as new
        // again.
        m_observedTriggerID = triggerID;
        handleMentionTriggerChange();
    }
    if (query != m_observedQuery) {
        m_observedQuery = query;
        handleMentionQueryChange();
    }
    // Counted after the two handlers, so it includes whatever they changed in the list.
    const qsizetype count = mentionSuggestions().size();
    if (count != m_observedSuggestionCount) {
        m_observedSuggestionCount = count;
        clampMentionSelection();
    }
}

// Built anew on each call. The playhead entry is there even when the model has no other items, so
// a mention trigger has at least one candidate to rank.
QList<PanelMentionItem> State::composerMentionItems() const
{
    QList<PanelMentionItem> items{playheadMentionItem(m_model.playheadMentionSyntax())};
    items.append(m_model.finalCutObjectMentionItems());
    items.append(m_model.availableMentionItems());
    return items;
}

QList<PanelMentionItem> State::mentionSuggestions() const
{
    if (!m_mentionTrigger)
        return {};
    const QList<PanelMentionItem> candidates = m_mentionTrigger->kind == MentionTriggerKind::slashCommand
                                                   ? registeredSlashCommandItems()
                                                   : composerMentionItems();
    return rankedPanelMentionItems(m_mentionTrigger->query, candidates, kSuggestionLimit);
}

// The row to use right now, without changing the stored index. With five suggestions, a stored 7
// gives 4 and a stored -1 gives 0. The empty list returns early because std::clamp requires its
// lower bound not to exceed the upper, and the upper would be -1.
int State::clampedMentionSelection() const
{
    const qsizetype count = mentionSuggestions().size();
    if (count == 0)
        return 0;
    return std::clamp(m_selectedMentionIndex, 0, int(count) - 1);
}

// Disabled entries are ignored. A timeline clip must first be resolved by the model, so its insert
// arrives later through the coroutine; the other kinds become the pending insert at once.
void State::insertMention(const PanelMentionItem &item)
{
    if (!item.isEnabled)
        return;
    if (std::holds_alternative<FCPTimelineClipMention>(item.type)) {
        if (!m_mentionTrigger)
            return;
        // The trigger and the draft are handed over as they are now, so that the coroutine can
        // tell afterwards whether the user has moved on.
        resolvePickedTimelineClipMention(item, *m_mentionTrigger, m_model.draftText());
        return;
    }
    setPendingMentionInsert(item);
}

void State::hoverMention(int index)
{
    setSelectedMentionIndex(index);
}

// Clearing the trigger also reaches handleMentionTriggerChange through the observer, so each
// dismissal of an open list asks the model for a timeline mention refresh.
void State::dismissMentionAutocomplete()
{
    setMentionTrigger(std::nullopt);
    setPendingMentionInsert(std::nullopt);
    setSelectedMentionIndex(0);
}

void State::handleMentionTriggerChange()
{
    if (!m_mentionTrigger) {
        m_model.requestTimelineMentionRefresh();
        return;
    }
    setSelectedMentionIndex(0);
    loadMentionInventoryForTrigger();
}

void State::loadMentionInventoryForTrigger()
{
    // Slash commands come from the registered list and need nothing from the model's inventory.
    if (!m_mentionTrigger || m_mentionTrigger->kind != MentionTriggerKind::mention)
        return;
    m_model.refreshMentionInventory();
}

void State::handleMentionQueryChange()
{
    if (m_mentionTrigger)
        setSelectedMentionIndex(0);
}

// Writes the correction back, unlike clampedMentionSelection. If row 6 is selected and the list
// shrinks to four entries, the selection becomes 3.
void State::clampMentionSelection()
{
    const qsizetype count = mentionSuggestions().size();
    if (count == 0) {
        setSelectedMentionIndex(0);
        return;
    }
    if (m_selectedMentionIndex < 0)
        setSelectedMentionIndex(0);
    else if (m_selectedMentionIndex >= count)
        setSelectedMentionIndex(int(count) - 1);
}

void State::handleMentionNavigation(MentionNavigationAction action)
{
    const QList<PanelMentionItem> suggestions = mentionSuggestions();
    // With nothing to choose from, cancel still closes the open trigger; the other keys do
    // nothing.
    if (suggestions.isEmpty()) {
        if (action == MentionNavigationAction::cancel)
            dismissMentionAutocomplete();
        return;
    }
    switch (action) {
    case MentionNavigationAction::moveUp:
        setSelectedMentionIndex(m_selectedMentionIndex - 1);
        break;
    case MentionNavigationAction::moveDown:
        setSelectedMentionIndex(m_selectedMentionIndex + 1);
        break;
    case MentionNavigationAction::select:
        // The stored index may lie outside the current list, and at() requires a valid one, so the
        // clamped row is used.
        insertMention(suggestions.at(clampedMentionSelection()));
        break;
    case MentionNavigationAction::cancel:
        dismissMentionAutocomplete();
        break;
    }
}

namespace {

std::optional<PanelMentionItem> singleEnabledMentionMatch(const QList<PanelMentionItem> &suggestions)
{
    if (suggestions.size() == 1 && suggestions.first().isEnabled)
        return suggestions.first();
    return std::nullopt;
}

} // namespace

// Shares its test with tabCompleteSingleMention, so the question whether Tab completes and the
// completion itself follow the same rule: exactly one suggestion, and that one enabled.
bool State::canTabCompleteSingleMention() const
{
    return singleEnabledMentionMatch(mentionSuggestions()).has_value();
}

void State::tabCompleteSingleMention()
{
    if (const auto match = singleEnabledMentionMatch(mentionSuggestions()))
        insertMention(*match);
}

void State::resetMentionSelection()
{
    setSelectedMentionIndex(0);
}

// The parameters are taken by value because the coroutine outlives the call: references to the
// caller's item or trigger could dangle after the first suspension.
QCoro::Task<> State::resolvePickedTimelineClipMention(PanelMentionItem item, MentionTriggerState trigger,
                                                      QString draftSnapshot)
{
    QPointer<State> self(this);
    QCoro::Task<std::optional<PanelMentionItem>> resolving = m_model.resolveTimelineClipMentions(item.displayName);
    const std::optional<PanelMentionItem> resolved = co_await std::move(resolving);
    // The state may be destroyed while the coroutine is suspended, so no member may be touched
    // between the co_await and this test.
    if (!self)
        co_return;
    if (!resolved) {
        setIsComposerFocused(true);
        co_return;
    }
    // The user may have moved on while Final Cut answered: the result must still fit the text.
    if (m_mentionTrigger && m_mentionTrigger->id != trigger.id) {
        setIsComposerFocused(true);
        co_return;
    }
    // The list was closed while waiting. If the draft is unchanged, the saved trigger is put back
    // so that the insert has its place in the text again; if a single character differs, the
    // result is dropped and just the focus returns.
    if (!m_mentionTrigger) {
        if (m_model.draftText() != draftSnapshot) {
            setIsComposerFocused(true);
            co_return;
        }
        setMentionTrigger(trigger);
    }
    setPendingMentionInsert(*resolved);
    setIsComposerFocused(true);
}

bool State::isComposerEditable() const
{
    return quorvel::isComposerEditable(composerInputs(m_model));
}

void State::insertSkillIntoComposer(const SlashCommandDefinition &skill)
{
    // The new draft is made from the command alone and replaces the text, whereas
    // insertFinalCutContextReference builds on the current draft.
    m_model.setDraftText(draftWithSkill(skill.command));
    dismissMentionAutocomplete();
    setIsComposerFocused(true);
}

void State::presentSkillsModal()
{
    setIsSkillsModalPresented(true);
}

void State::insertFinalCutContextReference()
{
    m_model.setDraftText(draftWithFinalCutContextReference(m_model.draftText()));
    setIsComposerFocused(true);
}

void State::performComposerAction()
{
    const FCPComposerInputs inputs = composerInputs(m_model);
    // The one button has two roles. During a turn it cancels, unless the draft would be queued,
    // and a turn that is already being cancelled gets no second request. In the remaining cases it
    // submits.
    if (inputs.isSending && !willQueueDraft(inputs)) {
        if (!inputs.isCancelling)
            m_model.cancelTurn();
        return;
    }
    submitDraftIfAllowed();
}

// Unlike performComposerAction, this path does not cancel a running turn.
void State::submitFromComposer()
{
    submitDraftIfAllowed();
}

void State::submitDraftIfAllowed()
{
    const FCPComposerInputs inputs = composerInputs(m_model);
    if (m_isSendAwaitingModel || !(canSendDraft(inputs) || canQueueDraft(inputs)))
        return;
    // Set before the call because submitDraft may signal a field change while it runs, and that
    // signal clears the guard. Set afterwards, the guard could stay on and block the next send.
    // Until it clears, a quick second press returns above.
    m_isSendAwaitingModel = true;
    m_model.submitDraft();
}

} // namespace quorvel
