#include "platform/foundation/Sleep.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/OneShot.h"

namespace quorvel {

QCoro::Task<> sleep(Clock::Duration delay, CancellationToken token, std::shared_ptr<Clock> clock)
{
    return sleepUntil(Deadline::after(delay, std::move(clock)), std::move(token));
}

QCoro::Task<> sleepUntil(Deadline deadline, CancellationToken token)
{
    token.throwIfCancelled();
    if (deadline.expired())
        co_return;
    OneShot<> woken;
    TimerHandle timer;
    if (!deadline.isNever())
        timer = deadline.clock().scheduleAt(deadline.due(), [woken] { woken.resume(); });
    // Waiting on the token also ends the sleep with CancelledError when the timer fired just
    // before the cancellation and its wake-up reaches this frame after it: the owner is going.
    try {
        co_await woken.wait(std::move(token));
    } catch (...) {
        timer.cancel();
        throw;
    }
}

} // namespace quorvel
