#pragma once

// The parts of a socket channel that serve its connection, shared by the channel and by the
// event-loop services of XpcEventLoopSockets.cpp; nothing outside the two uses them.

#include "platform/xpc/XpcSocketChannel.h"

#include <QObject>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace quorvel {

// What serves one resumed connection, on whichever thread: connecting, reading, and the end.
struct XpcSocketChannel::Service {
    std::shared_ptr<XpcConnection> owner;
    std::shared_ptr<Socket> socket;
    std::shared_ptr<XpcDeliveryQueue> queue;
    XpcSocketChannel *channel = nullptr;

    // The client's socket connected, or the server's taken: the descriptor to read, or -1 when
    // the connection has ended already.
    int open();
    bool connect();
    // A client's socket, not connected yet, or -1 with errno set.
    static int newClientSocket();
    // A client's socket made ahead, which connect() takes instead of making one.
    int socketAhead = -1;
    // Reads and delivers what has arrived.
    void readSocket();
    // Once the connection's end has been delivered and the reader has stopped: the queue drains
    // on the pool again, the socket is closed (on the socket thread when that thread watches it
    // for room, after `unwatch` has been given the descriptor), the connection is let go.
    void close(const std::function<void(int descriptor)> &unwatch = {});
};

// The connection served from the event loop of the thread that resumed it. The thread's slot or
// its shared epoll set stands for the socket's wait and events posted to the loop for the
// queue's wakes; a handler that turns a nested event loop never re-enters the delivery of the
// connection it serves (what comes meanwhile is held back until the handler has returned).
struct XpcSocketChannel::EventLoopService : Service {
    EventLoopSockets *sockets = nullptr;
    quint64 token = 0;  // its name in the thread's set, never reused

    // Attaches to the queue (on a later turn while a pool drain is under way), connects, and
    // watches; what was posted meanwhile runs on the loop's next turn.
    void begin();
    void wakeUp();
    void readable();
    // Around the work of one wake or read: false, with that work held back until leave(), when
    // other work of this connection is under way further up this thread's stack.
    bool enter(bool reading);
    void leave();
    // Ends serving: the socket and the queue are let go; the set deletes the service once the
    // turn that stopped it has returned.
    void release();

    // The socket in the thread's set, or out of it (held back, or its reading has ended).
    void watchSocket();
    void unwatchSocket();

    int watched = -1;  // the descriptor in the set
    bool busy = false;
    bool stopped = false;
    bool readHeldBack = false;
    bool wakeHeldBack = false;
};

// The event-loop services of one thread and their one epoll set. A socket notifier made,
// switched off or deleted wakes the loop (a write and a read of its own), so one notifier on the
// set serves them all, made once per thread. The set holds the services by token: a wake or a
// readiness for a service that has gone finds nothing and is dropped.
//
// One socket at a time is watched without the set, through a slot: a descriptor number of the
// thread's own, with a notifier of its own, that the socket is duplicated onto and that otherwise
// stands for an event descriptor nobody signals. The loop then waits on the socket itself, so a
// reply wakes it directly rather than through the set, which costs the replying side a second
// wake, and the socket takes no entry in the set. A socket in the slot closes only once the slot
// stands for another; a connection that has ended gives the slot up to the next one at once, so
// calls made one after another cost one duplication each.
struct XpcSocketChannel::EventLoopSockets : QObject {
    EventLoopSockets();
    // Only when the thread ends: services whose connection has not ended are ended with it, their
    // ends delivered on the runtime's pool, as nothing turns this loop any more. When the whole
    // process is ending (no application object left) they are only let go.
    ~EventLoopSockets() override;

    static EventLoopSockets &ofThisThread();

    bool ready() const { return events >= 0; }
    // Serves the channel's connection from now on, beginning at once, so that what resume()
    // sends goes out before the loop next turns.
    void serve(std::shared_ptr<XpcConnection> owner, XpcSocketChannel &channel);
    // A new service in the set, with its token: held in the set's own node, which moves never.
    EventLoopService &add();
    // In the slot when it is free or its socket's connection has ended, else in the set.
    void watch(int descriptor, quint64 token);
    void unwatch(int descriptor, quint64 token);
    // The slot's socket is readable.
    void dispatchSlot();
    // A function that wakes the service's queue on this loop, callable from any thread. From
    // this loop's own thread the wake runs as the loop next looks for events, with no event
    // posted: the thread is on its way back to the loop already.
    std::function<void()> waker(quint64 token);
    void runWakesOfThisTurn();
    // Runs `work` on the service unless it has gone, then deletes it if the work stopped it.
    template <class Work>
    void withService(quint64 token, Work work);
    void dispatch();

    int events = -1;
    QSocketNotifier *notifier = nullptr;
    // The slot, what it stands for between sockets, and the service whose socket it holds.
    int slot = -1;
    int slotIdle = -1;
    QSocketNotifier *slotNotifier = nullptr;
    quint64 slotHolder = 0;
    // A client's socket made ahead for the thread's next connection, or -1.
    int socketAhead = -1;
    std::unordered_map<quint64, EventLoopService> services;
    // The node of the last service that went, emptied, for the next one: a connection made for
    // one call costs no node of its own.
    std::unordered_map<quint64, EventLoopService>::node_type spare;
    quint64 nextToken = 1;
    // Wakes made on this thread, run as the loop next looks for events.
    std::vector<quint64> wakesOfThisTurn;
};

} // namespace quorvel
