#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace quorvel::testing {

// The hosted backend as the editor's REST client meets it: every method and path on a loopback
// port of its own (127.0.0.1), each request recorded as it arrived (the raw target with its
// percent-encoding, headers, body) and answered by the test's responder. It stops when the
// object dies.
class FakeEditorBackend {
public:
    struct Request {
        QString method;
        QString target; // path and query exactly as sent
        QString path;   // decoded path
        QMap<QString, QString> query; // decoded
        QMap<QString, QString> headers; // names lower-cased
        QByteArray body;

        bool hasHeader(const QString &name) const { return headers.contains(name.toLower()); }
    };
    struct Reply {
        int status = 200;
        QByteArray body = "{}";
        QByteArray contentType = "application/json";
    };
    // Gets the request and its 0-based number.
    using Responder = std::function<Reply(const Request &request, int number)>;

    explicit FakeEditorBackend(Responder responder = {});
    ~FakeEditorBackend();
    FakeEditorBackend(const FakeEditorBackend &) = delete;
    FakeEditorBackend &operator=(const FakeEditorBackend &) = delete;

    void setResponder(Responder responder);

    // "http://127.0.0.1:<port>"
    QString baseURL() const;
    QList<Request> requests() const;

    static Reply json(int status, const QByteArray &body) { return {status, body, "application/json"}; }

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace quorvel::testing
