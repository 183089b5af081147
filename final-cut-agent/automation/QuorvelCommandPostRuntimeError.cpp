#include "final-cut-agent/automation/QuorvelCommandPostRuntimeError.h"

namespace quorvel {

QuorvelCommandPostRuntimeError::QuorvelCommandPostRuntimeError(int code, QString message)
    : m_code(code), m_message(std::move(message)), m_what(m_message.toStdString())
{
}

} // namespace quorvel
