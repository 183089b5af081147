/*
 * Runs withRetry against a fake job that fails a set number of times, and checks the answer, the
 * number of attempts and the log lines. The fixture collects the RetryPolicy lines through a
 * LogSink, and onlyTransient decides which errors are worth another attempt. The delay formula is
 * tested by itself, with and without jitter.
 */
#include "platform/foundation/RetryPolicy.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/LogSink.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace quorvel {
namespace {

struct TransientError : std::runtime_error {
    TransientError() : std::runtime_error("server busy") {}
};

// An exception_ptr does not show its type, so the error is thrown again and sorted by the
// handlers. Whatever is not a TransientError counts as final.
bool onlyTransient(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransientError &) {
        return true;
    } catch (...) {
        return false;
    }
}

class RetryPolicyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogSink::install([this](LogSink::Level level, const QString &category, const QString &message) {
            if (category == QLatin1String("RetryPolicy"))
                lines.append({level, message});
        });
    }
    // The sink holds a pointer to this fixture, so it has to be replaced before the fixture goes.
    void TearDown() override { LogSink::install({}); }

    // Fails with the given errors in turn, then answers 7.
    QCoro::Task<int> run(QList<std::exception_ptr> failures, int &calls, int maxAttempts = 3, CancellationToken token = {})
    {
        // Waits of 1 to 4 milliseconds keep the tests quick, and without jitter the logged wait is
        // steady at 0.00s.
        const RetryPolicy fast{maxAttempts, 0.001, 0.004, 0};
        return withRetry<int>(QStringLiteral("Fake.fetch"), fast, onlyTransient,
                              [failures, &calls]() -> QCoro::Task<int> {
                                  // Counted before the throw, so calls includes failed attempts.
                                  // It is held by reference and must outlive the returned task.
                                  const int index = calls++;
                                  if (index < failures.size())
                                      std::rethrow_exception(failures[index]);
                                  co_return 7;
                              },
                              token);
    }

    QList<std::pair<LogSink::Level, QString>> lines;
};

TEST_F(RetryPolicyTest, DelaysDoubleUpToTheCapWithoutJitter)
{
    const RetryPolicy policy{5, 0.5, 4.0, 0};
    struct Case {
        int attempt;
        double expected;
    };
    // The delay is 0.5 doubled for each attempt after the first: 0.5, 1, 2, 4. Attempt 0 is
    // treated like attempt 1, and attempt 9 would reach 128 without the cap of 4.
    for (const Case c : {Case{0, 0.5}, Case{1, 0.5}, Case{2, 1.0}, Case{3, 2.0}, Case{4, 4.0}, Case{9, 4.0}}) {
        SCOPED_TRACE(c.attempt);
        EXPECT_DOUBLE_EQ(policy.delay(c.attempt), c.expected);
    }
}

TEST_F(RetryPolicyTest, JitterStaysWithinItsSpread)
{
    const RetryPolicy keyMinting{3, 0.5, 4.0, 0.25};
    for (int draw = 0; draw < 200; ++draw) {
        // A spread of 0.25 is a share of the delay, not seconds: 0.5 may move to 0.375 or 0.625,
        // and 1.0 to 0.75 or 1.25.
        const double first = keyMinting.delay(1);
        const double second = keyMinting.delay(2);
        ASSERT_GE(first, 0.375);
        ASSERT_LE(first, 0.625);
        ASSERT_GE(second, 0.75);
        ASSERT_LE(second, 1.25);
    }
}

TEST_F(RetryPolicyTest, RetriesTransientErrorsAndLogsTheWait)
{
    int calls = 0;
    const auto transient = std::make_exception_ptr(TransientError());
    EXPECT_EQ(testing::runTask(run({transient, transient}, calls)), 7);
    EXPECT_EQ(calls, 3);
    // Three attempts have two waits between them; the successful third one logs nothing.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].first, LogSink::Level::warning);
    EXPECT_EQ(lines[0].second, QStringLiteral("[Fake.fetch] attempt 1 failed: server busy. Retrying in 0.00s"));
}

// The wait prints as printf prints it: an eighth of a second, midway between hundredths, is 0.12.
TEST_F(RetryPolicyTest, AMidwayWaitIsLoggedOnTheEvenSide)
{
    const RetryPolicy eighth{2, 0.125, 0.125, 0};
    int calls = 0;
    EXPECT_EQ(testing::runTask(withRetry<int>(QStringLiteral("Fake.fetch"), eighth, onlyTransient,
                                              [&calls]() -> QCoro::Task<int> {
                                                  if (calls++ == 0)
                                                      throw TransientError();
                                                  co_return 7;
                                              })),
              7);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].second, QStringLiteral("[Fake.fetch] attempt 1 failed: server busy. Retrying in 0.12s"));
}

TEST_F(RetryPolicyTest, StopsAtAnErrorThePredicateRefusesOrAtTheLastAttempt)
{
    int calls = 0;
    EXPECT_THROW(testing::runTask(run({std::make_exception_ptr(std::logic_error("unauthorized"))}, calls)),
                 std::logic_error);
    EXPECT_EQ(calls, 1);
    // The lines of both halves of this test pile up in one list, so each half looks at the last
    // one.
    EXPECT_EQ(lines.last().second, QStringLiteral("[Fake.fetch] attempt 1 failed with non-retryable error: unauthorized"));

    calls = 0;
    const auto transient = std::make_exception_ptr(TransientError());
    // Three failures use up the three attempts, and the caller gets the original error type, not a
    // wrapper.
    EXPECT_THROW(testing::runTask(run({transient, transient, transient}, calls)), TransientError);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(lines.last().first, LogSink::Level::error);
    EXPECT_EQ(lines.last().second, QStringLiteral("[Fake.fetch] exhausted 3 attempts, rethrowing: server busy"));
}

TEST_F(RetryPolicyTest, CancelledTokenRunsNoAttempt)
{
    int calls = 0;
    CancellationToken token;
    token.cancel();
    // With no failures listed, a single attempt would have answered 7, so the throw comes from the
    // token alone.
    EXPECT_THROW(testing::runTask(run({}, calls, 3, token)), CancelledError);
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace quorvel
