#pragma once

#include "platform/foundation/OneShot.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <type_traits>

namespace quorvel::detail {

template <typename R>
struct TaskValue {
    using type = R;
    static constexpr bool isTask = false;
};

template <typename U>
struct TaskValue<QCoro::Task<U>> {
    using type = U;
    static constexpr bool isTask = true;
};

// What awaiting a job yields: its return value, or the value of the coroutine it returns.
template <typename F>
using JobResult = typename TaskValue<std::invoke_result_t<F &>>::type;

template <typename F>
inline constexpr bool isCoroutineJob = TaskValue<std::invoke_result_t<F &>>::isTask;

// std::function needs a copyable callable; jobs may hold move-only state.
template <typename F>
auto makeCopyable(F job)
{
    if constexpr (std::is_copy_constructible_v<F>)
        return job;
    else
        return [shared = std::make_shared<F>(std::move(job))]() mutable { return (*shared)(); };
}

// Runs a plain job and settles `done` with its value or its error.
template <typename F>
void settleWith(F &job, const OneShot<JobResult<F>> &done)
{
    try {
        if constexpr (std::is_void_v<JobResult<F>>) {
            job();
            done.resume();
        } else {
            done.resume(job());
        }
    } catch (...) {
        done.fail(std::current_exception());
    }
}

// A plain job that settles `done` when it runs, ready to post to a queue or executor.
template <typename F>
std::function<void()> settling(F job, OneShot<JobResult<F>> done)
{
    return [job = makeCopyable(std::move(job)), done]() mutable { settleWith(job, done); };
}

// Runs a coroutine job to its end and settles `done`. Parameters by value: they live in the frame.
template <typename F>
QCoro::Task<> settleAfter(F job, OneShot<JobResult<F>> done)
{
    try {
        if constexpr (std::is_void_v<JobResult<F>>) {
            co_await job();
            done.resume();
        } else {
            done.resume(co_await job());
        }
    } catch (...) {
        done.fail(std::current_exception());
    }
}

} // namespace quorvel::detail
