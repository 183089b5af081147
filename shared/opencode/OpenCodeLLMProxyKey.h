#pragma once

#include <QDateTime>
#include <QNetworkReply>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quorvel {

// The model-proxy key an OpenCode server sends its model requests with, and the attribution
// the proxy requests carry. A product API key is used as it is; otherwise a short-lived,
// dedicated key is minted by the backend with the user's access token and replaced once less
// than a day of it remains. Lives on the thread that created it.
class OpenCodeLLMProxyKey {
public:
    using AccessTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

    struct Settings {
        // The backend's key formats, told apart by their prefixes.
        QString productKeyPrefix = QStringLiteral("qvk_");
        QString dedicatedKeyPrefix = QStringLiteral("qvpk_");
        double requestTimeoutSeconds = 60;
        // A dedicated key is replaced once its expiry is this close.
        qint64 refreshSkewSeconds = 86400;
        // The background agent writes none of the manager's log lines.
        bool writesLog = true;
    };

    explicit OpenCodeLLMProxyKey(QString backendURL);
    OpenCodeLLMProxyKey(QString backendURL, Settings settings);
    ~OpenCodeLLMProxyKey();
    OpenCodeLLMProxyKey(const OpenCodeLLMProxyKey &) = delete;
    OpenCodeLLMProxyKey &operator=(const OpenCodeLLMProxyKey &) = delete;

    const QString &backendURL() const { return m_backendURL; }
    const std::optional<QString> &apiKey() const { return m_apiKey; }
    const std::optional<QDateTime> &apiKeyExpiresAt() const { return m_apiKeyExpiresAt; }
    void setApiKey(std::optional<QString> key, std::optional<QDateTime> expiresAt);
    void setAccessTokenProvider(AccessTokenProvider provider) { m_accessTokenProvider = std::move(provider); }
    bool hasAccessTokenProvider() const { return bool(m_accessTokenProvider); }
    const AccessTokenProvider &accessTokenProvider() const { return m_accessTokenProvider; }
    void setAgentTurnCorrelationId(std::optional<QString> id) { m_agentTurnCorrelationId = std::move(id); }

    const std::optional<QString> &userId() const { return m_userId; }
    // Setting a user clears the headless run id, so a later headless configuration makes a new one.
    void setUserId(const std::optional<QString> &userId);
    std::optional<QString> &headlessAgentRunId() { return m_headlessAgentRunId; }

    // Makes sure apiKey() holds a usable key; throws OpenCodeError::configurationError naming
    // what is missing or what the backend answered. A failure leaves the key as it was.
    QCoro::Task<> ensureLLMProxyAPIKey();

private:
    QCoro::Task<QByteArray> mintOnce(QString accessToken);
    void log(const QString &message) const;

    QString m_backendURL;
    Settings m_settings;
    std::optional<QString> m_apiKey;
    std::optional<QDateTime> m_apiKeyExpiresAt;
    AccessTokenProvider m_accessTokenProvider;
    std::optional<QString> m_userId;
    std::optional<QString> m_headlessAgentRunId;
    std::optional<QString> m_agentTurnCorrelationId;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

// Sending failures worth another attempt: the connection dropped or was refused, the host was
// not found, the network is down, or the request timed out. HTTP statuses are never among them.
bool isTransientNetworkError(QNetworkReply::NetworkError error);

} // namespace quorvel
