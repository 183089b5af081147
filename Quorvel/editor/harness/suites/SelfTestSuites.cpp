#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/harness/runner/TestContext.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/PresentMainWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace quorvel::SelfTestSuites {

namespace {

// A window the editor presents, as the run shows it: in a hidden run it is shown but invisible,
// parked off screen, closed to input, kept out of the task switcher and shown without activation;
// in a visible run it is an ordinary window where the platform puts it.
QCoro::Task<> expectPresentedWindowFollowsTheRunsVisibility()
{
    auto window = std::make_shared<QWidget>();
    window->setWindowTitle(QStringLiteral("Presented"));
    window->resize(320, 200);
    TestContext::current().addTearDown([window]() -> QCoro::Task<> {
        window->close();
        co_return;
    });
    presentMainWindow(*window);
    QCoro::Task<> delivered = SelfTestExpect::postedEventsRun();
    co_await std::move(delivered);

    const bool hidden = FeatureFlags::isHiddenTestRun();
    SelfTestExpect::that(window->isVisible(), "the presented window is not shown");
    SelfTestExpect::equal(window->windowOpacity(), hidden ? 0.0 : 1.0, "the presented window's opacity");
    SelfTestExpect::equal(window->pos() == hiddenTestRunWindowOrigin, hidden, "the window parked off screen");
    const Qt::WindowFlags flags = window->windowFlags();
    SelfTestExpect::equal(flags.testFlag(Qt::WindowTransparentForInput), hidden, "the window ignores the mouse");
    SelfTestExpect::equal(flags.testFlag(Qt::NoDropShadowWindowHint), hidden, "the window has no shadow");
    SelfTestExpect::equal((flags & Qt::WindowType_Mask) == Qt::Tool, hidden, "the window is transient");
    // Asked to be shown without activation; the offscreen platform makes every window it shows the
    // active one whatever it is asked, so the request is what can be seen here.
    SelfTestExpect::equal(window->testAttribute(Qt::WA_ShowWithoutActivating), hidden,
                          "the window is shown without activation");
}

bool &leftTimerFired()
{
    static bool fired = false;
    return fired;
}

} // namespace

// The run itself: the process is a self-test run, hidden on the offscreen platform unless asked
// to be visible, its windows stay out of sight and never activated, and every case starts with
// an empty clean-up context.
std::vector<TestCase> BasicTests()
{
    return {
        {QStringLiteral("testHiddenRunUsesOffscreenPlatform"),
         []() -> QCoro::Task<> {
             if (FeatureFlags::isHiddenTestRun())
                 SelfTestExpect::that(QGuiApplication::platformName() == QStringLiteral("offscreen"),
                            "a hidden run is not on the offscreen platform");
             co_return;
         }},
        {QStringLiteral("testEveryCaseStartsWithAnEmptyContext"),
         []() -> QCoro::Task<> {
             SelfTestExpect::that(TestContext::current().tearDownActions.empty(), "the clean-up context was not fresh");
             TestContext::current().addTearDown([]() -> QCoro::Task<> { co_return; });
             co_return;
         }},
        {QStringLiteral("testPresentedWindowFollowsTheRunsVisibility"), expectPresentedWindowFollowsTheRunsVisibility},
        {QStringLiteral("testContextIsFreshAgain"),
         []() -> QCoro::Task<> {
             SelfTestExpect::that(TestContext::current().tearDownActions.empty(), "the clean-up context was not fresh");
             co_return;
         }},
        // A timer a case arms on its way out fires in the pause after it, not in the next case.
        {QStringLiteral("testCaseLeavesATimerBehind"),
         []() -> QCoro::Task<> {
             QTimer::singleShot(50, qApp, [] { leftTimerFired() = true; });
             co_return;
         }},
        {QStringLiteral("testTheLeftTimerFiredBeforeThisCase"),
         []() -> QCoro::Task<> {
             SelfTestExpect::that(leftTimerFired(), "a timer the previous case armed had not fired when this case began");
             co_return;
         }},
    };
}

// The runner's own report, checked from outside: one passing case, then one that fails on
// purpose, so the failure lines, the "Failed tests:" block and exit code 1 can be seen.
std::vector<TestCase> TestRunnerReportingTests()
{
    return {
        {QStringLiteral("testPassingCase"), []() -> QCoro::Task<> { co_return; }},
        {QStringLiteral("testFailingCase"),
         []() -> QCoro::Task<> {
             SelfTestExpect::that(false, "expected failure of the reporting suite");
             co_return;
         }},
    };
}

SelfTestEntry::SuiteLookup table()
{
    return SelfTestEntry::lookupAmong({
#define QUORVEL_SELF_TEST_SUITE(suite) {QStringLiteral(#suite), suite},
#include "SelfTestSuiteList.inc"
#undef QUORVEL_SELF_TEST_SUITE
    });
}

} // namespace quorvel::SelfTestSuites
