/*
 * Exercises AppState on scripted parts: its starting values, its toasts and its launch repair. The
 * tests build a ScriptedApp, whose checks answer at once and whose repair pass blocks on a worker
 * until it is released; that gap lets a test look at the state, or destroy it, in mid-repair.
 * Shared counters tell how often the pass ran, and the ping count tells whether a refresh
 * followed. The repair's end reaches the main thread through the event loop, so a test pumps
 * events before it reads the outcome.
 */
#include "Quorvel/companion/state/AppState.h"
#include "shared/broker-client/FCPClientBrokerClient.h"
#include "tests/fakes/FakePanelBroker.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include "platform/foundation/CancelledError.h"

#include <QPointer>

#include <atomic>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// An application state whose checks answer at once and whose repair pass the test releases.
struct ScriptedApp {
    std::shared_ptr<FakePanelBroker> broker = std::make_shared<FakePanelBroker>();
    // Destroyed after the application: the calls its checks left pending end with the test.
    struct ClosesBroker {
        std::shared_ptr<FakePanelBroker> broker;
        ~ClosesBroker() { broker->closeAll(); }
    } closesBroker{broker};
    // Copies share one signal: the pass waits on its own copy, and resuming this one lets it go
    // on.
    OneShot<> releaseRepair;
    std::shared_ptr<std::atomic<int>> repairs = std::make_shared<std::atomic<int>>(0);
    // Starts true, so that a false read later proves that the pass ran and was handed false.
    std::shared_ptr<std::atomic<bool>> askedByUser = std::make_shared<std::atomic<bool>>(true);
    int pings = 0;
    // Declared last because parts() runs while the members are being initialised and reads the
    // broker, the signal and the counters above.
    AppState app{parts()};

    AppState::Parts parts()
    {
        AppState::Parts parts;
        parts.finalCutChecks = {[] { return std::nullopt; },
                                [] { return BrokerRegistrationDetail{BrokerRegistrationState::notRegistered, "Not registered"}; },
                                [] { return BundledPayloadCheck{BundledPayloadCheck::Kind::notPackaged, {}}; },
                                [this](double) -> QCoro::Task<BrokerHealthResult> {
                                    ++pings;
                                    return unreachable();
                                },
                                [] { return ManagerExtensionElectionState::unavailable; }};
        parts.brokerClient = std::make_shared<const FCPClientBrokerClient>(broker);
        // Captures copies, not this, because the pass runs on a worker and can still be running
        // after its AppState is gone.
        parts.repairPass = [release = releaseRepair, repairs = repairs, asked = askedByUser](bool userInitiated) {
            *asked = userInitiated;
            // Counted after the flag is stored, so a test that has seen the count reach 1 can rely
            // on askedByUser.
            ++*repairs;
            release.waitBlocking();
            return FinalCutRepairReport{};
        };
        return parts;
    }
    static QCoro::Task<BrokerHealthResult> unreachable()
    {
        co_return BrokerHealthResult{false, QStringLiteral("Connection invalidated"), {}, {}, {}};
    }
};

} // namespace

TEST(AppStateTest, StartsOnStatusWithNothingShown)
{
    ScriptedApp scripted;
    AppState &app = scripted.app;
    EXPECT_EQ(app.selection(), NavItem::of(NavItem::Page::status));
    EXPECT_TRUE(app.toasts().isEmpty());
    EXPECT_TRUE(app.workspaces().isEmpty());
    EXPECT_FALSE(app.isSendingSupportDiagnostic());
    EXPECT_EQ(app.fcp().finalCutInstalled, CheckState::unknown);
    EXPECT_EQ(app.agents().quorvel, CheckState::unknown);
}

