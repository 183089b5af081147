/*
 * Runs a coroutine attempt in a loop and computes the randomised wait between rounds. On a
 * failure, run asks the predicate and checks the attempt count, then either rethrows the error or
 * sleeps for the policy's delay. The token is checked before each attempt and handed to the sleep,
 * but not to the attempt.
 */
#include "platform/foundation/RetryPolicy.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Sleep.h"

#include <QRandomGenerator>

#include <chrono>
#include <cmath>
#include <random>

namespace quorvel {

namespace {

const QString retryCategory = QStringLiteral("RetryPolicy");

QString retryErrorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

double RetryPolicy::delay(int attempt) const
{
    const int exponent = std::max(attempt - 1, 0);
    const double raw = std::pow(2.0, double(exponent)) * baseDelay;
    // With the defaults, attempts 1 to 5 give 0.5, 1, 2, 4 and then 4 instead of 8. A NaN fails
    // the comparison and becomes maxDelay.
    const double capped = raw < maxDelay ? raw : maxDelay;
    if (jitter == 0)
        return capped;
    const double spread = capped * jitter;
    // Closed interval: both ends can be drawn.
    std::uniform_real_distribution<double> offset(-spread, std::nextafter(spread, HUGE_VAL));
    // The jitter comes after the cap: 4 s with jitter 0.25 lands between 3 and 5 s.
    const double waited = capped + offset(*QRandomGenerator::system());
    return (std::isnan(waited) || waited < 0) ? 0.0 : waited;
}

namespace retrydetail {

QCoro::Task<> run(QString operationName, RetryPolicy policy, RetryPredicate isRetryable,
                  std::function<QCoro::Task<>()> attempt, CancellationToken token)
{
    const QString lead = QLatin1Char('[') + operationName + QStringLiteral("] ");
    for (int number = 1;; ++number) {
        token.throwIfCancelled();
        std::exception_ptr failure;
        try {
            co_await attempt();
            co_return;
        } catch (...) {
            // A handler cannot contain co_await, so the error is kept here and the wait happens
            // after the handler.
            failure = std::current_exception();
        }
        const QString text = retryErrorText(failure);
        // A CancelledError thrown by the attempt itself arrives here too, so the predicate decides
        // on it.
        if (!isRetryable(failure)) {
            LogSink::warning(retryCategory, lead + QStringLiteral("attempt %1 failed with non-retryable error: ").arg(number) + text);
            std::rethrow_exception(failure);
        }
        // Checked after the attempt, so a maxAttempts of 0 or less still runs it once.
        if (number >= policy.maxAttempts) {
            LogSink::write(LogSink::Level::error, retryCategory,
                           lead + QStringLiteral("exhausted %1 attempts, rethrowing: ").arg(number) + text);
            std::rethrow_exception(failure);
        }
        const double wait = std::max(policy.delay(number), 0.0);
        LogSink::warning(retryCategory, lead + QStringLiteral("attempt %1 failed: ").arg(number) + text
                                            + QStringLiteral(". Retrying in ") + formatFixed(wait, 2)
                                            + QLatin1Char('s'));
        co_await sleep(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(wait)), token);
    }
}

} // namespace retrydetail

} // namespace quorvel
