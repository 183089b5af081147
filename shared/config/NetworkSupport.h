#pragma once

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <memory>

namespace quorvel {

// A network reply owned by the coroutine that awaits it. It is released with deleteLater():
// the coroutine resumes inside the reply's finished signal, where deleting it outright is unsafe.
struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};
using OwnedReply = std::unique_ptr<QNetworkReply, DeleteLater>;

// For the owner of `network` as it is destroyed: aborting finishes each reply still in flight at
// once, which resumes the coroutine awaiting it, so a task its caller dropped settles now instead
// of waiting for ever on a reply that dies with the manager (its replies are its children).
inline void abortRepliesInFlight(QNetworkAccessManager &network)
{
    for (QNetworkReply *reply : network.findChildren<QNetworkReply *>())
        reply->abort();
}

// base with one more path component ("https://h/api" + "a/b" is "https://h/api/a/b").
inline QUrl appendingPathComponent(QUrl base, const QString &component)
{
    QString path = base.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    QString tail = component;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    base.setPath(path + tail);
    return base;
}

// An http or https address that names a host: the only kind a download is taken from.
inline bool isHttpURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Whether a bearer token may travel to this address: https, or plain http to this machine.
inline bool bearerTokenMayTravelTo(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

} // namespace quorvel
