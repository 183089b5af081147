#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/harness/runner/TestContext.h"
#include "shared/config/FeatureFlags.h"

#include <QGuiApplication>


namespace quorvel::SelfTestSuites {

// The run itself: the process is a self-test run, hidden on the offscreen platform unless asked
// to be visible, and every case starts with an empty clean-up context.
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
        {QStringLiteral("testContextIsFreshAgain"),
         []() -> QCoro::Task<> {
             SelfTestExpect::that(TestContext::current().tearDownActions.empty(), "the clean-up context was not fresh");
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
