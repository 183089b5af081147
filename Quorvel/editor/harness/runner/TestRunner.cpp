#include "Quorvel/editor/harness/runner/TestRunner.h"

#include "Quorvel/editor/harness/runner/TestContext.h"
#include "Quorvel/editor/harness/runner/TestLog.h"
#include "Quorvel/editor/harness/runner/TestProjectCleanup.h"
#include "shared/config/ErrorText.h"
#include "platform/foundation/EventLoopTurn.h"
#include "platform/foundation/Sleep.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace quorvel {

namespace {

const QString runnerRule = QString(70, QLatin1Char('='));

void logRefusal()
{
    for (const QString &line : {
             QStringLiteral("❌ --run-tests requires --test-filter=<SuiteName>"),
             QString(),
             QStringLiteral("Running all suites in one process is not supported because"),
             QStringLiteral("background threads from earlier tests can access deallocated"),
             QStringLiteral("state and crash the process."),
             QString(),
             QStringLiteral("To run the full suite with process isolation:"),
             QStringLiteral("  ./scripts/ci/run_tests_isolated.sh"),
             QString(),
             QStringLiteral("To run a single suite:"),
             QStringLiteral("  .../Quorvel --run-tests --test-filter=BasicTests"),
             runnerRule,
         })
        TestLog::line(line);
}

// Runs the main event loop for `milliseconds`: timers and events a case left queued get their turn.
void runMainLoopFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TestRunner::TestRunner(std::optional<QString> testFilter, std::vector<TestCase> tests, QObject *parent)
    : QObject(parent), m_tests(std::move(tests)), m_testFilter(std::move(testFilter))
{
}

QCoro::Task<int> TestRunner::runTests()
{
    TestLog::line(QStringLiteral("\n") + runnerRule);
    TestLog::line(QStringLiteral("🧪 Quorvel Test Runner"));
    TestLog::line(runnerRule + QStringLiteral("\n"));
    if (!m_testFilter) {
        logRefusal();
        m_isRunning = false;
        QCoreApplication::exit(1);
        emit finished(1);
        co_return 1;
    }
    TestLog::line(QStringLiteral("🔎 Test filter: %1").arg(*m_testFilter));

    if (const qint64 cleaned = TestProjectCleanup::cleanOrphanedTestProjects(); cleaned > 0)
        TestLog::line(QStringLiteral("🧹 Cleaned up %1 orphaned test project(s) from previous runs\n").arg(cleaned));

    TestResults results;
    for (const TestCase &testCase : m_tests) {
        TestContext::beginFreshContext();
        std::optional<QString> error;
        try {
            QCoro::Task<> running = testCase.runner();
            co_await running;
        } catch (const std::exception &thrown) {
            error = errorText(thrown);
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        if (error) {
            TestLog::console(QStringLiteral("❌ FAIL: %1").arg(testCase.name));
            TestLog::console(QStringLiteral("  Error: %1").arg(*error));
            TestLog::console(QString());
            ++results.failed;
            results.failures.emplace_back(testCase.name, *error);
        } else {
            ++results.passed;
        }
        QCoro::Task<> settling = settle();
        co_await settling;
    }

    writeSummary(results);
    const int exitCode = results.failed > 0 ? 1 : 0;
    m_results = std::move(results);
    m_isRunning = false;
    TestLog::line(QStringLiteral("Exiting with code %1").arg(exitCode));
    QCoreApplication::exit(exitCode);
    emit finished(exitCode);
    co_return exitCode;
}

// The pause after every case: its clean-up, then three rounds of a turn, a 100 ms wait and
// 100 ms of the main loop, so timers and observers the case armed fire before the next case
// starts and its fresh context is set. Work a case leaves running on other threads is not waited
// for: cases that must not meet it run as suites of their own, in processes of their own.
QCoro::Task<> TestRunner::settle()
{
    QCoro::Task<> tearDown = TestContext::runTearDownActions();
    co_await tearDown;
    for (int round = 0; round < 3; ++round) {
        QCoro::Task<> turn = nextEventLoopTurn();
        co_await std::move(turn);
        try {
            QCoro::Task<> pause = sleep(std::chrono::milliseconds(100));
            co_await std::move(pause);
        } catch (...) {
        }
        runMainLoopFor(100);
    }
}

void TestRunner::writeSummary(const TestResults &results) const
{
    TestLog::console(runnerRule);
    TestLog::console(QStringLiteral("✅ Passed: %1").arg(results.passed));
    TestLog::console(QStringLiteral("❌ Failed: %1").arg(results.failed));
    TestLog::console(QStringLiteral("📦 Total: %1").arg(results.passed + results.failed));
    TestLog::console(runnerRule + QStringLiteral("\n"));
    if (results.failures.empty())
        return;
    TestLog::console(QStringLiteral("Failed tests:"));
    for (const auto &[name, error] : results.failures) {
        TestLog::console(QStringLiteral("  • ") + name);
        TestLog::console(QStringLiteral("    ") + error);
    }
    TestLog::console(QString());
}

} // namespace quorvel
