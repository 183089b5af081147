#include "Quorvel/editor/ui/terminal/TerminalInstanceManager.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/OneShot.h"
#include "platform/terminal/widget/TerminalWidget.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/ThreadGate.h"

#include <QFontInfo>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>

// The terminals are widgets; the test kit makes this application in place of its own.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    // Only a default: a platform chosen in the environment stays. It has to be set before the
    // QApplication is constructed, which is when Qt loads its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

using namespace quorvel;
using namespace std::chrono_literals;
using editor::TerminalInstanceManager;
using Agent = FeatureFlags::UserSettings::TerminalModeAgent;

namespace {

// The service lambdas capture this fixture, so a manager must not outlive it. The tests keep
// theirs in the test body, which ends before the fixture's members do.
class TerminalInstanceManagerTest : public ::testing::Test {
protected:
    // The setting is shared by the whole process, so each test starts from claude whatever the
    // test before it left behind.
    void SetUp() override { FeatureFlags::UserSettings::setTerminalModeAgent(Agent::claude); }

    TerminalInstanceManager::Services services()
    {
        TerminalInstanceManager::Services result;
        result.prepareWorkspaceStep = [this](Agent agent, const QString &workspace) {
            // Counted on entry and taken back on exit, so a step entering while another is still
            // inside reads 2 here and leaves 2 in m_maxRunning.
            const int running = ++m_running;
            m_maxRunning = std::max(m_maxRunning.load(), running);
            // The start is counted only while holding is switched on. The old value 0 picks out
            // the first step, and later ones pass the gate without waiting.
            if (m_holdFirstStep && m_stepsStarted++ == 0)
                m_firstStepGate.waitOpen();
            // Comes after the gate, so a held step is not yet counted as prepared.
            ++m_prepared;
            m_lastPrepared = TerminalInstanceManager::workspaceKey(agent, workspace);
            --m_running;
        };
        result.ensureWorkspacePythonVenv = [this](const QString &workspace) -> QCoro::Task<> {
            m_venvAskedFor = workspace;
            // The co_return below is never reached, but it makes the lambda a coroutine. The
            // exception is therefore kept in the task and thrown where the task is awaited, not at
            // the call.
            throw std::runtime_error("no interpreter");
            co_return;
        };
        result.makeLaunchSpec = [](Agent agent, const QString &workspace, const std::optional<QString> &session) {
            AgentLaunchSpec spec;
            spec.agent = agent;
            spec.workingDirectory = workspace;
            spec.shellPath = QStringLiteral("/bin/bash");
            spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                {QStringLiteral("HOME"), quorvel::testing::isolatedHome()},
                                {QStringLiteral("QUORVEL_DRAFT_SESSION_ID"), session.value_or(QString())}};
            if (agent != Agent::shell) {
                spec.executableName = QStringLiteral("printf");
                // The doubled backslash leaves a backslash and an n for printf to turn into a line
                // end. With no argument for %s, it prints "agent:" and nothing more on that line.
                spec.skipFlag = QStringLiteral("agent:%s\\n");
                // The space and the apostrophe here, and the apostrophe in the warning below,
                // break the shell's command line unless the values are quoted properly.
                spec.postProfileEnvironmentUpdates = {{QStringLiteral("QUORVEL_NODE"), QStringLiteral("/n o'de")}};
                spec.startupWarnings = {QStringLiteral("warning: it's only a test")};
            }
            return spec;
        };
        return result;
    }

    void prepare(TerminalInstanceManager &manager, const QString &folder)
    {
        quorvel::testing::runTask(manager.prepareWorkspace(folder));
    }

    // Atomic because the steps run away from the test's thread: a held step blocks its own thread
    // while the test goes on pumping events.
    std::atomic<int> m_running{0};
    std::atomic<int> m_maxRunning{0};
    std::atomic<int> m_prepared{0};
    // Set before the manager is made: the first step then runs on only once the gate opens.
    bool m_holdFirstStep = false;
    std::atomic<int> m_stepsStarted{0};
    quorvel::testing::ThreadGate m_firstStepGate;
    QString m_lastPrepared;
    QString m_venvAskedFor;
    quorvel::testing::ScratchDir m_folder;
};

} // namespace

