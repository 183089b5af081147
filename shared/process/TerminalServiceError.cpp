#include "shared/process/TerminalServiceError.h"

#include "platform/foundation/NumberFormat.h"

namespace quorvel {

TerminalServiceError::TerminalServiceError(Case errorCase, QString text, std::int32_t status, double seconds,
                                           std::optional<QString> command)
    : m_case(errorCase), m_text(std::move(text)), m_status(status), m_seconds(seconds), m_command(std::move(command))
{
    m_what = errorDescription().toUtf8();
}

TerminalServiceError TerminalServiceError::executableMissing(const QString &path, const std::optional<QString> &command)
{
    return TerminalServiceError(Case::executableMissing, path, 0, 0, command);
}

TerminalServiceError TerminalServiceError::spawnFailed(const QString &launchError, const std::optional<QString> &command)
{
    return TerminalServiceError(Case::spawnFailed, launchError, 0, 0, command);
}

TerminalServiceError TerminalServiceError::nonZeroExit(std::int32_t status, const QString &standardError,
                                                       const std::optional<QString> &command)
{
    return TerminalServiceError(Case::nonZeroExit, standardError, status, 0, command);
}

TerminalServiceError TerminalServiceError::timedOut(double seconds, const std::optional<QString> &command)
{
    return TerminalServiceError(Case::timedOut, QString(), 0, seconds, command);
}

QString TerminalServiceError::errorDescription() const
{
    QString line;
    switch (m_case) {
    case Case::executableMissing:
        line = QStringLiteral("Executable not found or not runnable at path: ") + m_text;
        break;
    case Case::spawnFailed:
        line = QStringLiteral("Failed to launch process: ") + m_text;
        break;
    case Case::nonZeroExit:
        line = QStringLiteral("Process exited with code ") + QString::number(m_status) + QStringLiteral(". ") + m_text;
        break;
    case Case::timedOut:
        line = QStringLiteral("Process timed out after ") + formatDouble(m_seconds) + QStringLiteral(" seconds.");
        break;
    }
    if (m_command)
        line += QStringLiteral("\nCommand: ") + *m_command;
    return line;
}

} // namespace quorvel
