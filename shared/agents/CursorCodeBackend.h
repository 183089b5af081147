#pragma once

#include "shared/agents/CursorAgentRuntime.h"
#include "shared/agents/PrintModeAgentBackend.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace quorvel {

// The agent backend that answers each chat message by running the Cursor agent once, in print
// mode with stream-json output, against the product's Cursor model proxy with a model-proxy key
// of the product's form (minted from the user's access token when missing or near expiry).
// Serves Composer 2.5 only. Lives on the main thread; the launch, the pipe reading and the wait
// for exit run on threads of their own.
class CursorCodeBackend final : public PrintModeAgentBackend {
    Q_OBJECT

public:
    static inline const QString placeholderPrefix = QStringLiteral("quorvel-cursor-pending-");
    // The product key prefix of the model-proxy keys the backend issues; the OpenCode server
    // manager tells its minted keys by the same text.
    static inline const QString productKeyPrefix = QStringLiteral("qvpk_");
    static constexpr qint64 llmProxyKeyRefreshSkewSeconds = 86400;

    using AccessTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    // The managed installation: waiting for onboarding, the repair, and the executable's path.
    struct Provisioning {
        std::function<QCoro::Task<>()> awaitOnboardingComplete;
        std::function<QCoro::Task<>()> repairCursorAgentInstallationIfNeeded;
        std::function<QString()> managedExecutable;
    };

    CursorCodeBackend(QString backendURL, QString proxyBaseURL, std::optional<QString> apiKey, const QString &modelId,
                      std::optional<QString> reasoningEffort, QObject *parent = nullptr);
    ~CursorCodeBackend() override;

    void setProvisioning(Provisioning provisioning) { m_provisioning = std::move(provisioning); }
    void setAccessTokenProvider(AccessTokenProvider provider) { m_accessTokenProvider = std::move(provider); }
    void setUserId(std::optional<QString> userId) { m_userId = std::move(userId); }

    void setDraftSessionID(const std::optional<QString> &) override {}
    QCoro::Task<> start(QString projectPath, std::optional<QString> sessionId) override;
    std::shared_ptr<AgentBackend> makeFreshInstance() const override;
    QCoro::Task<bool> verifyHealth() override;

    QCoro::Task<> deleteSession(QString sessionId) override;
    QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> sessionInfo(QString sessionId) override;
    QCoro::Task<QList<OpenCodeCreateSessionResponse>> listSessions() override;
    QCoro::Task<QList<OpenCodeMessageResponse>> messages(QString sessionId) override;

    AgentEventStream sendMessage(const QString &content, const QString &sessionId) override;
    AgentEventStream resumeMessageStream(const QString &sessionId) override;

    // Takes Composer 2.5 only; any other model is refused and leaves the configuration as it was.
    bool updateModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort) override;

    const std::optional<QString> &apiKey() const { return m_apiKey; }
    const std::optional<QDateTime> &apiKeyExpiresAt() const { return m_apiKeyExpiresAt; }
    void setApiKey(std::optional<QString> key, std::optional<QDateTime> expiresAt);

    // Keeps a fresh key of the product's form, else mints one with the user's access token.
    // Throws OpenCodeError::configurationError; a failure leaves the key as it was.
    QCoro::Task<> ensureLLMProxyAPIKey();

    static QString normalizeModelId(const QString &modelId);

private:
    struct Run;

    CursorAgentRuntime::LocatedBinary locate() const;
    static QCoro::Task<> sendTask(QPointer<CursorCodeBackend> self, QString content, QString sessionId,
                                  AgentEventStream::Sender sender);
    static QCoro::Task<> runSendMessage(QPointer<CursorCodeBackend> self, QString content, QString sessionId,
                                        AgentEventStream::Sender sender);

    QString m_backendURL;
    QString m_proxyBaseURL;
    std::optional<QString> m_apiKey;
    std::optional<QDateTime> m_apiKeyExpiresAt;
    std::optional<QString> m_userId;
    AccessTokenProvider m_accessTokenProvider;
    Provisioning m_provisioning;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace quorvel