TEST_F(TerminalInstanceManagerTest, preparesOncePerAgentAndFolderAndSharesConcurrentCalls)
{
    TerminalInstanceManager manager(services());
    const QString folder = m_folder.path();
    EXPECT_FALSE(manager.isWorkspacePrepared(folder));
    bool firstDone = false;
    bool secondDone = false;
    // The coroutine reaches its captures through the lambda object, so the lambda is a named local
    // that lives until the task is done. A temporary would be gone at the first suspension.
    auto first = [&]() -> QCoro::Task<void> { co_await manager.prepareWorkspace(folder); firstDone = true; };
    // The trailing "/." is cleaned away in the key, so this call names the same workspace and
    // joins the preparation already under way.
    auto second = [&]() -> QCoro::Task<void> { co_await manager.prepareWorkspace(folder + QStringLiteral("/.")); secondDone = true; };
    auto a = first();
    auto b = second();
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return firstDone && secondDone; }));
    EXPECT_EQ(m_prepared, 1);
    EXPECT_TRUE(manager.isWorkspacePrepared(folder)) << "a failed Python environment does not stop the preparation";
    EXPECT_EQ(m_venvAskedFor, folder);

    // The key holds the agent as well as the folder, so the same folder counts as unprepared for
    // codex.
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::codex);
    EXPECT_FALSE(manager.isWorkspacePrepared(folder));
    prepare(manager, folder);
    EXPECT_EQ(m_prepared, 2);
    EXPECT_EQ(m_lastPrepared, QStringLiteral("codex:") + QDir::cleanPath(folder));

    // The claude preparation is remembered beside the codex one, so going back runs no third step.
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::claude);
    prepare(manager, folder);
    EXPECT_EQ(m_prepared, 2);
}

TEST_F(TerminalInstanceManagerTest, preparationStepsOfDifferentWorkspacesNeverOverlap)
{
    m_holdFirstStep = true;
    TerminalInstanceManager manager(services());
    quorvel::testing::ScratchDir other;
    int done = 0;
    auto run = [&](QString folder) -> QCoro::Task<void> { co_await manager.prepareWorkspace(folder); ++done; };
    auto a = run(m_folder.path());
    auto b = run(other.path());
    // Both steps were handed on before the first, held, is seen running; it ends only when the
    // gate opens, so a second step run beside it meets it running instead of finding it gone.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return m_running == 1; }));
    EXPECT_EQ(done, 0);
    m_firstStepGate = true;
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return done == 2; }));
    EXPECT_EQ(m_prepared, 2);
    EXPECT_EQ(m_maxRunning, 1);
}

TEST_F(TerminalInstanceManagerTest, aManagerDestroyedWhilePreparingEndsItsWaitersAndLeavesTheEnvironmentToItsService)
{
    LoggingService::installAsLogSink(); // the task scopes' lines land in the log file too
    TerminalInstanceManager::Services held = services();
    // The lambda below captures a copy, and resuming this one wakes the coroutine waiting on that
    // copy.
    const OneShot<> environmentMade;
    bool environmentEnded = false;
    held.ensureWorkspacePythonVenv = [this, environmentMade, &environmentEnded](const QString &workspace) -> QCoro::Task<> {
        m_venvAskedFor = workspace;
        co_await environmentMade;
        environmentEnded = true;
        throw std::runtime_error("no interpreter");
    };
    auto manager = std::make_unique<TerminalInstanceManager>(held);
    const QPointer<TerminalInstanceManager> gone(manager.get());
    int prepared = 0;
    int cancelled = 0;
    auto wait = [&]() -> QCoro::Task<void> {
        try {
            QCoro::Task<void> preparing = manager->prepareWorkspace(m_folder.path());
            co_await std::move(preparing);
            ++prepared;
        } catch (const CancelledError &) {
            ++cancelled;
        }
    };
    auto first = wait();
    auto second = wait();
    // Once the environment has been asked for, the workspace step is over and both waiters hang on
    // the environment alone.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return m_venvAskedFor == m_folder.path(); }));

    // Lines logged so far must reach the file before its size is taken, or they would count as
    // written after the manager's end.
    LoggingService::drain();
    QFile log(LoggingService::logFilePath());
    const qint64 before = QFileInfo(log).size();
    manager.reset(); // the Python environment is still being made
    EXPECT_TRUE(gone.isNull());
    // No events are processed after the reset, so both waiters must be cancelled within the
    // destructor itself.
    EXPECT_EQ(cancelled, 2) << "both waiters end with the manager";
    environmentMade.resume();
    EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return environmentEnded; }))
        << "the environment's own work goes on to its end";
    // Background work has to settle before the second drain, so that a late line would be in the
    // file when it is read.
    ASSERT_TRUE(quorvel::testing::backgroundWorkSettled()) << "what the environment's end set off has run";
    LoggingService::drain();
    const QByteArray written = log.open(QIODevice::ReadOnly) ? log.readAll().mid(before) : QByteArray();
    LogSink::install({});
    EXPECT_EQ(prepared, 0);
    EXPECT_FALSE(written.contains("bootstrap failed")) << "nothing of the manager runs after it";
    EXPECT_FALSE(written.contains("ignored cancellation")) << written.right(2000).toStdString();
}

