#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace quorvel::testing {

// The hosted backend's chunk description endpoints ("POST <base>/lookat-qa/video-chunk" and
// ".../audio-chunk", a JSON body with the chunk inline in Base64 and a bearer token) on a
// loopback port of its own. Every request is recorded; the reply comes from the test's
// responder. It stops when the object dies.
class FakeDescribeBackend {
public:
    struct Request {
        QString path;
        QMap<QString, QString> headers; // names lower-cased
        QByteArray body;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QByteArray location; // sent as the Location header when not empty
    };
    // Gets the request and its 0-based number.
    using Responder = std::function<Reply(const Request &request, int number)>;

    explicit FakeDescribeBackend(Responder responder);
    ~FakeDescribeBackend();
    FakeDescribeBackend(const FakeDescribeBackend &) = delete;
    FakeDescribeBackend &operator=(const FakeDescribeBackend &) = delete;

    // "http://127.0.0.1:<port>/v1"
    QString baseURL() const;
    QList<Request> requests() const;

    // A reply of {"result": text, "model": model}.
    static Reply describing(const QString &text, const QString &model = QStringLiteral("fake-model"));

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace quorvel::testing
