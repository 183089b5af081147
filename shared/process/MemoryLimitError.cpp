/*
 * Words the error from the byte limit and keeps the number for callers to read.
 */
#include "shared/process/MemoryLimitError.h"

#include <string>

namespace quorvel {

MemoryLimitError::MemoryLimitError(std::uint64_t limitBytes)
    : QuorvelError("The tool came to hold more than " + std::to_string(limitBytes) + " bytes of memory"), m_limitBytes(limitBytes)
{
}

} // namespace quorvel
