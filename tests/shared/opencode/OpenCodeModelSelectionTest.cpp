/*
 * Checks how a model choice is compared with another, how a change to it is applied, and how it
 * becomes a launch configuration. A change of effort goes through a rebuild callback that writes
 * real files into a scratch workspace, while a change of model only reports that a restart is
 * needed. The launch test works through one credential file on disk, first absent from its setup,
 * then expired, then valid, so its steps depend on their order.
 */
#include "shared/opencode/OpenCodeModelSelection.h"

#include "platform/foundation/AtomicFile.h"
#include "shared/agents/OpenCodeError.h"
#include "shared/config/StandardDefaults.h"
#include "shared/opencode/OpenCodeAuthService.h"
#include "shared/opencode/OpenCodeProvider.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

TEST(OpenCodeModelSelectionTest, MatchingComparesTrimmedAndCaseSensitive)
{
    // Whitespace around either part is ignored, but "High" differs from "high", and a missing
    // effort does not match a set one.
    const OpenCodeModelSelection selection(QStringLiteral("openai/gpt-5"), QStringLiteral("high"));
    EXPECT_TRUE(selection.matchesModelConfig(QStringLiteral(" openai/gpt-5\n"), QStringLiteral(" high ")));
    EXPECT_FALSE(selection.matchesModelConfig(QStringLiteral("openai/gpt-5"), QStringLiteral("High")));
    EXPECT_FALSE(selection.matchesModelConfig(QStringLiteral("openai/gpt-5"), std::nullopt));
    // An empty string is still a value for the optional effort, so it does not match a selection
    // that has no effort at all.
    EXPECT_FALSE(OpenCodeModelSelection(QStringLiteral("openai/gpt-5")).matchesModelConfig(QStringLiteral("openai/gpt-5"), QString()));
}

