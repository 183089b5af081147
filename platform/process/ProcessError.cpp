/*
 * Composes the message once, at construction, so that what() can return a pointer into m_what
 * without allocating or throwing.
 */
#include "platform/process/ProcessError.h"

#include <cstring>

namespace quorvel {

ProcessError::ProcessError(Case kind, QString subject, int errorNumber)
    : m_case(kind), m_subject(std::move(subject)), m_errno(errorNumber)
{
    // description() reads the case, subject and error number, so it runs only after the
    // initialisers have set them.
    m_what = description().toUtf8();
}

QString ProcessError::description() const
{
    // Error number 0 means no system reason, so strerror's text for success is not shown.
    const QString reason = m_errno ? QString::fromLocal8Bit(std::strerror(m_errno)) : QString();
    switch (m_case) {
    case Case::programNotFound:
        return QStringLiteral("Program not found: %1").arg(m_subject);
    case Case::spawnFailed:
        return QStringLiteral("Could not start %1: %2").arg(m_subject, reason);
    case Case::systemCallFailed:
        return QStringLiteral("%1 failed: %2").arg(m_subject, reason);
    case Case::invalidEnvironmentName:
        return QStringLiteral("Invalid environment variable name \"%1\": a name must be non-empty and hold no \"=\"")
            .arg(m_subject);
    }
    return {};
}

} // namespace quorvel
