/*
 * Checks how the coordinator detects credentials, keeps the stored binary path and install source
 * in step with what is found on disk, and runs an install. The locating and installing functions
 * are replaced by lambdas, so no real installation is touched. Results are read both from the
 * coordinator and from StandardDefaults, which outlives it: a later coordinator starts from what
 * an earlier one stored. Asynchronous work needs the event loop, run here through runTask and
 * processEventsUntil.
 */
#include "shared/agents/ClaudeCodeAuthCoordinator.h"

#include "platform/foundation/PlatformPaths.h"
#include "shared/config/StandardDefaults.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace quorvel;
namespace Installer = quorvel::ClaudeCodeInstaller;

namespace {

const QString binaryPathKey = QStringLiteral("dev.claudeCodeBinaryPath");
const QString installSourceKey = QStringLiteral("dev.claudeCodeInstallSource");
const QString backendKey = QStringLiteral("dev.chatAgentBackend");

// Starts each test without stored defaults, API key or credentials file, since these are shared by
// the tests of the process, and provides an executable stand-alone script to be found as the
// binary.
class ClaudeCodeAuthCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString &key : {binaryPathKey, installSourceKey, backendKey})
            StandardDefaults::remove(key);
        qunsetenv("ANTHROPIC_API_KEY");
        QFile::remove(credentialsFile());
        m_executable = m_scratch.path() + QStringLiteral("/claude");
        QFile file(m_executable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        // The owner's execute bit matters: the cached coordinator further down accepts the stored
        // path as that of an executable.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void TearDown() override { qunsetenv("ANTHROPIC_API_KEY"); }

    static QString credentialsFile() { return PlatformPaths::homeDirectory() + QStringLiteral("/.claude/.credentials.json"); }

    // An installer whose search gives a fixed answer; nullopt means nothing was found. The path is
    // captured by value because the lambda is used after this function has returned.
    ClaudeCodeAuthCoordinator::Installer locating(std::optional<QString> path)
    {
        ClaudeCodeAuthCoordinator::Installer installer;
        installer.locateClaudeBinary = [path] { return path; };
        return installer;
    }

    quorvel::testing::ScratchDir m_scratch;
    QString m_executable;
};

} // namespace

