/*
 * Checks how the launch mode is read from the arguments, how the broker's environment is set from
 * a Contents folder, and how that folder is derived from the executable's path. The first and last
 * checks work on plain values. The environment check builds a bundle in a scratch folder step by
 * step and calls configureBrokerEnvironment after each stage, so every later call also meets the
 * variables left by the one before.
 */
#include "final-cut-agent/broker/BrokerStartup.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;
using Kind = BrokerLaunchMode::Kind;

namespace {

TEST(BrokerStartup, FlagsAreExaminedInOrderAndMatchWholeArguments)
{
    // Precedence belongs to the flag, not to its position: --fcp-selftest wins over a library flag
    // that stands before it, and the runtime flag wins over both a view flag and its folder. A
    // flag short of its operands gives the default mode, as does the "=" form, and of two equal
    // flags the first counts.
    const struct {
        QStringList arguments;
        BrokerLaunchMode expected;
    } cases[] = {
        {{}, {}},
        {{"--fcp-selftest", "/w", "--commandpost-runtime-selftest"}, {Kind::runtimeSelfTest, {}, {}}},
        {{"--fcp-selftest-intents", "/a", "--fcp-selftest-library", "/b", "/lib"}, {Kind::intentSelfTest, "/a", {}}},
        {{"--fcp-selftest-library", "/b", "/lib", "--fcp-selftest", "/w"}, {Kind::viewSelfTest, "/w", {}}},
        {{"--fcp-selftest"}, {}},
        {{"--fcp-selftest-library", "/b"}, {}},
        {{"--fcp-selftest-library", "/b", "/lib"}, {Kind::librarySelfTest, "/b", "/lib"}},
        {{"--fcp-selftest-intents=/a"}, {}},
        {{"--fcp-selftest-intents", "/a", "--fcp-selftest-intents", "/b"}, {Kind::intentSelfTest, "/a", {}}},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(brokerLaunchMode(testCase.arguments), testCase.expected) << testCase.arguments.join(' ').toStdString();
}

TEST(BrokerStartup, TheEnvironmentNamesTheResourcesAndTheBundledTool)
{
    quorvel::testing::ScratchDir scratch;
    const QString contents = scratch.filePath("Quorvel.app/Contents");
    const QString extensionResources = contents + "/PlugIns/QuorvelDazovUreZezazadi.appex/Contents/Resources";
    // These variables belong to the whole process, so each is put into a known state first,
    // whatever the test run inherited.
    const quorvel::testing::ScopedEnvironment cli("QUORVEL_CLI", QByteArray("/inherited/quorvel"));
    const quorvel::testing::ScopedEnvironment resources("QUORVEL_APP_RESOURCES_DIR", std::nullopt);
    const quorvel::testing::ScopedEnvironment broker("QUORVEL_FINAL_CUT_AGENT_BROKER", std::nullopt);

    // Nothing marks a folder: the application's resources, even though it does not exist, and
    // the inherited tool stays.
    configureBrokerEnvironment(contents);
    EXPECT_EQ(qEnvironmentVariable("QUORVEL_FINAL_CUT_AGENT_BROKER"), QStringLiteral("1"));
    EXPECT_EQ(qEnvironmentVariable("QUORVEL_APP_RESOURCES_DIR"), contents + "/Resources");
    EXPECT_EQ(qEnvironmentVariable("QUORVEL_CLI"), QStringLiteral("/inherited/quorvel"));

    // The marker only in the extension's resources, with an executable tool there.
    QDir().mkpath(extensionResources + "/OpenCodeTools");
    QDir().mkpath(extensionResources + "/QuorvelCLI");
    // The marker is an empty file, so its presence alone decides. The temporary QFile closes it at
    // the end of the statement.
    QFile(extensionResources + "/OpenCodeTools/propose_fcpxml_project.js").open(QIODevice::WriteOnly);
    QFile tool(extensionResources + "/QuorvelCLI/quorvel");
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.close();
    configureBrokerEnvironment(contents);
    // The resources folder replaces the one set by the first call, even though the tool beside the
    // marker cannot be used yet: the two choices are made separately.
    EXPECT_EQ(qEnvironmentVariable("QUORVEL_APP_RESOURCES_DIR"), extensionResources);
    EXPECT_EQ(qEnvironmentVariable("QUORVEL_CLI"), QStringLiteral("/inherited/quorvel")) << "not executable yet";
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    configureBrokerEnvironment(contents);
    EXPECT_EQ(qEnvironmentVariable("QUORVEL_CLI"), extensionResources + "/QuorvelCLI/quorvel");
}

TEST(BrokerStartup, TheContentsFolderIsFoundFromTheExecutable)
{
    EXPECT_EQ(brokerContentsDirectory("/opt/Quorvel.app/Contents/MacOS/QuorvelFinalCutAgent"),
              QStringLiteral("/opt/Quorvel.app/Contents"));
    EXPECT_EQ(brokerContentsDirectory("/opt/Quorvel.app/Contents/Library/LaunchServices/QuorvelFinalCutAgent"),
              QStringLiteral("/opt/Quorvel.app/Contents"));
    // With no Contents folder in the path, the result is two levels above the executable's own
    // folder: /opt/a/b/c leads to /opt/a.
    EXPECT_EQ(brokerContentsDirectory("/opt/a/b/c/QuorvelFinalCutAgent"), QStringLiteral("/opt/a"));
}

} // namespace
