/*
 * Checks how a model ID and launch settings become an OpenCode JSON configuration, and how that
 * configuration is previewed and stored. The tests share one path: resolveProviderAndModel splits
 * the ID, inputsFor wraps the result in an OpenCodeConfigInputs, and OpenCodeConfigBuilder turns
 * that into a configuration whose encoded bytes are parsed back and compared as JSON. Tables cover
 * parsing and model presets; further tests cover connection settings, run identifiers, repeated
 * registration, key masking and file permissions. The last test also writes to disk, inside an
 * isolated home directory.
 */
#include "shared/opencode/OpenCodeConfigBuilder.h"

#include "platform/foundation/TextUtilities.h"
#include "shared/agents/OpenCodeError.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <utility>
#include <vector>

namespace quorvel {
namespace {

// Comparing parsed values makes key order and spacing irrelevant, while array order still counts.
// Malformed bytes make parse throw, which fails the running test.
nlohmann::json asJson(const QByteArray &bytes)
{
    return nlohmann::json::parse(bytes.toStdString());
}

// The ID goes through the real resolver, so "openrouter/qwen/qwen3.5-397b-a17b" arrives as
// provider openrouter and model "qwen/qwen3.5-397b-a17b". An ID the resolver rejects throws
// OpenCodeError here, before a configuration exists. User, turn and headless run IDs are left for
// a test to set.
OpenCodeConfigInputs inputsFor(const QString &modelId, std::optional<QString> effort = std::nullopt)
{
    const auto [provider, model] = resolveProviderAndModel(modelId);
    OpenCodeConfigInputs inputs;
    inputs.launch = {provider, model, false, QStringLiteral("proxy-key-123")};
    inputs.backendURL = QStringLiteral("https://api.quorvel.test");
    inputs.reasoningEffort = std::move(effort);
    inputs.writesLog = false;
    return inputs;
}

// Blanks around both parts are dropped and the provider's case is ignored. An ID without a slash
// has its provider inferred from the model name, and a rejected ID must throw with an exact
// message.
TEST(OpenCodeConfigBuilderTest, ProviderParsingTable)
{
    struct Case {
        const char *name;
        QString id;
        std::optional<OpenCodeProvider> provider;
        // Holds the expected model name when provider is set, and otherwise the full text of the
        // error.
        QString modelOrError;
    };
    // Errors quote the ID after trimming but keep its capitals: "openai/ " is reported as
    // 'openai/', and "Mistral/large" as 'Mistral'. Splitting at the first slash matters because
    // OpenRouter model names contain slashes themselves.
    const QList<Case> cases = {
        {"blanks and capitals", QStringLiteral("  OpenAI / gpt-5.4  "), OpenCodeProvider::openai, QStringLiteral("gpt-5.4")},
        {"split at the first slash", QStringLiteral("openrouter/moonshotai/kimi-k2.5"), OpenCodeProvider::openrouter,
         QStringLiteral("moonshotai/kimi-k2.5")},
        {"inferred claude", QStringLiteral("claude-sonnet-4-6"), OpenCodeProvider::anthropic, QStringLiteral("claude-sonnet-4-6")},
        {"inferred o3", QStringLiteral("o3-mini"), OpenCodeProvider::openai, QStringLiteral("o3-mini")},
        {"empty", QStringLiteral(" \n"), std::nullopt, QStringLiteral("OpenCode model ID is empty")},
        {"empty model part", QStringLiteral("openai/ "), std::nullopt,
         QStringLiteral("Invalid OpenCode model ID 'openai/'. Expected format: provider/model.")},
        {"unknown provider as written", QStringLiteral("Mistral/large"), std::nullopt,
         QStringLiteral("Unsupported OpenCode provider 'Mistral'. Supported providers: any, anthropic, openai, openrouter.")},
        {"cannot infer", QStringLiteral("llama-4"), std::nullopt,
         QStringLiteral("Cannot infer provider for OpenCode model 'llama-4'. Use explicit provider/model format.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.provider) {
            const auto [provider, model] = resolveProviderAndModel(c.id);
            EXPECT_EQ(provider, *c.provider);
            EXPECT_EQ(model, c.modelOrError);
        } else {
            try {
                resolveProviderAndModel(c.id);
                // Reached when nothing was thrown; without it a wrongly accepted ID would pass its
                // row unnoticed.
                ADD_FAILURE() << "resolved";
            } catch (const OpenCodeError &error) {
                EXPECT_EQ(error.kind(), OpenCodeError::Case::configurationError);
                EXPECT_EQ(error.message(), c.modelOrError);
            }
        }
    }
}

// Pins the whole document for one routed model, so an added or missing key fails as well as a
// changed value. The effort "deep" comes out as "thinking" here, and the turn and user IDs become
// the two headers.
TEST(OpenCodeConfigBuilderTest, RoutedModelFileComparedAsJson)
{
    OpenCodeConfigInputs inputs = inputsFor(QStringLiteral("openrouter/pomrick"), QStringLiteral("deep"));
    inputs.userId = QStringLiteral("user-0123456789");
    inputs.agentTurnCorrelationId = QStringLiteral("turn-1");
    const auto expected = nlohmann::json::parse(R"({
      "$schema": "https://opencode.ai/config.json",
      "compaction": {"auto": true, "prune": true, "reserved": 40000},
      "enabled_providers": ["openrouter"],
      "instructions": [".opencode/quorvel-instructions.md"],
      "mcp": {},
      "model": "openrouter/pomrick",
      "permission": {"external_directory": "deny", "question": "deny", "skill": "allow"},
      "provider": {"openrouter": {
        "options": {"apiKey": "proxy-key-123", "baseURL": "https://api.quorvel.test/llm-proxy/v1",
                    "headers": {"X-Agent-Run-Id": "turn-1", "X-User-Id": "user-0123456789"}},
        "models": {"pomrick": {
          "id": "pomrick", "attachment": true,
          "limit": {"context": 256000, "input": 256000, "output": 32000},
          "modalities": {"input": ["text", "image"], "output": ["text"]},
          "options": {"reasoningEffort": "thinking"}}}}},
      "small_model": "openrouter/pomrick",
      "tools": {"question": false}
    })");
    const auto write = OpenCodeConfigBuilder::fileWrite(QStringLiteral("/w/My Cut"), inputs);
    EXPECT_EQ(write.configPath, QStringLiteral("/w/My Cut/opencode.json"));
    EXPECT_EQ(asJson(write.configData), expected);
}

TEST(OpenCodeConfigBuilderTest, ModelPresetTable)
{
    struct Case {
        const char *name;
        QString modelId;
        std::optional<QString> effort;
        const char *modelEntry; // the model's entry under its provider
    };
    // An empty options object and a missing one are different results: openai/davinci keeps
    // "options":{}, whereas any/whatever has no options key even though an effort was passed.
    const QList<Case> cases = {
        {"kimi drops the effort", QStringLiteral("openrouter/moonshotai/kimi-k2.6"), QStringLiteral("high"),
         R"({"id":"moonshotai/kimi-k2.6","options":{"provider":{"order":["moonshotai"],"allow_fallbacks":false}}})"},
        {"qwen keeps the effort", QStringLiteral("openrouter/qwen/qwen3.5-397b-a17b"), QStringLiteral("high"),
         R"({"id":"qwen/qwen3.5-397b-a17b","options":{"reasoningEffort":"high","provider":{"order":
            ["wandb/fp8","akashml/fp8","parasail/fp8","atlas-cloud/fp8"],"allow_fallbacks":true}}})"},
        {"grok 4.5 has no routing", QStringLiteral("openrouter/x-ai/grok-4.5"), QStringLiteral("deep"),
         R"({"id":"x-ai/grok-4.5","options":{"reasoningEffort":"high"}})"},
        {"unknown grok-build", QStringLiteral("openrouter/x-ai/grok-build-1"), QStringLiteral("high"),
         R"({"id":"x-ai/grok-build-1","options":{"provider":{"order":["x-ai"],"allow_fallbacks":true}}})"},
        {"capital Pomrick", QStringLiteral("openrouter/Pomrick"), QStringLiteral("deep"),
         R"({"id":"Pomrick","attachment":true,"limit":{"context":256000,"input":256000,"output":32000},
            "modalities":{"input":["text","image"],"output":["text"]},"options":{"reasoningEffort":"deep"}})"},
        {"gpt summary", QStringLiteral("openai/gpt-5.4"), std::nullopt,
         R"({"id":"gpt-5.4","options":{"reasoningEffort":"high","reasoningSummary":"auto"}})"},
        {"openai without summary", QStringLiteral("openai/davinci"), std::nullopt, R"({"id":"davinci","options":{}})"},
        {"anthropic without effort", QStringLiteral("anthropic/claude-opus-4-8"), std::nullopt,
         R"({"id":"claude-opus-4-8","options":{}})"},
        {"any has no options", QStringLiteral("any/whatever"), QStringLiteral("high"), R"({"id":"whatever"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OpenCodeConfigInputs inputs = inputsFor(c.modelId, c.effort);
        const auto file = asJson(OpenCodeConfigBuilder::build(inputs).encoded());
        const std::string provider = rawValue(inputs.launch.provider).toStdString();
        EXPECT_EQ(file["provider"][provider]["models"][inputs.launch.modelName.toStdString()], nlohmann::json::parse(c.modelEntry));
        // Compaction goes with the exact lower-case name of the previous test; "Pomrick" gets the
        // same limits but no compaction block.
        EXPECT_FALSE(file.contains("compaction"));
    }
}

