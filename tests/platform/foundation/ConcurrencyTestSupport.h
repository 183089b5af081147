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

// runTask for a coroutine that may throw: QCoro::waitFor never returns when the awaited task
// throws, so the error is caught inside and rethrown here.
template <typename T>
T runTaskRethrowing(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        runTask([](QCoro::Task<T> inner, std::exception_ptr *caught) -> QCoro::Task<> {
            try {
                co_await std::move(inner);
            } catch (...) {
                *caught = std::current_exception();
            }
        }(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
    } else {
        auto result = runTask([](QCoro::Task<T> inner, std::exception_ptr *caught) -> QCoro::Task<std::optional<T>> {
            try {
                co_return co_await std::move(inner);
            } catch (...) {
                *caught = std::current_exception();
            }
            co_return std::nullopt;
        }(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace quorvel::testing
