/*
 * Runs a small HTTP server on the loopback address that takes one OAuth redirect and hands its
 * parameters to a waiting coroutine. Each connection is buffered in serve until its header is
 * complete, then handleRequest checks it, answers the browser and calls resolve. Both resolve
 * overloads end in settle, which lets only the first result through and closes the server. A
 * result is delivered only to a wait that already exists, so call wait() before control returns to
 * the event loop after construction.
 */
#include "shared/config/TikTokLoopbackOAuthListener.h"

#include "platform/foundation/LogSink.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace quorvel {

namespace {

// message goes into the HTML unescaped. The callers pass fixed literals; text taken from a request
// would have to be escaped first.
QByteArray httpAnswer(int status, const QByteArray &reason, const QByteArray &message)
{
    const QByteArray body = "<!doctype html><meta charset=\"utf-8\"><title>Quorvel</title><p>" + message + "</p>\n";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
          "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

void answer(QTcpSocket *socket, const QByteArray &bytes)
{
    socket->write(bytes);
    // disconnectFromHost closes only after the buffered bytes have been written, so the page is
    // not cut off.
    socket->disconnectFromHost();
}

// Keeps an absent key apart from an empty one: "?code=" gives an empty string, while a query
// without code gives nullopt.
std::optional<QString> queryValue(const QUrlQuery &query, const QString &key)
{
    if (!query.hasQueryItem(key))
        return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

TikTokOAuthError::TikTokOAuthError(Case errorCase) : m_case(errorCase) {}

const char *TikTokOAuthError::what() const noexcept
{
    // With no default case, compilers can warn when a new Case has no text here.
    switch (m_case) {
    case Case::cancelled:
        return "The TikTok sign-in was cancelled.";
    case Case::invalidRequest:
        return "TikTok's redirect could not be read.";
    case Case::stateMismatch:
        return "TikTok's redirect does not belong to this sign-in.";
    case Case::missingCode:
        return "TikTok's redirect carries no authorization code.";
    case Case::listenerShutdown:
        return "The TikTok sign-in listener stopped before TikTok answered.";
    }
    return "TikTok sign-in failed.";
}

TikTokLoopbackOAuthListener::TikTokLoopbackOAuthListener(quint16 port, QString expectedState, QObject *parent)
    : QObject(parent)
    , m_expectedState(std::move(expectedState))
{
    m_listener = new QTcpServer(this);
    if (!m_listener->listen(QHostAddress::LocalHost, port)) {
        LogSink::warning(QStringLiteral("TikTokOAuth"),
                         QStringLiteral("could not listen on 127.0.0.1:%1: %2").arg(port).arg(m_listener->errorString()));
        // The destructor does not run after this throw; the server is a child of this object and
        // goes with the QObject base.
        throw TikTokOAuthError(TikTokOAuthError::Case::listenerShutdown);
    }
    connect(m_listener, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several queued connections, hence the loop. m_listener is
        // tested on each pass because cancelListener sets it to null.
        while (m_listener && m_listener->hasPendingConnections())
            serve(m_listener->nextPendingConnection());
    });
}

TikTokLoopbackOAuthListener::~TikTokLoopbackOAuthListener()
{
    // The server is closed explicitly because settle returns early, without closing it, when no
    // wait is pending. If a result was already delivered, the second call does nothing.
    cancelListener();
    resolve(TikTokOAuthError(TikTokOAuthError::Case::cancelled));
}

quint16 TikTokLoopbackOAuthListener::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

bool TikTokLoopbackOAuthListener::isListening() const
{
    return m_listener && m_listener->isListening();
}

// This is a plain function that returns a task, not a coroutine. The continuation therefore exists
// as soon as it is called, and the exception for an already resolved listener is thrown at the
// call, not at co_await.
QCoro::Task<TikTokOAuthCallback> TikTokLoopbackOAuthListener::wait()
{
    if (!m_continuation && !m_hasResolved)
        m_continuation.emplace();
    if (!m_continuation)
        throw TikTokOAuthError(TikTokOAuthError::Case::listenerShutdown);
    return m_continuation->wait();
}

void TikTokLoopbackOAuthListener::settle(std::optional<TikTokOAuthCallback> callback, std::exception_ptr error)
{
    if (m_hasResolved)
        return;
    // The continuation is moved into a local and the object marked resolved before the waiter is
    // resumed, so a further result arriving from then on finds nothing to resume.
    auto continuation = std::exchange(m_continuation, std::nullopt);
    if (!continuation)
        return;
    m_hasResolved = true;
    cancelListener();
    if (callback)
        continuation->resume(std::move(*callback));
    else
        continuation->fail(error);
}

void TikTokLoopbackOAuthListener::resolve(TikTokOAuthCallback callback)
{
    settle(std::move(callback), nullptr);
}

void TikTokLoopbackOAuthListener::resolve(const TikTokOAuthError &error)
{
    settle(std::nullopt, std::make_exception_ptr(error));
}

void TikTokLoopbackOAuthListener::cancelListener()
{
    // stop, settle and the destructor can all come through here for the same listener; the null
    // test makes repeated calls harmless.
    if (!m_listener)
        return;
    m_listener->close();
    m_listener->deleteLater();
    m_listener = nullptr;
}

void TikTokLoopbackOAuthListener::stop()
{
    cancelListener();
    resolve(TikTokOAuthError(TikTokOAuthError::Case::listenerShutdown));
}

void TikTokLoopbackOAuthListener::serve(QTcpSocket *socket)
{
    // Pending sockets are children of the server. Reparenting keeps the connection alive when
    // settle deletes the server while the answer is still being sent.
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        // Reads at most one byte past the limit, enough to detect an oversized header. With 16000
        // bytes held, up to 385 more are taken; 16385 bytes without the blank line give 431.
        buffer->append(socket->read(maxRequestBytes + 1 - buffer->size()));
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end >= 0) {
            // Stops further readyRead calls, so a request is handled once. The deleteLater
            // connection stays, since its receiver is the socket itself.
            socket->disconnect(this);
            handleRequest(socket, buffer->left(end));
        } else if (buffer->size() > maxRequestBytes) {
            socket->disconnect(this);
            answer(socket, httpAnswer(431, "Request Header Fields Too Large", "The request is too large."));
            resolve(TikTokOAuthError(TikTokOAuthError::Case::invalidRequest));
        }
    });
}