TEST(OpenCodeModelSelectionTest, EffortChangeRewritesTheRunningConfigModelChangeAsksForRestart)
{
    testing::ScratchDir workspace;
    const QString config = workspace.filePath(QStringLiteral("opencode.json"));
    OpenCodeModelSelection selection(QStringLiteral("anthropic/claude-opus-4-8"), QStringLiteral("low"));
    int rebuilds = 0;
    // The lambda captures `selection` by reference and reads it when called. The new effort
    // reaches the file only because updateModelConfig stores it before calling the rebuild.
    const auto rebuild = [&]() {
        ++rebuilds;
        OpenCodeConfigInputs inputs;
        inputs.launch = buildLaunchConfiguration(selection.modelId(), QStringLiteral("qvpk_key"), false,
                                                 QDateTime::currentDateTimeUtc());
        inputs.backendURL = QStringLiteral("https://backend.example");
        inputs.reasoningEffort = selection.reasoningEffort();
        inputs.writesLog = false;
        return OpenCodeConfigBuilder::writeOpenCodeConfig(workspace.path(), inputs);
    };
    // The padded id counts as the same model, so the result is false: no restart is needed.
    EXPECT_FALSE(selection.updateModelConfig(QStringLiteral(" anthropic/claude-opus-4-8 "), QStringLiteral("high"), rebuild, false));
    // The callback has already run when updateModelConfig returns; only the file itself may appear
    // later, which is why the checks below process events.
    EXPECT_EQ(rebuilds, 1);
    ASSERT_TRUE(testing::processEventsUntil([&] { return QFileInfo::exists(config); }));
    // A file that cannot be opened or does not parse yet counts as not ready and is tried again,
    // since parsing with exceptions off yields a discarded value that is not an object.
    EXPECT_TRUE(testing::processEventsUntil([&] {
        QFile file(config);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        return json.is_object()
            && json["provider"]["anthropic"]["models"]["claude-opus-4-8"]["options"]["reasoningEffort"] == "high";
    }));
    // Masking leaves just the two read bits, and both must be clear: the config may not be
    // readable by group or others.
    EXPECT_EQ(QFileInfo(config).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_TRUE(QFileInfo::exists(workspace.filePath(QStringLiteral(".opencode/quorvel-instructions.md"))));

    // A failing rebuild is only logged.
    const auto failing = []() -> OpenCodeConfigFileWrite { throw OpenCodeError::configurationError(QStringLiteral("boom")); };
    EXPECT_FALSE(selection.updateModelConfig(QStringLiteral("anthropic/claude-opus-4-8"), QStringLiteral("max"), failing, false));
    // The new effort stays in the selection even though the rebuild threw; it is not rolled back
    // to "high".
    EXPECT_EQ(selection.reasoningEffort(), QStringLiteral("max"));

    // A new model, running or not, asks for a restart and writes nothing.
    EXPECT_TRUE(selection.updateModelConfig(QStringLiteral("openai/gpt-5"), std::nullopt, rebuild, false));
    // Still 1 from the first change: the failing callback does not count, and the model change
    // never called `rebuild`.
    EXPECT_EQ(rebuilds, 1);
    // The selection already holds the new model, although the restart is left to the caller.
    EXPECT_EQ(selection.modelId(), QStringLiteral("openai/gpt-5"));
}

TEST(OpenCodeModelSelectionTest, LaunchConfigurationChecksKeyAndDirectSignIn)
{
    // One fixed time is passed to every call, so expiry does not depend on how long the test
    // takes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A key of two spaces is trimmed to nothing and counts as missing. FAIL() ends the test if no
    // exception comes; the catch is written out so the message can be checked.
    try {
        buildLaunchConfiguration(QStringLiteral("openai/gpt-5"), QStringLiteral("  "), true, now);
        FAIL();
    } catch (const OpenCodeError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("OpenCode cannot launch: backend LLM proxy auth is not available.")));
    }
    const auto proxied = buildLaunchConfiguration(QStringLiteral("openai/gpt-5"), QStringLiteral(" qvpk_k\n"), false, now);
    EXPECT_FALSE(proxied.usesDirectOpenAIAuth);
    EXPECT_EQ(proxied.apiKey, QStringLiteral("qvpk_k"));

    // Wanted, but the credential has expired: no launch.
    const QString global = OpenCodeAuthService::globalAuthFilePath();
    QDir().mkpath(QFileInfo(global).absolutePath());
    // Expiry is in milliseconds since the epoch, so 1000 is one second into 1970 and long past.
    AtomicFile::write(global, R"({"openai":{"access":"a","expires":1000}})", AtomicFile::secretMode);
    try {
        buildLaunchConfiguration(QStringLiteral("openai/gpt-5"), QStringLiteral("qvpk_k"), true, now);
        FAIL();
    } catch (const OpenCodeError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("ChatGPT subscription auth is expired. Authenticate again, then retry."));
    }
    EXPECT_THROW(buildLaunchConfiguration(QStringLiteral("openai/o3"), QStringLiteral("qvpk_k"), true, now), OpenCodeAuthError);
    // Not openai: the sign-in is never reused.
    EXPECT_FALSE(buildLaunchConfiguration(QStringLiteral("anthropic/claude-opus-4-8"), QStringLiteral("qvpk_k"), true, now)
                     .usesDirectOpenAIAuth);

    // Replaces the expired credential with one that ends 3600 seconds, or 3,600,000 milliseconds,
    // after `now`. The same call that threw above must now choose direct sign-in.
    AtomicFile::write(global, QByteArray(R"({"openai":{"access":"a","expires":)")
                                  + QByteArray::number(now.addSecs(3600).toMSecsSinceEpoch()) + "}}",
                      AtomicFile::secretMode);
    EXPECT_TRUE(buildLaunchConfiguration(QStringLiteral("openai/gpt-5"), QStringLiteral("qvpk_k"), true, now).usesDirectOpenAIAuth);
    {
        // The credential is still valid here, so the variable alone turns the result of the
        // previous call around. The braces keep `forced` alive for this one check.
        const testing::ScopedEnvironment forced("QUORVEL_FORCE_BACKEND_LLM_PROXY_AUTH", QByteArray("1"));
        EXPECT_FALSE(buildLaunchConfiguration(QStringLiteral("openai/gpt-5"), QStringLiteral("qvpk_k"), true, now).usesDirectOpenAIAuth);
    }
    // The path is global, not part of a scratch folder, so a leftover credential could change the
    // outcome of later tests.
    QFile::remove(global);
}

} // namespace
} // namespace quorvel
