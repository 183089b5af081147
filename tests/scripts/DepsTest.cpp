#include "platform/process/ChildProcess.h"
#include "tests/fakes/FakeNpmRegistry.h"
#include "tests/testkit/FolderListing.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Writes what OpenCode writes wherever it starts: folders in the home and in the temporary folder.
constexpr const char *leavesOpenCodeFolders = "mkdir -p \"$HOME/.cache/opencode/bin\" \"$HOME/.config/opencode\" "
                                              "\"$HOME/.local/share/opencode/log\" \"$HOME/.local/state/opencode\" "
                                              "\"${TMPDIR:-/tmp}/opencode\"\n";

bool copyScript(const QString &relative, const QString &checkoutCopy)
{
    const QString target = checkoutCopy + u'/' + relative;
    return QDir().mkpath(QFileInfo(target).absolutePath()) && QFile::copy(sourceDir() + u'/' + relative, target);
}

// A checkout without its tools folder: scripts/deps installs both coding agents' command lines
// into it from the registry (a loopback one here, whose packages behave like the real ones: the
// OpenCode package's install script and its version check leave OpenCode's folders wherever they
// run). The user's home and temporary folder are as they were, and the tools are in place.
TEST(Deps, InstallsTheAgentToolsWithoutLeavingAnythingInTheHomeOrTheTemporaryFolder)
{
    ScratchDir scratch;
    const QString checkoutCopy = scratch.filePath(QStringLiteral("checkout"));
    ASSERT_TRUE(copyScript(QStringLiteral("scripts/deps"), checkoutCopy));
    ASSERT_TRUE(copyScript(QStringLiteral("scripts/lib/usage.sh"), checkoutCopy));
    // OpenCode's plugin package is installed from the lock file the checkout ships.
    for (const QString &file : {QStringLiteral("package.json"), QStringLiteral("package-lock.json")})
        ASSERT_TRUE(copyScript(QStringLiteral("resources/opencode-plugin/") + file, checkoutCopy));
    const QString home = scratch.filePath(QStringLiteral("home"));
    const QString temporary = scratch.filePath(QStringLiteral("tmp"));
    const QString npmCache = scratch.filePath(QStringLiteral("npm-cache"));
    for (const QString &folder : {home, temporary, npmCache})
        ASSERT_TRUE(QDir().mkpath(folder));

    FakeNpmRegistry registry;
    registry.publish(QStringLiteral("@anthropic-ai/claude-code"), QStringLiteral("2.1.328"), R"({"bin": {"claude": "cli.sh"}})",
                     {{QStringLiteral("cli.sh"), {"#!/bin/sh\necho '2.1.328 (Claude Code)'\n", true}}});
    registry.publish(QStringLiteral("opencode-ai"), QStringLiteral("1.18.33"),
                     R"({"bin": {"opencode": "bin/opencode"}, "scripts": {"postinstall": "sh ./postinstall.sh"}})",
                     {{QStringLiteral("postinstall.sh"), {leavesOpenCodeFolders, false}},
                      {QStringLiteral("bin/opencode"), {QByteArray("#!/bin/sh\n") + leavesOpenCodeFolders + "echo 1.18.33\n", true}}});

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "npm_config_userconfig"})
        environment.remove(QString::fromLatin1(variable));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    environment.insert(QStringLiteral("npm_config_registry"), registry.url());
    // Where this user's npm keeps its cache; it stays there.
    environment.insert(QStringLiteral("npm_config_cache"), npmCache);
    environment.insert(QStringLiteral("npm_config_update_notifier"), QStringLiteral("false"));
    auto child = ChildProcess::spawn(
        {.program = QStringLiteral("bash"), .arguments = {checkoutCopy + QStringLiteral("/scripts/deps")}, .environment = environment});
    const auto output = child->communicate({}, ChildProcess::Clock::now() + startupWait() * 4);
    const auto status = child->waitForExit(std::chrono::seconds(10));
    const std::string printed = output.standardOutput.toStdString() + output.standardError.toStdString();
    if (printed.find("missing packages") != std::string::npos)
        GTEST_SKIP() << "this machine lacks packages scripts/deps would install: " << printed;
    ASSERT_TRUE(status && status->isExit() && status->code == 0) << printed;

    const QString tools = checkoutCopy + QStringLiteral("/.tools/agents/bin/");
    EXPECT_TRUE(QFileInfo(tools + QStringLiteral("claude")).isExecutable()) << printed;
    EXPECT_TRUE(QFileInfo(tools + QStringLiteral("opencode")).isExecutable()) << printed;
    EXPECT_EQ(printed.find("does not report version"), std::string::npos) << printed;
    EXPECT_EQ(folderListing(home), "") << "scripts/deps left this in the home";
    EXPECT_EQ(folderListing(temporary), "") << "scripts/deps left this in the temporary folder";
    EXPECT_GT(registry.tarballDownloads(QStringLiteral("opencode-ai")), 0);
    EXPECT_NE(folderListing(npmCache), "") << "npm keeps its cache where this user has it";
}

} // namespace
