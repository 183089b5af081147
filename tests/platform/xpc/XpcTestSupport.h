#pragma once

#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcListener.h"
#include "tests/testkit/TestEnvironment.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <optional>

namespace quorvel::testing {

// An event that other threads fire, counted so a test can wait for it and see how often it fired.
class Signal {
public:
    void fire()
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) { return waitForCount(1, limit); }
    bool waitForCount(int count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_count >= count; });
    }
    int count() const
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// A service name of its own per test, so listeners never collide.
inline QString uniqueServiceName()
{
    return testing::uniqueSocketName(QStringLiteral("xpc"));
}

// A plain socket that sends whatever bytes a test chooses, to show how the other side reacts.
class RawSocketClient {
public:
    explicit RawSocketClient(const QString &socketPath);
    // Takes over a connected socket, such as one a plain listener accepted.
    explicit RawSocketClient(int connectedDescriptor) : m_descriptor(connectedDescriptor) {}
    ~RawSocketClient();
    RawSocketClient(const RawSocketClient &) = delete;
    RawSocketClient &operator=(const RawSocketClient &) = delete;

    bool isConnected() const { return m_descriptor >= 0; }
    void send(const QByteArray &bytes);
    void sendFrame(const QByteArray &payload);
    // The payload of the next whole frame, or nothing when the stream ends (or the limit passes)
    // before one has arrived.
    std::optional<QByteArray> receiveFrame(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // True when the peer closes the stream within the limit (bytes it sent are skipped).
    bool waitForEndOfStream(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    int m_descriptor = -1;
};

// A listening socket bound in a fresh folder that every user may enter, handed to
// XpcListener the way socket activation hands one over.
struct OpenListeningSocket {
    OpenListeningSocket();
    ~OpenListeningSocket();
    QString folder;
    QString path;
    int descriptor = -1;
};

} // namespace quorvel::testing