TEST(AppStateTest, EqualToastsAreSeparateEntriesRemovedByTheirOwnID)
{
    ScriptedApp scripted;
    AppState &app = scripted.app;
    app.showToast(ToastKind::success, "Workspace deleted");
    app.showToast(ToastKind::success, "Workspace deleted");
    ASSERT_EQ(app.toasts().size(), 2);
    EXPECT_FALSE(app.toasts().at(0).message);
    EXPECT_NE(app.toasts().at(0).id, app.toasts().at(1).id);
    const Toast first = app.toasts().at(0);
    app.dismissToast(first);
    // The second dismissal finds no entry with that ID, and must not take the toast that merely
    // looks the same.
    app.dismissToast(first);
    ASSERT_EQ(app.toasts().size(), 1);
    EXPECT_NE(app.toasts().at(0).id, first.id);
}

TEST(AppStateTest, LaunchRepairRunsOncePassesNotAskedAndRefreshesAfter)
{
    ScriptedApp scripted;
    AppState &app = scripted.app;
    bool finished = false;
    // The references are parameters, not captures: the coroutine's frame keeps its parameters,
    // while captures would die with the temporary lambda at the end of this statement.
    QCoro::Task<> running = [](AppState &app, bool &finished) -> QCoro::Task<> {
        auto repair = app.repairOnLaunch();
        co_await std::move(repair);
        finished = true;
    }(app, finished);
    EXPECT_TRUE(app.fcp().isRepairing());
    // A second launch repair while one runs does nothing at all, not even a refresh.
    runTask(app.repairOnLaunch());
    EXPECT_EQ(scripted.pings, 0);
    ASSERT_TRUE(eventually([&] { return scripted.repairs->load() == 1; }));
    EXPECT_EQ(app.fcp().finalCutInstalled, CheckState::unknown) << "no refresh before the repair ends";
    scripted.releaseRepair.resume();
    ASSERT_TRUE(processEventsUntil([&] { return finished; }));
    EXPECT_FALSE(app.fcp().isRepairing());
    EXPECT_FALSE(scripted.askedByUser->load());
    EXPECT_EQ(scripted.repairs->load(), 1);
    // The scripted check finds no Final Cut Pro, so the move from unknown to fail shows that the
    // refresh ran.
    EXPECT_EQ(app.fcp().finalCutInstalled, CheckState::fail);
    EXPECT_EQ(scripted.pings, 1);
    EXPECT_EQ(app.agents().refreshGeneration(), 1u) << "the agent refresh has started";
    scripted.broker->answerAllPending(BrokerWireError::connectionFailed("test ended"));
}

TEST(AppStateTest, AStateDestroyedDuringItsLaunchRepairRefreshesNothingAndItsWaiterIsTold)
{
    ScriptedApp scripted;
    // A second state beside scripted.app, on the same signal and counters, so that the test can
    // destroy it in mid-repair.
    auto app = std::make_unique<AppState>(scripted.parts());
    bool toldCancelled = false;
    QCoro::Task<> waiting = [](AppState &state, bool &cancelled) -> QCoro::Task<> {
        try {
            QCoro::Task<> repair = state.repairOnLaunch();
            co_await std::move(repair);
        } catch (const CancelledError &) {
            cancelled = true;
        }
    }(*app, toldCancelled);
    ASSERT_TRUE(eventually([&] { return scripted.repairs->load() == 1; }));
    const QPointer<AppState> gone(app.get());

    app.reset(); // the pass still runs on its worker
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(toldCancelled) << "whoever waited for the repair hears that it will not end";
    scripted.releaseRepair.resume();
    // The condition is never true, so this pumps events for the full 50 ms and gives a late
    // refresh time to show itself.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(scripted.pings, 0) << "no refresh after the state went";
    EXPECT_TRUE(waiting.isReady());
}

TEST(AppStateTest, UnderTestsTheLaunchRepairDoesNothing)
{
    ScopedEnvironment underTests("XCTestConfigurationFilePath", "/tmp/x.xctestconfiguration");
    ScriptedApp scripted;
    // Nothing resumes releaseRepair here, so a pass that did start would stay blocked.
    runTask(scripted.app.repairOnLaunch());
    EXPECT_FALSE(scripted.app.fcp().isRepairing());
    EXPECT_EQ(scripted.repairs->load(), 0);
    EXPECT_EQ(scripted.pings, 0);
}
