#include "Quorvel/companion/state/FinalCutManagerState.h"
#include "platform/foundation/Deadline.h"
#include "platform/foundation/OneShot.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QThread>

#include <atomic>
#include <mutex>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

QCoro::Task<BrokerHealthResult> awaitPing(OneShot<BrokerHealthResult> answer)
{
    auto wait = answer.wait();
    co_return co_await std::move(wait);
}

BrokerHealthResult reachable(std::optional<double> latency, std::optional<bool> trusted)
{
    return {true, QStringLiteral("Broker responded to health ping."), latency, 12, trusted};
}

// The registration lookup's side of the script. The lookups share it: each runs on a worker
// thread, and the lookup of a superseded refresh is never awaited, so it may end after the test.
struct RegistrationScript {
    std::mutex mutex;
    BrokerRegistrationDetail answer{BrokerRegistrationState::registeredToThisBundle, "Registered to this app"};
    // When set, a lookup blocks until the test lets it answer.
    std::optional<OneShot<bool>> held;
    std::atomic<QThread *> thread = nullptr;

    BrokerRegistrationDetail lookup()
    {
        thread.store(QThread::currentThread());
        std::optional<OneShot<bool>> hold;
        {
            std::lock_guard lock(mutex);
            hold = held;
        }
        // Bounded, so that a lookup wrongly made on the main thread fails the test, not hangs it.
        if (hold)
            hold->waitBlocking(Deadline::after(std::chrono::seconds(10)));
        BrokerRegistrationDetail detail;
        {
            std::lock_guard lock(mutex);
            detail = answer;
        }
        return detail;
    }
};

// Checks whose answers the test gives: Final Cut and payload at once, the registration on the
// worker; each ping and each election query waits until the test answers it.
struct ScriptedChecks {
    std::optional<QString> finalCut = QStringLiteral("/Applications/Final Cut Pro.app");
    BundledPayloadCheck payload;
    QList<OneShot<BrokerHealthResult>> pings;
    // Election answers, taken in order by the queries on the worker thread; later queries find
    // the extension's election unavailable.
    std::vector<OneShot<ManagerExtensionElectionState>> elections = std::vector<OneShot<ManagerExtensionElectionState>>(4);
    std::shared_ptr<std::atomic<int>> electionQueries = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<RegistrationScript> registration = std::make_shared<RegistrationScript>();

    void answerRegistration(BrokerRegistrationDetail detail)
    {
        std::lock_guard lock(registration->mutex);
        registration->answer = std::move(detail);
    }

    // Lookups from now on block until the returned answer is given.
    OneShot<bool> holdRegistration()
    {
        std::lock_guard lock(registration->mutex);
        registration->held = OneShot<bool>();
        return *registration->held;
    }

    // Live copies of the worker-side checks. The product copies a check into each job it posts,
    // and the worker drops a job only once its answer is on its way to the main thread: back at
    // the count of before the first refresh, every answer has been posted.
    long workerCheckCopies() const { return electionQueries.use_count() + registration.use_count(); }

    // Lets every held or waiting query and ping end, so no product task stays suspended.
    void releaseAll()
    {
        for (const auto &election : elections)
            election.resume(ManagerExtensionElectionState::unavailable);
        for (const auto &ping : pings)
            ping.resume({false, QStringLiteral("The test ended."), {}, {}, {}});
        std::lock_guard lock(registration->mutex);
        if (registration->held)
            registration->held->resume(true);
    }

    FinalCutManagerState::Checks checks()
    {
        return {[this] { return finalCut; },
                [script = registration] { return script->lookup(); },
                [this] { return payload; },
                [this](double timeout) {
                    EXPECT_EQ(timeout, 3);
                    pings.append(OneShot<BrokerHealthResult>());
                    return awaitPing(pings.last());
                },
                [answers = elections, queries = electionQueries] {
                    const auto index = size_t((*queries)++);
                    return index < answers.size() ? answers[index].waitBlocking() : ManagerExtensionElectionState::unavailable;
                }};
    }
};

