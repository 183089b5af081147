/*
 * Words the error from the byte limit and keeps the number for callers to read.
 */
#include "shared/process/OutputLimitError.h"

#include <string>

namespace quorvel {

OutputLimitError::OutputLimitError(qint64 limitBytes)
    : QuorvelError("The command printed more than " + std::to_string(limitBytes) + " bytes"), m_limitBytes(limitBytes)
{
}

} // namespace quorvel
