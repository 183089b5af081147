#pragma once

#include "tests/testkit/TestEnvironment.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

namespace quorvel::testing {

// Waits, bounded, for a condition another thread makes true (never a fixed sleep).
inline bool eventually(const std::function<bool()> &condition,
                       std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Kept for the foundation tests' wording; the test kit's runTask already rethrows.
template <typename T>
T runTaskRethrowing(QCoro::Task<T> &&task)
{
    return runTask(std::move(task));
}

} // namespace quorvel::testing
