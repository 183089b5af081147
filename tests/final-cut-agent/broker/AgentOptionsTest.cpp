/*
 * Pins which agent options are offered and how a backend and model pair resolves to one of them.
 * The first test compares the whole catalogue with a hand-written list, then feeds the same
 * catalogue through the reply builder and its encoder. The second runs a table of lookups by
 * resulting id, then reads single fields of a few results. Lookup reaches further than the
 * catalogue: Opus 4.7 resolves although it is not among the eight listed options.
 */
#include "final-cut-agent/broker/BrokerReplyEncoding.h"
#include "shared/broker-protocol/QuorvelFCPAgentOption.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Fills what the listed options share: the label goes in twice and the reasoning effort is always
// "low", shown as "Quick". An option whose two labels differ, as GPT-5.5's do in the lookup test,
// can't be built with it.
QuorvelFCPAgentOption quick(const char *id, const char *backend, const char *backendName, const char *model, const char *label)
{
    return {id, backend, backendName, model, label, label, QStringLiteral("low"), QStringLiteral("Quick")};
}

TEST(AgentOptions, TheCatalogueListsEightOptionsInOrder)
{
    // List equality covers length and position, so adding, dropping or moving an option fails
    // here. The count in the status text below has to change with the list.
    const QList<QuorvelFCPAgentOption> expected{
        quick("opencode-openrouter-quorvel-auto", "opencode", "Quorvel", "openrouter/quorvel-auto", "Auto"),
        quick("opencode-openrouter-quorvel-pomrick", "opencode", "Quorvel", "openrouter/quorvel-pomrick", "Pomrick"),
        quick("claudecode-anthropic-claude-fable-5", "claudecodePTY", "Claude Code", "anthropic/claude-fable-5", "Fable"),
        quick("claudecode-anthropic-claude-opus-5", "claudecodePTY", "Claude Code", "anthropic/claude-opus-5", "Opus"),
        quick("claudecode-anthropic-claude-sonnet-5", "claudecodePTY", "Claude Code", "anthropic/claude-sonnet-5", "Sonnet"),
        quick("chatgpt-openai-gpt-5.6-luna", "chatgpt", "ChatGPT Codex", "openai/gpt-5.6-luna", "Luna"),
        quick("chatgpt-openai-gpt-5.6-terra", "chatgpt", "ChatGPT Codex", "openai/gpt-5.6-terra", "Terra"),
        quick("chatgpt-openai-gpt-5.6-sol", "chatgpt", "ChatGPT Codex", "openai/gpt-5.6-sol", "Sol"),
    };
    EXPECT_EQ(QuorvelFCPAgentOption::catalogue(), expected);

    const auto reply = makeAgentOptionsReply(QuorvelFCPAgentOption::catalogue());
    EXPECT_TRUE(reply.success);
    EXPECT_EQ(reply.statusText, QStringLiteral("8 agent option(s)"));
    // Searches the whole encoded text, so a single field written out as null in one option is
    // enough to fail.
    EXPECT_FALSE(encodeAgentOptionsReply(reply).contains("null"));
}

