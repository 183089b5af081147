#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatView.h"
#include "QuorvelDazovUreZezazadi/host/QuorvelFCPClientPrincipalViewController.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPAdaptiveRoot.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "platform/finalcut/FinalCutHostState.h"
#include "platform/process/ChildProcess.h"
#include "tests/shared/broker-client/RealPanelAgent.h"
#include "tests/QuorvelDazovUreZezazadi/host/HostTestSupport.h"
#include "tests/fakes/FinalCutFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QTimer>

#include <ctime>

namespace quorvel {
namespace {

using testing::processEventsUntil;

// Final Cut's stand-in with a copy of the sample library open, publishing its state in a
// folder of the test's own in the short runtime folder, where its control socket fits.
class RunningStandIn {
public:
    explicit RunningStandIn(const testing::ScratchDir &folder)
        : library(testing::copyOfSampleLibrary(folder.path()))
    {
        m_process = ChildProcess::spawn({.program = program(),
                                         .arguments = {QStringLiteral("run"), QStringLiteral("--exit-with-parent"), library},
                                         .environment = environment(),
                                         .standardOutput = StdioMode::null,
                                         .standardError = StdioMode::inherit});
    }
    ~RunningStandIn()
    {
        auto quit = ChildProcess::spawn({.program = program(), .arguments = {QStringLiteral("quit")},
                                         .environment = environment(), .standardOutput = StdioMode::null,
                                         .standardError = StdioMode::null});
        quit->waitForExit(std::chrono::seconds(30));
        m_process->waitForExit(std::chrono::seconds(30));
    }

    QString statePath() const { return FinalCutHostState::statePath(m_state.path()); }
    bool showsLibrary() const
    {
        const auto state = FinalCutHostState::read(statePath());
        return state && state->libraryPath == library;
    }

private:
    static QString program() { return testing::binaryDir() + QStringLiteral("/tools/finalcut-standin"); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVEL_FCP_STANDIN_DIR"), m_state.path());
        return environment;
    }

    testing::SocketDir m_state;

public:
    const QString library;

private:
    std::unique_ptr<ChildProcess> m_process;
};

// The share of one core this process used while its event loop waited for `span` (process CPU
// time over wall time): the loop sleeps until something is due, as an application's does.
double coreShareWhileIdle(std::chrono::milliseconds span)
{
    const auto cpuSeconds = [] {
        timespec now{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    };
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;
    return (cpuSeconds() - cpuBefore) / wall.count();
}

// AddressSanitizer slows every instruction of ours several times over and adds threads of its
// own (the leak checker's among them), so a share of a core says nothing about a resting panel
// there: the sanitizer build leaves the idle check out, every other build keeps it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kIdleShareIsMeaningful = false;
#else
constexpr bool kIdleShareIsMeaningful = true;
#endif

// The whole panel window over the real background agent, reading the running stand-in.
TEST(PanelWindowTest, ThePanelHydratesFromTheRealAgentForTheLibraryOpenInTheStandIn)
{
    testing::ScratchDir folder;
    RunningStandIn standIn(folder);
    ASSERT_TRUE(testing::eventually([&] { return standIn.showsLibrary(); }, testing::startupWait()));
    testing::storeSession(QStringLiteral("ada@example.com"), QStringLiteral("token-1"));
    testing::RealPanelAgent agent;
    {
        QuorvelFCPClientPrincipalViewController::Environment environment;
        environment.machServiceName = agent.name;
        environment.hostStatePath = standIn.statePath();
        environment.isManagerRunning = [] { return false; };
        environment.managerLocation = [] { return std::optional<QString>(); };
        environment.runningBundleIdentifiers = [] { return QStringList(); };
        environment.activateApplication = [](const QString &) {};
        QuorvelFCPClientPrincipalViewController window(environment);
        window.resize(460, 760);
        window.show();
        ASSERT_NE(window.chatView(), nullptr);
        EXPECT_TRUE(window.chatView()->isVisible());

        QuorvelDazovUreZezazadiModel &model = window.model();
        ASSERT_TRUE(processEventsUntil(
            [&] { return model.hasHydratedFirstView() && model.committedLibraryPath() == standIn.library; },
            testing::startupWait()))
            << model.lastActionNote().toStdString();
        EXPECT_FALSE(model.activeWorkspacePath().isEmpty());
        EXPECT_TRUE(model.derived().isLibraryWorkspaceReady());
        ASSERT_TRUE(processEventsUntil([&] { return window.chatView()->adaptiveRoot() != nullptr; }));
        // The providers were asked for on appearing, and the agent answered both.
        ASSERT_TRUE(processEventsUntil([&] {
            return window.chatView()->chatGPTAuthCoordinator().authStatusText()
                       != "ChatGPT subscription auth status has not been checked."
                && (window.chatView()->claudeCodeAvailabilityCoordinator().statusMessage()
                    || window.chatView()->claudeCodeAvailabilityCoordinator().errorMessage());
        }, std::chrono::seconds(30)));
        // Bound, signed in and left alone, the panel rests: no repaint asks for the next one.
        if (kIdleShareIsMeaningful) {
            const double share = coreShareWhileIdle(std::chrono::seconds(5));
            EXPECT_LT(share, 0.05) << "the idle panel kept " << share * 100 << " % of a core busy";
        }
        window.chatView()->grab().save(testing::binaryDir()
                                       + QStringLiteral("/tests/QuorvelDazovUreZezazadi/views/chat-panel-real-agent.png"));
        window.close();
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(window.sensor()->isRunning());
    }
    QFile::remove(QuorvelWorkflowAuthStore::sessionFileURL());
}

} // namespace
} // namespace quorvel
