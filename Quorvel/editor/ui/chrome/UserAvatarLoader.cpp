/*
 * Downloads one small picture per call and returns it decoded, or nothing. load() checks the
 * address, sends the request and watches the size while data arrives, then checks error, status
 * and length before decoding. The network manager is either passed in or owned, and only an owned
 * one has its requests aborted on destruction, since others may be using a shared one.
 */
#include "Quorvel/editor/ui/chrome/UserAvatarLoader.h"

#include "platform/foundation/ReplyFinished.h"
#include "platform/media/BoundedImage.h"
#include "shared/config/NetworkSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace quorvel {

UserAvatarLoader::UserAvatarLoader(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_ownNetwork(network ? nullptr : std::make_unique<QNetworkAccessManager>())
    , m_network(network ? network : m_ownNetwork.get())
{
}

UserAvatarLoader::~UserAvatarLoader()
{
    if (m_ownNetwork)
        abortRepliesInFlight(*m_ownNetwork);
}

bool UserAvatarLoader::mayLoad(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

std::optional<QImage> UserAvatarLoader::decode(const QByteArray &bytes)
{
    return BoundedImage::decode(bytes, {0, decodeAllocationLimitMegabytes, QSize()});
}

QCoro::Task<std::optional<QImage>> UserAvatarLoader::load(QUrl url)
{
    if (!mayLoad(url))
        co_return std::nullopt;
    QNetworkRequest request(url);
    // Redirects may not leave https, and only a few are followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maximumRedirects);
    // However slowly the host answers: the placeholder shows meanwhile.
    OwnedReply reply(m_network->get(request));
    // Abandoned as soon as the announced or received size passes the cap.
    const auto tooLarge = std::make_shared<bool>(false);
    QNetworkReply *raw = reply.get();
    // An unknown length is reported as a total of -1, so the received count is tested too. An
    // announced 3145728 bytes exceeds the cap of 2097152 and ends the transfer early.
    connect(raw, &QNetworkReply::downloadProgress, raw, [raw, tooLarge](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes) {
            *tooLarge = true;
            // abort() emits finished(), which can resume the coroutine, so the flag is set first.
            raw->abort();
        }
    });
    co_await ReplyFinished(reply.get());
    if (*tooLarge || reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    // A missing status converts to 0 and is refused by the range check.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        co_return std::nullopt;
    // The one extra byte tells a body of exactly maxBytes, which is accepted, from a longer one.
    const QByteArray bytes = reply->read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        co_return std::nullopt;
    co_return decode(bytes);
}

} // namespace quorvel
