#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>

namespace quorvel {

// The error of every local agent backend, thrown by it and published as its lastError.
class OpenCodeError : public QuorvelError {
public:
    enum class Case {
        healthCheckFailed,
        sessionCreationFailed,
        messageSendFailed,
        invalidResponse,
        connectionFailed,
        timeout,
        configurationError,
        spawnFailed,
        processNotRunning,
    };

    OpenCodeError(Case kind, QString message = {});

    static OpenCodeError healthCheckFailed(QString m) { return {Case::healthCheckFailed, std::move(m)}; }
    static OpenCodeError sessionCreationFailed(QString m) { return {Case::sessionCreationFailed, std::move(m)}; }
    static OpenCodeError messageSendFailed(QString m) { return {Case::messageSendFailed, std::move(m)}; }
    static OpenCodeError invalidResponse(QString m) { return {Case::invalidResponse, std::move(m)}; }
    static OpenCodeError connectionFailed(QString m) { return {Case::connectionFailed, std::move(m)}; }
    static OpenCodeError timeout(QString m) { return {Case::timeout, std::move(m)}; }
    static OpenCodeError configurationError(QString m) { return {Case::configurationError, std::move(m)}; }
    static OpenCodeError spawnFailed(QString m) { return {Case::spawnFailed, std::move(m)}; }
    static OpenCodeError processNotRunning() { return {Case::processNotRunning}; }

    Case kind() const { return m_case; }
    const QString &message() const { return m_message; }
    // The case's fixed lead text followed by the message ("Failed to send message: ...").
    QString description() const;
    // The error's own text form, its case and its message as code would spell them:
    // invalidResponse("HTTP 500"), processNotRunning.
    QString textForm() const;
    const char *what() const noexcept override { return m_what.constData(); }

    bool operator==(const OpenCodeError &other) const { return m_case == other.m_case && m_message == other.m_message; }

private:
    Case m_case;
    QString m_message;
    QByteArray m_what;
};

} // namespace quorvel