class FinalCutManagerStateTest : public ::testing::Test {
protected:
    ScriptedChecks scripted;
    FinalCutManagerState state{scripted.checks()};
    const long idleCheckCopies = scripted.workerCheckCopies();

    ~FinalCutManagerStateTest() override
    {
        // No query stays blocked on the shared worker, and no ping waits, after the test.
        scripted.releaseAll();
        // Every job has posted its answer and the newest refresh's answers have landed; the last
        // round delivers the older ones, so no task of this test resumes in the next one or
        // stays suspended at exit.
        EXPECT_TRUE(processEventsUntil([&] {
            return scripted.workerCheckCopies() == idleCheckCopies && state.brokerRegistration != CheckState::checking
                && state.extensionElected != CheckState::checking && state.brokerReachable != CheckState::checking;
        }));
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(FinalCutManagerStateTest, StartsUncheckedAndRefreshesTheQuickChecksAtOnce)
{
    EXPECT_EQ(state.finalCutInstalled, CheckState::unknown);
    EXPECT_EQ(state.brokerRegistrationDetail, "Not checked yet");
    EXPECT_EQ(state.brokerHealthDetail, "Not checked yet");
    // Held, so that a quick worker cannot answer before the refresh returns.
    const OneShot<bool> registrationAnswer = scripted.holdRegistration();
    state.refresh();
    EXPECT_EQ(state.finalCutInstalled, CheckState::pass);
    EXPECT_EQ(state.finalCutPath, "/Applications/Final Cut Pro.app");
    EXPECT_EQ(state.macOSSupported, CheckState::pass);
    EXPECT_EQ(state.extensionPackaged, CheckState::pass);
    EXPECT_EQ(state.extensionElected, CheckState::checking);
    EXPECT_EQ(state.brokerRegistration, CheckState::checking) << "the registration lookup runs off the main thread";
    EXPECT_EQ(state.brokerReachable, CheckState::checking);
    EXPECT_EQ(state.brokerHealthDetail, "Pinging broker…");
    EXPECT_EQ(state.lastRefreshLabel, "moments ago");
    EXPECT_EQ(state.accessibilityTrusted, CheckState::unknown);

    registrationAnswer.resume(true);
    scripted.pings.at(0).resume(reachable(12.6, true));
    scripted.elections.at(0).resume(ManagerExtensionElectionState::electedToThisBundle);
    ASSERT_TRUE(processEventsUntil([&] { return state.extensionElected == CheckState::pass; }));
    ASSERT_TRUE(processEventsUntil([&] { return state.brokerRegistration == CheckState::pass; }));
    EXPECT_NE(scripted.registration->thread.load(), QThread::currentThread());
    // The ping's answer reaches the state over more turns of the loop than the worker's answers
    // do, so it may land after them.
    ASSERT_TRUE(processEventsUntil([&] { return state.brokerReachable != CheckState::checking; }));
    EXPECT_EQ(state.brokerReachable, CheckState::pass);
    EXPECT_EQ(state.brokerHealthDetail, "Responded in 13 ms");
    EXPECT_EQ(state.accessibilityTrusted, CheckState::pass);
}

TEST_F(FinalCutManagerStateTest, OnlyTheNewestRefreshesResultsApply)
{
    state.refresh();
    // The queries take their answers in the order they reach the worker: the first refresh's
    // query takes the first answer before the second refresh starts its own.
    ASSERT_TRUE(processEventsUntil([&] { return scripted.electionQueries->load() == 1; }));
    state.refresh();
    ASSERT_EQ(scripted.pings.size(), 2);
    scripted.pings.at(1).resume(reachable(5, false));
    scripted.elections.at(0).resume(ManagerExtensionElectionState::notRegistered);
    scripted.elections.at(1).resume(ManagerExtensionElectionState::registeredButNotElected);
    ASSERT_TRUE(processEventsUntil([&] { return state.brokerReachable == CheckState::pass && scripted.electionQueries->load() == 2 && state.extensionElected != CheckState::checking; }));
    // The first refresh's ping answers last, and late: it changes nothing.
    scripted.pings.at(0).resume({false, QStringLiteral("Timed out after 3s waiting for the broker."), {}, {}, {}});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(state.brokerReachable, CheckState::pass);
    EXPECT_EQ(state.brokerHealthDetail, "Responded in 5 ms");
    EXPECT_EQ(state.accessibilityTrusted, CheckState::warn);
    // Whichever election query finished first, only the second refresh's answer stands.
    ASSERT_TRUE(processEventsUntil([&] { return state.extensionElected == CheckState::warn; }));
}

TEST_F(FinalCutManagerStateTest, HealthResults)
{
    struct Case {
        const char *name;
        BrokerHealthResult result;
        CheckState reachable;
        QString detail;
        CheckState trusted;
    } cases[] = {
        {"trusted", reachable(12.6, true), CheckState::pass, "Responded in 13 ms", CheckState::pass},
        {"not trusted, no latency", reachable(std::nullopt, false), CheckState::pass, "Broker responded", CheckState::warn},
        {"payload not decoded", reachable(1, std::nullopt), CheckState::pass, "Responded in 1 ms", CheckState::unknown},
        {"timed out", {false, "Timed out after 3s waiting for the broker.", {}, {}, {}}, CheckState::fail,
         "Timed out after 3s waiting for the broker.", CheckState::unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.applyHealth(reachable(1, true));
        state.applyHealth(c.result);
        EXPECT_EQ(state.brokerReachable, c.reachable);
        EXPECT_EQ(state.brokerHealthDetail, c.detail);
        EXPECT_EQ(state.accessibilityTrusted, c.trusted);
    }
}

TEST_F(FinalCutManagerStateTest, RegistrationCodesAndTheirRemedies)
{
    using S = BrokerRegistrationState;
    using R = AgentRegistrationRemedy;
    struct Case {
        S code;
        CheckState check;
        R remedy;
    } cases[] = {
        {S::registeredToThisBundle, CheckState::pass, R::none},
        {S::registeredToAnotherBundle, CheckState::warn, R::repairRegistration},
        {S::registeredButUnresolved, CheckState::warn, R::repairRegistration},
        {S::requiresApproval, CheckState::warn, R::openLoginItems},
        {S::notRegistered, CheckState::fail, R::repairRegistration},
        {S::unavailable, CheckState::warn, R::repairRegistration},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.code));
        scripted.answerRegistration({c.code, QStringLiteral("detail %1").arg(int(c.code))});
        state.refresh();
        ASSERT_TRUE(processEventsUntil([&] { return state.brokerRegistration != CheckState::checking; }));
        EXPECT_EQ(state.brokerRegistration, c.check);
        EXPECT_EQ(state.agentRegistrationRemedy, c.remedy);
        EXPECT_EQ(state.brokerRegistrationDetail, QStringLiteral("detail %1").arg(int(c.code)));
    }
}

TEST(FinalCutManagerStateDeadlineTest, AHangingRegistrationLookupIsReportedAtItsDeadlineAndItsAnswerStillLands)
{
    ScriptedChecks scripted;
    const OneShot<bool> registrationAnswer = scripted.holdRegistration();
    FinalCutManagerState::Checks checks = scripted.checks();
    checks.registrationDeadline = std::chrono::milliseconds(50);
    FinalCutManagerState state(checks);
    const long idleCheckCopies = scripted.workerCheckCopies();
    state.refresh();
    EXPECT_EQ(state.brokerRegistration, CheckState::checking);
    ASSERT_TRUE(processEventsUntil([&] { return state.brokerRegistration != CheckState::checking; }));
    EXPECT_EQ(state.brokerRegistration, CheckState::warn);
    EXPECT_EQ(state.agentRegistrationRemedy, AgentRegistrationRemedy::repairRegistration);
    EXPECT_EQ(state.brokerRegistrationDetail, "The registration check did not answer in time");
    registrationAnswer.resume(true);
    ASSERT_TRUE(processEventsUntil([&] { return state.brokerRegistration == CheckState::pass; }));
    EXPECT_EQ(state.brokerRegistrationDetail, "Registered to this app");
    for (const auto &election : scripted.elections)
        election.resume(ManagerExtensionElectionState::unavailable);
    for (const auto &ping : scripted.pings)
        ping.resume(reachable(1, true));
    EXPECT_TRUE(processEventsUntil([&] {
        return scripted.workerCheckCopies() == idleCheckCopies && state.extensionElected != CheckState::checking
            && state.brokerReachable != CheckState::checking;
    }));
}

TEST(FinalCutManagerStateTeardownTest, AStateDestroyedWhileItsChecksWaitHearsNoneOfTheirAnswers)
{
    ScriptedChecks scripted;
    const OneShot<bool> registrationAnswer = scripted.holdRegistration();
    const long idleCheckCopies = scripted.workerCheckCopies();
    auto state = std::make_unique<FinalCutManagerState>(scripted.checks());
    state->refresh();
    ASSERT_TRUE(processEventsUntil([&] { return scripted.pings.size() == 1 && *scripted.electionQueries == 1; }));
    int changedAfterTeardown = 0;
    bool tornDown = false;
    QObject::connect(state.get(), &FinalCutManagerState::changed, [&] { changedAfterTeardown += tornDown; });
    const QPointer<FinalCutManagerState> gone(state.get());

    tornDown = true;
    state.reset(); // the ping, the election query and the registration lookup all wait
    EXPECT_TRUE(gone.isNull());
    registrationAnswer.resume(true);
    scripted.releaseAll();
    // The blocking checks still run to their ends on the worker and let go of their copies.
    EXPECT_TRUE(processEventsUntil([&] { return scripted.workerCheckCopies() == idleCheckCopies; }));
    for (int turn = 0; turn < 8; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(changedAfterTeardown, 0);
}

TEST_F(FinalCutManagerStateTest, NoPayloadMeansNoElectionQueryAndNoFinalCutMeansNoInfo)
{
    scripted.payload = {BundledPayloadCheck::Kind::notPackaged, {}};
    scripted.finalCut = std::nullopt;
    state.refresh();
    EXPECT_EQ(state.extensionPackaged, CheckState::fail);
    EXPECT_EQ(state.extensionElected, CheckState::unknown);
    EXPECT_EQ(state.finalCutInstalled, CheckState::fail);
    EXPECT_FALSE(state.finalCutPath);
    EXPECT_FALSE(state.finalCutAppInfo);
    EXPECT_EQ(state.macOSSupported, CheckState::pass);
    QCoreApplication::processEvents();
    EXPECT_EQ(scripted.electionQueries->load(), 0);
    scripted.pings.at(0).resume(reachable(1, true));
}

TEST(FinalCutManagerStateStaticTest, TestRunsAndRawValues)
{
    EXPECT_FALSE(FinalCutManagerState::isRunningUnderXCTest());
    {
        ScopedEnvironment bundle("XCTestBundlePath", "");
        EXPECT_TRUE(FinalCutManagerState::isRunningUnderXCTest()) << "any value counts";
    }
    {
        ScopedEnvironment configuration("XCTestConfigurationFilePath", "/x");
        EXPECT_TRUE(FinalCutManagerState::isRunningUnderXCTest());
    }
    EXPECT_EQ(checkStateFromRaw("pass"), CheckState::pass);
    EXPECT_EQ(checkStateFromRaw("unknown"), CheckState::unknown);
    EXPECT_FALSE(checkStateFromRaw("Pass"));
    EXPECT_FALSE(checkStateFromRaw(""));
}

TEST(FinalCutManagerStateStaticTest, VersionsOfABundleWithoutThemAreDashes)
{
    RegistrarContext context = RegistrarContext::processContext();
    context.shortVersion = QStringLiteral("3.1");
    context.bundleVersion = std::nullopt;
    ScopedRegistrarContext installed(context);
    FinalCutManagerState state;
    EXPECT_EQ(state.managerVersion, "3.1");
    EXPECT_EQ(state.managerBuild, QString(QChar(0x2014)));
}