TEST_F(ClaudeCodeAuthCoordinatorTest, credentialsComeFromTheFileOrANonEmptyApiKey)
{
    EXPECT_FALSE(ClaudeCodeAuthCoordinator::detectCredentials());
    // A variable that is set but empty counts as no key.
    qputenv("ANTHROPIC_API_KEY", "");
    EXPECT_FALSE(ClaudeCodeAuthCoordinator::detectCredentials());
    qputenv("ANTHROPIC_API_KEY", "sk-test");
    EXPECT_TRUE(ClaudeCodeAuthCoordinator::detectCredentials());
    qunsetenv("ANTHROPIC_API_KEY");
    ASSERT_TRUE(QDir().mkpath(PlatformPaths::homeDirectory() + QStringLiteral("/.claude")));
    QFile file(credentialsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is left empty on purpose: its presence is enough for the detection, and its content
    // plays no part.
    file.close();
    EXPECT_TRUE(ClaudeCodeAuthCoordinator::detectCredentials());
    QFile::remove(credentialsFile());
}

TEST_F(ClaudeCodeAuthCoordinatorTest, aVanishedExecutableClearsTheDefaultsAndMovesOnlyPrintModeChatToTheHostedAgent)
{
    // Both backends lose the same binary. Just "claudecode" is moved to "opencode", and a status
    // message appears only with that switch.
    struct Case {
        const char *name;
        QString backend;
        QString expectedBackend;
        bool switched;
    } cases[] = {
        {"print mode falls back", QStringLiteral("claudecode"), QStringLiteral("opencode"), true},
        {"terminal mode is left alone", QStringLiteral("claudecodePTY"), QStringLiteral("claudecodePTY"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No file is ever created at this path, so the defaults describe an installation that is
        // gone.
        StandardDefaults::setString(binaryPathKey, m_scratch.path() + QStringLiteral("/deleted-claude"));
        StandardDefaults::setString(installSourceKey, QStringLiteral("userManaged"));
        StandardDefaults::setString(backendKey, c.backend);
        ClaudeCodeAuthCoordinator coordinator(locating(std::nullopt));
        EXPECT_FALSE(coordinator.isInstalled()) << "a stored path whose file is gone is not trusted";
        // The constructor already reports not installed; it is the refresh that rewrites the
        // defaults.
        quorvel::testing::runTask(coordinator.refreshInstallStatus());
        EXPECT_EQ(StandardDefaults::stringValue(installSourceKey), QStringLiteral("notInstalled"));
        EXPECT_FALSE(StandardDefaults::hasObject(binaryPathKey));
        EXPECT_EQ(StandardDefaults::stringValue(backendKey), c.expectedBackend);
        EXPECT_EQ(coordinator.statusMessage().has_value(), c.switched);
        if (c.switched) {
            EXPECT_EQ(*coordinator.statusMessage(), QStringLiteral("Claude Code binary no longer detected — switched chat backend to Quorvel."));
        }
    }
}

TEST_F(ClaudeCodeAuthCoordinatorTest, aFoundExecutableIsRecordedKeepingAKnownInstallSource)
{
    // A source that is already known must survive the refresh, which learns the path but not where
    // the binary came from.
    StandardDefaults::setString(installSourceKey, QStringLiteral("bundledFallback"));
    ClaudeCodeAuthCoordinator coordinator(locating(m_executable));
    quorvel::testing::runTask(coordinator.refreshInstallStatus());
    EXPECT_TRUE(coordinator.isInstalled());
    EXPECT_EQ(coordinator.binaryPath(), m_executable);
    EXPECT_EQ(StandardDefaults::stringValue(binaryPathKey), m_executable);
    EXPECT_EQ(StandardDefaults::stringValue(installSourceKey), QStringLiteral("bundledFallback"));

    // Changes the default behind the coordinator's back. Applying the path it already holds must
    // leave this value alone, while a different path replaces "notInstalled" with "userManaged".
    StandardDefaults::setString(installSourceKey, QStringLiteral("notInstalled"));
    coordinator.applyInstallStatus(m_executable, false);
    EXPECT_EQ(StandardDefaults::stringValue(installSourceKey), QStringLiteral("notInstalled")) << "the same path writes nothing";
    coordinator.applyInstallStatus(m_executable + QStringLiteral("-other"), false);
    EXPECT_EQ(StandardDefaults::stringValue(installSourceKey), QStringLiteral("userManaged"));

    // Stores the path of the real script again, because the "-other" path has no file and the new
    // coordinator below checks the stored one.
    coordinator.applyInstallStatus(m_executable, false);
    ClaudeCodeAuthCoordinator cached;
    EXPECT_TRUE(cached.isInstalled()) << "an executable stored path is trusted at construction";
}

TEST_F(ClaudeCodeAuthCoordinatorTest, oneInstallRunsAndItsTextsEndInTheOutcome)
{
    // Atomic because the install runs on another thread. It has to: on the test's own thread, the
    // wait inside it would block before set_value is reached.
    std::atomic<int> installs{0};
    // The install holds until both requests are in, so the second one surely meets it running.
    std::promise<void> bothAsked;
    std::shared_future<void> asked = bothAsked.get_future().share();
    ClaudeCodeAuthCoordinator::Installer installer = locating(std::nullopt);
    installer.install = [&, asked](const Installer::Progress &progress, const CancellationToken &) {
        ++installs;
        asked.wait();
        progress(QStringLiteral("Checking for existing Claude Code installation…"));
        progress(QStringLiteral("added 3 packages"));
        return Installer::InstallResult{m_executable, Installer::InstallRoute::systemNpm};
    };
    ClaudeCodeAuthCoordinator coordinator(installer);
    QStringList shown;
    // The signal may fire without a new text, so a repeat of the last one is skipped and the list
    // shows just the changes.
    QObject::connect(&coordinator, &ClaudeCodeAuthCoordinator::changed, [&] {
        if (coordinator.statusMessage() && (shown.isEmpty() || shown.last() != *coordinator.statusMessage()))
            shown << *coordinator.statusMessage();
    });
    // The second request arrives while the first install is held, and must be ignored: the counter
    // ends at 1. Releasing the promise before both calls would let the first install finish early
    // and make the outcome depend on timing.
    coordinator.startInstall();
    coordinator.startInstall();
    EXPECT_TRUE(coordinator.isInstalling());
    bothAsked.set_value();
    // Processing events lets the texts and the result from the install thread reach the
    // coordinator.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return !coordinator.isInstalling(); }));
    EXPECT_EQ(installs.load(), 1);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Starting Claude Code install…"), QStringLiteral("Checking for existing Claude Code installation…"),
                                  QStringLiteral("added 3 packages"), QStringLiteral("Claude Code is ready at ") + m_executable + QLatin1Char('.')}));
    EXPECT_TRUE(coordinator.isInstalled());

    // The return type is spelled out because a body that only throws would be deduced as returning
    // void.
    installer.install = [](const Installer::Progress &, const CancellationToken &) -> Installer::InstallResult {
        throw Installer::InstallError::npmInstallFailed(1, QStringLiteral("E404"));
    };
    ClaudeCodeAuthCoordinator failing(installer);
    failing.startInstall();
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return !failing.isInstalling(); }));
    // The text is built from the exit code 1 and the detail "E404". A failed install leaves an
    // error and no status message, so the starting text does not linger.
    EXPECT_EQ(failing.errorMessage(), QStringLiteral("npm install failed (exit 1). E404"));
    EXPECT_FALSE(failing.statusMessage().has_value());
}
