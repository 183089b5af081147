#pragma once

namespace quorvel {

// An agent driver as the turn registry sees it: the registry keeps the driver of each running
// turn so that a cancel can stop the agent. Starting a turn belongs to the drivers themselves.
class FCPTurnDriver {
public:
    virtual ~FCPTurnDriver() = default;
    // Stops the running agent; may be called from any thread, more than once.
    virtual void cancel() = 0;
};

} // namespace quorvel
