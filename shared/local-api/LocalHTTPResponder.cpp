#include "shared/local-api/LocalHTTPResponder.h"

#include "shared/local-api/LocalHTTPConnection.h"
#include "shared/local-api/LocalHTTPServerCore.h"
#include "shared/local-api/ToolAPIJSON.h"
#include "platform/foundation/SerialQueue.h"

#include <QFile>

namespace quorvel {

namespace {

constexpr qint64 fileChunkBytes = 65536;
// A peer that stops reading cannot hold a finished answer open for longer than this.
constexpr int closeGraceMilliseconds = 30000;

} // namespace

std::shared_ptr<LocalHTTPResponder> LocalHTTPResponder::create(std::weak_ptr<SerialQueue> queue,
                                                               QPointer<LocalHTTPConnection> connection)
{
    return std::shared_ptr<LocalHTTPResponder>(new LocalHTTPResponder(std::move(queue), std::move(connection)));
}

LocalHTTPResponder::LocalHTTPResponder(std::weak_ptr<SerialQueue> queue, QPointer<LocalHTTPConnection> connection)
    : m_queue(std::move(queue))
    , m_connection(std::move(connection))
{
}

QByteArray LocalHTTPResponder::headerBlock(int status, const QString &contentTypeLine, qint64 contentLength)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' '
        + LocalHTTPServerCore::statusText(status).toUtf8() + "\r\n";
    head += "Content-Type: " + contentTypeLine.toUtf8() + "\r\n";
    head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

void LocalHTTPResponder::postOrFinish(std::function<void(LocalHTTPConnection *)> job)
{
    const auto queue = m_queue.lock();
    if (!queue) {
        finish();
        return;
    }
    queue->post([self = shared_from_this(), job = std::move(job)] {
        LocalHTTPConnection *connection = self->m_connection.data();
        if (!connection || connection->isClosed()) {
            self->finish();
            return;
        }
        job(connection);
    });
}

void LocalHTTPResponder::send(int status, const QByteArray &body, const QString &contentType)
{
    QByteArray message = headerBlock(status, contentType + QStringLiteral("; charset=utf-8"), body.size()) + body;
    postOrFinish([self = shared_from_this(), message = std::move(message)](LocalHTTPConnection *connection) {
        connection->write(message);
        self->closeAfterWriting(connection, {});
    });
}

void LocalHTTPResponder::sendJSON(int status, const QByteArray &compactJSON)
{
    send(status, compactJSON.isEmpty() ? QByteArray("{}") : compactJSON, QStringLiteral("application/json"));
}

void LocalHTTPResponder::closeAfterWriting(LocalHTTPConnection *connection, std::function<void()> cleanUp)
{
    auto done = std::make_shared<std::once_flag>();
    auto complete = [self = shared_from_this(), done, cleanUp = std::move(cleanUp)] {
        std::call_once(*done, [&] {
            if (cleanUp)
                cleanUp();
            self->finish();
        });
    };
    // A connection that fails and goes away while writing completes the answer as well.
    QObject::connect(connection, &QObject::destroyed, complete);
    connection->onDrained = nullptr;
    connection->closeAfterWriting(complete, closeGraceMilliseconds);
}

void LocalHTTPResponder::sendFile(int status, const QString &filePath, const QString &contentType, bool deleteAfterSend)
{
    postOrFinish([self = shared_from_this(), status, filePath, contentType, deleteAfterSend](LocalHTTPConnection *connection) {
        auto file = std::make_shared<QFile>(filePath);
        if (!file->open(QIODevice::ReadOnly)) {
            const QString reason = file->errorString();
            if (deleteAfterSend)
                QFile::remove(filePath);
            const QByteArray body = ToolAPIJSON::errorObject(QStringLiteral("Could not open proxy response file: ") + reason);
            connection->write(headerBlock(500, QStringLiteral("application/json; charset=utf-8"), body.size()) + body);
            self->closeAfterWriting(connection, {});
            return;
        }
        auto cleanedUp = std::make_shared<std::once_flag>();
        auto cleanUp = [file, filePath, deleteAfterSend, cleanedUp] {
            std::call_once(*cleanedUp, [&] {
                file->close();
                if (deleteAfterSend)
                    QFile::remove(filePath);
            });
        };
        // The next chunk goes out once the previous one has left, so at most one chunk is held.
        connection->onDrained = [connection, file, self, cleanUp] {
            const QByteArray chunk = file->read(fileChunkBytes);
            if (chunk.isEmpty())
                return self->closeAfterWriting(connection, cleanUp);
            connection->write(chunk);
        };
        QObject::connect(connection, &QObject::destroyed, [self, cleanUp] {
            cleanUp();
            self->finish();
        });
        connection->write(headerBlock(status, contentType, file->size()));
    });
}

void LocalHTTPResponder::whenClientGone(std::function<void()> action)
{
    const auto queue = m_queue.lock();
    if (!queue)
        return;
    auto once = std::make_shared<std::once_flag>();
    auto gone = [weak = weak_from_this(), once, action = std::move(action)] {
        const auto self = weak.lock();
        if (self && self->didFinish())
            return;
        std::call_once(*once, action);
    };
    queue->post([self = shared_from_this(), gone] {
        LocalHTTPConnection *connection = self->m_connection.data();
        if (!connection || connection->isClosed())
            return gone();
        QObject::connect(connection, &QObject::destroyed, gone);
        connection->watchForHangUp(gone);
    });
}

void LocalHTTPResponder::finish()
{
    std::function<void()> action;
    {
        std::lock_guard lock(m_finishLock);
        if (m_didFinish)
            return;
        m_didFinish = true;
        action = std::move(m_onFinished);
        m_onFinished = nullptr;
    }
    if (action)
        action();
}

void LocalHTTPResponder::whenFinished(std::function<void()> action)
{
    {
        std::lock_guard lock(m_finishLock);
        if (!m_didFinish) {
            m_onFinished = std::move(action);
            return;
        }
    }
    if (action)
        action();
}

bool LocalHTTPResponder::didFinish() const
{
    std::lock_guard lock(m_finishLock);
    return m_didFinish;
}

} // namespace quorvel
