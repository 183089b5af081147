/*
 * Keeps the proxy key usable by choosing, at a call of ensureLLMProxyAPIKey(), between the stored
 * key, a product key handed over by the token provider, and a new key minted over HTTP. The choice
 * rests on the key's prefix, its expiry and whether a provider is set. Minting runs as a
 * coroutine: token, URL checks, a POST with retries, then checks of the answer. Transient
 * transport failures are retried, while an answer with an HTTP status goes straight to the checks.
 * Key and expiry are stored together as the last step.
 */
#include "shared/opencode/OpenCodeLLMProxyKey.h"
#include "platform/foundation/ReplyFinished.h"
#include "shared/opencode/OpenCodeLogLine.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/QuorvelError.h"
#include "platform/foundation/RetryPolicy.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/agents/OpenCodeError.h"
#include "shared/config/NetworkSupport.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cmath>

namespace quorvel {

namespace {

// A sending failure of one mint attempt, kept apart from the answers the backend gave.
class MintTransportError : public QuorvelError {
public:
    // The text is held as UTF-8 bytes in the object, so the pointer from what() stays valid as
    // long as the exception does.
    MintTransportError(QNetworkReply::NetworkError code, QString text) : m_code(code), m_what(text.toUtf8()) {}
    QNetworkReply::NetworkError code() const { return m_code; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    QByteArray m_what;
};

struct MintReply {
    int status = 0;
    QByteArray body;
};

// The access token is a bearer credential: it goes only to an https backend or one on this machine.
bool mayCarryBearerToken(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

std::optional<QString> proxyKeyUtf8Text(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

OpenCodeError failure(const QString &message)
{
    return OpenCodeError::configurationError(message);
}

} // namespace

bool isTransientNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // how a transfer timeout ends a reply
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return true;
    default:
        return false;
    }
}

OpenCodeLLMProxyKey::OpenCodeLLMProxyKey(QString backendURL) : OpenCodeLLMProxyKey(std::move(backendURL), Settings())
{
}

OpenCodeLLMProxyKey::OpenCodeLLMProxyKey(QString backendURL, Settings settings)
    : m_backendURL(std::move(backendURL)), m_settings(std::move(settings))
{
}

// Defined here because the header only forward-declares QNetworkAccessManager, and deleting it
// through unique_ptr needs the full type.
OpenCodeLLMProxyKey::~OpenCodeLLMProxyKey() = default;

// Key and expiry are replaced as a pair: passing nullopt with a product key also drops the expiry
// of a former dedicated key, which must not be read against the new one.
void OpenCodeLLMProxyKey::setApiKey(std::optional<QString> key, std::optional<QDateTime> expiresAt)
{
    m_apiKey = std::move(key);
    m_apiKeyExpiresAt = std::move(expiresAt);
}

void OpenCodeLLMProxyKey::log(const QString &message) const
{
    if (m_settings.writesLog)
        OpenCodeLogLine::info(message);
}

void OpenCodeLLMProxyKey::setUserId(const std::optional<QString> &userId)
{
    m_userId = userId;
    if (userId) {
        m_headlessAgentRunId.reset();
        log(QStringLiteral("[OpenCodeManager] ✅ User ID set: ") + userId->left(8) + QStringLiteral("..."));
    } else {
        log(QStringLiteral("[OpenCodeManager] ⚠️ User ID cleared - LLM proxy requests may fail"));
    }
}

// The object must outlive the running task, which reads and writes members after it has been
// suspended.
QCoro::Task<> OpenCodeLLMProxyKey::ensureLLMProxyAPIKey()
{
    const QString key = Text::trimmingWhitespaceAndNewlines(m_apiKey.value_or(QString()));
    const bool dedicated = key.startsWith(m_settings.dedicatedKeyPrefix);
    if (dedicated && m_apiKeyExpiresAt) {
        // With the default skew of 86400 seconds, a key expiring in 48 hours has a refresh time 24
        // hours ahead and is kept; one expiring in 20 hours has a refresh time 4 hours ago and
        // goes on to minting.
        const QDateTime refreshAt = m_apiKeyExpiresAt->addSecs(-m_settings.refreshSkewSeconds);
        if (refreshAt > Clock::shared()->wallNowDateTime())
            co_return;
    } else {
        // Reached by other keys and by a dedicated key of unknown expiry. A product key is kept;
        // anything else non-empty is kept only while there is no provider to mint a replacement
        // with.
        if (key.startsWith(m_settings.productKeyPrefix))
            co_return;
        if (!key.isEmpty() && !m_accessTokenProvider)
            co_return;
    }
    if (!m_accessTokenProvider)
        throw failure(QStringLiteral("No access-token provider is configured for minting the dedicated LLM proxy key."));
    // The copy lives in the coroutine frame, so a setAccessTokenProvider() call during the wait
    // can't destroy the function whose coroutine is still running.
    const AccessTokenProvider provider = m_accessTokenProvider;
    const std::optional<QString> rawToken = co_await provider();
    const QString token = Text::trimmingWhitespaceAndNewlines(rawToken.value_or(QString()));
    if (token.isEmpty())
        throw failure(QStringLiteral("No valid user access token is available for backend LLM proxy auth."));
    // The provider may hand over a product key instead of an access token. It is stored without an
    // expiry, and the next call returns early on its prefix.
    if (token.startsWith(m_settings.productKeyPrefix)) {
        setApiKey(token, std::nullopt);
        log(QStringLiteral("[OpenCodeManager] Using Quorvel API key directly for backend LLM proxy auth."));
        co_return;
    }

    const QUrl url(m_backendURL + QStringLiteral("/api/llm-proxy/key"), QUrl::StrictMode);
    // A text without a scheme, such as example.com, still parses as a valid relative URL, so
    // scheme and host are tested as well.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw failure(QStringLiteral("Invalid backend URL for LLM proxy key minting."));
    if (!mayCarryBearerToken(url))
        throw failure(QStringLiteral("Refusing to send the access token for LLM proxy key minting over plain HTTP to ")
                      + url.host() + QStringLiteral(": the backend must use https."));
    if (m_agentTurnCorrelationId)
        log(QStringLiteral("[OpenCodeManager] LLM proxy key mint correlation: ") + *m_agentTurnCorrelationId);

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (m_agentTurnCorrelationId)
        request.setRawHeader("X-Agent-Run-Id", m_agentTurnCorrelationId->toUtf8());
    request.setTransferTimeout(int(std::llround(m_settings.requestTimeoutSeconds * 1000)));
    // Redirects are not followed, so the bearer token goes to no host but the one checked above; a
    // 3xx answer then fails the status test below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkAccessManager *network = m_network.get();

    std::optional<MintReply> reply;
    try {
        auto attempts = withRetry<MintReply>(
            QStringLiteral("ensureLLMProxyAPIKey"), RetryPolicy{3, 0.5, 4.0, 0.25},
            [](const std::exception_ptr &error) {
                try {
                    std::rethrow_exception(error);
                } catch (const MintTransportError &transport) {
                    return isTransientNetworkError(transport.code());
                } catch (...) {
                    return false;
                }
            },
            [network, request]() -> QCoro::Task<MintReply> {
                OwnedReply sent(network->post(request, QByteArray()));
                co_await ReplyFinished(sent.get());
                // The status is looked at before error(), because Qt also reports an error for
                // answers such as 401 or 500. Those must come back as replies, with their body for
                // the message, and not as transport errors.
                const QVariant status = sent->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (!status.isValid()) {
                    if (sent->error() != QNetworkReply::NoError)
                        throw MintTransportError(sent->error(), sent->errorString());
                    co_return MintReply{};
                }
                co_return MintReply{status.toInt(), sent->readAll()};
            });
        reply = co_await std::move(attempts);
    } catch (const std::exception &error) {
        throw failure(QStringLiteral("Failed to mint the dedicated LLM proxy key: ") + QString::fromUtf8(error.what()));
    }
    if (reply->status == 0)
        throw failure(QStringLiteral("Invalid response while minting the dedicated LLM proxy key."));
    if (reply->status < 200 || reply->status > 299)
        throw failure(QStringLiteral("LLM proxy key minting failed with HTTP %1: ").arg(reply->status)
                      + proxyKeyUtf8Text(reply->body).value_or(QStringLiteral("Unknown error")));

    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so ends in the first decode problem below.
    const nlohmann::json body = nlohmann::json::parse(reply->body.begin(), reply->body.end(), nullptr, false);
    QString decodeProblem;
    if (!body.is_object())
        decodeProblem = QStringLiteral("The data couldn't be read because it isn't in the correct format.");
    else
        for (const char *field : {"api_key", "expires_at"})
            if (decodeProblem.isEmpty() && (!body.contains(field) || !body[field].is_string()))
                decodeProblem = QStringLiteral("The data couldn't be read because the value for \"%1\" is missing or not text.")
                                    .arg(QLatin1String(field));
    if (!decodeProblem.isEmpty())
        throw failure(QStringLiteral("Failed to decode the dedicated LLM proxy key response: ") + decodeProblem);
    const QString minted = QString::fromStdString(body["api_key"].get<std::string>());
    const QString expiresText = QString::fromStdString(body["expires_at"].get<std::string>());
    if (!minted.startsWith(m_settings.dedicatedKeyPrefix))
        throw failure(QStringLiteral("Backend returned an unexpected LLM proxy key format."));
    // A key stored without an expiry would be minted anew at each call while a provider is set, so
    // an unreadable timestamp is an error.
    const std::optional<QDateTime> expires = parseIso8601AnyPrecision(expiresText);
    if (!expires)
        throw failure(QStringLiteral("Backend returned an invalid dedicated LLM proxy key expiration timestamp."));
    setApiKey(minted, expires);
    log(QStringLiteral("[OpenCodeManager] ✅ Minted dedicated LLM proxy key (expires: ") + expiresText + QLatin1Char(')'));
}

} // namespace quorvel
