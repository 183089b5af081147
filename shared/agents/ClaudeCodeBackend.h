#pragma once

#include "shared/agents/PrintModeAgentBackend.h"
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
class ClaudeCodeBackend final : public PrintModeAgentBackend {
    Q_OBJECT

public:
    static inline const QString placeholderPrefix = QStringLiteral("quorvel-claude-pending-");
    static inline const QString binaryPathKey = QStringLiteral("dev.claudeCodeBinaryPath");
    static inline const QString installSourceKey = QStringLiteral("dev.claudeCodeInstallSource");

    ClaudeCodeBackend(const QString &modelId, const std::optional<QString> &reasoningEffort, QObject *parent = nullptr);
    ~ClaudeCodeBackend() override;

    void setDraftSessionID(const std::optional<QString> &draftSessionID) override;
    QCoro::Task<> start(QString projectPath, std::optional<QString> sessionId) override;
    std::shared_ptr<AgentBackend> makeFreshInstance() const override;
    QCoro::Task<bool> verifyHealth() override;

    QCoro::Task<> deleteSession(QString sessionId) override;
    QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> sessionInfo(QString sessionId) override;
    QCoro::Task<QList<OpenCodeCreateSessionResponse>> listSessions() override;
    QCoro::Task<QList<OpenCodeMessageResponse>> messages(QString sessionId) override;

    AgentEventStream sendMessage(const QString &content, const QString &sessionId) override;
    AgentEventStream resumeMessageStream(const QString &sessionId) override;

    const std::optional<QString> &quorvelDraftSessionID() const { return m_quorvelDraftSessionID; }

    // ---- Pieces with their own rules ---------------------------------------------------------
    static QString normalizeModelId(const QString &modelId);
    QString historySessionId(const QString &sessionId) const;

    // "turn_id=... stage=... key=\"value\" ..." with the fields in key order.
    static QString turnDiagnosticsMessage(const QString &turnId, const QString &stage, const QMap<QString, QString> &fields);
    static QString quotedDiagnosticValue(const QString &value);
    static bool looksLikeAuthenticationExpiry(const QString &text);

private:
    struct Run;

    static QCoro::Task<> sendTask(QPointer<ClaudeCodeBackend> self, QString content, QString sessionId,
                                  AgentEventStream::Sender sender);
    QCoro::Task<> runSendMessage(QString content, QString sessionId, AgentEventStream::Sender sender);
    void recordCapturedSessionId(const QString &captured, const QString &requested);
    void logTurnDiagnostics(LoggingService::LogLevel level, const QString &turnId, const QString &stage,
                            const QMap<QString, QString> &fields) const;
    void handleAuthenticationExpiryIfNeeded(const QString &stderrTail, const QString &resultErrorText,
                                            const QString &binaryPath, const QString &projectPath) const;

    std::optional<QString> m_quorvelDraftSessionID;
    bool m_runInProgress = false;
};

} // namespace quorvel
