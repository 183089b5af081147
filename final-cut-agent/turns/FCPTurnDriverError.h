#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <string>

namespace quorvel {

// Why a turn driver could not run its turn. Both drivers share it; each uses the cases that
// apply to its agent.
class FCPTurnDriverError : public QuorvelError {
public:
    enum class Case {
        unsupportedModel,
        localAPIUnavailable,
        sessionBridgeCorrupt,
        emptyPrompt,
        signInRequired,
        missingSessionID,
        backendURLUnusable,
        agentFailed,
    };

    static FCPTurnDriverError unsupportedModel(const QString &modelId);
    static FCPTurnDriverError localAPIUnavailable(const QString &detail);
    static FCPTurnDriverError sessionBridgeCorrupt(const QString &path, const QString &detail);
    static FCPTurnDriverError emptyPrompt();
    static FCPTurnDriverError signInRequired();
    static FCPTurnDriverError missingSessionID();
    // The backend address the turn would hand its agent and tool API is empty or relative.
    static FCPTurnDriverError backendURLUnusable(const QString &address);
    // The agent reported that its provider failed the turn; the text is the agent's own words.
    static FCPTurnDriverError agentFailed(const QString &reason);

    Case errorCase() const { return m_case; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    FCPTurnDriverError(Case errorCase, QString first = {}, QString second = {});

    Case m_case;
    QString m_first;
    QString m_second;
    std::string m_what;
};

// A failure of a Claude Code run (finding, starting or supervising the command line, or
// preparing its workspace); the message is the whole description.
class FinalCutRuntimeError : public QuorvelError {
public:
    static FinalCutRuntimeError runtime(const QString &message) { return FinalCutRuntimeError(message); }

    QString description() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    explicit FinalCutRuntimeError(QString message) : m_message(std::move(message)), m_what(m_message.toStdString()) {}

    QString m_message;
    std::string m_what;
};

} // namespace quorvel
