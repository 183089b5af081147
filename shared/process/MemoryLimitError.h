#pragma once

#include "platform/foundation/QuorvelError.h"

#include <cstdint>

namespace quorvel {

// A run whose child, with what it started, came to hold more memory resident than its sandbox
// lets it: the child's tree was ended and what it printed dropped.
class MemoryLimitError : public QuorvelError {
public:
    explicit MemoryLimitError(std::uint64_t limitBytes);

    std::uint64_t limitBytes() const { return m_limitBytes; }

private:
    std::uint64_t m_limitBytes;
};

} // namespace quorvel
