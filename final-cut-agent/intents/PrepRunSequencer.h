#pragma once

#include <cstdint>
#include <mutex>

namespace quorvel {

// The sequence numbers of one preparation run's publishes, shared by everything that publishes
// for the run. The store keeps only a publish newer than the last it accepted, so a late one
// never overwrites a newer one.
class PrepRunSequencer {
public:
    // The first publish of a run gets 1.
    std::uint64_t next()
    {
        std::lock_guard guard(m_lock);
        return ++m_lastAllocated;
    }

private:
    std::mutex m_lock;
    std::uint64_t m_lastAllocated = 0;
};

} // namespace quorvel
