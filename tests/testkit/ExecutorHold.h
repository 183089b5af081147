#pragma once

#include "platform/foundation/BlockingExecutor.h"
#include "tests/testkit/TestEnvironment.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace quorvel::testing {

// Occupies every thread an executor may have (64) until opened, so work posted meanwhile waits.
// Its threads' start is waited for as long as a busy machine may keep a thread of the scheduler's
// idle class from running: the bound only ends a hold that never fills.
struct ExecutorHold {
    static constexpr int threadCap = 64;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    bool fill(BlockingExecutor &executor)
    {
        for (int i = 0; i < threadCap; ++i)
            executor.post([future = released, started = started] {
                ++*started;
                future.wait();
            });
        return eventually([this] { return started->load() == threadCap; }, std::chrono::minutes(2));
    }
    void open() { release.set_value(); }
};

} // namespace quorvel::testing
