/*
 * Checks the state object behind the chat view on its own, without building a widget. One test
 * reads the values a new state holds over the fixture's model, the other records fieldChanged to
 * see which setter calls count as changes.
 */
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatViewState.h"

#include "tests/QuorvelDazovUreZezazadi/model/PanelModelTestSupport.h"


namespace quorvel {
namespace {

using State = QuorvelFinalCutChatViewState;

class ChatViewStateTest : public testing::PanelModelTest {};

TEST_F(ChatViewStateTest, AFreshViewStartsClosedWithTheFirstHint)
{
    State state(*model);
    EXPECT_EQ(&state.model(), model.get());
    EXPECT_FALSE(state.mentionTrigger());
    EXPECT_FALSE(state.pendingMentionInsert());
    EXPECT_EQ(state.emptyStateHintIndex(), 0);
    EXPECT_FALSE(state.isSkillsModalPresented());
    EXPECT_FALSE(state.isSettingsPresented());
    EXPECT_FALSE(state.showsDiagnosticsPopover());
    EXPECT_FALSE(state.chatsExpandedOverride());
    EXPECT_FALSE(state.assetsExpandedOverride());
    EXPECT_EQ(State::emptyStateHints(),
              (QStringList{"Ask me to make a new Final Cut project variant", "Try: \"Tighten the first 15 seconds\"",
                           "Try: \"Compare this timeline with another project\"",
                           "Type @playhead to refer to the current time"}));
}

TEST_F(ChatViewStateTest, OnlyARealChangeNotifies)
{
    State state(*model);
    QList<State::Field> changes;
    QObject::connect(&state, &State::fieldChanged, [&changes](State::Field field) { changes.append(field); });
    // Index 0 and an unset override are what a new state already holds, so neither call may emit.
    state.setSelectedMentionIndex(0);
    state.setChatsExpandedOverride(std::nullopt);
    EXPECT_TRUE(changes.isEmpty());
    // The override has three values: unset, true and false. Going from unset to false is therefore
    // a change, though both read as not expanded.
    state.setChatsExpandedOverride(false);
    state.setSelectedMentionIndex(3);
    EXPECT_EQ(changes, (QList<State::Field>{State::Field::chatsExpandedOverride, State::Field::selectedMentionIndex}));
}

} // namespace
} // namespace quorvel
