/*
 * Tests the root of the chat panel, first through the plain functions that decide what it shows,
 * then through real views over the fixture's model. The view tests change the model or the view
 * state, then look at the child widgets the view holds and at the calls the fake broker has
 * recorded. Broker calls are awaited with settle or flushed with drain, and time passes through
 * the fixture's clock. Replies have to be scripted or held before a view is shown, because
 * appearing is what sends the first requests.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/FCPClaudeCodeAvailabilityCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatView.h"

#include "QuorvelDazovUreZezazadi/chat/FCPTranscriptEmptyState.h"
#include "QuorvelDazovUreZezazadi/chat/FCPTranscriptRules.h"
#include "QuorvelDazovUreZezazadi/views/FCPAdaptiveRoot.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFCPFilesView.h"

#include "shared/workflow-auth/view/QuorvelWorkflowAuthView.h"

#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QDialog>

namespace quorvel {
namespace {

using AuthState = QuorvelWorkflowAuthModel::State;
using testing::FakePanelBroker;

TEST(ChatRootDecisionsTest, SignInScreenAndEmptyStates)
{
    // Signed in and busy are separate answers and no row has both. Expired, failed and missing
    // have neither, so "not busy" must not be read as "signed in".
    const struct {
        AuthState state;
        bool signedIn;
        bool busy;
    } states[] = {
        {AuthState::authenticated(QStringLiteral("ada@example.com")), true, false},
        {AuthState::expired(std::nullopt), false, false},
        {AuthState::signingIn(QStringLiteral("Google")), false, true},
        {AuthState::signingOut(std::nullopt), false, true},
        {AuthState::failed(QStringLiteral("no")), false, false},
        {AuthState::checking(), false, true},
        {AuthState::missing(), false, false},
    };
    for (const auto &row : states) {
        EXPECT_EQ(isWorkflowSessionAuthenticated(row.state), row.signedIn);
        EXPECT_EQ(isWorkflowSessionBusy(row.state), row.busy);
        // A sending turn keeps the layout whatever the sign-in says.
        EXPECT_EQ(chatroot::showsAdaptiveLayout(row.state, false), row.signedIn);
        // With a turn being sent the answer is true for each state in the table, even missing and
        // failed.
        EXPECT_TRUE(chatroot::showsAdaptiveLayout(row.state, true));
    }
    // Both empty states need a signed-in user and a chat without messages; the ready flag then
    // picks one. {true, false, true} gives the hints, {true, false, false} the library empty
    // state, and no row gives both.
    const struct {
        bool signedIn, hasMessages, ready, hints, libraryEmpty;
    } empties[] = {
        {true, false, true, true, false},  {true, false, false, false, true}, {true, true, true, false, false},
        {true, true, false, false, false}, {false, false, true, false, false}, {false, false, false, false, false},
    };
    for (const auto &row : empties) {
        EXPECT_EQ(chatroot::showsEmptyStateHints(row.signedIn, row.hasMessages, row.ready), row.hints);
        EXPECT_EQ(chatroot::isLibraryEmptyStateShown(row.signedIn, row.hasMessages, row.ready), row.libraryEmpty);
    }
    using R = chatroot::ProviderRefresh;
    // The identifier has to match in full: "claudecodePTY" asks for a refresh, while "claudecode"
    // asks for none. No backend at all also asks for none.
    const std::pair<std::optional<QString>, R> refreshes[] = {
        {QStringLiteral("claudecodePTY"), R::claudeCode}, {QStringLiteral("chatgpt"), R::chatGPT},
        {QStringLiteral("claudecode"), R::none},          {QStringLiteral("opencode"), R::none},
        {std::nullopt, R::none},
    };
    for (const auto &[backend, refresh] : refreshes)
        EXPECT_EQ(chatroot::providerRefresh(backend), refresh);
}

class ChatViewTest : public testing::PanelModelTest {
protected:
    void signIn() { model->workflowAuth().setState(AuthState::authenticated(QStringLiteral("ada@example.com"))); }
    // The count covers the whole test so far and is not reset, so later expectations state running
    // totals.
    qsizetype calls(const char *caseName) const { return broker->calls(QString::fromLatin1(caseName)).size(); }
    // Binds the shown chat (always the same one) to a backend.
    void bindActiveChat(const QString &backend)
    {
        // The record starts from a wire thread and then gets its backend replaced. As the id stays
        // the same, a second call changes the agent of the active chat and does not switch to
        // another chat.
        FCPChatThreadRecord record = PanelViewConversions::makeChatThreadRecord(testing::wireThread(chatID), std::nullopt);
        record.agentBinding.backendIdentifier = backend;
        model->setChatThreads({record});
        model->setActiveChatThreadID(chatID);
    }
    const QUuid chatID = QUuid::createUuid();
    // Showing the view is what starts the provider reads and, when the hints apply, their
    // rotation. Set up sign-in, workspace and broker replies before calling this if the test needs
    // them from the start.
    std::unique_ptr<QuorvelFinalCutChatView> shownView(int width = 460, int height = 760)
    {
        auto view = std::make_unique<QuorvelFinalCutChatView>(*model);
        view->resize(width, height);
        view->show();
        return view;
    }
};

TEST_F(ChatViewTest, ConstructionSharesTheCoordinatorsAndStartsNothing)
{
    QuorvelFinalCutChatView first(*model);
    // Two views at once show that the coordinators are shared and not made per view, so what one
    // view learns about a provider is there for the other.
    QuorvelFinalCutChatView second(*model);
    EXPECT_EQ(&first.chatGPTAuthCoordinator(), &FCPChatGPTAuthCoordinator::shared());
    EXPECT_EQ(&second.chatGPTAuthCoordinator(), &first.chatGPTAuthCoordinator());
    EXPECT_EQ(&second.claudeCodeAvailabilityCoordinator(), &FCPClaudeCodeAvailabilityCoordinator::shared());
    drain();
    // Neither view has been shown. Building one must not talk to the broker, and drain gives a
    // wrongly queued call the chance to turn up first.
    EXPECT_TRUE(broker->calls().isEmpty());
    EXPECT_FALSE(first.isHintRotationRunning());
    EXPECT_EQ(first.state().emptyStateHintIndex(), 0);
    EXPECT_FALSE(first.state().isSettingsPresented());
    EXPECT_FALSE(first.state().chatsExpandedOverride());
    EXPECT_EQ(first.sizeHint(), QSize(430, 560));
    EXPECT_EQ(first.minimumHeight(), 560);
}

TEST_F(ChatViewTest, AppearingReadsBothProvidersWithoutAnAccessToken)
{
    // Both replies are scripted before the view exists, since the requests go out as soon as it
    // appears.
    FCPIntentReply auth = FakePanelBroker::success();
    auth.chatGPTAuth = FCPChatGPTAuthStatusReply{false, std::nullopt};
    broker->script(QStringLiteral("chatGPTAuthStatus"), auth);
    FCPIntentReply availability = FakePanelBroker::success();
    availability.claudeCodeAvailability = FCPClaudeCodeAvailabilityReply{true, QStringLiteral("Claude Code 2.1")};
    broker->script(QStringLiteral("claudeCodeAvailabilityStatus"), availability);
    auto view = shownView();
    ASSERT_TRUE(settle([&] { return calls("chatGPTAuthStatus") == 1 && calls("claudeCodeAvailabilityStatus") == 1; }));
    // The test never signs in, so these reads must work without a session. The loop looks at each
    // recorded call, which would also catch a further request that carried a token.
    for (const auto &call : broker->calls())
        EXPECT_FALSE(call.envelope.accessToken) << call.envelope.intent.caseName().toStdString();
    // A recorded call does not mean that its reply has been applied, so the message needs a wait
    // of its own before it is compared.
    ASSERT_TRUE(settle([&] { return view->claudeCodeAvailabilityCoordinator().statusMessage().has_value(); }));
    EXPECT_EQ(view->claudeCodeAvailabilityCoordinator().statusMessage(), QStringLiteral("Claude Code 2.1"));
    EXPECT_EQ(view->chatGPTAuthCoordinator().authStatusText(), "ChatGPT subscription not connected.");
}

TEST_F(ChatViewTest, ASendingTurnKeepsTheLayoutAfterTheSignInLapses)
{
    signIn();
    auto view = shownView();
    ASSERT_NE(view->adaptiveRoot(), nullptr);
    EXPECT_EQ(view->signInView(), nullptr);

    // Sending has to be set before the session expires. In the other order the state would be
    // signed out and idle for a moment, and the layout would go.
    model->setIsSending(true);
    model->workflowAuth().setState(AuthState::expired(QStringLiteral("ada@example.com")));
    EXPECT_NE(view->adaptiveRoot(), nullptr);
    // The end of the turn alone brings up the sign-in view; the sign-in state does not change
    // here. There is no drain either, so the swap must happen within the setter.
    model->setIsSending(false);
    EXPECT_EQ(view->adaptiveRoot(), nullptr);
    ASSERT_NE(view->signInView(), nullptr);

    model->workflowAuth().setState(AuthState::checking());
    // Checking is busy but not signed in, so the sign-in view stays and reports progress in its
    // status area.
    EXPECT_TRUE(view->signInView()->statusArea().kind != WorkflowAuthStatusArea::Kind::none);
    signIn();
    EXPECT_NE(view->adaptiveRoot(), nullptr);
    EXPECT_EQ(view->signInView(), nullptr);
}

TEST_F(ChatViewTest, TheHintRotatesEveryFourSecondsWhileItShows)
{
    // The rotation needs a signed-in user, a ready workspace and no messages; these two calls
    // supply the first two.
    signIn();
    bindReadyWorkspace();
    auto view = shownView();
    ASSERT_TRUE(view->isHintRotationRunning());
    // The advances add up: 3 s is too early, 3 + 1 = 4 s gives the first turn, and each further 4
    // s gives one more. With four hints the index after 3 is 0 again.
    const struct {
        std::chrono::seconds advance;
        int index;
    } steps[] = {{std::chrono::seconds(3), 0}, {std::chrono::seconds(1), 1}, {std::chrono::seconds(4), 2},
                 {std::chrono::seconds(4), 3}, {std::chrono::seconds(4), 0}, {std::chrono::seconds(4), 1}};
    for (const auto &step : steps) {
        clock->advance(step.advance);
        drain();
        EXPECT_EQ(view->state().emptyStateHintIndex(), step.index);
    }
    // A first message: the rotation stops and the index returns to the first hint.
    model->setMessages({FCPChatMessage{QUuid::createUuid(), FCPChatMessage::Role::user, QStringLiteral("hi"),
                                       ChatInterruptionStatus::healthy}});
    // Read without a drain, so the rotation has to stop while the message list is being set.
    EXPECT_FALSE(view->isHintRotationRunning());
    EXPECT_EQ(view->state().emptyStateHintIndex(), 0);
    // Eight seconds are two full periods. A timer left running would have moved the index to 2.
    clock->advance(std::chrono::seconds(8));
    drain();
    EXPECT_EQ(view->state().emptyStateHintIndex(), 0);
}

TEST_F(ChatViewTest, EachNewHintCrossFadesInOverTheOneItReplaces)
{
    // The cross-fade depends on the desktop's effects setting, so the test turns it on itself and
    // does not rely on the machine it runs on.
    const testing::ScopedEffects motion(true);
    signIn();
    bindReadyWorkspace();
    auto view = shownView();
    auto *empty = view->findChild<FCPTranscriptEmptyState *>();
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(empty->hint(), nullptr);
    // The first hint replaces nothing, so it stands at full opacity from the start with no fade.
    EXPECT_EQ(empty->hintOpacity(), 1);
    EXPECT_EQ(empty->leavingHintOpacity(), 0);
    const QStringList hints = QuorvelFinalCutChatViewState::emptyStateHints();
    clock->advance(std::chrono::seconds(4));
    drain();
    // During the fade both texts are present: the new hint coming in and the old one going out.
    EXPECT_EQ(empty->hint()->text(), hints[1]);
    EXPECT_EQ(empty->leavingHint()->text(), hints[0]);
    // Ease-in-out over 0.24 s: slow at first, half-way at the middle, done at the end.
    const struct {
        std::chrono::milliseconds advance;
        double incoming;
    } steps[] = {{std::chrono::milliseconds(0), 0}, {std::chrono::milliseconds(60), 0.125}, {std::chrono::milliseconds(60), 0.5},
                 {std::chrono::milliseconds(120), 1}};
    // The advances are relative, so the checks fall at 0, 60, 120 and 240 ms of the 240 ms fade.
    // At 60 ms a quarter of the time has passed and the eased value is 2 × 0.25² = 0.125. The
    // leaving hint has the rest, 0.875, so the two opacities add up to 1 throughout.
    for (const auto &step : steps) {
        clock->advance(step.advance);
        EXPECT_NEAR(empty->hintOpacity(), step.incoming, 0.01) << step.advance.count();
        EXPECT_NEAR(empty->leavingHintOpacity(), 1 - step.incoming, 0.01) << step.advance.count();
    }
    // A desktop that reduces motion shows the next hint at once.
    const testing::ScopedEffects reduced(false);
    // The fade has already used 240 ms of the current period, and 4000 - 240 = 3760 ms leads
    // exactly to the next turn. The fade therefore must not delay or restart the rotation.
    clock->advance(std::chrono::milliseconds(3760));
    drain();
    EXPECT_EQ(empty->hint()->text(), hints[2]);
    EXPECT_EQ(empty->hintOpacity(), 1);
    EXPECT_EQ(empty->leavingHintOpacity(), 0);
}

TEST_F(ChatViewTest, DisappearingStopsTheRotationAndKeepsTheIndex)
{
    signIn();
    bindReadyWorkspace();
    auto view = shownView();
    clock->advance(std::chrono::seconds(4));
    drain();
    // These two flags describe a transcript on screen, so hiding the view clears them. The hint
    // index is kept, and the view resumes with the hint it last showed.
    view->state().setIsTranscriptJumpToBottomButtonVisible(true);
    view->state().setIsTranscriptHitTestingSuspended(true);
    view->hide();
    EXPECT_FALSE(view->isHintRotationRunning());
    EXPECT_EQ(view->state().emptyStateHintIndex(), 1);
    EXPECT_FALSE(view->state().isTranscriptJumpToBottomButtonVisible());
    EXPECT_FALSE(view->state().isTranscriptHitTestingSuspended());
    // Long enough for two turns, so a rotation that went on while hidden would show here.
    clock->advance(std::chrono::seconds(8));
    drain();
    EXPECT_EQ(view->state().emptyStateHintIndex(), 1);

    // Appearing again restarts a full period.
    view->show();
    // Three seconds after reappearing nothing may turn yet; the fourth second brings index 2. Time
    // spent hidden does not count towards the period.
    clock->advance(std::chrono::seconds(3));
    drain();
    EXPECT_EQ(view->state().emptyStateHintIndex(), 1);
    clock->advance(std::chrono::seconds(1));
    drain();
    EXPECT_EQ(view->state().emptyStateHintIndex(), 2);
}

TEST_F(ChatViewTest, LibraryDiscoveryRunsOnceWhileTheLibraryEmptyStateShows)
{
    // Holding the reply keeps the first discovery running, so that the next trigger arrives while
    // the model is still loading.
    broker->hold(QStringLiteral("discoverOpenLibraries"));
    signIn();
    auto view = shownView();
    // The user is signed in but no workspace is bound, which is the case for the library empty
    // state.
    ASSERT_TRUE(view->isLibraryEmptyStateShown());
    ASSERT_TRUE(settle([&] { return calls("discoverOpenLibraries") == 1; }));
    EXPECT_TRUE(model->isLoadingLibraries());
    // Another trigger while the first discovery runs starts none.
    model->workflowAuth().setState(AuthState::authenticated(QStringLiteral("bob@example.com")));
    // Without the drain a second discovery could still be queued, and the count of 1 would prove
    // nothing.
    drain();
    EXPECT_EQ(calls("discoverOpenLibraries"), 1);

    broker->answerAllPending(FakePanelBroker::success());
    ASSERT_TRUE(settle([&] { return !model->isLoadingLibraries(); }));
    // A sign-in change while the empty state is still shown looks again.
    model->workflowAuth().setState(AuthState::authenticated(QStringLiteral("cy@example.com")));
    // The state was authenticated before and after; a different account is enough to count as a
    // sign-in change.
    ASSERT_TRUE(settle([&] { return calls("discoverOpenLibraries") == 2; }));
    // This discovery has to finish as well. While it was loading, a later trigger would start
    // nothing, and the third discovery below would not come.
    broker->answerAllPending(FakePanelBroker::success());
    ASSERT_TRUE(settle([&] { return !model->isLoadingLibraries(); }));

    // A ready workspace shows the hints instead, and nothing is discovered.
    bindReadyWorkspace();
    drain();
    EXPECT_FALSE(view->isLibraryEmptyStateShown());
    EXPECT_TRUE(view->isHintRotationRunning());
    EXPECT_EQ(calls("discoverOpenLibraries"), 2);
    // Losing the library shows the library empty state again, and it looks again.
    model->setCommittedLibraryPath(QString());
    ASSERT_TRUE(settle([&] { return calls("discoverOpenLibraries") == 3; }));
    // The two empty states exclude each other, so the hints stop turning when the library one
    // returns.
    EXPECT_FALSE(view->isHintRotationRunning());
}

TEST_F(ChatViewTest, AnAgentChangeReReadsOnlyTheTerminalClaudeCodeAndChatGPT)
{
    auto view = shownView();
    // Appearing reads each provider once whatever the agent is. The table below counts on from
    // this 1 and 1.
    ASSERT_TRUE(settle([&] { return calls("chatGPTAuthStatus") == 1 && calls("claudeCodeAvailabilityStatus") == 1; }));
    const struct {
        const char *backend;
        qsizetype chatGPT, claudeCode;
    } steps[] = {
        {"claudecodePTY", 1, 2}, {"claudecode", 1, 2}, {"opencode", 1, 2}, {"chatgpt", 2, 2}, {"chatgpt", 2, 2},
    };
    // The totals are cumulative. "claudecodePTY" takes the Claude Code count from 1 to 2,
    // "claudecode" and "opencode" add nothing, and "chatgpt" takes the ChatGPT count from 1 to 2.
    // The second "chatgpt" adds nothing: the thread list is set again, but the backend is the
    // same.
    for (const auto &step : steps) {
        bindActiveChat(QString::fromLatin1(step.backend));
        drain();
        EXPECT_EQ(calls("chatGPTAuthStatus"), step.chatGPT) << step.backend;
        EXPECT_EQ(calls("claudeCodeAvailabilityStatus"), step.claudeCode) << step.backend;
    }
}

TEST_F(ChatViewTest, SigningOutClosesTheSkillsSheetAndTheMentionList)
{
    signIn();
    auto view = shownView();
    // Setting a flag opens its sheet at once, as the pointers are checked without a drain.
    view->state().setIsSkillsModalPresented(true);
    view->state().setIsSettingsPresented(true);
    ASSERT_NE(view->skillsSheet(), nullptr);
    ASSERT_NE(view->settingsSheet(), nullptr);
    // An empty trigger and an empty item will do, because it is their presence that sign-out has
    // to clear, not their content.
    view->state().setMentionTrigger(MentionTriggerState{});
    view->state().setPendingMentionInsert(PanelMentionItem{});
    view->state().setSelectedMentionIndex(3);

    model->workflowAuth().setState(AuthState::missing());
    EXPECT_FALSE(view->state().isSkillsModalPresented());
    EXPECT_EQ(view->skillsSheet(), nullptr);
    EXPECT_FALSE(view->state().mentionTrigger());
    EXPECT_FALSE(view->state().pendingMentionInsert());
    EXPECT_EQ(view->state().selectedMentionIndex(), 0);
    // The settings sheet stays; closing it clears its flag.
    EXPECT_TRUE(view->state().isSettingsPresented());
    ASSERT_NE(view->settingsSheet(), nullptr);
    // Rejecting stands for the user closing the dialog. State and sheet are tied both ways: the
    // flag opens the sheet, and closing the sheet has to reset the flag, or it would claim a sheet
    // that is gone.
    view->settingsSheet()->reject();
    EXPECT_FALSE(view->state().isSettingsPresented());
    EXPECT_EQ(view->settingsSheet(), nullptr);
}

TEST_F(ChatViewTest, AStartingTurnClosesTheMentionList)
{
    signIn();
    auto view = shownView();
    view->state().setMentionTrigger(MentionTriggerState{});
    // The list closes as the turn starts, with no event loop run in between.
    model->setIsSending(true);
    EXPECT_FALSE(view->state().mentionTrigger());
}

TEST_F(ChatViewTest, TheBridgeCarriesTheChatViewsParts)
{
    signIn();
    QuorvelFinalCutChatView view(*model);
    FCPChromeBridge bridge = view.chromeBridge();
    // The bridge's bindings write through to the view's own state and keep no copy, so the result
    // can be read on either side.
    bridge.isSkillsPresented.set(true);
    EXPECT_TRUE(view.state().isSkillsModalPresented());
    bridge.isDiagnosticsPresented.set(true);
    EXPECT_TRUE(view.state().showsDiagnosticsPopover());
    EXPECT_TRUE(bridge.isDiagnosticsPresented.get());

    // The caller owns the widget the bridge returns, hence the unique_ptr.
    std::unique_ptr<QWidget> picker(bridge.libraryPicker());
    EXPECT_EQ(picker->maximumWidth(), 280);
    EXPECT_EQ(picker->minimumWidth(), 280);

    // The bridge looks at the selected tab when it is called: null outside the files tab, a new
    // widget on it. A caller has to allow for null.
    EXPECT_EQ(bridge.filesView(), nullptr);
    model->setSelectedPaneTab(QuorvelFCPPaneTab::files);
    std::unique_ptr<QWidget> files(bridge.filesView());
    EXPECT_NE(qobject_cast<QuorvelFCPFilesView *>(files.get()), nullptr);
    files.reset();
    model->setSelectedPaneTab(QuorvelFCPPaneTab::chat);
    EXPECT_EQ(bridge.filesView(), nullptr);

    // This view is never shown, so the single discovery counted next can come only from this
    // callback.
    bridge.onPickLibrary();
    ASSERT_TRUE(settle([&] { return calls("discoverOpenLibraries") == 1; }));
    ASSERT_TRUE(settle([&] { return !model->isLoadingLibraries(); }));
}

TEST_F(ChatViewTest, ScreenshotsAtTheThreeStages)
{
    // A scripted reply keeps the pictures independent of whether Claude Code is installed on the
    // machine.
    FCPIntentReply availability = FakePanelBroker::success();
    availability.claudeCodeAvailability = FCPClaudeCodeAvailabilityReply{false, QStringLiteral("Claude Code was not found.")};
    broker->script(QStringLiteral("claudeCodeAvailabilityStatus"), availability);
    signIn();
    bindReadyWorkspace();
    bindActiveChat(QStringLiteral("opencode"));
    // This has to follow bindActiveChat, since it reads through the active thread and would have
    // none to read before. It gives the agent settings the same backend as the chat.
    model->setAgentSettings(model->derived().activeChatThread()->agentBinding);
    const struct {
        int width;
        FCPLayoutStage stage;
        const char *name;
    } stages[] = {{360, FCPLayoutStage::mini, "chat-panel-mini"},
                  {460, FCPLayoutStage::floor, "chat-panel-floor"},
                  {700, FCPLayoutStage::full, "chat-panel-full"}};
    for (const auto &row : stages) {
        auto view = shownView(row.width, 760);
        // The stage choice is optional and may still be empty just after show, so the test waits
        // for it before reading its value.
        ASSERT_TRUE(settle([&] { return view->adaptiveRoot() && view->adaptiveRoot()->choice(); }));
        EXPECT_EQ(*view->adaptiveRoot()->choice(), FCPStageChoice(row.stage));
        drain();
        EXPECT_TRUE(testing::saveGrab(view.get(), QString::fromLatin1(row.name)));
    }
    // Built while signed in and signed out before it is shown, so the grab also covers a view
    // whose sign-in changed before it first appeared.
    auto signedOut = std::make_unique<QuorvelFinalCutChatView>(*model);
    model->workflowAuth().setState(AuthState::missing());
    signedOut->resize(460, 760);
    signedOut->show();
    drain();
    EXPECT_NE(signedOut->signInView(), nullptr);
    EXPECT_TRUE(testing::saveGrab(signedOut.get(), QStringLiteral("chat-panel-signed-out")));
}

} // namespace
} // namespace quorvel
