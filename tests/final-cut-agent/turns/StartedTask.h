#pragma once

#include <QCoroTask>

#include <exception>
#include <memory>

namespace quorvel::testing {

// A task started on this thread's event loop and left to run while the test goes on.
struct StartedTask {
    bool ended = false;
    std::exception_ptr failure;
};

// `ended` turns true once the task has ended, `failure` then holds what it threw, if anything.
inline std::shared_ptr<StartedTask> startTask(QCoro::Task<> &&task)
{
    auto started = std::make_shared<StartedTask>();
    [](QCoro::Task<> inner, std::shared_ptr<StartedTask> state) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            state->failure = std::current_exception();
        }
        state->ended = true;
    }(std::move(task), started);
    return started;
}

} // namespace quorvel::testing
