#include "shared/opencode/OpenCodeAuthCoordinator.h"

#include "platform/foundation/PlatformPaths.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace quorvel {
namespace {

struct SignIn {
    explicit SignIn(const QString &mode, std::optional<QString> executable = testing::fakePath(QStringLiteral("opencode")))
    {
        QFile::remove(OpenCodeAuthService::globalAuthFilePath());
        services.awaitOnboardingComplete = []() -> QCoro::Task<> { co_return; };
        services.locateOpenCodeBinary = [executable] { return executable; };
        services.authProcessEnvironment = [this, mode] {
            QMap<QString, QString> environment;
            const auto system = QProcessEnvironment::systemEnvironment();
            for (const QString &name : system.keys())
                environment.insert(name, system.value(name));
            environment.insert(QStringLiteral("HOME"), PlatformPaths::homeDirectory());
            environment.insert(QStringLiteral("XDG_DATA_HOME"), PlatformPaths::homeDirectory() + QStringLiteral("/.local/share"));
            environment.insert(QStringLiteral("FAKE_OPENCODE_AUTH"), mode);
            environment.insert(QStringLiteral("FAKE_OPENCODE_ARGV"), scratch.filePath(QStringLiteral("argv")));
            environment.insert(QStringLiteral("FAKE_OPENCODE_INPUT_CLOSED"), inputClosedMarker());
            environment.insert(QStringLiteral("FAKE_OPENCODE_SIGNALS"), signalsRecord());
            return environment;
        };
        services.openURL = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        services.now = [] { return QDateTime::currentDateTimeUtc(); };
        services.terminationGrace = std::chrono::milliseconds(500);
    }

    OpenCodeAuthCoordinator &coordinator()
    {
        if (!instance)
            instance = std::make_unique<OpenCodeAuthCoordinator>(services);
        return *instance;
    }

    bool waitUntilIdle() { return testing::processEventsUntil([&] { return !coordinator().isAuthenticating(); }); }
    QString inputClosedMarker() const { return scratch.filePath(QStringLiteral("input-closed")); }
    QString signalsRecord() const { return scratch.filePath(QStringLiteral("signals")); }