TEST(OpenCodeConfigBuilderTest, ConnectionOptionsAndHeaders)
{
    OpenCodeConfigInputs plain = inputsFor(QStringLiteral("anthropic/claude-opus-4-8"));
    // backendURL is joined as given, so a trailing slash shows up as two slashes in baseURL.
    plain.backendURL += QLatin1Char('/');
    auto file = asJson(OpenCodeConfigBuilder::build(plain).encoded());
    // With no user, turn or headless ID set, the headers key is absent rather than an empty
    // object.
    EXPECT_FALSE(file["provider"]["anthropic"]["options"].contains("headers"));
    EXPECT_EQ(file["provider"]["anthropic"]["options"]["baseURL"], "https://api.quorvel.test//llm-proxy/v1");

    OpenCodeConfigInputs direct = inputsFor(QStringLiteral("openai/gpt-5.4"));
    // Direct authentication leaves the provider without an options object, so neither the proxy
    // key nor the proxy URL is written there.
    direct.launch.usesDirectOpenAIAuth = true;
    direct.externalDirectoryAccess = QStringLiteral("allow");
    file = asJson(OpenCodeConfigBuilder::build(direct).encoded());
    EXPECT_FALSE(file["provider"]["openai"].contains("options"));
    EXPECT_EQ(file["permission"]["external_directory"], "allow");

    OpenCodeConfigInputs headless = inputsFor(QStringLiteral("openai/gpt-5.4"));
    // Without an earlier identifier, one is made from the last folder name, lower-cased with the
    // space turned into a hyphen, plus eight characters: "/w/My Cut" gives "headless-my-cut-" and
    // eight more.
    headless.headlessAgentRunId = OpenCodeConfigBuilder::headlessAgentRunIdentifier(std::nullopt, QStringLiteral("/w/My Cut"));
    EXPECT_TRUE(headless.headlessAgentRunId->startsWith(QLatin1String("headless-my-cut-")));
    EXPECT_EQ(headless.headlessAgentRunId->size(), QStringLiteral("headless-my-cut-").size() + 8);
    // An existing identifier comes back unchanged and the path is ignored.
    EXPECT_EQ(OpenCodeConfigBuilder::headlessAgentRunIdentifier(headless.headlessAgentRunId, QStringLiteral("/x")),
              *headless.headlessAgentRunId);
    // Trailing slashes do not hide the folder name, underscores survive, and the root, which has
    // no name, falls back to "project".
    for (const auto &[path, lead] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("/w/My Cut/"), QStringLiteral("headless-my-cut-")},
             {QStringLiteral("/w/Trip_2026//"), QStringLiteral("headless-trip_2026-")},
             {QStringLiteral("/"), QStringLiteral("headless-project-")}}) {
        const QString id = OpenCodeConfigBuilder::headlessAgentRunIdentifier(std::nullopt, path);
        EXPECT_TRUE(id.startsWith(lead)) << id.toStdString();
        EXPECT_EQ(id.size(), lead.size() + 8) << id.toStdString();
    }
    // Both identifiers are now set but share one header; the turn's ID wins over the headless one.
    headless.agentTurnCorrelationId = QStringLiteral("turn-9");
    file = asJson(OpenCodeConfigBuilder::build(headless).encoded());
    EXPECT_EQ(file["provider"]["openai"]["options"]["headers"], nlohmann::json({{"X-Agent-Run-Id", "turn-9"}}));
}

