/*
 * Checks how PanelPreferences turns stored strings into a run mode, an effort, a model per mode
 * and the provider switches, and how a thread's binding combines with them. Values are written
 * straight to the defaults and read back through the static functions or through a newly built
 * model. Unknown values fall back instead of failing, but trimming differs: run modes are matched
 * exactly, while model ids and bindings are trimmed first. The provider switches live in a
 * separate suite whose name depends on the environment.
 */
#include "PanelModelTestSupport.h"
#include "tests/platform/foundation/ScopedEnvironment.h"

namespace quorvel::testing {
namespace {

using Model = QuorvelDazovUreZezazadiModel;

class PanelPreferencesTest : public PanelModelTest {
protected:
    // Writes to the standard defaults. Keys used here should also be in the fixture's cleanup
    // list, or they outlive the test.
    static void store(const char *key, const QString &value) { UserDefaults::standard()->set(QString::fromLatin1(key), value); }
};

// Relies on the fixture having cleared the stored keys. An absent provider switch counts as
// visible.
TEST_F(PanelPreferencesTest, NothingStoredGivesTheDefaults)
{
    EXPECT_EQ(PanelPreferences::storedRunWithMode(), FCPRunWithMode::quorvel);
    EXPECT_EQ(PanelPreferences::storedReasoningEffort(), QuorvelFinalCutReasoningEffortOption::low);
    EXPECT_TRUE(PanelPreferences::storedProviderVisibility(FCPRunWithMode::claude));
    EXPECT_TRUE(PanelPreferences::storedProviderVisibility(FCPRunWithMode::chatgpt));
    EXPECT_EQ(PanelPreferences::lastModelID(FCPRunWithMode::quorvel), QStringLiteral("openrouter/quorvel-auto"));
    EXPECT_EQ(PanelPreferences::lastModelID(FCPRunWithMode::claude), QStringLiteral("anthropic/claude-opus-5"));
    EXPECT_EQ(PanelPreferences::lastModelID(FCPRunWithMode::chatgpt), QStringLiteral("openai/gpt-5.6-terra"));
    EXPECT_EQ(PanelPreferences::lastModelDefaultsKey(FCPRunWithMode::chatgpt), QStringLiteral("fcp.lastModel.chatgpt"));
}

TEST_F(PanelPreferencesTest, StoredValuesAreComparedExactly)
{
    struct Case {
        const char *name;
        QString runMode;
        FCPRunWithMode expected;
    };
    // "Claude" and " claude" are not recognised and give the quorvel default. The chatgpt row
    // shows that a legal value after a rejected one is picked up again, so nothing is cached.
    const Case cases[] = {
        {"legal", QStringLiteral("claude"), FCPRunWithMode::claude},
        {"other case", QStringLiteral("Claude"), FCPRunWithMode::quorvel},
        {"leading space", QStringLiteral(" claude"), FCPRunWithMode::quorvel},
        {"chatgpt", QStringLiteral("chatgpt"), FCPRunWithMode::chatgpt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store("fcp.runWithMode", c.runMode);
        EXPECT_EQ(PanelPreferences::storedRunWithMode(), c.expected);
    }
    store("chat.selectedReasoningEffort", QStringLiteral("high"));
    EXPECT_EQ(PanelPreferences::storedReasoningEffort(), QuorvelFinalCutReasoningEffortOption::high);
    // Efforts follow the same rule: "HIGH" is unknown and falls back to low, even though high was
    // read just before.
    store("chat.selectedReasoningEffort", QStringLiteral("HIGH"));
    EXPECT_EQ(PanelPreferences::storedReasoningEffort(), QuorvelFinalCutReasoningEffortOption::low);
}

TEST_F(PanelPreferencesTest, RememberedModelsAreCheckedAgainstTheModesCatalogue)
{
    // The id is real, but belongs to another mode's catalogue, so claude gets its own default. The
    // same id is accepted below for the quorvel mode.
    store("fcp.lastModel.claude", QStringLiteral("openrouter/quorvel-pomrick")); // a hosted model
    EXPECT_EQ(PanelPreferences::lastModelID(FCPRunWithMode::claude), QStringLiteral("anthropic/claude-opus-5"));
    // Surrounding blanks are removed before the lookup, and the trimmed id is what comes back.
    store("fcp.lastModel.claude", QStringLiteral("  anthropic/claude-sonnet-5 "));
    EXPECT_EQ(PanelPreferences::lastModelID(FCPRunWithMode::claude), QStringLiteral("anthropic/claude-sonnet-5"));
    store("fcp.lastModel.quorvel", QStringLiteral("openrouter/quorvel-pomrick"));
    EXPECT_EQ(PanelPreferences::lastModelID(FCPRunWithMode::quorvel), QStringLiteral("openrouter/quorvel-pomrick"));
}

TEST_F(PanelPreferencesTest, AgentSelectionFollowsTheBindingOrElseTheRunMode)
{
    // Differs from the chatgpt default, so the first case can show that the remembered model is
    // used.
    store("fcp.lastModel.chatgpt", QStringLiteral("openai/gpt-5.6-sol"));
    struct Case {
        const char *name;
        std::optional<QString> backend, model, effort;
        FCPRunWithMode mode;
        FCPAgentSelection expected;
    };
    // A non-blank backend decides, and the run mode is then ignored: "  chatgpt " wins over
    // quorvel and, with an empty model, takes the remembered openai/gpt-5.6-sol. An empty backend
    // discards the whole binding, so its "high" is lost and the claude mode supplies backend and
    // model. A model unknown to the backend, such as "gpt-2", is replaced by the remembered or
    // default one.
    const Case cases[] = {
        {"padded backend, empty model", QStringLiteral("  chatgpt "), QString(), std::nullopt, FCPRunWithMode::quorvel,
         {QStringLiteral("chatgpt"), QStringLiteral("openai/gpt-5.6-sol"), QStringLiteral("low")}},
        {"empty backend ignores model and effort", QString(), QStringLiteral("anthropic/claude-opus-5"),
         QStringLiteral("high"), FCPRunWithMode::claude,
         {QStringLiteral("claudecodePTY"), QStringLiteral("anthropic/claude-opus-5"), QStringLiteral("low")}},
        {"no binding", std::nullopt, std::nullopt, std::nullopt, FCPRunWithMode::quorvel,
         {QStringLiteral("opencode"), QStringLiteral("openrouter/quorvel-auto"), QStringLiteral("low")}},
        {"known model and own effort", QStringLiteral("claudecodePTY"), QStringLiteral(" anthropic/claude-fable-5"),
         QStringLiteral(" high "), FCPRunWithMode::quorvel,
         {QStringLiteral("claudecodePTY"), QStringLiteral("anthropic/claude-fable-5"), QStringLiteral("high")}},
        {"unknown model falls back to the remembered one", QStringLiteral("claudecodePTY"), QStringLiteral("gpt-2"),
         QString(), FCPRunWithMode::quorvel,
         {QStringLiteral("claudecodePTY"), QStringLiteral("anthropic/claude-opus-5"), QStringLiteral("low")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the effort used when the binding has none: the fourth case keeps
        // its own " high " trimmed, while the others end at "low".
        EXPECT_EQ(PanelPreferences::resolvedAgentSelection(c.backend, c.model, c.effort, c.mode, QStringLiteral("low")), c.expected);
    }
}

TEST_F(PanelPreferencesTest, ProviderFlagsLiveInTheSharedSuite)
{
    const auto suite = PanelPreferences::sharedProviderDefaults();
    EXPECT_EQ(suite->domain(), PanelPreferences::sharedProviderSuiteName());
    suite->set(QStringLiteral("fcp.showProvider.claudeCode"), false);
    {
        // A new model is needed because the fixture's own was built before the switch was stored.
        // Only the stored provider is hidden; the other keeps its default.
        Model next(std::make_shared<FCPClientBrokerClient>(broker));
        EXPECT_FALSE(next.isClaudeCodeProviderVisible());
        EXPECT_TRUE(next.isOpenAICodexProviderVisible());
    }
    // Removing the key, rather than storing true, shows that absence brings the provider back.
    suite->remove(QStringLiteral("fcp.showProvider.claudeCode"));
    Model again(std::make_shared<FCPClientBrokerClient>(broker));
    EXPECT_TRUE(again.isClaudeCodeProviderVisible());
}

// The desktop application's settings open the suite of the team the environment names; the panel
// reads the switches from that same suite.
TEST_F(PanelPreferencesTest, TheTeamTheEnvironmentNamesPicksTheSharedSuite)
{
    // Has to be set before the suite name is asked for, since the name is put together from this
    // prefix.
    const ScopedEnvironment team("QUORVEL_APP_GROUP_TEAM_PREFIX", QByteArray("ABCDE12345"));
    EXPECT_EQ(PanelPreferences::sharedProviderSuiteName(), QStringLiteral("ABCDE12345.com.quorvellabs.Quorvel"));
    // Opened by its literal name, not through PanelPreferences, so the test proves that a value
    // written there by someone else reaches the panel.
    const auto suite = UserDefaults::suite(QStringLiteral("ABCDE12345.com.quorvellabs.Quorvel"));
    ASSERT_TRUE(suite);
    suite->set(QStringLiteral("fcp.showProvider.openaiCodex"), false);
    Model next(std::make_shared<FCPClientBrokerClient>(broker));
    EXPECT_FALSE(next.isOpenAICodexProviderVisible());
    EXPECT_TRUE(next.isClaudeCodeProviderVisible());
    // Removed by hand, because the fixture's cleanup runs after `team` has gone out of scope and
    // then looks up the suite without this prefix.
    suite->remove(QStringLiteral("fcp.showProvider.openaiCodex"));
}

} // namespace
} // namespace quorvel::testing
