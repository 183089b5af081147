/*
 * Drives the panel model's setters for run mode, reasoning effort, provider visibility and agent
 * option against a scripted broker. The checks compare the model's own state, the stored defaults
 * and the setAgentOption requests the broker recorded, because a choice may reach one of these and
 * not another. Each test starts from a bound workspace with one active chat. Model and stored
 * values are often checked straight after a setter, while requests and replies need settle or
 * drain first.
 */
#include "PanelModelTestSupport.h"

namespace quorvel::testing {
namespace {

class AgentChoiceTest : public PanelModelTest {
protected:
    // The same id is listed, active and hydrated, so a choice has a chat to apply to. Tests of the
    // case without a chat clear the active id themselves.
    void SetUp() override
    {
        bindReadyWorkspace();
        FCPView::Chat chat;
        chat.threads = {wireThread(thread)};
        chat.activeThreadID = thread;
        chat.hydratedThreadID = thread;
        model->applyChat(chat);
    }
    // An absent key reads as an empty string here, so tests that must tell absent from stored ask
    // for object() instead.
    static QString stored(const char *key)
    {
        return UserDefaults::standard()->string(QString::fromLatin1(key)).value_or(QString());
    }
    // Needs at least one recorded setAgentOption call, so callers settle on the call count or on a
    // later effect first.
    FCPAgentOptionRequest lastAgentRequest() const
    {
        return std::get<FCPIntent::SetAgentOption>(broker->calls(QStringLiteral("setAgentOption")).last().envelope.intent.value).value;
    }
    const QUuid thread = QUuid::createUuid();
};

TEST_F(AgentChoiceTest, RunModeIsStoredAtEveryChoiceAndSentNowhere)
{
    model->setRunWithMode(FCPRunWithMode::chatgpt);
    EXPECT_EQ(stored("fcp.runWithMode"), QStringLiteral("chatgpt"));
    // Without draining, the empty call list could merely mean that a request had not gone out yet.
    drain();
    EXPECT_TRUE(broker->calls().isEmpty());
}

TEST_F(AgentChoiceTest, ReasoningEffortIsStoredAndAppliedToTheActiveChat)
{
    auto records = model->chatThreads();
    // With no backend in the chat's binding, the request must leave its backend unset while still
    // carrying the model id.
    records[0].agentBinding.backendIdentifier.clear();
    model->setChatThreads(records);
    model->setReasoningEffort(QuorvelFinalCutReasoningEffortOption::high);
    EXPECT_EQ(stored("chat.selectedReasoningEffort"), QStringLiteral("high"));
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("setAgentOption")).size() == 1; }));
    const auto request = lastAgentRequest();
    EXPECT_FALSE(request.backendIdentifier);
    EXPECT_EQ(request.modelID, QStringLiteral("openrouter/quorvel-auto"));
    EXPECT_EQ(request.reasoningEffort, QStringLiteral("high"));

    // The refusal's reason is appended to a fixed prefix in the note, and the selected effort
    // stays at high.
    broker->script(QStringLiteral("setAgentOption"), FakePanelBroker::refusal(QStringLiteral("locked")));
    model->setReasoningEffort(QuorvelFinalCutReasoningEffortOption::high); // the same again: still sent
    ASSERT_TRUE(settle([&] { return !model->lastActionNote().isEmpty(); }));
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Reasoning effort change failed: locked"));
    EXPECT_EQ(model->selectedReasoningEffort(), QuorvelFinalCutReasoningEffortOption::high);

    // Without an active chat the effort is still stored but not sent, so the count stays at the
    // two earlier requests.
    model->setActiveChatThreadID(std::nullopt);
    model->setReasoningEffort(QuorvelFinalCutReasoningEffortOption::low);
    drain();
    EXPECT_EQ(broker->calls(QStringLiteral("setAgentOption")).size(), 2);
    EXPECT_EQ(stored("chat.selectedReasoningEffort"), QStringLiteral("low"));
}

TEST_F(AgentChoiceTest, ProviderSlatesFollowTheVisibilityFlags)
{
    const auto providers = [this] {
        QList<FCPRunWithMode> list;
        for (const auto &slate : model->derived().providerSlates())
            list.append(slate.provider);
        return list;
    };
    EXPECT_EQ(model->derived().providerSlates().first().options.size(), 2);
    model->setProviderVisible(FCPRunWithMode::claude, false);
    EXPECT_EQ(providers(), (QList<FCPRunWithMode>{FCPRunWithMode::quorvel, FCPRunWithMode::chatgpt}));
    model->setProviderVisible(FCPRunWithMode::chatgpt, false);
    model->setProviderVisible(FCPRunWithMode::quorvel, false);
    // All three flags are now off, yet quorvel is still offered, so the list does not become
    // empty.
    EXPECT_EQ(providers(), QList<FCPRunWithMode>{FCPRunWithMode::quorvel});
    EXPECT_FALSE(PanelPreferences::sharedProviderDefaults()->boolValue(QStringLiteral("fcp.showProvider.quorvel")));
    // Shows that false was really written for quorvel, not just read from a missing key.
    EXPECT_TRUE(PanelPreferences::sharedProviderDefaults()->object(QStringLiteral("fcp.showProvider.quorvel")).has_value());
    // The quorvel flag is still off here, so quorvel is listed whatever its flag says, not only
    // when no other provider is left.
    model->setProviderVisible(FCPRunWithMode::claude, true);
    EXPECT_EQ(providers(), (QList<FCPRunWithMode>{FCPRunWithMode::quorvel, FCPRunWithMode::claude}));
}

