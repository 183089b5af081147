/*
 * Checks how a launch specification for a terminal agent is put together from the workspace
 * folder, the installed runtimes, the inherited PATH and the local API file, along with the
 * helpers it builds on. The tests create real files in the support directory and change variables
 * of the whole process, then put both back. The order of the PATH entries is part of what is
 * checked, as is the agreement between the full environment and the updates kept for after the
 * shell profile.
 */
#include "shared/agents/AgentLaunchSpec.h"
#include "shared/agents/ProcessEnvironment.h"

#include "platform/foundation/PlatformPaths.h"
#include "shared/runtimes/TerminalLaunchSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace quorvel;
using Agent = AgentLaunchSpec::TerminalModeAgent;

namespace {

// Creates a minimal script with its missing parent folders, as QFile::open does not make them. A
// failed ASSERT leaves just this helper, so the calling test goes on.
void writeExecutable(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

TEST(ProcessEnvironment, SeesVariablesSetWhileRunning)
{
    // The "=" inside the value shows that a variable is split at its first "=". The lookup after
    // qunsetenv shows that the environment is read anew on the second call.
    qputenv("QUORVEL_LIVE_TEST", "a=b");
    const auto environment = liveProcessEnvironment();
    EXPECT_EQ(environment.value("QUORVEL_LIVE_TEST"), "a=b");
    qunsetenv("QUORVEL_LIVE_TEST");
    EXPECT_FALSE(liveProcessEnvironment().contains("QUORVEL_LIVE_TEST"));
    EXPECT_EQ(environmentAssignments({{"A", "1"}, {"B", "x=y"}}), (QStringList{"A=1", "B=x=y"}));
    EXPECT_TRUE(environmentAssignments({}).isEmpty());
}

TEST(AgentLaunchSpec, ComposesPathAndVariablesInOrder)
{
    quorvel::testing::ScratchDir scratch;
    const QString workspace = scratch.filePath("ws");
    QDir().mkpath(workspace + "/.quorvel/bin");
    const QString runtimes = PlatformPaths::quorvelSupportDirectory() + "/runtimes";
    writeExecutable(runtimes + "/ffmpeg/ffmpeg");
    writeExecutable(runtimes + "/node/bin/node");
    QDir().mkpath(PlatformPaths::quorvelSupportDirectory());
    {
        // The block closes the file, which flushes the JSON to disk before make() is called.
        QFile api(PlatformPaths::quorvelSupportDirectory() + "/local_api.json");
        ASSERT_TRUE(api.open(QIODevice::WriteOnly));
        api.write(R"({"port":19876,"secret":"s3"})");
    }
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", "/usr/bin:/custom");

    const AgentLaunchSpec codex = AgentLaunchSpec::make(Agent::codex, workspace, QStringLiteral("  draft-1 \n"));
    const QStringList path = codex.environment.value("PATH").split(':');
    // The workspace's own tools win over the runtimes, and these over the system folders.
    EXPECT_EQ(path.mid(0, 3), (QStringList{workspace + "/.quorvel/bin", runtimes + "/node/bin", runtimes + "/ffmpeg"}));
    // The inherited PATH follows the standard folders unchanged, without removing duplicates, so
    // "/usr/bin" stands there twice.
    EXPECT_EQ(path.mid(3), (QStringList{"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin",
                                        "/usr/bin", "/custom"}));
    EXPECT_EQ(codex.postProfilePrependedPathEntries, path.mid(0, 3));
    EXPECT_EQ(codex.environment.value("QUORVEL_DRAFT_SESSION_ID"), "draft-1");
    EXPECT_EQ(codex.environment.value("QUORVEL_LOCAL_API"), "http://localhost:19876");
    EXPECT_EQ(codex.environment.value("QUORVEL_LOCAL_SECRET"), "s3");
    // The secret and PATH are in the environment but left out of the updates; the loop below
    // checks that what the updates do hold has the same values as the environment.
    EXPECT_FALSE(codex.postProfileEnvironmentUpdates.contains("QUORVEL_LOCAL_SECRET"));
    EXPECT_FALSE(codex.postProfileEnvironmentUpdates.contains("PATH"));
    EXPECT_EQ(codex.environment.value("TERM"), "xterm-256color");
    EXPECT_EQ(codex.skipFlag, "--dangerously-bypass-approvals-and-sandbox");
    for (auto it = codex.postProfileEnvironmentUpdates.cbegin(); it != codex.postProfileEnvironmentUpdates.cend(); ++it)
        EXPECT_EQ(codex.environment.value(it.key()), it.value()) << it.key().toStdString();
    // No Python runtime at all: one warning, and the tool still starts.
    ASSERT_FALSE(codex.startupWarnings.isEmpty());
    EXPECT_TRUE(codex.startupWarnings[0].startsWith("Python runtime is unavailable for workspace ws."));

    const AgentLaunchSpec claude = AgentLaunchSpec::make(Agent::claude, workspace, QStringLiteral(" \n"));
    // For this agent the Node folder stays off PATH, and the runtime is named through QUORVEL_NODE
    // instead.
    EXPECT_FALSE(claude.environment.value("PATH").contains(runtimes + "/node/bin"));
    EXPECT_EQ(claude.environment.value("QUORVEL_NODE"), runtimes + "/node/bin/node");
    EXPECT_EQ(claude.executableName, QStringLiteral("claude"));

    // The folder's path is used without a trailing "/", however it was given.
    const AgentLaunchSpec slashed = AgentLaunchSpec::make(Agent::claude, workspace + "/", std::nullopt);
    EXPECT_EQ(slashed.environment.value("QUORVEL_PROJECT_DIR"), workspace);
    EXPECT_EQ(slashed.environment.value("QUORVEL_REMOTION_DIR"), workspace + "/.quorvel/remotion");
    EXPECT_EQ(slashed.environment.value("QUORVEL_SKILLS_DIR"), workspace + "/.quorvel/skills");
    EXPECT_EQ(slashed.postProfilePrependedPathEntries.value(0), workspace + "/.quorvel/bin");
    EXPECT_TRUE(slashed.startupWarnings.value(0).startsWith("Python runtime is unavailable for workspace ws."));

    // A plain shell has no agent program to start, hence no executable name, no skip flag and no
    // Node variable.
    const AgentLaunchSpec shell = AgentLaunchSpec::make(Agent::shell, workspace, std::nullopt);
    EXPECT_FALSE(shell.executableName.has_value());
    EXPECT_TRUE(shell.skipFlag.isEmpty());
    EXPECT_FALSE(shell.environment.contains("QUORVEL_NODE"));

    qputenv("PATH", savedPath);
    // These files lie in the support directory, outside the scratch folder, and other tests read
    // the same local_api.json.
    QFile::remove(PlatformPaths::quorvelSupportDirectory() + "/local_api.json");
    QDir(runtimes).removeRecursively();
}

TEST(TerminalLaunchSupport, UniqueTrimmedEntriesAndLocalAPIConfig)
{
    // Entries are compared after trimming: "/a" repeats " /a " and is dropped, the first
    // occurrence keeps its place, and "\n" trims to nothing.
    EXPECT_EQ(uniqueTrimmedEntries({" /a ", "/b", "", "/a", "\n"}), (QStringList{"/a", "/b"}));
    const QString file = PlatformPaths::quorvelSupportDirectory() + "/local_api.json";
    QDir().mkpath(PlatformPaths::quorvelSupportDirectory());
    // 70000 lies above 65535, the highest port; a port given as a string is not converted; a
    // top-level array is not a configuration object.
    const std::pair<const char *, std::optional<int>> cases[] = {
        {R"({"port":70000})", std::nullopt},
        {R"({"port":"19876"})", std::nullopt},
        {R"({"port":19876})", 19876},
        {R"([1])", std::nullopt},
    };
    for (const auto &[text, port] : cases) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        // Closing flushes the buffered text, which the read below needs.
        out.close();
        auto config = TerminalInstanceManager::readLocalAPIConfig();
        EXPECT_EQ(config.has_value(), port.has_value()) << text;
        // Keeps a failed check above from leading to the dereference of an empty optional.
        if (config && port) {
            EXPECT_EQ(config->port, *port);
            EXPECT_FALSE(config->secret.has_value());
        }
    }
    QFile::remove(file);
}
