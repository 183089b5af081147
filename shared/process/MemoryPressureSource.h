#pragma once

#include "platform/foundation/UniqueFd.h"

#include <functional>
#include <thread>

namespace quorvel {

class SerialQueue;

// The system's memory-pressure events: a Linux pressure-stall trigger on /proc/pressure/memory
// (some task stalled on memory for 150 ms within 2 s), watched on a thread of its own; each
// event runs `handler` on `queue`. Where the kernel refuses the trigger the source stays silent.
class MemoryPressureSource {
public:
    MemoryPressureSource(SerialQueue &queue, std::function<void()> handler);
    ~MemoryPressureSource();
    MemoryPressureSource(const MemoryPressureSource &) = delete;
    MemoryPressureSource &operator=(const MemoryPressureSource &) = delete;

    bool isWatching() const { return m_triggerFd.isValid(); }
    // Stops the events; no handler is posted after it returns. Idempotent.
    void cancel();

private:
    void watch();

    SerialQueue &m_queue;
    std::function<void()> m_handler;
    UniqueFd m_triggerFd;
    UniqueFd m_wakeFd;
    std::thread m_thread;
};

} // namespace quorvel
