#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;
class QTimer;

namespace quorvel {

// One accepted TCP connection of the tool API, driven by its descriptor on the queue's event
// loop. Unlike QTcpSocket it keeps writing after the peer has ended its half of the stream,
// so a client that shuts down its sending side still reads the answer.
class LocalHTTPConnection : public QObject {
public:
    // Takes ownership of the connected descriptor.
    explicit LocalHTTPConnection(int descriptor, QObject *parent = nullptr);
    ~LocalHTTPConnection() override;

    // New bytes, with whether the peer has ended its stream, or a read error's description.
    std::function<void(const QByteArray &bytes, bool endOfStream)> onReceived;
    std::function<void(const QString &error)> onReadError;
    // Whenever all queued bytes have left.
    std::function<void()> onDrained;
    // The owner's note of this connection's end, cut when the owner goes first.
    QMetaObject::Connection ownerHook;

    void stopReading();
    // Once the request has been read: reads on only to notice the peer going away (its end of
    // stream or a failed read) and then runs the action; bytes that arrive meanwhile are
    // dropped. A client that still waits for its answer keeps its sending side open.
    void watchForHangUp(std::function<void()> onHangUp);
    void write(const QByteArray &bytes);
    qsizetype bytesToWrite() const { return m_outbox.size() - m_outboxOffset; }
    // Closes once the queued bytes have left (or after a bound, for a peer that never reads),
    // then runs the action and deletes itself. With a linger time it first ends its sending
    // side and reads on, dropping what arrives, until the peer closes or that time has passed:
    // closing with unread input would reset the connection, and the peer could lose the
    // answer before reading it.
    void closeAfterWriting(std::function<void()> onClosed, int boundMilliseconds, int lingerMilliseconds = 0);
    // Closes at once, dropping what was not written.
    void abort();
    bool isClosed() const { return m_descriptor < 0; }
    // Reads what has arrived, as a wake-up of the descriptor does, without waiting for one.
    void readAvailable();

private:
    void writePending();
    void finishWriting();
    void linger();
    void closeNow();

    int m_descriptor;
    QSocketNotifier *m_readNotifier;
    QSocketNotifier *m_writeNotifier;
    QByteArray m_outbox;
    qsizetype m_outboxOffset = 0;
    bool m_closing = false;
    // Inside writePending(), which sends whatever a drained handler adds meanwhile.
    bool m_sending = false;
    int m_lingerMilliseconds = 0;
    std::function<void()> m_onClosed;
};

} // namespace quorvel
