#pragma once

#include "platform/xpc/XpcWire.h"

#include <QObject>

#include <memory>

class QLocalSocket;

namespace quorvel {

class XpcConnection;

// The socket of one connection, living on the runtime's socket thread: cuts the incoming byte
// stream into frames for the connection's delivery queue and writes queued frames out. It keeps
// its connection alive until the connection ends.
class XpcSocketChannel : public QObject {
public:
    explicit XpcSocketChannel(std::shared_ptr<XpcConnection> owner);
    ~XpcSocketChannel() override;

    // Server end: the socket was accepted and vetted already.
    void adopt(int descriptor);
    // Client end: connects to the service's socket in the service folder.
    void connectTo(const QString &machServiceName);
    void write(const QByteArray &frame);
    // Drops the socket without reading further; the channel then deletes itself.
    void close();

private:
    void attach(int descriptor);
    void readAvailable();
    void peerEnded(const QString &detail);

    std::shared_ptr<XpcConnection> m_owner;
    QLocalSocket *m_socket = nullptr;
    XpcWire::FrameReader m_reader;
};

} // namespace quorvel
