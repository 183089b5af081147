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

QString OpenCodeError::textForm() const
{
    static const char *const names[] = {"healthCheckFailed", "sessionCreationFailed", "messageSendFailed", "invalidResponse",
                                        "connectionFailed", "timeout", "configurationError", "spawnFailed", "processNotRunning"};
    const QString name = QLatin1String(names[int(m_case)]);
    if (m_case == Case::processNotRunning)
        return name;
    // The message quoted, its quotes, backslashes and control characters escaped.
    QString quoted = QStringLiteral("(\"");
    for (const char32_t c : m_message.toUcs4()) {
        switch (c) {
        case U'"': quoted += QStringLiteral("\\\""); break;
        case U'\\': quoted += QStringLiteral("\\\\"); break;
        case U'\n': quoted += QStringLiteral("\\n"); break;
        case U'\r': quoted += QStringLiteral("\\r"); break;
        case U'\t': quoted += QStringLiteral("\\t"); break;
        case U'\0': quoted += QStringLiteral("\\0"); break;
        default:
            if (QChar::category(c) == QChar::Other_Control)
                quoted += QStringLiteral("\\u{%1}").arg(uint(c), 0, 16);
            else
                quoted += QString::fromUcs4(&c, 1);
        }
    }
    return name + quoted + QStringLiteral("\")");
}

} // namespace quorvel
