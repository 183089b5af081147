#include "tests/shared/opencode/OpenCodeManagerTestSupport.h"

#include "tests/fakes/FakeLogindBus.h"

#include <csignal>

namespace quorvel::testing {
namespace {

// The running server keeps the machine from idle sleep through logind, on a bus of the test's own.
class OpenCodeManagerSleepTest : public OpenCodeManagerFixture {
protected:
    void SetUp() override
    {
        OpenCodeManagerFixture::SetUp();
        if (!FakeLogindBus::daemonIsInstalled())
            GTEST_SKIP() << "dbus-daemon is not installed";
        bus = std::make_unique<FakeLogindBus>(scratch.path());
        ASSERT_TRUE(bus->isReady()) << "the test's bus or its fake logind did not start";
        env.set("DBUS_SYSTEM_BUS_ADDRESS", bus->address().toUtf8());
    }

    void TearDown() override
    {
        OpenCodeManagerFixture::TearDown();
        bus.reset();
    }

    bool heldLocksBecome(qsizetype count)
    {
        return processEventsUntil([&] { return bus->inhibitors().size() == count; });
    }

    std::unique_ptr<FakeLogindBus> bus;
};

TEST_F(OpenCodeManagerSleepTest, ServerHoldsAnIdleLockFromItsStartUntilStopped)
{
    manager = makeManager();
    runTask(manager->start(workspace, std::nullopt));
    ASSERT_TRUE(heldLocksBecome(1));
    const FakeLogindBus::Inhibitor lock = bus->inhibitors().constFirst();
    EXPECT_EQ(lock.what, QStringLiteral("idle"));
    EXPECT_EQ(lock.who, QStringLiteral("Quorvel"));
    EXPECT_EQ(lock.why, QStringLiteral("OpenCode agent server is running"));
    EXPECT_EQ(lock.mode, QStringLiteral("block"));
    EXPECT_EQ(lock.pid, static_cast<uint>(::getpid()));
    // The lock is this process's: the server it started never holds a copy of it.
    const nlohmann::json launched = record();
    EXPECT_EQ(launched["fds"], (std::vector<int>{0, 1, 2}));

    runTask(manager->stop());
    EXPECT_TRUE(heldLocksBecome(0));
    EXPECT_FALSE(manager->holdsSystemActivity());

    // A second launch takes a lock of its own again.
    runTask(manager->start(workspace, std::nullopt));
    EXPECT_TRUE(heldLocksBecome(1));
}

TEST_F(OpenCodeManagerSleepTest, ServerThatEndsOnItsOwnReleasesTheLock)
{
    manager = makeManager();
    runTask(manager->start(workspace, std::nullopt));
    ASSERT_TRUE(heldLocksBecome(1));
    ASSERT_EQ(::kill(manager->inFlightProcessPID(), SIGKILL), 0);
    ASSERT_TRUE(processEventsUntil([&] { return !manager->isRunning(); }));
    EXPECT_TRUE(heldLocksBecome(0));
}

TEST_F(OpenCodeManagerSleepTest, WithoutLogindTheServerRunsAllTheSame)
{
    // A bus without logind on it, then no bus at all.
    bus.reset();
    for (const QByteArray &address : {QByteArray("unix:path=") + scratch.filePath(QStringLiteral("no-bus")).toUtf8(),
                                      QByteArray("not an address")}) {
        env.set("DBUS_SYSTEM_BUS_ADDRESS", address);
        manager = makeManager();
        runTask(manager->start(workspace, std::nullopt));
        EXPECT_TRUE(manager->isRunning()) << address.constData();
        runTask(manager->stop());
    }
}

TEST_F(OpenCodeManagerSleepTest, WorkspaceThatBecomesFinalCutWhileTheLaunchWaitsIsLaunchedAsOne)
{
    // npm's install is what a default workspace's launch waits for: the profile changes meanwhile.
    env.set("FAKE_NPM_WRITE_FILE", (workspace + QStringLiteral("/workspace.json")).toUtf8());
    env.set("FAKE_NPM_WRITE_TEXT", R"({"workspaceProfile":"final_cut"})");
    manager = makeManager();
    runTask(manager->start(workspace, std::nullopt));
    ASSERT_FALSE(npmRuns().isEmpty());
    const nlohmann::json serverEnv = record()["env"];
    EXPECT_EQ(serverEnv.value("OTUI_NO_NATIVE_RENDER", ""), "1");
    EXPECT_EQ(serverEnv.value("TMPDIR", ""), (workspace + QStringLiteral("/.opencode_tmp/")).toStdString());
    EXPECT_TRUE(QFileInfo::exists(workspace + QStringLiteral("/.opencode/quorvel-runtime.json")));
}

} // namespace
} // namespace quorvel::testing
