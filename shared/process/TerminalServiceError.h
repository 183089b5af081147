#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>

namespace quorvel {

// Every failure of a TerminalService run. `command` is the display command line.
class TerminalServiceError : public QuorvelError {
public:
    enum class Case { executableMissing, spawnFailed, nonZeroExit, timedOut };

    static TerminalServiceError executableMissing(const QString &path, const std::optional<QString> &command);
    static TerminalServiceError spawnFailed(const QString &launchError, const std::optional<QString> &command);
    static TerminalServiceError nonZeroExit(std::int32_t status, const QString &standardError,
                                            const std::optional<QString> &command);
    static TerminalServiceError timedOut(double seconds, const std::optional<QString> &command);

    Case errorCase() const { return m_case; }
    // executableMissing: the path; spawnFailed: the launch error's description.
    const QString &text() const { return m_text; }
    std::int32_t status() const { return m_status; }
    // nonZeroExit: the captured standard error.
    const QString &standardError() const { return m_text; }
    double timeoutSeconds() const { return m_seconds; }
    const std::optional<QString> &command() const { return m_command; }

    // One line for users, then "\nCommand: <command>" when the command is known.
    QString errorDescription() const;
    QString description() const { return errorDescription(); }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    TerminalServiceError(Case errorCase, QString text, std::int32_t status, double seconds,
                         std::optional<QString> command);

    Case m_case;
    QString m_text;
    std::int32_t m_status = 0;
    double m_seconds = 0;
    std::optional<QString> m_command;
    QByteArray m_what;
};

} // namespace quorvel