    testing::ScratchDir scratch;
    OpenCodeAuthCoordinator::Services services;
    QList<QUrl> opened;
    std::unique_ptr<OpenCodeAuthCoordinator> instance;
};

// Waits without running events (the caller is inside the coordinator's own call) for a file the
// tool makes, up to the time a real program is given to start.
bool fileAppears(const QString &path)
{
    const auto deadline = std::chrono::steady_clock::now() + testing::startupWait();
    while (!QFileInfo::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool groupIsGone(pid_t group)
{
    return ::kill(-group, 0) != 0 && errno == ESRCH;
}

TEST(OpenCodeAuthCoordinatorTest, ToolPrintsALinkAndWritesTheCredential)
{
    SignIn signIn(QStringLiteral("success"));
    auto &coordinator = signIn.coordinator();
    EXPECT_EQ(coordinator.chatGPTAuthStatus().kind, ChatGPTAuthStatus::Kind::missing);
    coordinator.startAuthentication();
    EXPECT_EQ(coordinator.statusMessage(), QStringLiteral("Preparing OpenCode sign-in..."));
    coordinator.startAuthentication(); // a second start while one runs changes nothing
    ASSERT_TRUE(signIn.waitUntilIdle());
    EXPECT_EQ(coordinator.statusMessage(), QStringLiteral("OpenCode auth connected."));
    EXPECT_EQ(coordinator.errorMessage(), std::nullopt);
    EXPECT_EQ(coordinator.chatGPTAuthStatus().kind, ChatGPTAuthStatus::Kind::valid);
    ASSERT_EQ(signIn.opened.size(), 1);
    EXPECT_EQ(signIn.opened.first(), QUrl(QStringLiteral("https://auth.openai.example/oauth/authorize?client_id=fake&state=s1")));
    EXPECT_FALSE(coordinator.accumulatedOutput().contains(QChar(0x1B)));
    QFile argv(signIn.scratch.filePath(QStringLiteral("argv")));
    ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(argv.readAll()), QStringLiteral("auth\nlogin\n-p\nopenai\n-m\nChatGPT Pro/Plus (browser)\n"));
    QFile::remove(OpenCodeAuthService::globalAuthFilePath());
}

TEST(OpenCodeAuthCoordinatorTest, FailedRunsReportOneLine)
{
    const struct {
        const char *name;
        QString mode;
        std::optional<QString> executable;
        bool withRepair;
        QString error;
    } cases[] = {
        {"exit 1", QStringLiteral("fail"), testing::fakePath(QStringLiteral("opencode")), false,
         QStringLiteral("Error: token exchange failed with status 400")},
        {"exit 0 without a credential", QStringLiteral("no-credential"), testing::fakePath(QStringLiteral("opencode")), false,
         QStringLiteral("OpenCode auth flow exited without writing a valid ChatGPT credential.")},
        {"no executable, no repair", QStringLiteral("success"), std::nullopt, false,
         QStringLiteral("OpenCode is not installed and repair failed: no repair of the OpenCode installation is available")},
        {"no executable after a repair", QStringLiteral("success"), std::nullopt, true,
         QStringLiteral("OpenCode binary not found. Finish onboarding or repair the OpenCode install, then retry.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SignIn signIn(c.mode, c.executable);
        if (c.withRepair)
            signIn.services.repairOpenCodeInstallation = []() -> QCoro::Task<> { co_return; };
        signIn.coordinator().startAuthentication();
        ASSERT_TRUE(signIn.waitUntilIdle());
        EXPECT_EQ(signIn.coordinator().errorMessage(), c.error);
        EXPECT_EQ(signIn.coordinator().statusMessage(), std::nullopt);
        EXPECT_EQ(signIn.coordinator().chatGPTAuthStatus().kind, ChatGPTAuthStatus::Kind::missing);
    }
}

// The Enter the sign-in sends reaches a tool that has already closed its input: the write fails
// and the run ends with the tool's own error, the application still running.
TEST(OpenCodeAuthCoordinatorTest, AToolThatEndsBeforeReadingItsInputIsReportedNotFatal)
{
    SignIn signIn(QStringLiteral("early-exit"));
    auto &coordinator = signIn.coordinator();
    // The status turns to "Opening…" right after the launch and before the Enter is written:
    // held there until the tool has closed its input.
    bool waitedForTheTool = false;
    QObject::connect(&coordinator, &OpenCodeAuthCoordinator::objectWillChange, &coordinator, [&] {
        if (waitedForTheTool || coordinator.statusMessage() != QStringLiteral("Preparing OpenCode sign-in..."))
            return;
        waitedForTheTool = fileAppears(signIn.inputClosedMarker());
    });
    coordinator.startAuthentication();
    ASSERT_TRUE(signIn.waitUntilIdle());
    EXPECT_TRUE(waitedForTheTool);
    EXPECT_EQ(coordinator.errorMessage(), QStringLiteral("error: opencode is not set up on this machine"));
    EXPECT_EQ(coordinator.chatGPTAuthStatus().kind, ChatGPTAuthStatus::Kind::missing);
}

TEST(OpenCodeAuthCoordinatorTest, ARunWaitsForTheToolUntilCancelledAndCancelEndsItsWholeGroup)
{
    SignIn signIn(QStringLiteral("hang"));
    auto &coordinator = signIn.coordinator();
    coordinator.startAuthentication();
    ASSERT_TRUE(testing::processEventsUntil([&] { return signIn.opened.size() == 1; }));
    const pid_t group = pid_t(coordinator.authProcessId());
    ASSERT_GT(group, 0);
    // No time limit of its own: the run stays on while the tool waits for the browser.
    testing::processEventsUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_TRUE(coordinator.isAuthenticating());
    EXPECT_EQ(coordinator.errorMessage(), std::nullopt);
    coordinator.cancelAuthentication();
    EXPECT_EQ(coordinator.statusMessage(), QStringLiteral("OpenCode sign-in canceled."));
    EXPECT_EQ(coordinator.errorMessage(), std::nullopt);
    EXPECT_TRUE(testing::processEventsUntil([&] { return groupIsGone(group); }));
    testing::processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(coordinator.statusMessage(), QStringLiteral("OpenCode sign-in canceled.")); // the old run's exit changes nothing
    EXPECT_EQ(coordinator.errorMessage(), std::nullopt);
}

// The real tool catches SIGTERM and goes on waiting for the browser with its callback port held:
// a cancelled tool still running after the grace is killed, so none is left behind the user.
TEST(OpenCodeAuthCoordinatorTest, ACancelledToolThatCatchesSigtermIsKilledAfterTheGrace)
{
    SignIn signIn(QStringLiteral("hold-on-term"));
    auto &coordinator = signIn.coordinator();
    coordinator.startAuthentication();
    ASSERT_TRUE(testing::processEventsUntil([&] { return QFileInfo::exists(signIn.signalsRecord() + QStringLiteral(".ready")); }));
    const pid_t group = pid_t(coordinator.authProcessId());
    ASSERT_GT(group, 0);
    coordinator.cancelAuthentication();
    EXPECT_EQ(coordinator.statusMessage(), QStringLiteral("OpenCode sign-in canceled."));
    EXPECT_TRUE(testing::processEventsUntil([&] { return groupIsGone(group); }));
    QFile record(signIn.signalsRecord());
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll(), QByteArray("TERM\n")) << "asked to end once, then killed";
}

// An application that quits while its sign-in waits for the browser takes the tool along, though
// the tool catches the SIGTERM of the quit's cancel and no grace timer runs after the event loop.
// The test runs itself again (QUORVEL_TEST_SIGNIN_PID_FILE set) as that application: its
// coordinator lives as long as the process, as the shared one does; it cancels as the quit does,
// tells the tool's process id in that file and exits.
TEST(OpenCodeAuthCoordinatorTest, AWaitingToolEndsWithTheApplicationThatQuits)
{
    if (const QString told = qEnvironmentVariable("QUORVEL_TEST_SIGNIN_PID_FILE"); !told.isEmpty()) {
        auto *signIn = new SignIn(QStringLiteral("hold-on-term"));
        auto &coordinator = signIn->coordinator();
        coordinator.startAuthentication();
        ASSERT_TRUE(testing::processEventsUntil([&] { return QFileInfo::exists(signIn->signalsRecord() + QStringLiteral(".ready")); }));
        const qint64 tool = coordinator.authProcessId();
        coordinator.cancelAuthentication();
        QFile part(told + QStringLiteral(".part"));
        ASSERT_TRUE(part.open(QIODevice::WriteOnly) && part.write(QByteArray::number(tool)) > 0);
        part.close();
        ASSERT_TRUE(QFile::rename(part.fileName(), told));
        std::exit(0);
    }
    testing::ScratchDir scratch;
    const QString pidFile = scratch.filePath(QStringLiteral("tool.pid"));
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_TEST_SIGNIN_PID_FILE"), pidFile);
    environment.insert(QStringLiteral("TMPDIR"), scratch.path());
    application.setProcessEnvironment(environment);
    application.setProcessChannelMode(QProcess::MergedChannels);
    application.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=OpenCodeAuthCoordinatorTest.AWaitingToolEndsWithTheApplicationThatQuits")});
    ASSERT_TRUE(application.waitForStarted());
    ASSERT_TRUE(testing::processEventsUntil([&] { return application.state() == QProcess::NotRunning; }, 2 * testing::startupWait()));
    ASSERT_TRUE(QFileInfo::exists(pidFile)) << application.readAll().toStdString();
    const pid_t tool = pid_t(testing::fileBytes(pidFile).toInt());
    ASSERT_GT(tool, 0);
    EXPECT_TRUE(testing::processEventsUntil([&] { return groupIsGone(tool); })) << "the tool outlived the application";
    ::killpg(tool, SIGKILL);
}

// The tool's output keeps its last 24000 characters as the user reads them: a cut that falls on an
// emoji keeps the whole emoji, never its second half.
TEST(OpenCodeAuthCoordinatorTest, LongOutputKeepsItsLastCharactersWhole)
{
    SignIn signIn(QStringLiteral("long-line"));
    signIn.coordinator().startAuthentication();
    ASSERT_TRUE(signIn.waitUntilIdle());
    EXPECT_EQ(signIn.coordinator().accumulatedOutput(),
              QStringLiteral("\U0001F600") + QString(23998, QLatin1Char('a')) + QLatin1Char('\n'));
}

TEST(OpenCodeAuthCoordinatorTest, OutputParsing)
{
    EXPECT_EQ(OpenCodeAuthCoordinator::withoutControlSequences(QStringLiteral("\x1b[36mWaiting for authorization\x1b[0m...")),
              QStringLiteral("Waiting for authorization..."));
    // A link ends at the first white space of any kind the tool may print after it.
    const struct {
        const char *name;
        QString chunk;
        std::optional<QString> link;
    } links[] = {
        {"blank", QStringLiteral("Go to: https://a.example/x?y=1 then"), QStringLiteral("https://a.example/x?y=1")},
        {"no-break space", QStringLiteral("Go to: https://a.example/x?y=1\u00A0then"), QStringLiteral("https://a.example/x?y=1")},
        {"ideographic space", QStringLiteral("https://a.example/x\u3000\u6B21\u3078"), QStringLiteral("https://a.example/x")},
        {"line separator", QStringLiteral("https://a.example/x\u2028Waiting"), QStringLiteral("https://a.example/x")},
        {"narrow no-break space at the end", QStringLiteral("https://a.example/x\u202F"), QStringLiteral("https://a.example/x")},
        {"plain http", QStringLiteral("Go to: http://a.example/x"), std::nullopt},
    };
    for (const auto &c : links) {
        SCOPED_TRACE(c.name);
        const std::optional<QUrl> found = OpenCodeAuthCoordinator::firstAuthorizationURL(c.chunk);
        EXPECT_EQ(found ? std::optional(found->toString()) : std::nullopt, c.link);
    }
    const struct {
        const char *name;
        QString output;
        std::optional<QString> detail;
    } cases[] = {
        {"error line wins over a later failed line", QStringLiteral("a\nERROR: bad\nLogin failed\n"), QStringLiteral("ERROR: bad")},
        {"last failed line", QStringLiteral("x FAILED\ny failed \nz\n"), QStringLiteral("y failed")},
        {"last line", QStringLiteral("one\ntwo\n\n"), QStringLiteral("two")},
        {"nothing", QStringLiteral(" \n"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenCodeAuthCoordinator::failureDetail(c.output), c.detail);
    }
}

} // namespace
} // namespace quorvel
