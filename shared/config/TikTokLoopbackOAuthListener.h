#pragma once

#include "platform/foundation/OneShot.h"
#include "platform/foundation/QuorvelError.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace quorvel {

// The parameters of an OAuth 2.0 authorization response (authorization code grant).
struct TikTokOAuthCallback {
    std::optional<QString> code;
    std::optional<QString> state;
    std::optional<QString> error;

    bool operator==(const TikTokOAuthCallback &) const = default;
};

class TikTokOAuthError : public QuorvelError {
public:
    enum class Case { cancelled, invalidRequest, stateMismatch, missingCode, listenerShutdown };

    explicit TikTokOAuthError(Case errorCase);
    Case errorCase() const { return m_case; }
    QString description() const { return QString::fromUtf8(what()); }
    const char *what() const noexcept override;
    bool operator==(const TikTokOAuthError &other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

// Waits for TikTok's redirect to "http://127.0.0.1:<port>/callback". It listens on the
// loopback interface only, answers the browser with a short page, and resolves its one wait
// with the callback, or with stateMismatch when the "state" parameter is not the expected one,
// missingCode, or invalidRequest for a request it cannot read. Requests for other paths get
// 404 and change nothing. Once resolved it stops listening; later results are dropped.
// Destroying it cancels the listener and resolves a pending wait with cancelled.
class TikTokLoopbackOAuthListener : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxRequestBytes = 16 * 1024;

    // port 0 takes a free port. Throws TikTokOAuthError(listenerShutdown) when it cannot listen.
    TikTokLoopbackOAuthListener(quint16 port, QString expectedState, QObject *parent = nullptr);
    ~TikTokLoopbackOAuthListener() override;

    quint16 port() const;
    bool isListening() const;
    const std::optional<QString> &expectedState() const { return m_expectedState; }
    bool hasResolved() const { return m_hasResolved; }

    // The caller's wait for the redirect. One wait per listener.
    QCoro::Task<TikTokOAuthCallback> wait();
    // Resumes the pending wait once; without a pending wait nothing happens.
    void resolve(TikTokOAuthCallback callback);
    void resolve(const TikTokOAuthError &error);
    // Stops listening and resolves with listenerShutdown.
    void stop();

private:
    void settle(std::optional<TikTokOAuthCallback> callback, std::exception_ptr error);
    void serve(QTcpSocket *socket);
    void handleRequest(QTcpSocket *socket, const QByteArray &head);
    void cancelListener();

    QTcpServer *m_listener = nullptr;
    std::optional<OneShot<TikTokOAuthCallback>> m_continuation;
    std::optional<QString> m_expectedState;
    bool m_hasResolved = false;
};

} // namespace quorvel
