/*
 * Sends each pause to the replacement sleep when one is set, otherwise converts fractional seconds
 * to the clock's own duration type.
 */
#include "final-cut-agent/media/SemanticPreflightInputs.h"

#include "platform/foundation/Sleep.h"

namespace quorvel {

QCoro::Task<> SemanticPreflightInputs::pause(double seconds, CancellationToken token) const
{
    if (sleep)
        return sleep(seconds, std::move(token));
    return quorvel::sleep(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)), std::move(token));
}

} // namespace quorvel