// registerModel fills both collections in place. A second model under a known provider joins its
// models, but the provider is not enabled twice and the first base URL stays.
TEST(OpenCodeConfigBuilderTest, RegisteringUnderAnExistingProviderKeepsItsOptions)
{
    QStringList enabled;
    QMap<QString, OpenCodeProviderConfig> providers;
    OpenCodePresets::registerModel({OpenCodeProvider::openrouter, QStringLiteral("a"), {}, {}, false,
                                    QStringLiteral("https://one"), QStringLiteral("k1"), {}},
                                   enabled, providers);
    OpenCodePresets::registerModel({OpenCodeProvider::openrouter, QStringLiteral("b"), {}, {}, false,
                                    QStringLiteral("https://two"), QStringLiteral("k2"), {}},
                                   enabled, providers);
    EXPECT_EQ(enabled, QStringList{QStringLiteral("openrouter")});
    EXPECT_EQ(providers[QStringLiteral("openrouter")].options->baseURL, QStringLiteral("https://one"));
    EXPECT_EQ(providers[QStringLiteral("openrouter")].models.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(OpenCodeConfigBuilderTest, PreviewMasksKeyValuesAndTheFileIsPrivate)
{
    OpenCodeConfigInputs inputs = inputsFor(QStringLiteral("openrouter/pomrick"));
    const QString preview = OpenCodeConfigBuilder::maskedPreview(OpenCodeConfigBuilder::build(inputs).encoded(), 100000);
    EXPECT_FALSE(preview.contains(QLatin1String("proxy-key-123")));
    EXPECT_TRUE(preview.contains(QLatin1String("apiKey")));
    // The preview's length counts characters as a reader sees them: a limit that ends on the
    // second emoji keeps both whole.
    const QByteArray emoji = QStringLiteral(R"({"a":"xx👍👍👍"})").toUtf8();
    const QString whole = OpenCodeConfigBuilder::maskedPreview(emoji, 100000);
    // The limit is measured on the uncut preview, so it holds whatever layout precedes the emoji.
    // Two more characters must keep two emoji; counted in UTF-16 units, two would cover just one,
    // because 👍 takes two units.
    const qsizetype limit = Text::graphemeCount(whole.left(whole.indexOf(QStringLiteral("👍")))) + 2;
    EXPECT_TRUE(OpenCodeConfigBuilder::maskedPreview(emoji, int(limit)).endsWith(QStringLiteral("xx👍👍")));

    const QString workspace = testing::isolatedHome() + QStringLiteral("/ws-config");
    QDir().mkpath(workspace);
    const auto write = OpenCodeConfigBuilder::fileWrite(workspace, inputs);
    testing::runTask(OpenCodeConfigBuilder::writeAndWait(write));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(write.configPath).constData(), &info), 0);
    // The mask drops the file-type bits. Mode 0600 gives the owner alone read and write access,
    // which matters because the stored file holds the unmasked key.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile file(write.configPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(OpenCodeConfig::decoded(file.readAll()), OpenCodeConfigBuilder::build(inputs));
}

} // namespace
} // namespace quorvel
