/*
 * Checks how the chat state handles mentions and sending, using the state, the model and a fake
 * broker. Setting a trigger makes the state build suggestions from the model's items and the
 * trigger's query, and picking one leaves it in the pending insert. A timeline clip has to be
 * resolved by the broker first, so that test holds the request, changes the trigger or the draft
 * meanwhile and then answers. Calls go out through the event queue, so tests drain it or wait
 * before they count them.
 */
#include "ComposerTestSupport.h"

#include "QuorvelDazovUreZezazadi/chat/PanelMentionSearch.h"
#include "QuorvelDazovUreZezazadi/views/PanelMentionTexts.h"
#include "shared/workspace/SlashCommandRegistry.h"

namespace quorvel::testing {
namespace {

using Kind = MentionTriggerKind;
using Nav = MentionNavigationAction;

class ChatViewMentionsTest : public ComposerTest {
protected:
    QStringList suggestionNames() const
    {
        QStringList names;
        for (const PanelMentionItem &suggestion : state->mentionSuggestions())
            names.append(suggestion.displayName);
        return names;
    }
    void offer(const QStringList &names)
    {
        // Replaces the whole list, so offering fewer names is how a test makes the suggestions
        // shrink.
        QList<PanelMentionItem> items;
        for (const QString &name : names)
            items.append(item(name));
        model->setAvailableMentionItems(items);
    }
    // Counts from the start of the test, so the expected values are running totals and not reads
    // since the last check.
    qsizetype inventoryReads() const { return broker->calls(QStringLiteral("readMentionInventory")).size(); }
};

TEST_F(ChatViewMentionsTest, SuggestionsComeFromTheTriggerKind)
{
    // With no trigger open there is nothing to select, and the clamped index is still 0 and not
    // -1.
    EXPECT_TRUE(state->mentionSuggestions().isEmpty());
    EXPECT_EQ(state->clampedMentionSelection(), 0);

    offer({QStringLiteral("brief.md"), QStringLiteral("notes.md")});
    // The item type, not the list order, makes this a Final Cut object. It comes in by its own
    // setter and is merged with the files.
    PanelMentionItem event = item(QStringLiteral("Day 1"));
    event.type = FCPObjectMention{};
    model->setFinalCutObjectMentionItems({event});
    state->setMentionTrigger(trigger(Kind::mention, QString()));
    // An empty query lets everything through, in a fixed order: the playhead entry, then Final Cut
    // objects, then files.
    EXPECT_EQ(suggestionNames(),
              (QStringList{"Current playhead time", "Day 1", "brief.md", "notes.md"}));
    state->setMentionTrigger(trigger(Kind::mention, QStringLiteral("no")));
    // The query filters the playhead entry and the objects too, so only the one name with "no" in
    // it is left.
    EXPECT_EQ(suggestionNames(), QStringList{"notes.md"});

    state->setMentionTrigger(trigger(Kind::slashCommand, QStringLiteral("cl")));
    ASSERT_FALSE(state->mentionSuggestions().isEmpty());
    EXPECT_EQ(state->mentionSuggestions().first().displayName, QStringLiteral("clip"));
    // The syntax ends in a space, so typing can go on right after the command.
    EXPECT_EQ(mentionSyntax(state->mentionSuggestions().first()), QStringLiteral("/clip "));
    // The command entries are made once, so a list shown twice has the same ids.
    EXPECT_EQ(registeredSlashCommandItems().first().id, registeredSlashCommandItems().first().id);
    EXPECT_EQ(registeredSlashCommandItems().size(), SlashCommandRegistry::visibleCommands().size());

    QStringList many;
    for (int i = 0; i < 30; ++i)
        many.append(QStringLiteral("file %1").arg(i));
    offer(many);
    state->setMentionTrigger(trigger(Kind::mention, QString()));
    // 30 files, the playhead and the object still on the model make 32 candidates, which are cut
    // to 20.
    EXPECT_EQ(state->mentionSuggestions().size(), 20);
}

TEST_F(ChatViewMentionsTest, OpeningAMentionReadsTheInventoryAndClosingResetsTheTimeline)
{
    // The index is kept as given even with no list open, so the 0 below shows that opening the
    // trigger has reset it.
    state->setSelectedMentionIndex(3);
    state->setMentionTrigger(trigger(Kind::mention, QStringLiteral("a")));
    EXPECT_EQ(state->selectedMentionIndex(), 0);
    drain();
    EXPECT_EQ(inventoryReads(), 1);

    // Typing on in the same trigger reads nothing more but highlights the first row again.
    state->setSelectedMentionIndex(2);
    // Copied from the open trigger so that only the query differs. That is what makes it typing on
    // and not a newly opened mention.
    MentionTriggerState typedOn = *state->mentionTrigger();
    typedOn.query = QStringLiteral("ab");
    state->setMentionTrigger(typedOn);
    EXPECT_EQ(state->selectedMentionIndex(), 0);
    drain();
    EXPECT_EQ(inventoryReads(), 1);

    // Slash commands come from the registry, so changing to that kind needs no inventory and the
    // total stays at 1.
    state->setMentionTrigger(trigger(Kind::slashCommand, QString()));
    drain();
    EXPECT_EQ(inventoryReads(), 1);

    const QUuid refresh = model->timelineMentionRefreshID();
    state->setMentionTrigger(std::nullopt);
    // Closing gives out a new refresh id, which differs from the old one even though no timeline
    // data has changed.
    EXPECT_NE(model->timelineMentionRefreshID(), refresh);
}

TEST_F(ChatViewMentionsTest, AShrinkingListMovesTheSelectionInside)
{
    offer({"a1", "a2", "a3", "a4"}); // with the playhead, five rows
    state->setMentionTrigger(trigger(Kind::mention, QString()));
    // The last of the five rows, so any shrinking leaves it outside.
    state->setSelectedMentionIndex(4);
    offer({"a1"});
    // The playhead and "a1" remain, so 4 is pulled back to the last row, 1.
    EXPECT_EQ(state->selectedMentionIndex(), 1);

    offer({"zeta1", "zeta2", "zeta3"});
    state->setMentionTrigger(trigger(Kind::mention, QStringLiteral("zeta")));
    state->setSelectedMentionIndex(2);
    offer({});
    EXPECT_TRUE(state->mentionSuggestions().isEmpty());
    // An empty list has no last row, and the index goes to 0 rather than to -1.
    EXPECT_EQ(state->selectedMentionIndex(), 0);
}

TEST_F(ChatViewMentionsTest, KeyboardNavigationAndTabCompletion)
{
    offer({"alpha", "beta"});
    state->setMentionTrigger(trigger(Kind::mention, QString()));
    state->handleMentionNavigation(Nav::moveUp);
    // Moving up from the first row steps off the list to -1, meaning no row. Readers that need a
    // real row use the clamped value.
    EXPECT_EQ(state->selectedMentionIndex(), -1);
    EXPECT_EQ(state->clampedMentionSelection(), 0);
    state->handleMentionNavigation(Nav::moveDown);
    state->handleMentionNavigation(Nav::moveDown);
    state->handleMentionNavigation(Nav::moveDown);
    // From -1 three steps down give 0, 1 and 2. The rows are the playhead, "alpha" and "beta", so
    // the selection lands on "beta".
    EXPECT_EQ(state->selectedMentionIndex(), 2);
    state->handleMentionNavigation(Nav::select);
    ASSERT_TRUE(state->pendingMentionInsert());
    EXPECT_EQ(state->pendingMentionInsert()->displayName, QStringLiteral("beta"));

    EXPECT_FALSE(state->canTabCompleteSingleMention()); // three rows
    // Cleared by hand, since nothing here takes the pending insert away and an old one would hide
    // a completion that failed.
    state->setPendingMentionInsert(std::nullopt);
    MentionTriggerState narrowed = *state->mentionTrigger();
    narrowed.query = QStringLiteral("alp");
    state->setMentionTrigger(narrowed);
    // "alp" leaves just "alpha", and Tab completes only when a single enabled row is left.
    EXPECT_TRUE(state->canTabCompleteSingleMention());
    state->tabCompleteSingleMention();
    EXPECT_EQ(state->pendingMentionInsert()->displayName, QStringLiteral("alpha"));

    // The trigger and its query stay open, so the same single row is now there but disabled.
    model->setAvailableMentionItems({item(QStringLiteral("alpha"), false)});
    state->setPendingMentionInsert(std::nullopt);
    EXPECT_FALSE(state->canTabCompleteSingleMention()); // one disabled row
    state->tabCompleteSingleMention();
    state->handleMentionNavigation(Nav::select); // a disabled entry is ignored
    EXPECT_FALSE(state->pendingMentionInsert());

    narrowed.query = QStringLiteral("zzz");
    state->setMentionTrigger(narrowed);
    state->handleMentionNavigation(Nav::moveDown); // nothing to move over
    EXPECT_EQ(state->selectedMentionIndex(), 0);
    state->handleMentionNavigation(Nav::cancel);
    EXPECT_FALSE(state->mentionTrigger());

    state->setSelectedMentionIndex(5);
    state->resetMentionSelection();
    EXPECT_EQ(state->selectedMentionIndex(), 0);
    state->hoverMention(3);
    // Hovering stores the row as given, without checking it against a list, as no trigger is open
    // here.
    EXPECT_EQ(state->selectedMentionIndex(), 3);
}

TEST_F(ChatViewMentionsTest, APickedTimelineClipResolvesOnlyWhileTheTextStillFits)
{
    // What happens between the pick and the broker's answer. The insert is still wanted only if
    // the text it was picked for is unchanged.
    enum class Meanwhile { nothing, newTrigger, closedSameDraft, closedDraftChanged, resolvesNothing };
    struct Case {
        const char *name;
        Meanwhile meanwhile;
        bool inserts;
        bool restoresTrigger;
    };
    const Case cases[] = {
        {"trigger still open", Meanwhile::nothing, true, false},
        {"another trigger opened", Meanwhile::newTrigger, false, false},
        {"trigger closed, same draft", Meanwhile::closedSameDraft, true, true},
        {"trigger closed, draft changed", Meanwhile::closedDraftChanged, false, false},
        {"Final Cut resolved nothing", Meanwhile::resolvesNothing, false, false},
    };
    model->setTurnTargetKind(QStringLiteral("project"));
    PanelMentionItem placeholder = item(QStringLiteral("Selected timeline clips"));
    placeholder.type = FCPTimelineClipMention{};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state->dismissMentionAutocomplete();
        // Focus is taken away so that its return can later serve as the sign that the answer has
        // been handled.
        state->setIsComposerFocused(false);
        model->setDraftText(QStringLiteral("use @sel"));
        // The range fits the draft "use @sel": the @ stands at index 4 and "@sel" is 4 characters
        // long.
        const MentionTriggerState picked = trigger(Kind::mention, QStringLiteral("sel"), {4, 4});
        state->setMentionTrigger(picked);
        broker->hold(QStringLiteral("resolveTimelineMentions"));
        // Calls pile up over the cases, so a new one is recognised by the count growing and not by
        // its value.
        const qsizetype before = broker->calls().size();
        state->insertMention(placeholder);
        // Nothing is inserted until the broker has named the clips, as the placeholder itself has
        // no syntax to insert.
        EXPECT_FALSE(state->pendingMentionInsert());
        ASSERT_TRUE(settle([&] { return broker->calls().size() > before && broker->pendingCount() > 0; }));
        switch (c.meanwhile) {
        case Meanwhile::newTrigger:
            state->setMentionTrigger(trigger(Kind::mention, QStringLiteral("x")));
            break;
        case Meanwhile::closedSameDraft:
            state->setMentionTrigger(std::nullopt);
            break;
        case Meanwhile::closedDraftChanged:
            state->setMentionTrigger(std::nullopt);
            model->setDraftText(QStringLiteral("use @sel and more"));
            break;
        default:
            break;
        }
        FCPIntentReply reply = FakePanelBroker::success();
        reply.mentionSyntaxes = c.meanwhile == Meanwhile::resolvesNothing
                                    ? QList<QString>{}
                                    : QList<QString>{QStringLiteral("[FCP::TimelineClip::moniker=A::id=1]")};
        // Opening the trigger can leave other calls in the list, so the one to answer is looked up
        // by its intent and by being still pending. Calls answered in earlier cases are passed
        // over this way.
        qsizetype index = 0;
        for (qsizetype i = 0; i < broker->calls().size(); ++i)
            if (broker->calls().at(i).isPending &&
                std::holds_alternative<FCPIntent::ResolveTimelineMentions>(broker->calls().at(i).envelope.intent.value))
                index = i;
        broker->answer(index, reply);
        // Focus comes back in all five cases, also when nothing is inserted, so waiting for it
        // does not depend on the outcome.
        ASSERT_TRUE(settle([&] { return state->isComposerFocused(); }));
        EXPECT_EQ(state->pendingMentionInsert().has_value(), c.inserts);
        if (c.inserts) {
            // The resolved text travels as an override on the item, in place of the syntax its
            // type would give.
            EXPECT_EQ(state->pendingMentionInsert()->mentionSyntaxOverride,
                      QStringLiteral("[FCP::TimelineClip::moniker=A::id=1]"));
        }
        if (c.restoresTrigger) {
            // The trigger was closed meanwhile, so the picked one is put back whole, range
            // included, along with the insert.
            EXPECT_EQ(state->mentionTrigger(), picked);
        }
    }
}

TEST_F(ChatViewMentionsTest, PickingWithoutATriggerOrADisabledEntryDoesNothing)
{
    PanelMentionItem placeholder = item(QStringLiteral("clips"));
    placeholder.type = FCPTimelineClipMention{};
    // No trigger is open, so there is no text to replace, and the pick is dropped before it
    // reaches the broker.
    state->insertMention(placeholder);
    drain();
    EXPECT_TRUE(broker->calls(QStringLiteral("resolveTimelineMentions")).isEmpty());
    state->setMentionTrigger(trigger(Kind::mention, QString()));
    state->insertMention(item(QStringLiteral("off"), false));
    EXPECT_FALSE(state->pendingMentionInsert());
    state->insertMention(item(QStringLiteral("on")));
    // An ordinary entry needs no resolving and is pending as soon as the call returns.
    EXPECT_EQ(state->pendingMentionInsert()->displayName, QStringLiteral("on"));
}

TEST_F(ChatViewMentionsTest, InsertingASkillOrAContextReference)
{
    model->setDraftText(QStringLiteral("old draft"));
    state->setMentionTrigger(trigger(Kind::slashCommand, QStringLiteral("c")));
    // Left over on purpose, to show that inserting a skill clears a waiting mention as well as the
    // trigger.
    state->setPendingMentionInsert(item(QStringLiteral("x")));
    state->insertSkillIntoComposer(SlashCommandRegistry::visibleCommands().first());
    // The command takes the place of the old draft and is not added to it.
    EXPECT_EQ(model->draftText(), SlashCommandRegistry::visibleCommands().first().command + QLatin1Char(' '));
    EXPECT_FALSE(state->mentionTrigger());
    EXPECT_FALSE(state->pendingMentionInsert());
    EXPECT_TRUE(state->isComposerFocused());

    state->setIsComposerFocused(false);
    model->setDraftText(QStringLiteral("look at"));
    state->insertFinalCutContextReference();
    // A space is put in first, because the draft does not end in one and the @ would otherwise
    // stick to the last word.
    EXPECT_EQ(model->draftText(), QStringLiteral("look at @"));
    EXPECT_TRUE(state->isComposerFocused());

    state->presentSkillsModal();
    EXPECT_TRUE(state->isSkillsModalPresented());
}

TEST_F(ChatViewMentionsTest, EveryWayOfSendingSendsOnce)
{
    // Holding the reply keeps the first submission under way, so the two attempts that follow meet
    // a send in progress and must be ignored.
    broker->hold(QStringLiteral("submitPrompt"));
    model->setDraftText(QStringLiteral("tighten the intro"));
    state->performComposerAction();
    state->performComposerAction();
    state->submitFromComposer();
    drain();
    EXPECT_EQ(broker->calls(QStringLiteral("submitPrompt")).size(), 1);
    EXPECT_TRUE(broker->calls(QStringLiteral("queueMessage")).isEmpty());

    // While the turn runs a blank draft stops it and a written one is queued.
    model->applyChat(chatSection(true));
    // The draft is blank by now because the submission took its text, so the same action means
    // stop.
    state->performComposerAction();
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("cancelTurn")).size() == 1; }));
    model->applyChat(chatSection(true));
    // The stop has left the model cancelling. The running chat is applied again and the flag
    // cleared, so that the next message meets an ordinary running turn.
    model->setIsCancelling(false);
    model->setDraftText(QStringLiteral("and the outro"));
    state->submitFromComposer();
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("queueMessage")).size() == 1; }));
    // The total is still the one from the start: a message written during a turn goes to the queue
    // and not out as a second prompt.
    EXPECT_EQ(broker->calls(QStringLiteral("submitPrompt")).size(), 1);
}

TEST_F(ChatViewMentionsTest, ARefusedStateSendsNothing)
{
    model->setDraftText(QStringLiteral("hello"));
    // While the session is still being checked, neither way of sending may go through.
    model->workflowAuth().setState(Auth::State::checking());
    state->submitFromComposer();
    state->performComposerAction();
    // Signed in again, so the settling workspace is the only reason left to refuse.
    model->workflowAuth().setState(Auth::State::authenticated(QString()));
    model->setIsWorkspaceSettling(true);
    state->submitFromComposer();
    // Drained before counting, so a call that was merely waiting in the queue would be caught.
    drain();
    EXPECT_TRUE(broker->calls(QStringLiteral("submitPrompt")).isEmpty());
    EXPECT_FALSE(state->isComposerEditable());
    model->setIsWorkspaceSettling(false);
    // The refusal hangs on the flag alone: once it is cleared the composer can be edited again at
    // once.
    EXPECT_TRUE(state->isComposerEditable());
}

} // namespace
} // namespace quorvel::testing
