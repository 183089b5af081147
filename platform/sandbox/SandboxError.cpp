/*
 * Formats the failed step and errno into one message at construction, which what() later returns
 * as stored UTF-8.
 */
#include "platform/sandbox/SandboxError.h"

#include <cstring>

namespace quorvel {

// description() reads m_step and m_errno, so m_what must stay declared after both.
SandboxError::SandboxError(QString step, int errorNumber)
    : m_step(std::move(step)), m_errno(errorNumber), m_what(description().toUtf8())
{
}

QString SandboxError::description() const
{
    return QStringLiteral("The sandbox could not be made (") + m_step + QStringLiteral("): ")
        + QString::fromLocal8Bit(std::strerror(m_errno));
}

} // namespace quorvel
