#pragma once

#include "shared/agents/AgentBackend.h"
#include "shared/agents/AgentRunSlot.h"
#include "shared/agents/PlaceholderSessionIds.h"
#include "shared/process/LoggingService.h"

#include <QMap>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <memory>

namespace quorvel {

// The agent backend that answers each chat message by running Claude Code once, in print mode
// with stream-json output, in the bound workspace folder. Lives on the main thread; the launch,
// the pipe reading and the wait for exit run on threads of their own. One run at a time: a
// message sent while a run is in progress is refused at once.
class ClaudeCodeBackend final : public AgentBackend {
    Q_OBJECT

public:
    static inline const QString placeholderPrefix = QStringLiteral("quorvel-claude-pending-");
    static inline const QString binaryPathKey = QStringLiteral("dev.claudeCodeBinaryPath");
    static inline const QString installSourceKey = QStringLiteral("dev.claudeCodeInstallSource");

    ClaudeCodeBackend(const QString &modelId, const std::optional<QString> &reasoningEffort, QObject *parent = nullptr);
    ~ClaudeCodeBackend() override;

    bool isRunning() const override { return m_isRunning; }
    std::optional<QString> currentSessionId() const override { return m_currentSessionId; }
    std::optional<OpenCodeError> lastError() const override { return m_lastError; }
    bool lastTerminationWasLikelyOOM() const override { return m_lastTerminationWasLikelyOOM; }
    qint32 inFlightProcessPID() const override { return m_run.processPID(); }
    bool supportsStoppedSessionHistory() const override { return true; }

    void setDraftSessionID(const std::optional<QString> &draftSessionID) override;
    QCoro::Task<> start(QString projectPath, std::optional<QString> sessionId) override;
    QCoro::Task<> stop() override;
    std::unique_ptr<AgentBackend> makeFreshInstance() const override;
    bool isBound(const QString &folder) const override;
    QCoro::Task<bool> verifyHealth() override;

    QCoro::Task<> deleteSession(QString sessionId) override;
    QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> sessionInfo(QString sessionId) override;
    QCoro::Task<QList<OpenCodeCreateSessionResponse>> listSessions() override;
    QCoro::Task<QList<OpenCodeMessageResponse>> messages(QString sessionId) override;

    AgentEventStream sendMessage(const QString &content, const QString &sessionId) override;
    AgentEventStream resumeMessageStream(const QString &sessionId) override;
    QCoro::Task<> cancel(QString sessionId) override;

    bool updateModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort) override;
    bool matchesModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort) const override;

    const QString &modelId() const { return m_modelId; }
    const std::optional<QString> &reasoningEffort() const { return m_reasoningEffort; }
    const std::optional<QString> &quorvelDraftSessionID() const { return m_quorvelDraftSessionID; }
    const std::optional<QString> &projectPath() const { return m_projectPath; }

    // ---- Pieces with their own rules ---------------------------------------------------------
    static QString normalizeModelId(const QString &modelId);
    std::optional<QString> resolveSessionId(const QString &sessionId) const;
    QString historySessionId(const QString &sessionId) const;

    // "turn_id=... stage=... key=\"value\" ..." with the fields in key order.
    static QString turnDiagnosticsMessage(const QString &turnId, const QString &stage, const QMap<QString, QString> &fields);
    static QString quotedDiagnosticValue(const QString &value);
    static bool looksLikeAuthenticationExpiry(const QString &text);

private:
    struct Run;

    template <typename T>
    void publish(T &field, T value);
    static QCoro::Task<> sendTask(QPointer<ClaudeCodeBackend> self, QString content, QString sessionId,
                                  AgentEventStream::Sender sender);
    QCoro::Task<> runSendMessage(QString content, QString sessionId, AgentEventStream::Sender sender);
    void recordRealSessionId(const QString &captured, const QString &requested);
    void logTurnDiagnostics(LoggingService::LogLevel level, const QString &turnId, const QString &stage,
                            const QMap<QString, QString> &fields) const;
    void handleAuthenticationExpiryIfNeeded(const QString &stderrTail, const QString &resultErrorText,
                                            const QString &binaryPath, const QString &projectPath) const;

    bool m_isRunning = false;
    std::optional<QString> m_currentSessionId;
    std::optional<OpenCodeError> m_lastError;
    bool m_lastTerminationWasLikelyOOM = false;
    QString m_modelId;
    std::optional<QString> m_reasoningEffort;
    std::optional<QString> m_projectPath;
    std::optional<QString> m_quorvelDraftSessionID;
    AgentRunSlot m_run;
    bool m_runInProgress = false;
    PlaceholderSessionIds m_placeholders{placeholderPrefix};
};

} // namespace quorvel