TEST_F(AgentChoiceTest, ChoosingAnotherProvidersOptionSwitchesTheModeAndRollsBackOnRefusal)
{
    const QuorvelFCPAgentOption claude = QuorvelFCPAgentOption::claudeCodeOptions().first();
    model->setReasoningEffort(QuorvelFinalCutReasoningEffortOption::high);
    // The effort request must finish before the refusal is scripted, so that the refusal meets the
    // agent change instead.
    ASSERT_TRUE(settle([&] { return model->inFlightCount() == 0 && broker->calls().size() == 1; }));

    broker->script(QStringLiteral("setAgentOption"), FakePanelBroker::refusal(QStringLiteral("nope")));
    FCPIntentReply view;
    view.success = true;
    view.view = emptyView();
    broker->script(QStringLiteral("viewRequest"), view);
    model->selectAgentOption(claude);
    // These checks run before the event loop does: mode, remembered model and chat binding switch
    // at once, ahead of the broker's answer. The high effort carries over and is shown as Deep for
    // this provider.
    EXPECT_EQ(model->runWithMode(), FCPRunWithMode::claude);
    EXPECT_EQ(stored("fcp.lastModel.claude"), claude.modelId);
    EXPECT_EQ(model->agentSettings().reasoningDisplayName, QStringLiteral("Deep"));
    EXPECT_EQ(model->chatThreads().first().agentBinding.modelId, claude.modelId);
    // The view request follows the refused change, so its arrival marks the point where the
    // rollback can be checked.
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("viewRequest")).size() == 1; }));
    EXPECT_EQ(lastAgentRequest().reasoningEffort, QStringLiteral("high"));
    EXPECT_EQ(model->runWithMode(), FCPRunWithMode::quorvel);
    EXPECT_EQ(stored("fcp.runWithMode"), QStringLiteral("quorvel"));
    EXPECT_EQ(stored("fcp.lastModel.claude"), claude.modelId); // the remembered model stays
    EXPECT_FALSE(model->activeThreadBindingEcho());
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Agent change failed: nope"));
}

TEST_F(AgentChoiceTest, AnOptionOfTheCurrentProviderLeavesTheStoredRunModeAlone)
{
    // Clears the stored mode, so any write by the selection below would show up as a value.
    UserDefaults::standard()->set(QStringLiteral("fcp.runWithMode"), nlohmann::json());
    const QuorvelFCPAgentOption pomrick = model->derived().providerSlates().first().options.at(1);
    model->selectAgentOption(pomrick);
    EXPECT_FALSE(UserDefaults::standard()->object(QStringLiteral("fcp.runWithMode")).has_value());
    EXPECT_EQ(stored("fcp.lastModel.quorvel"), QStringLiteral("openrouter/quorvel-pomrick"));
    EXPECT_EQ(model->agentSettings().reasoningDisplayName, QStringLiteral("Quick"));
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("setAgentOption")).size() == 1; }));
    EXPECT_EQ(lastAgentRequest().backendIdentifier, QStringLiteral("opencode"));
    EXPECT_EQ(lastAgentRequest().modelID, QStringLiteral("openrouter/quorvel-pomrick"));

    // With no active chat nothing changes and nothing is noted.
    model->setActiveChatThreadID(std::nullopt);
    // This option belongs to another provider and would switch the mode if a chat were active.
    model->selectAgentOption(QuorvelFCPAgentOption::claudeCodeOptions().first());
    EXPECT_EQ(model->runWithMode(), FCPRunWithMode::quorvel);
    EXPECT_TRUE(model->lastActionNote().isEmpty());
    drain();
    EXPECT_EQ(broker->calls(QStringLiteral("setAgentOption")).size(), 1);
}

TEST_F(AgentChoiceTest, LockedOrBusyChatsKeepTheirAgent)
{
    // A choice made while sending is dropped without a note, whereas one made after the chat has
    // begun is refused with a note. The silent case comes first, while the note is still empty.
    model->setIsSending(true);
    model->selectAgentOption(QuorvelFCPAgentOption::chatGPTOptions().first());
    EXPECT_TRUE(model->lastActionNote().isEmpty());
    model->setIsSending(false);
    model->setHasChatBegunByThreadID({{thread, true}});
    model->selectAgentOption(QuorvelFCPAgentOption::chatGPTOptions().first());
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("The Final Cut chat agent is locked after the first message."));
    EXPECT_EQ(model->runWithMode(), FCPRunWithMode::quorvel);
    drain();
    EXPECT_TRUE(broker->calls().isEmpty());
}

} // namespace
} // namespace quorvel::testing
