#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>



namespace quorvel {

class LocalHTTPConnection;
class SerialQueue;

// The one answer to one tool API request. A handler calls send() or sendFile() exactly once,
// at once or later from any thread: the write itself happens on the connection's queue, after
// which the connection is closed and the finishing action runs. When the queue or the
// connection is gone the answer is dropped and the responder finishes all the same.
class LocalHTTPResponder : public std::enable_shared_from_this<LocalHTTPResponder> {
public:
    static std::shared_ptr<LocalHTTPResponder> create(std::weak_ptr<SerialQueue> queue, QPointer<LocalHTTPConnection> connection);

    // "HTTP/1.1 <status> <reason>", the content type with "; charset=utf-8", the length and
    // "Connection: close", then the body, in one write.
    void send(int status, const QByteArray &body, const QString &contentType);
    // A compact JSON object (built by the caller's serialiser); "{}" stands for one that
    // could not be serialised.
    void sendJSON(int status, const QByteArray &compactJSON);
    // Streams a file in chunks without loading it; the content type goes out as given.
    void sendFile(int status, const QString &filePath, const QString &contentType, bool deleteAfterSend);

    // Runs the action once, on the connection's queue, when the client goes away before its
    // answer is under way: it ended its stream, its connection failed or was closed. Lets long
    // work stop for a requester that no longer listens.
    void whenClientGone(std::function<void()> action);

    // Runs the action when the responder finishes, or at once when it already has.
    void whenFinished(std::function<void()> action);
    bool didFinish() const;

    // The status line and headers of an answer.
    static QByteArray headerBlock(int status, const QString &contentTypeLine, qint64 contentLength);

private:
    LocalHTTPResponder(std::weak_ptr<SerialQueue> queue, QPointer<LocalHTTPConnection> connection);

    void finish();
    // Closes the connection once its pending bytes are out and finishes when it has closed
    // (bounded, for a peer that never reads). Runs on the queue.
    void closeAfterWriting(LocalHTTPConnection *connection, std::function<void()> cleanUp);
    void postOrFinish(std::function<void(LocalHTTPConnection *)> job);

    const std::weak_ptr<SerialQueue> m_queue;
    const QPointer<LocalHTTPConnection> m_connection;

    mutable std::mutex m_finishLock;
    bool m_didFinish = false;
    std::function<void()> m_onFinished;
};

} // namespace quorvel
