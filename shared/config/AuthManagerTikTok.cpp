// AuthManager: the TikTok link state, refreshed from the backend after every applied session.

#include "platform/foundation/ReplyFinished.h"
#include "shared/config/AuthManager.h"

#include "shared/config/NetworkSupport.h"

#include <QNetworkRequest>

namespace quorvel {

// Leaves m_tiktokLinkState alone, so after a failed refresh the last known link state stays beside
// the error text.
void AuthManager::reportTikTokStatusFailure(const QString &description)
{
    step([&] { m_tiktokError = QStringLiteral("Failed to refresh TikTok status: ") + description; });
}

// Ends in one of three ways. Without an auth client, without a token or on a 401 the link state is
// cleared and m_tiktokError is not touched. A transport or decoding failure sets only the error. A
// decoded answer replaces the state and clears the error.
QCoro::Task<void> AuthManager::refreshTikTokStatus()
{
    if (!m_settings.authClient) {
        logAuthDisabled(QStringLiteral("refreshTikTokStatus"));
        step([&] { m_tiktokLinkState.reset(); });
        co_return;
    }
    auto tokenRequest = getValidAccessToken();
    const std::optional<QString> token = co_await std::move(tokenRequest);
    if (!token) {
        step([&] { m_tiktokLinkState.reset(); });
        co_return;
    }

    QNetworkRequest request(appendingPathComponent(m_settings.backendBaseURL, QStringLiteral("auth/tiktok/status")));
    request.setTransferTimeout(m_settings.tiktokStatusTimeoutMs);
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    OwnedReply reply(m_network.get(request));
    co_await ReplyFinished(reply.get());
    // The object may have begun closing during the wait, so this check comes before the reply is
    // read or a member is changed.
    if (m_closing)
        co_return;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status attribute is invalid when no HTTP response arrived, as after a refused connection
    // or a timeout. A 500 does have a status, so it passes on to the decoder.
    if (!status.isValid()) {
        // The transport's text names the address, never the header that carries the token.
        reportTikTokStatusFailure(reply->error() != QNetworkReply::NoError
                                      ? reply->errorString()
                                      : QStringLiteral("The server's answer is not an HTTP response."));
        co_return;
    }
    if (status.toInt() == 401) {
        step([&] { m_tiktokLinkState.reset(); });
        co_return;
    }
    TikTokLinkState state;
    try {
        state = TikTokLinkState::fromStatusResponse(reply->readAll());
    } catch (const TikTokStatusDecodingError &error) {
        reportTikTokStatusFailure(error.description());
        co_return;
    }
    step([&] {
        m_tiktokLinkState = state;
        m_tiktokError.reset();
    });
}

} // namespace quorvel
