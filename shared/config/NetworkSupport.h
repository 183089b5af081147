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

// A network manager its owner holds. The owner may go inside a signal of one of the manager's
// replies (a coroutine resumed there ends and lets go of the owner), and the reply's own code runs
// on after that signal returns: deleting the manager then, which deletes its replies, would free
// the reply under its own feet. With replies still about, the manager goes from the event loop.
class OwnedNetwork {
public:
    OwnedNetwork() : m_network(new QNetworkAccessManager) {}
    ~OwnedNetwork()
    {
        if (m_network->findChildren<QNetworkReply *>().isEmpty())
            delete m_network;
        else
            m_network->deleteLater();
    }
    OwnedNetwork(const OwnedNetwork &) = delete;
    OwnedNetwork &operator=(const OwnedNetwork &) = delete;

    QNetworkAccessManager *operator->() const { return m_network; }
    QNetworkAccessManager &operator*() const { return *m_network; }
    QNetworkAccessManager *get() const { return m_network; }

private:
    QNetworkAccessManager *m_network;
};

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
