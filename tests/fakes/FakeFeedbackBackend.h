#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace quorvel::testing {

// The hosted backend's feedback endpoints ("POST <base>/feedback" and "<base>/feedback/report",
// JSON with a bearer token) and its support diagnostics endpoint ("<base>/support/diagnostics")
// on a loopback port of its own. Every request is recorded; the reply
// comes from the test's responder, which runs on the server's thread. It stops when it dies.
class FakeFeedbackBackend {
public:
    struct Request {
        QString path;
        QMap<QString, QString> headers; // names lower-cased
        QByteArray body;
    };
    struct Reply {
        int status = 204;
        QByteArray body;
        // Sends the body one byte every 50 ms, then one byte every 50 ms more until the client
        // hangs up (at most 10 s): a backend that never stops sending.
        bool trickles = false;
    };
    // Gets the request and its 0-based number.
    using Responder = std::function<Reply(const Request &request, int number)>;

    explicit FakeFeedbackBackend(Responder responder = {});
    ~FakeFeedbackBackend();
    FakeFeedbackBackend(const FakeFeedbackBackend &) = delete;
    FakeFeedbackBackend &operator=(const FakeFeedbackBackend &) = delete;

    // "http://127.0.0.1:<port>/v1"
    QString baseURL() const;
    QList<Request> requests() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace quorvel::testing
