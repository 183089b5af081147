#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatViewState.h"

#include "shared/workspace-base/SlashCommandDefinition.h"

// Placeholder bodies until the composer's mention list lands.

namespace quorvel {

void QuorvelFinalCutChatViewState::connectMentionObservers() {}

QList<PanelMentionItem> QuorvelFinalCutChatViewState::mentionSuggestions() const
{
    return {};
}

int QuorvelFinalCutChatViewState::clampedMentionSelection() const
{
    return 0;
}

void QuorvelFinalCutChatViewState::insertMention(const PanelMentionItem &) {}

void QuorvelFinalCutChatViewState::hoverMention(int index)
{
    setSelectedMentionIndex(index);
}

void QuorvelFinalCutChatViewState::dismissMentionAutocomplete()
{
    setMentionTrigger(std::nullopt);
    setPendingMentionInsert(std::nullopt);
    setSelectedMentionIndex(0);
}

bool QuorvelFinalCutChatViewState::isComposerEditable() const
{
    return false;
}

void QuorvelFinalCutChatViewState::insertSkillIntoComposer(const SlashCommandDefinition &) {}

} // namespace quorvel
