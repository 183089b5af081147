#pragma once

#include "platform/xpc/XpcWire.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvel {

class XpcConnection;
class XpcDeliveryQueue;

// The socket of one resumed connection and the thread that serves it, set up once per
// connection so that a call costs no hop through shared threads.
//
// The thread connects (a client) or takes the accepted socket (a server), then waits on the
// socket and on the connection's delivery queue at once: it cuts each frame out of the byte
// stream and delivers it to the connection right away, and runs what is posted to the queue in
// between, so calls, replies and end handlers keep one order. It holds the connection until the
// connection's end has been delivered, then ends.
//
// A thread that waits for the reply of a synchronous call may read the socket itself while no
// one else does (readAsCaller), so that its reply costs no hop through the connection's thread.
// One reader at a time holds the socket: the connection's thread, or one such caller, which
// takes it out of the thread's wait set for as long as it reads. Every frame is read once, by
// whoever holds the socket, and a caller never leaves a whole frame unread in the shared frame
// buffer when it hands the socket back.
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

    // Starts the thread, with the accepted socket, or -1 to connect to the service's socket.
    void start(std::shared_ptr<XpcConnection> owner, int acceptedDescriptor);
    // Frames one payload and writes it, or keeps it until the socket is connected or has room.
    // Any thread. Returns how many bytes wait unwritten afterwards; a frame for a socket that
    // has been shut down or failed is dropped.
    qint64 send(const QByteArray &payload);
    // Stops reading and writing at once: the peer sees the end, frames still waiting are
    // dropped. Any thread; the socket itself is closed once the thread has ended.
    void shutdown();
    // From the connection's queue, when its end has been delivered: the thread stops after the
    // functions the queue holds.
    void finish();

    // Receives one frame cut out of the stream; false when no more should be read for now (the
    // frames already cut out of what was read still follow).
    using FrameSink = std::function<bool(const QByteArray &payload)>;

    // From a thread that is not the connection's, before it sends a call whose reply it will wait
    // for: takes the socket when no one reads it, so the reply does not wake the connection's
    // thread. True when taken; pass the result to readAsCaller.
    bool claimForCaller();
    // Waits until `answered()` holds or the deadline passes, reading the socket on this thread
    // whenever it is free (first with the claim, when there was one) and passing each frame to
    // `deliver`. Once `deliver` declines a frame, the rest of the wait leaves reading to the
    // connection's thread. `answered` is evaluated under the reader lock: whoever makes it true
    // calls wakeCallers() afterwards. Returns `answered()`.
    bool readAsCaller(bool claimed, const std::function<bool()> &answered,
                      std::chrono::steady_clock::time_point deadline, const FrameSink &deliver);
    // Wakes the threads in readAsCaller to look at their `answered` again.
    void wakeCallers();

private:
    struct Socket;
    struct Thread;

    // Who reads the socket at the moment. Every member is guarded by `mutex`.
    struct Reader {
        enum class Holder { none, thread, caller };
        // How the socket sits in the thread's epoll set: absent, masked (only a hang-up or an
        // error wakes the thread) or watched for bytes.
        enum class Watch { none, masked, readable };

        std::mutex mutex;
        std::condition_variable changed;  // the socket was handed back, or a caller was answered
        int descriptor = -1;  // the socket while it is read: set once connected, -1 once it ended
        int events = -1;      // the thread's epoll set: its eventfd, and the socket as `watching` says
        Watch watching = Watch::none;
        Holder holder = Holder::none;
        bool threadEnded = false;
        XpcWire::FrameReader frames;
        std::vector<char> buffer;

        void watch(Watch wanted);
        // The stream ended or broke the frame format: no one reads it again.
        void stop();
    };
    enum class ReadOutcome { more, declined, ended };
    enum class CallerRead { answered, handedOver, timedOut, ended };

    // Reads what has arrived, up to the budget, and passes every whole frame to `deliver`;
    // `declined` once the sink turned a frame down (every frame already cut out went to it),
    // `ended` once the stream has ended or broke the frame format (the connection has been
    // told). Called only by the socket's holder.
    ReadOutcome readAvailable(XpcConnection &owner, int descriptor, const FrameSink &deliver);
    // With the reader lock held.
    bool claimLocked();
    // From the holder, with the reader lock held: puts the socket back in the thread's wait set,
    // or drops it when the stream has ended.
    void releaseReader(bool streamOpen);
    // A caller's turn at the socket it holds, without the lock.
    CallerRead readUntil(int descriptor, const std::function<bool()> &answered,
                         std::chrono::steady_clock::time_point deadline, const FrameSink &deliver);

    std::shared_ptr<Socket> m_socket;
    std::shared_ptr<XpcDeliveryQueue> m_queue;
    std::atomic<bool> m_finished{false};
    int m_wakeDescriptor = -1;  // the thread's eventfd, written by the queue's posts
    XpcConnection *m_owner = nullptr;  // set by start(); the connection owns this channel
    Reader m_reader;
};

} // namespace quorvel
