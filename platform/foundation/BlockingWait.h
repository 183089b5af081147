#pragma once

#include "platform/foundation/Deadline.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel::detail {

// Blocks on `condition` (under `lock`) until `ready()` holds or `deadline` passes on its clock,
// so blocking waits follow an injected clock too. `owner` keeps the mutex and the condition
// variable alive for a timer that fires after the wait returned. Returns ready().
template <typename Ready>
bool waitBlocking(std::unique_lock<std::mutex> &lock, std::condition_variable &condition,
                  std::shared_ptr<void> owner, const std::optional<Deadline> &deadline, Ready ready)
{
    if (!deadline || deadline->isNever()) {
        condition.wait(lock, ready);
        return true;
    }
    if (ready())
        return true;
    if (deadline->expired())
        return false;
    auto timedOut = std::make_shared<bool>(false); // guarded by the lock's mutex
    std::mutex *mutex = lock.mutex();
    std::condition_variable *conditionPtr = &condition;
    TimerHandle timer = deadline->clock().scheduleAt(
        deadline->due(), [owner = std::move(owner), mutex, conditionPtr, timedOut] {
            std::lock_guard guard(*mutex);
            *timedOut = true;
            conditionPtr->notify_all();
        });
    condition.wait(lock, [&] { return ready() || *timedOut; });
    timer.cancel();
    return ready();
}

} // namespace quorvel::detail