void TikTokLoopbackOAuthListener::handleRequest(QTcpSocket *socket, const QByteArray &head)
{
    // "GET /callback?code=a&state=b HTTP/1.1" splits into exactly three parts.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || requestLine[0] != "GET" || !requestLine[2].startsWith("HTTP/1.")) {
        answer(socket, httpAnswer(400, "Bad Request", "This address only takes TikTok's sign-in redirect."));
        resolve(TikTokOAuthError(TikTokOAuthError::Case::invalidRequest));
        return;
    }
    const QUrl target(QString::fromLatin1(requestLine[1]), QUrl::StrictMode);
    if (!target.isValid()) {
        answer(socket, httpAnswer(400, "Bad Request", "This address only takes TikTok's sign-in redirect."));
        resolve(TikTokOAuthError(TikTokOAuthError::Case::invalidRequest));
        return;
    }
    if (target.path() != QLatin1String("/callback")) {
        // No resolve here: a browser asking for /favicon.ico must not end the sign-in.
        answer(socket, httpAnswer(404, "Not Found", "Not found."));
        return;
    }
    const QUrlQuery query(target);
    TikTokOAuthCallback callback{queryValue(query, QStringLiteral("code")), queryValue(query, QStringLiteral("state")),
                                 queryValue(query, QStringLiteral("error"))};
    // The state is checked before error and code, so neither is acted on unless it matches. The
    // first test matters because two unset optionals would compare equal.
    if (!m_expectedState || callback.state != m_expectedState) {
        answer(socket, httpAnswer(400, "Bad Request", "This sign-in link does not belong to Quorvel's request."));
        resolve(TikTokOAuthError(TikTokOAuthError::Case::stateMismatch));
    } else if (callback.error) {
        answer(socket, httpAnswer(200, "OK", "TikTok did not link the account. You can return to Quorvel."));
        // A refusal by TikTok is delivered as a normal callback, not thrown, so the waiter has to
        // look at error before using code.
        resolve(std::move(callback));
    } else if (!callback.code || callback.code->isEmpty()) {
        answer(socket, httpAnswer(400, "Bad Request", "TikTok sent no authorization code."));
        resolve(TikTokOAuthError(TikTokOAuthError::Case::missingCode));
    } else {
        answer(socket, httpAnswer(200, "OK", "TikTok is linked. You can return to Quorvel."));
        resolve(std::move(callback));
    }
}

} // namespace quorvel
