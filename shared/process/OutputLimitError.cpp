#include "shared/process/OutputLimitError.h"

#include <string>

namespace quorvel {

OutputLimitError::OutputLimitError(qint64 limitBytes)
    : std::runtime_error("The command printed more than " + std::to_string(limitBytes) + " bytes"), m_limitBytes(limitBytes)
{
}

} // namespace quorvel
