#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <utility>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvel::testing {

// An OpenCode server's HTTP interface on a loopback port of its own: every request is recorded
// and answered by the test's responder. It stops when the object dies.
class FakeOpenCodeServer {
public:
    struct Request {
        QString method;
        QString path; // as sent, percent-encoding kept
        QMap<QString, QString> headers; // names lower-cased
        QByteArray body;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        // An event stream: the body is sent as it stands and the connection then stays open
        // (silent) until the client leaves or the server stops.
        bool holdsOpen = false;
        // An open stream whose head goes at once and whose body only after this long, as a server
        // that starts listening to its own events after it has answered the subscription.
        std::chrono::milliseconds bodyDelay{0};
        // Of an open stream: chunks sent after the body, each once its wait (from the chunk
        // before) has passed, as a server's keep-alives and late events; silence after the last.
        QList<std::pair<std::chrono::milliseconds, QByteArray>> later;
    };
    // The global event stream's answer: the body of a scripted ".sse" file of tests/fakes/sse.
    static Reply eventStream(const QString &scriptName, bool holdsOpen = false);
    static QByteArray sseScript(const QString &scriptName);
    using Responder = std::function<Reply(const Request &request)>;

    explicit FakeOpenCodeServer(Responder responder);
    ~FakeOpenCodeServer();
    FakeOpenCodeServer(const FakeOpenCodeServer &) = delete;
    FakeOpenCodeServer &operator=(const FakeOpenCodeServer &) = delete;

    // "http://127.0.0.1:<port>"
    QString baseURL() const;
    QList<Request> requests() const;

    // A session record as the server writes it.
    static QByteArray sessionJSON(const QString &id, const QString &title = QStringLiteral("New session"));

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace quorvel::testing
