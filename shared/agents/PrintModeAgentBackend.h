#pragma once

#include "shared/agents/AgentRunSlot.h"
#include "shared/agents/LocalAgentBackend.h"
#include "shared/agents/PlaceholderSessionIds.h"

namespace quorvel {

// A local backend that answers each message by running its agent once in print mode: one run at
// a time in a run slot, and placeholder session ids until the agent names the session.
class PrintModeAgentBackend : public LocalAgentBackend {
public:
    qint32 inFlightProcessPID() const override { return m_run.processPID(); }
    // Ends the run in flight, or the one still being launched as soon as it is there.
    QCoro::Task<> cancel(QString sessionId) override;

    // The real session to continue for an id the backend handed out; nothing for a new one.
    std::optional<QString> resolveSessionId(const QString &sessionId) const { return m_placeholders.resolve(sessionId); }

protected:
    PrintModeAgentBackend(const QString &placeholderPrefix, ModelIdNormalizer normalize, const QString &modelId,
                          std::optional<QString> reasoningEffort, QObject *parent);

    // The session a start continues: the one asked for, else a new placeholder.
    void publishSessionToContinue(const std::optional<QString> &requested);
    // The agent named the session a placeholder stood for: the real id is published and given.
    std::optional<QString> recordRealSessionId(const QString &reported, const QString &requested);

    AgentRunSlot m_run;
    PlaceholderSessionIds m_placeholders;
};

} // namespace quorvel
