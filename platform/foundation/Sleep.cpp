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
    CancellationRegistration onCancel(token, [woken] { woken.fail(CancelledError()); });
    try {
        co_await woken.wait();
    } catch (...) {
        timer.cancel();
        throw;
    }
}

} // namespace quorvel
