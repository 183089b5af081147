#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace quorvel {

// How often and how patiently an operation is tried again: up to maxAttempts in all, waiting
// baseDelay, 2 x baseDelay, 4 x baseDelay ... (capped at maxDelay) between attempts, each wait
// moved at random by up to jitter times itself in either direction.
struct RetryPolicy {
    int maxAttempts = 3;
    double baseDelay = 0.5; // seconds
    double maxDelay = 4.0;  // seconds
    double jitter = 0.25;

    // The wait in seconds after the failed attempt with this number (counting from 1).
    double delay(int attempt) const;
};

using RetryPredicate = std::function<bool(const std::exception_ptr &error)>;

namespace retrydetail {
// The loop behind withRetry, compiled once: runs `attempt` until it succeeds, fails with an
// error the predicate refuses, or runs out of attempts; rethrows that last error unchanged.
QCoro::Task<> run(QString operationName, RetryPolicy policy, RetryPredicate isRetryable,
                  std::function<QCoro::Task<>()> attempt, CancellationToken token);
} // namespace retrydetail

// Runs `operation` under `policy`. Every failed attempt is logged under the category
// "RetryPolicy"; a cancelled token ends the run with CancelledError before the next attempt
// or during a wait.
template <class T>
QCoro::Task<T> withRetry(QString operationName, RetryPolicy policy, RetryPredicate isRetryable,
                         std::function<QCoro::Task<T>()> operation, CancellationToken token = {})
{
    std::optional<T> result;
    co_await retrydetail::run(
        std::move(operationName), policy, std::move(isRetryable),
        [&result, &operation]() -> QCoro::Task<> { result.emplace(co_await operation()); }, std::move(token));
    co_return std::move(*result);
}

} // namespace quorvel
