#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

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
    };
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
