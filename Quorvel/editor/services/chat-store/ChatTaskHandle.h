#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/OneShot.h"

namespace quorvel {

// A task the chat store started and may cancel or wait for: cancelling asks it to stop at its next
// step; `finished` settles once it has ended, whatever way.
struct ChatTaskHandle {
    CancellationToken cancellation;
    OneShot<> finished;
};

} // namespace quorvel
