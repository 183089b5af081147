#pragma once

#include "platform/xpc/XpcError.h"
#include "platform/xpc/XpcInterface.h"

#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace quorvel {

class XpcConnection;
class XpcDeliveryQueue;
class XpcSocketChannel;

// What a call on the other side answered, or why it never will.
struct XpcReply {
    XpcArguments arguments;
    std::optional<XpcError> error;

    bool succeeded() const { return !error.has_value(); }
};

using XpcReplyHandler = std::function<void(XpcReply)>;

// The reply block of one incoming call. Copies share one state: the first invocation sends
// the reply, later ones are ignored. Callable from any thread; a reply to a connection that has
// ended goes nowhere.
class XpcReplyBlock {
public:
    XpcReplyBlock() = default;

    bool isValid() const { return m_state != nullptr; }
    void operator()(const XpcArguments &arguments) const;

private:
    friend class XpcConnection;
    struct State;
    explicit XpcReplyBlock(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

// One call delivered to an exported object.
struct XpcIncomingCall {
    QString protocolName;
    QString selector;
    XpcArguments arguments;
    XpcReplyBlock reply;  // invalid when the caller expects no reply
    std::shared_ptr<XpcConnection> connection;
};

using XpcCallHandler = std::function<void(const XpcIncomingCall &call)>;

// One end of a connection between a client and a listener, the stand-in for NSXPCConnection.
//
// A connection is configured (exported objects, the remote interface, handlers) and then
// resumed. Calls it receives are delivered one at a time, in order, on a delivery thread of its
// own, the thread that reads its socket; reply handlers and the end handlers run on the same
// queue. Sending never blocks: a frame goes straight to the socket from the sending thread,
// what the socket cannot take at once waits its turn, and a peer that lets more than
// outboundLimit bytes pile up is dropped.
//
// The connection ends exactly once: through invalidate(), end of stream, a socket error or a
// protocol violation (a malformed or oversized frame, an unknown selector, arguments that do
// not fit the declaration). Calls still waiting for a reply then fail with an interrupted
// error, and the invalidation handler runs once. On a client connection whose peer went away
// after the connection was made, the interruption handler runs first, as XPC reports a service
// that crashed or exited.
//
// A resumed connection stays alive until it ends, even when no one else holds it; hold it
// weakly from its own handlers.
class XpcConnection : public std::enable_shared_from_this<XpcConnection> {
public:
    // Bytes of frames not yet handed to the kernel beyond which the peer is dropped.
    static constexpr qint64 outboundLimit = 128LL * 1024 * 1024;

    // A client connection to the listener of the mach service; suspended until resume().
    static std::shared_ptr<XpcConnection> connectToService(const QString &machServiceName);
    // The server end of an accepted socket; used by XpcListener.
    static std::shared_ptr<XpcConnection> acceptedSocket(const QString &machServiceName, int descriptor,
                                                         uid_t peerUid, pid_t peerPid);

    ~XpcConnection();
    XpcConnection(const XpcConnection &) = delete;
    XpcConnection &operator=(const XpcConnection &) = delete;

    // Configuration, before resume().
    void exportObject(const XpcInterface &interface, XpcCallHandler handler);
    void setRemoteObjectInterface(const XpcInterface &interface);
    void setInvalidationHandler(std::function<void()> handler);
    void setInterruptionHandler(std::function<void()> handler);
    // Serves the connection from the event loop of the thread that resumes it, rather than from
    // a thread of its own, when that thread has an event dispatcher: for a caller that awaits
    // its replies on that loop, whom a reply then wakes directly instead of through the
    // connection's thread. Every handler and the end then run on that thread, whose event loop
    // must keep turning while the connection lives and which must never block on a reply.
    void serveOnResumingThread();
    // Says in the hello that this client connection carries one call (XpcWire::oneCallMark):
    // a listener that knows the mark closes it once it has answered, and this end, which then
    // has nothing left to say, closes without a word of its end. A second call on it is not
    // answered.
    void carryOneCall();

    void resume();
    void invalidate();
    bool isInvalidated() const;

    // Calls a method of the remote interface. The handler, when given, runs once on this
    // connection's delivery queue with the reply or the error; a method without a reply block
    // takes no handler. A selector the remote interface lacks fails at once.
    void call(const QString &selector, const XpcArguments &arguments, XpcReplyHandler handler = {});
    // The same, awaited: resumes on the awaiting thread, whose event loop must run.
    QCoro::Task<XpcReply> callAsync(QString selector, XpcArguments arguments);

    // What the client declared in its hello (server side only).
    bool peerExports(const QString &protocolName) const;
    uid_t peerUserId() const { return m_peerUid; }
    pid_t peerProcessId() const { return m_peerPid; }
    bool isClient() const { return m_isClient; }
    QString serviceName() const { return m_serviceName; }

private:
    friend class XpcSocketChannel;
    friend class XpcReplyBlock;
    friend class XpcListener;

    // `answered`: a listener's end of a connection whose one call has had its reply.
    enum class EndReason { local, answered, peerClosed, connectFailed, protocolViolation, outboundOverflow };
    struct PendingCall {
        qint64 id = 0;
        QList<XpcArgumentKind> replyKinds;
        XpcReplyHandler handler;
    };
    // A call checked against the remote interface and registered.
    struct OutgoingCall {
        QByteArray payload;  // what to send now; empty when it waits for resume() or failed
        std::optional<XpcError> error;
        bool takesReply = false;
    };
    struct Export {
        XpcInterface interface;
        // Shared, so that a call takes the handler out from under the lock without a copy.
        std::shared_ptr<const XpcCallHandler> handler;
    };

    XpcConnection(bool isClient, QString serviceName);
    static std::shared_ptr<XpcConnection> make(bool isClient, const QString &serviceName);

    void end(EndReason reason, const QString &detail = {});
    // Closes a connection the listener's handler turned down; none of its handlers runs.
    void refuse();
    // On the queue, after end(): the pending calls fail and the handlers run.
    void finishEnding();
    // Returns how many bytes wait unwritten afterwards.
    qint64 sendPayload(const QByteArray &payload);
    // From a reply block: the reply, and the end of a connection that carries one call.
    void sendReply(qint64 callId, const XpcArguments &arguments);
    void failCall(XpcReplyHandler handler, XpcError error);
    // Registers a call that takes a reply with its handler (moved from only then).
    OutgoingCall registerCall(const QString &selector, const XpcArguments &arguments, XpcReplyHandler &handler);
    // Hands a pending call its reply or its error.
    void answer(PendingCall &pending, XpcReply reply);

    // Delivery-queue side of the channel.
    void deliverFrame(QByteArray payload);
    void deliverHello(const QStringList &exports);
    void deliverCall(qint64 id, const QString &selector, XpcArguments arguments, bool wantsReply);
    // Takes a call waiting for its answer; a call that is not waiting ends the connection.
    std::optional<PendingCall> takePendingCall(qint64 callId, const QString &orphanReason);
    void deliverReply(qint64 replyTo, XpcArguments arguments);
    // The other side turned down a call naming a method it does not export.
    void deliverRefusal(qint64 refusedCall);
    // The channel's thread, once the client's socket is connected.
    void channelConnected();

    const bool m_isClient;
    const QString m_serviceName;
    int m_descriptor = -1;  // accepted socket not yet resumed
    uid_t m_peerUid = uid_t(-1);
    pid_t m_peerPid = 0;
    std::shared_ptr<XpcDeliveryQueue> m_queue;
    XpcSocketChannel *m_channel = nullptr;  // made with the connection, by make()

    mutable std::mutex m_mutex;
    std::map<QString, Export> m_exports;
    std::optional<XpcInterface> m_remoteInterface;
    std::function<void()> m_invalidationHandler;
    std::function<void()> m_interruptionHandler;
    // By call id, in the order the calls were made (ids only grow): a call in flight costs no
    // node of its own, and the few in flight are found by halving. One has room in place, as a
    // panel's connection carries one call.
    QVarLengthArray<PendingCall, 1> m_pendingCalls;
    QStringList m_peerExports;
    // Room for the one call a connection mostly makes before resume(), so that it needs no list.
    QVarLengthArray<QByteArray, 1> m_unsentBeforeResume;
    bool m_pendingClosed = false;
    bool m_helloReceived = false;
    bool m_resumed = false;
    bool m_servedOnResumingThread = false;
    bool m_carriesOneCall = false;

    std::atomic<bool> m_connected{false};  // set by the channel, which may connect inside resume()
    std::atomic<bool> m_ended{false};
    // What a call made after a failed connect is refused with. Its own lock, taken last, never
    // held while calling out: the end may come while m_mutex is held.
    std::mutex m_endMutex;
    std::optional<XpcError> m_connectFailure;
    // Why the connection ended: written once, by the end, before it posts finishEnding().
    EndReason m_endReason = EndReason::local;
    QString m_endDetail;
    std::shared_ptr<XpcConnection> m_selfUntilEnded;
    std::atomic<bool> m_deliveryStopped{false};
    // A client's: its one call has had its reply. A listener's: the client's hello carried the
    // one-call mark.
    std::atomic<bool> m_oneCallAnswered{false};
    std::atomic<bool> m_peerMakesOneCall{false};
    std::atomic<qint64> m_nextCallId{1};
};

} // namespace quorvel
