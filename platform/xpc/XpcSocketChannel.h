#pragma once

#include "platform/xpc/XpcWire.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace quorvel {

class XpcConnection;
class XpcDeliveryQueue;

// The socket of one resumed connection and the thread that serves it, set up once per
// connection so that a call costs no hop through shared threads.
//
// The thread connects (a client) or takes the accepted socket (a server), then waits on the
// socket and on the wake descriptor of the connection's delivery queue at once: it cuts each
// frame out of the byte stream and delivers it to the connection right away, and runs what is
// posted to the queue in between, so calls, replies and end handlers keep one order. It holds
// the connection until the connection's end has been delivered, then ends. The wake descriptor
// belongs to the serving thread and outlives its connections, so a connection costs no
// descriptor of its own beyond its socket.
//
// A connection can instead be served by the event loop of the thread that starts it: its socket
// is watched by the loop through a descriptor slot of the thread's, or joins the one epoll set
// that the thread's other connections share, which one socket notifier of the loop watches, and
// the queue's wakes are events posted to that loop; so a reply wakes the thread that awaits it
// and no other, and a connection makes and drops no notifier of its own.
//
// A frame is written by the thread that sends it, straight to the socket. Only what the socket
// cannot take at once waits, in order before any later frame, and the runtime's socket thread
// writes it out as the socket makes room, so a handler that holds the connection's thread never
// holds up sending.
class XpcSocketChannel {
public:
    explicit XpcSocketChannel(std::shared_ptr<XpcDeliveryQueue> queue);
    ~XpcSocketChannel();
    XpcSocketChannel(const XpcSocketChannel &) = delete;
    XpcSocketChannel &operator=(const XpcSocketChannel &) = delete;

    enum class Server { ownThread, callingThreadsEventLoop };

    // Starts serving, with the accepted socket, or -1 to connect to the service's socket: on a
    // thread of its own, or on the calling thread's event loop, which must then keep turning
    // until the connection's end has been delivered.
    void start(std::shared_ptr<XpcConnection> owner, int acceptedDescriptor, Server server = Server::ownThread);
    // Frames one payload and writes it, or keeps it until the socket is connected or has room.
    // Any thread. Returns how many bytes wait unwritten afterwards; a frame for a socket that
    // has been shut down or failed is dropped.
    qint64 send(const QByteArray &payload);
    // Stops reading and writing at once: frames still waiting are dropped, and the peer sees the
    // end (unless it has gone already). Any thread; the socket itself is closed once the thread
    // has ended.
    void shutdown(bool peerGone = false);
    // From the connection's queue, when its end has been delivered: the thread stops after the
    // functions the queue holds.
    void finish();

private:
    struct Socket;
    struct Service;
    struct Thread;
    struct EventLoopService;
    struct EventLoopSockets;

    // The reading side, touched only by the connection's thread.
    struct Reader {
        int descriptor = -1;  // the socket while it is read: set once connected, -1 once it ended
        XpcWire::FrameReader frames;
        bool foundNothing = false;  // the last read found no byte waiting
    };

    // Reads what has arrived, up to the budget, and delivers every whole frame to the
    // connection; false once the stream has ended or broke the frame format (the connection has
    // been told).
    bool readAvailable(XpcConnection &owner, int descriptor);

    std::shared_ptr<Socket> m_socket;
    std::shared_ptr<XpcDeliveryQueue> m_queue;
    // From start() until its own thread takes it over.
    std::shared_ptr<XpcConnection> m_ownerUntilServed;
    std::atomic<bool> m_finished{false};
    Reader m_reader;
};

} // namespace quorvel
