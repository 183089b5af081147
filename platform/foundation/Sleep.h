#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/Deadline.h"

#include <QCoroTask>

namespace quorvel {

// Suspends the awaiting coroutine until `delay` has passed on the clock, resuming it on its own
// thread. Throws CancelledError when `token` is cancelled first.
QCoro::Task<> sleep(Clock::Duration delay, CancellationToken token = {},
                    std::shared_ptr<Clock> clock = Clock::shared());
QCoro::Task<> sleepUntil(Deadline deadline, CancellationToken token = {});

} // namespace quorvel