TEST_F(TerminalInstanceManagerTest, terminalsRunTheAgentThroughThePrologueOncePerTab)
{
    TerminalInstanceManager manager(services());
    const QUuid tab = QUuid::createUuid();
    EXPECT_EQ(manager.terminalView(tab, m_folder.path(), 13), nullptr) << "unprepared workspaces get no terminal";
    prepare(manager, m_folder.path());

    TerminalWidget *view = manager.terminalView(tab, m_folder.path(), 13);
    ASSERT_NE(view, nullptr);
    // For a tab that already has a terminal, the folder and font size passed in change nothing.
    EXPECT_EQ(manager.terminalView(tab, QStringLiteral("/elsewhere"), 11), view);
    EXPECT_EQ(manager.terminalView(tab), view);
    EXPECT_EQ(QFontInfo(view->terminalFont()).pixelSize(), 13);
    EXPECT_EQ(view->colors().caret, QColor::fromRgbF(0.65f, 0.55f, 1.0f, 1.0f));
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return view->screenText().contains(QStringLiteral("agent:")); }));
    // The whole screen is compared, so a prompt or an echoed command line would fail here too.
    EXPECT_EQ(view->screenText(), QStringLiteral("warning: it's only a test\nagent:"));

    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::shell);
    prepare(manager, m_folder.path());
    const QUuid shellTab = QUuid::createUuid();
    TerminalWidget *shell = manager.terminalView(shellTab, m_folder.path(), 11);
    ASSERT_NE(shell, nullptr);
    EXPECT_NE(shell, view);
    EXPECT_TRUE(shell->isProcessRunning());

    // Read before the discard, because the session goes away with its terminal.
    const pid_t shellPid = shell->session()->process().pid();
    manager.discardTerminal(shellTab);
    EXPECT_EQ(manager.terminalView(shellTab), nullptr);
    // Signal 0 delivers nothing and only asks whether the process exists. An ended child that
    // nobody has waited for still exists, so a failure here shows it was reaped too.
    EXPECT_NE(::kill(shellPid, 0), 0) << "the login shell was ended and reaped";
}

TEST(TerminalInstanceManager, startupFileAndKey)
{
    struct Case {
        const char *name;
        QString shellPath;
        QString expected;
    };
    // "zsh" counts anywhere in the path, even in a folder name, and any other shell, fish
    // included, falls back to the bash file.
    const Case cases[] = {
        {"zsh", QStringLiteral("/bin/zsh"), QStringLiteral("~/.zshrc")},
        {"contains zsh", QStringLiteral("/opt/zsh5/bin/shell"), QStringLiteral("~/.zshrc")},
        {"bash", QStringLiteral("/bin/bash"), QStringLiteral("~/.bashrc")},
        {"fish", QStringLiteral("/usr/bin/fish"), QStringLiteral("~/.bashrc")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(TerminalInstanceManager::startupFile(test.shellPath), test.expected);
    }
    // The path is cleaned before the agent's name goes in front: "/Users/x/./proj/" loses its "."
    // part and its last slash.
    EXPECT_EQ(TerminalInstanceManager::workspaceKey(Agent::claude, QStringLiteral("/Users/x/./proj/")),
              QStringLiteral("claude:/Users/x/proj"));
}

TEST_F(TerminalInstanceManagerTest, theApplicationsServicesPrepareTheWorkspaceForTheAgent)
{
    TerminalInstanceManager manager(TerminalInstanceManager::defaultServices());
    prepare(manager, m_folder.path());
    EXPECT_TRUE(manager.isWorkspacePrepared(m_folder.path()));
    for (const char *written : {".claude/settings.json", ".quorvel/hooks/refresh_asset_manifest.js", ".quorvel/bin/remotion"}) {
        SCOPED_TRACE(written);
        EXPECT_TRUE(QFile::exists(QDir(m_folder.path()).filePath(QString::fromUtf8(written))))
            << "the terminal-mode preparation ran for Claude Code";
    }
}
