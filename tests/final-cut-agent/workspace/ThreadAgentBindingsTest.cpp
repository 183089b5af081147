/*
 * Pins down how texts for backend, model and effort become a complete agent binding with its
 * display names. The strict route, requestedAgentBinding, fills gaps from a fallback or the
 * defaults and throws for a model the backend does not take, while lenientAgentBinding keeps such
 * a model and shows its raw id. The last test covers the smaller lookups for effort names,
 * harnesses and Claude Code models. The store functions called here take nothing but texts, so no
 * test needs a scratch folder.
 */
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"

#include <gtest/gtest.h>

using namespace quorvel;
using Store = QuorvelFCPChatThreadsStore;

namespace {

// Turns a null pointer into nullopt, so the tables can tell a value that was not given from one
// that is blank, such as "  ".
std::optional<QString> text(const char *value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

} // namespace

TEST(ThreadAgentBindings, RequestedBindings)
{
    struct Case {
        const char *backend;
        const char *model;
        const char *effort;
        const char *fallback;
        FCPThreadAgentBinding expected;
    };
    // Display name and short label are one text unless a second one is given.
    const auto binding = [](const char *b, const char *bd, const char *m, const char *md, const char *e, const char *ed,
                            const char *shortLabel = nullptr) {
        // The order of the fields matters here: the short label sits between the model's display
        // name and the effort, not at the end as in the lambda's parameters.
        return FCPThreadAgentBinding{QString::fromUtf8(b), QString::fromUtf8(bd), QString::fromUtf8(m), QString::fromUtf8(md),
                                     QString::fromUtf8(shortLabel ? shortLabel : md), text(e), text(ed)};
    };
    // A blank backend gives way to the fallback, and with neither the default binding results.
    // Plain "claudecode" is not "claudecodePTY": alone it gives the default, and with a model it
    // becomes opencode. The effort is not always kept: "high" turns into "low" for Opus, while
    // "medium" stays for Terra. "Medium" on opencode is kept as written and shown under its own
    // text. Composer 2.5 gets no effort at all.
    const Case cases[] = {
        {"claudecodePTY", nullptr, "high", nullptr,
         binding("claudecodePTY", "Claude Code", "anthropic/claude-opus-5", "Opus", "low", "Quick")},
        {"chatgpt", nullptr, "medium", nullptr,
         binding("chatgpt", "ChatGPT Codex", "openai/gpt-5.6-terra", "Terra", "medium", "Balanced")},
        {"  ", nullptr, nullptr, "chatgpt", binding("chatgpt", "ChatGPT Codex", "openai/gpt-5.6-terra", "Terra", "low", "Quick")},
        {nullptr, nullptr, nullptr, nullptr, Store::defaultAgentBinding()},
        {"claudecode", nullptr, nullptr, nullptr, Store::defaultAgentBinding()},
        {"opencode", nullptr, "Medium", nullptr, binding("opencode", "Quorvel", "openrouter/quorvel-auto", "Auto", "Medium", "Medium")},
        {" claudecodePTY\n", " anthropic/claude-opus-4-7 ", nullptr, nullptr,
         binding("claudecodePTY", "Claude Code", "anthropic/claude-opus-4-7", "Opus 4.7", "low", "Quick")},
        {"chatgpt", "openai/gpt-5.5", "  ", nullptr, binding("chatgpt", "ChatGPT Codex", "openai/gpt-5.5", "GPT-5.5", "low", "Quick", "ChatGPT")},
        {"claudecode", "anthropic/claude-fable-5", nullptr, nullptr,
         binding("opencode", "Quorvel", "anthropic/claude-fable-5", "Fable", "low", "Quick")},
        {nullptr, " cursor/composer-2.5", nullptr, nullptr,
         binding("opencode", "Quorvel", "cursor/composer-2.5", "Composer 2.5", nullptr, nullptr, "Cursor")},
    };
    for (const Case &c : cases) {
        const FCPThreadAgentBinding made =
            Store::requestedAgentBinding(text(c.backend), text(c.model), text(c.effort), text(c.fallback));
        EXPECT_EQ(made, c.expected) << (c.backend ? c.backend : "-") << " / " << (c.model ? c.model : "-");
    }

    // A model can be unknown altogether or just not offered by the backend: openai/gpt-5.5 is
    // accepted for chatgpt above but refused for claudecodePTY. Model ids are case-sensitive, so
    // the capitals fail too.
    const std::pair<const char *, const char *> refused[] = {
        {"opencode", " nobody/model "}, {"chatgpt", "openai/gpt-5.4"}, {"claudecodePTY", "openai/gpt-5.5"},
        {"opencode", "ANTHROPIC/CLAUDE-FABLE-5"}};
    for (const auto &[backend, model] : refused) {
        try {
            Store::requestedAgentBinding(text(backend), text(model), std::nullopt, std::nullopt);
            // Reached only if nothing was thrown. It records the failure and lets the remaining
            // pairs run.
            ADD_FAILURE() << (backend ? backend : "-") << " / " << model;
        } catch (const FCPChatThreadsStoreError &error) {
            // The error names the model without the blanks around it.
            EXPECT_EQ(error, FCPChatThreadsStoreError::invalidAgentModel(QString::fromUtf8(model).trimmed()));
        }
    }
}

TEST(ThreadAgentBindings, LenientBindingKeepsUnknownModels)
{
    // The trimmed id "x" serves as model, display name and short label alike, and the blank effort
    // leaves both effort fields empty.
    const FCPThreadAgentBinding unknown = Store::lenientAgentBinding(QStringLiteral("claudecodePTY"), QStringLiteral(" x "),
                                                                     QStringLiteral(" "));
    EXPECT_EQ(unknown, (FCPThreadAgentBinding{QStringLiteral("claudecodePTY"), QStringLiteral("Claude Code"), QStringLiteral("x"),
                                              QStringLiteral("x"), QStringLiteral("x"), std::nullopt, std::nullopt}));
    // An unknown backend is shown as "OpenCode", whereas the backend "opencode" itself is shown as
    // "Quorvel" in the bindings above.
    EXPECT_EQ(Store::lenientAgentBinding(QStringLiteral("weird"), QStringLiteral("y"), QStringLiteral("high")).backendDisplayName,
              QStringLiteral("OpenCode"));
    // For a known model the lenient route fills in the same details as the strict one, including
    // the effort that was not given.
    EXPECT_EQ(Store::lenientAgentBinding(QStringLiteral("opencode"), QStringLiteral("openrouter/quorvel-auto"), std::nullopt),
              Store::defaultAgentBinding());
}

TEST(ThreadAgentBindings, EffortTextsAndHarnesses)
{
    EXPECT_EQ(Store::reasoningDisplayName(QStringLiteral(" low ")), QStringLiteral("Quick"));
    EXPECT_EQ(Store::reasoningDisplayName(QStringLiteral("high")), QStringLiteral("Deep"));
    // An effort without a display name of its own is shown as its trimmed text; only a blank one
    // gives nothing.
    EXPECT_EQ(Store::reasoningDisplayName(QStringLiteral("xhigh ")), QStringLiteral("xhigh"));
    EXPECT_EQ(Store::reasoningDisplayName(QStringLiteral("  ")), std::nullopt);
    EXPECT_EQ(Store::harness(QStringLiteral(" claudecodePTY ")), FCPChatHarness::claudeCode);
    // Only "claudecodePTY" leads to the Claude Code harness. Other backends, "claudecode" among
    // them, run on opencode, and a blank one has no harness.
    EXPECT_EQ(Store::harness(QStringLiteral("claudecode")), FCPChatHarness::opencode);
    EXPECT_EQ(Store::harness(QStringLiteral("chatgpt")), FCPChatHarness::opencode);
    EXPECT_EQ(Store::harness(QStringLiteral(" ")), std::nullopt);
    EXPECT_EQ(Store::claudeCodeBinding(QStringLiteral("anthropic/claude-sonnet-4-6"))->modelShortLabel, QStringLiteral("Sonnet 4.6"));
    // A model from elsewhere gives no binding here instead of an exception, unlike
    // requestedAgentBinding.
    EXPECT_EQ(Store::claudeCodeBinding(QStringLiteral("openai/gpt-5.5")), std::nullopt);
}
