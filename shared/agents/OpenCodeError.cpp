#include "shared/agents/OpenCodeError.h"

namespace quorvel {

OpenCodeError::OpenCodeError(Case kind, QString message)
    : m_case(kind), m_message(std::move(message))
{
    m_what = description().toUtf8();
}

QString OpenCodeError::description() const
{
    switch (m_case) {
    case Case::healthCheckFailed: return QStringLiteral("Health check failed: ") + m_message;
    case Case::sessionCreationFailed: return QStringLiteral("Failed to create session: ") + m_message;
    case Case::messageSendFailed: return QStringLiteral("Failed to send message: ") + m_message;
    case Case::invalidResponse: return QStringLiteral("Invalid response: ") + m_message;
    case Case::connectionFailed: return QStringLiteral("Connection failed: ") + m_message;
    case Case::timeout: return QStringLiteral("Operation timed out: ") + m_message;
    case Case::configurationError: return QStringLiteral("Configuration error: ") + m_message;
    case Case::spawnFailed: return QStringLiteral("Failed to spawn process: ") + m_message;
    case Case::processNotRunning: return QStringLiteral("OpenCode process is not running");
    }
    return m_message;
}

} // namespace quorvel