TEST(AgentOptions, LookupFollowsTheBackendsModelLists)
{
    struct Case {
        // Unset means that no backend was named, which is a different input from an unknown name
        // such as "xyz", though both end at opencode.
        std::optional<QString> backend;
        QString model;
        std::optional<QString> expectedId;
    };
    // An id is a backend prefix plus the model with its slash turned into a dash: claudecodePTY
    // with "anthropic/claude-opus-4-7" gives "claudecode-anthropic-claude-opus-4-7". Surrounding
    // whitespace is dropped from both inputs, but case counts: "ClaudeCodePTY" is an unknown
    // backend and falls back to opencode, while an upper-case model finds nothing. A known backend
    // does not fall back when it lacks the model.
    const Case cases[] = {
        {QStringLiteral("claudecodePTY"), QStringLiteral("anthropic/claude-opus-4-7"), QStringLiteral("claudecode-anthropic-claude-opus-4-7")},
        {QStringLiteral("claudecodePTY"), QStringLiteral("openai/gpt-5.5"), std::nullopt},
        {QStringLiteral("chatgpt"), QStringLiteral("openai/gpt-5.5"), QStringLiteral("chatgpt-openai-gpt-5.5")},
        {QStringLiteral("chatgpt"), QStringLiteral("openai/gpt-5.4"), std::nullopt},
        {std::nullopt, QStringLiteral("anthropic/claude-fable-5"), QStringLiteral("opencode-anthropic-claude-fable-5")},
        {QStringLiteral("opencode"), QStringLiteral("anthropic/claude-fable-5"), QStringLiteral("opencode-anthropic-claude-fable-5")},
        {QStringLiteral("claudecode"), QStringLiteral("anthropic/claude-fable-5"), QStringLiteral("opencode-anthropic-claude-fable-5")},
        {QStringLiteral("ClaudeCodePTY"), QStringLiteral("anthropic/claude-fable-5"), QStringLiteral("opencode-anthropic-claude-fable-5")},
        {QStringLiteral(" claudecodePTY\n"), QStringLiteral("\tanthropic/claude-fable-5 "), QStringLiteral("claudecode-anthropic-claude-fable-5")},
        {QStringLiteral("claudecodePTY"), QStringLiteral("ANTHROPIC/CLAUDE-FABLE-5"), std::nullopt},
        {std::nullopt, QStringLiteral("someone/else"), std::nullopt},
        {QStringLiteral("opencode"), QStringLiteral("cursor/composer-2.5"), QStringLiteral("opencode-cursor-composer-2.5")},
        {QStringLiteral("xyz"), QStringLiteral("cursor/composer-2.5"), QStringLiteral("opencode-cursor-composer-2.5")},
    };
    for (const Case &testCase : cases) {
        const auto option = QuorvelFCPAgentOption::option(testCase.backend, testCase.model);
        // Comparing optionals lets one check serve both outcomes: a lookup that finds nothing
        // equals a row that expects no id.
        EXPECT_EQ(option ? std::optional(option->id) : std::nullopt, testCase.expectedId)
            << testCase.backend.value_or("<none>").toStdString() << " " << testCase.model.toStdString();
    }

    const auto opus47 = QuorvelFCPAgentOption::option(QStringLiteral("claudecodePTY"), QStringLiteral("anthropic/claude-opus-4-7"));
    EXPECT_EQ(opus47->modelDisplayName, QStringLiteral("Opus 4.7"));
    const auto gpt55 = QuorvelFCPAgentOption::option(QStringLiteral("chatgpt"), QStringLiteral("openai/gpt-5.5"));
    EXPECT_EQ(gpt55->modelDisplayName, QStringLiteral("GPT-5.5"));
    EXPECT_EQ(gpt55->modelShortLabel, QStringLiteral("ChatGPT"));
    const auto hosted = QuorvelFCPAgentOption::option(std::nullopt, QStringLiteral("anthropic/claude-fable-5"));
    EXPECT_EQ(hosted->backendIdentifier, QStringLiteral("opencode"));
    EXPECT_EQ(hosted->backendDisplayName, QStringLiteral("Quorvel"));
    for (const char *model : {"openrouter/moonshotai/kimi-k2.6", "cursor/composer-2.5"}) {
        SCOPED_TRACE(model);
        const auto unprofiled = QuorvelFCPAgentOption::option(std::nullopt, QString::fromUtf8(model));
        // Stops the test before an empty result is dereferenced below.
        ASSERT_TRUE(unprofiled);
        EXPECT_EQ(unprofiled->backendIdentifier, QStringLiteral("opencode"));
        EXPECT_FALSE(unprofiled->defaultReasoningEffort);
        EXPECT_FALSE(unprofiled->defaultReasoningDisplayName);
        // The shared prefix catches any key that starts with it, so unset defaults must be left
        // out of the JSON and not written as null.
        EXPECT_FALSE(coding::encodeJson(*unprofiled, coding::JsonStyle::wire).contains("defaultReasoning"));
    }
}

} // namespace
