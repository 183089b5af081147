/*
 * Carries calls, replies and refusals between two processes over a socket channel, for both the
 * client and the accepting side. An outgoing call is checked against the remote interface, given
 * an id and kept in m_pendingCalls until a frame with that id comes back through deliverFrame().
 * An incoming call is matched to an exported interface and handed to its handler, which answers
 * through an XpcReplyBlock. Exports and settings belong before resume(), which sends the hello and
 * starts the channel. Every failure goes through end(), which acts once and leaves the handlers to
 * finishEnding() on the delivery queue.
 */
#include "platform/xpc/XpcConnection.h"

#include "platform/xpc/XpcRuntime.h"
#include "platform/xpc/XpcSocketChannel.h"
#include "platform/xpc/XpcWire.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/OneShot.h"

#include <QAbstractEventDispatcher>

#include <algorithm>

#include <unistd.h>

namespace quorvel {

namespace {
const QString logCategory = QStringLiteral("XPC");
}

// ---- reply blocks ---------------------------------------------------------------------------

struct XpcReplyBlock::State {
    // Weak, so a handler that keeps its reply block for later does not keep the connection alive.
    std::weak_ptr<XpcConnection> connection;
    qint64 callId = 0;
    QString selector;
    QList<XpcArgumentKind> kinds;
    // Copies of a block share this state, so the flag holds for all of them together.
    std::atomic<bool> sent{false};
};

XpcReplyBlock::XpcReplyBlock(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

void XpcReplyBlock::operator()(const XpcArguments &arguments) const
{
    // A call that wants no reply carries an empty block; calling it does nothing.
    if (!m_state)
        return;
    // The exchange lets exactly one caller through, even when two threads answer at the same
    // moment.
    if (m_state->sent.exchange(true)) {
        LogSink::warning(logCategory, QStringLiteral("reply block of %1 called more than once; ignored").arg(m_state->selector));
        return;
    }
    // The reply is sent all the same. A peer running deliverReply() compares the kinds too, fails
    // the call and ends the connection.
    if (!argumentsMatch(arguments, m_state->kinds))
        LogSink::warning(logCategory, QStringLiteral("reply of %1 does not match its declaration").arg(m_state->selector));
    if (auto connection = m_state->connection.lock())
        connection->sendReply(m_state->callId, arguments);
}

// ---- connection ---------------------------------------------------------------------------

XpcConnection::XpcConnection(bool isClient, QString serviceName)
    : m_isClient(isClient)
    , m_serviceName(std::move(serviceName))
    , m_queue(XpcDeliveryQueue::create())
{
}

std::shared_ptr<XpcConnection> XpcConnection::make(bool isClient, const QString &serviceName)
{
    // The connection, its channel and its count in one allocation. The channel goes first, once
    // nothing of the connection uses it any more.
    struct Made : XpcConnection {
        // The base is constructed before the member, so m_queue already exists when the channel
        // receives it.
        Made(bool isClient, const QString &serviceName)
            : XpcConnection(isClient, serviceName), channel(m_queue)
        {
            m_channel = &channel;
        }
        XpcSocketChannel channel;
    };
    return std::make_shared<Made>(isClient, serviceName);
}

std::shared_ptr<XpcConnection> XpcConnection::connectToService(const QString &machServiceName)
{
    return make(true, machServiceName);
}

std::shared_ptr<XpcConnection> XpcConnection::acceptedSocket(const QString &machServiceName, int descriptor,
                                                             uid_t peerUid, pid_t peerPid)
{
    std::shared_ptr<XpcConnection> connection = make(false, machServiceName);
    // The connection owns the descriptor from here until resume() hands it to the channel or
    // refuse() closes it.
    connection->m_descriptor = descriptor;
    connection->m_peerUid = peerUid;
    connection->m_peerPid = peerPid;
    return connection;
}

XpcConnection::~XpcConnection()
{
    // Still set only if the connection was neither resumed nor refused; both leave -1 behind.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void XpcConnection::exportObject(const XpcInterface &interface, XpcCallHandler handler)
{
    std::lock_guard lock(m_mutex);
    // A second export under the same protocol name replaces the first. The handler is shared so
    // that deliverCall() can hold it and run it without the lock, even if the exports are cleared
    // meanwhile.
    m_exports[interface.protocolName] = Export{interface, std::make_shared<const XpcCallHandler>(std::move(handler))};
}

void XpcConnection::setRemoteObjectInterface(const XpcInterface &interface)
{
    std::lock_guard lock(m_mutex);
    m_remoteInterface = interface;
}

void XpcConnection::setInvalidationHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_invalidationHandler = std::move(handler);
}

void XpcConnection::setInterruptionHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_interruptionHandler = std::move(handler);
}

void XpcConnection::serveOnResumingThread()
{
    std::lock_guard lock(m_mutex);
    m_servedOnResumingThread = true;
}

void XpcConnection::carryOneCall()
{
    // Has to be set before resume(), which puts the mark into the hello.
    std::lock_guard lock(m_mutex);
    m_carriesOneCall = true;
}

void XpcConnection::resume()
{
    // Held throughout, so that the hello and the calls queued before resuming go out first.
    std::lock_guard lock(m_mutex);
    // A second resume does nothing, and a refused connection can never start its channel.
    if (m_resumed || m_ended)
        return;
    m_resumed = true;
    // Queued in the channel before it starts: a client's socket is not connected yet, so the
    // hello and the calls made before resuming leave together, in one write, once it is.
    if (m_isClient) {
        // Most clients (every one-shot call) export nothing: their hello is made once.
        static const QByteArray exportsNothing = XpcWire::encodeHello({});
        static const QByteArray oneCallOnly = XpcWire::encodeHello({QLatin1String(XpcWire::oneCallMark)});
        if (m_exports.empty()) {
            sendPayload(m_carriesOneCall ? oneCallOnly : exportsNothing);
        } else {
            QStringList exports;
            for (const auto &entry : m_exports)
                exports.append(entry.first);
            if (m_carriesOneCall)
                exports.append(QLatin1String(XpcWire::oneCallMark));
            sendPayload(XpcWire::encodeHello(exports));
        }
    }
    // Sent in the order in which registerCall() queued them, behind the hello. A new call waits
    // for the mutex and so cannot overtake them.
    for (const QByteArray &payload : std::exchange(m_unsentBeforeResume, {}))
        sendPayload(payload);
    // A thread without an event dispatcher (a plain std::thread) has no loop to serve from.
    const bool onEventLoop = m_servedOnResumingThread && QAbstractEventDispatcher::instance();
    // Ownership of the descriptor moves to the channel; the -1 left here keeps the destructor from
    // closing it a second time.
    m_channel->start(shared_from_this(), std::exchange(m_descriptor, -1),
                     onEventLoop ? XpcSocketChannel::Server::callingThreadsEventLoop : XpcSocketChannel::Server::ownThread);
}

void XpcConnection::refuse()
{
    {
        std::lock_guard lock(m_mutex);
        // Before resuming, the channel has not started, so the socket is closed directly and no
        // invalidation handler runs. Once resumed, a refusal is an ordinary invalidation.
        if (!m_resumed) {
            m_ended = true;
            m_deliveryStopped = true;
            if (m_descriptor >= 0)
                ::close(std::exchange(m_descriptor, -1));
            return;
        }
    }
    invalidate();
}

void XpcConnection::invalidate()
{
    end(EndReason::local);
}

bool XpcConnection::isInvalidated() const
{
    // True as soon as the end begins, which can be before the pending calls have been answered and
    // the handlers have run.
    return m_ended;
}

bool XpcConnection::peerExports(const QString &protocolName) const
{
    std::lock_guard lock(m_mutex);
    return m_peerExports.contains(protocolName);
}

XpcConnection::OutgoingCall XpcConnection::registerCall(const QString &selector, const XpcArguments &arguments,
                                                       XpcReplyHandler &handler)
{
    // The handler is moved from only when the call goes into m_pendingCalls. In the other cases it
    // stays with call(), which still needs it to report the error or to confirm a call without a
    // reply.
    std::lock_guard lock(m_mutex);
    const XpcMethod *method = m_remoteInterface ? m_remoteInterface->method(selector) : nullptr;
    if (!method || !argumentsMatch(arguments, method->arguments))
        return {{}, XpcError(XpcError::Kind::protocolViolation, selector + QStringLiteral(" is not a method of the remote interface")), false};
    // Checked under the same mutex with which finishEnding() empties the pending list, so no call
    // can be added after that and wait for ever. The mutexes nest in this order: m_mutex, then
    // m_endMutex.
    if (m_pendingClosed || m_ended) {
        // After a failed connect the refusal carries the failure's words, however soon the
        // connecting thread got there.
        const std::lock_guard endLock(m_endMutex);
        return {{}, m_connectFailure.value_or(XpcError(XpcError::Kind::invalidated, QString())), false};
    }
    // Taking the id and appending the entry under one lock keeps m_pendingCalls sorted by id,
    // which the binary search in takePendingCall() relies on.
    const qint64 id = m_nextCallId++;
    OutgoingCall outgoing{XpcWire::encodeCall(id, selector, arguments, method->takesReply()), std::nullopt, method->takesReply()};
    // Entered before the payload is sent; a fast reply would otherwise find no entry and count as
    // a protocol violation.
    if (outgoing.takesReply)
        m_pendingCalls.push_back(PendingCall{id, *method->reply, std::move(handler)});
    // Moving the payload out leaves it empty, which tells call() that there is nothing to send
    // now.
    if (!m_resumed)
        m_unsentBeforeResume.append(std::exchange(outgoing.payload, {}));
    return outgoing;
}

void XpcConnection::call(const QString &selector, const XpcArguments &arguments, XpcReplyHandler handler)
{
    OutgoingCall outgoing = registerCall(selector, arguments, handler);
    if (outgoing.error) {
        failCall(std::move(handler), std::move(*outgoing.error));
        return;
    }
    if (!outgoing.payload.isEmpty())
        sendPayload(outgoing.payload);
    // No reply frame will come, so the handler gets an empty one through the queue. It says
    // nothing about whether the peer received or ran the call.
    if (!outgoing.takesReply && handler)
        m_queue->post([handler = std::move(handler)] { handler(XpcReply{}); });
}

void XpcConnection::answer(PendingCall &pending, XpcReply reply)
{
    if (pending.handler)
        pending.handler(std::move(reply));
}

QCoro::Task<XpcReply> XpcConnection::callAsync(QString selector, XpcArguments arguments)
{
    const auto self = shared_from_this(); // alive until the reply has come
    OneShot<XpcReply> replied;
    // Failures arrive through the same handler, so the awaiting code gets an XpcReply with its
    // error set and must check it.
    call(selector, arguments, [replied](XpcReply reply) { replied.resume(std::move(reply)); });
    co_return co_await replied;
}

void XpcConnection::failCall(XpcReplyHandler handler, XpcError error)
{
    if (!handler)
        return;
    // Posted to the queue instead of being called here, so that call() does not run its caller's
    // handler itself.
    m_queue->post([handler = std::move(handler), error = std::move(error)] {
        handler(XpcReply{{}, error});
    });
}

qint64 XpcConnection::sendPayload(const QByteArray &payload)
{
    // Zero means that nothing is waiting, but also that the payload was dropped. Neither this
    // method nor end() locks m_mutex, which lets resume() call it with the mutex held.
    if (m_ended)
        return 0;
    if (payload.size() > XpcWire::maximumFrameSize) {
        end(EndReason::protocolViolation, QStringLiteral("an outgoing frame is over the size cap"));
        return 0;
    }
    const qint64 waiting = m_channel->send(payload);
    // A peer that stops reading would let the backlog grow without bound, so the connection is
    // given up past the limit.
    if (waiting > outboundLimit)
        end(EndReason::outboundOverflow, QStringLiteral("the peer does not read its messages"));
    return waiting;
}

void XpcConnection::sendReply(qint64 callId, const XpcArguments &arguments)
{
    // A reply that waits for room would be dropped by the end: that connection waits for the
    // client to close it, as one without the mark does.
    if (sendPayload(XpcWire::encodeReply(callId, arguments)) == 0 && m_peerMakesOneCall)
        end(EndReason::answered);
}

void XpcConnection::end(EndReason reason, const QString &detail)
{
    // Only the first caller passes, so the reason and detail below are written once and
    // finishEnding() is posted once. Later calls, whatever their reason, have no effect.
    if (m_ended.exchange(true))
        return;
    if (reason == EndReason::connectFailed) {
        const std::lock_guard endLock(m_endMutex);
        m_connectFailure = XpcError(XpcError::Kind::invalidated, detail);
    }
    // A peer that closed may have sent frames just before; those are still delivered. Our own
    // decisions to end stop delivery at once.
    if (reason != EndReason::peerClosed && reason != EndReason::connectFailed)
        m_deliveryStopped = true;
    // A peer that has gone needs no word of the end, nor a listener that has answered this
    // client's one call: one that knows the mark closes the connection itself, an older one sees
    // the close that follows. A listener's end after that answer, made while it delivers, needs
    // none either: the delivering thread closes the socket as soon as the delivery returns.
    const bool quiet = reason == EndReason::peerClosed || m_oneCallAnswered
                       || (reason == EndReason::answered && m_queue->isCurrent());
    m_channel->shutdown(quiet);
    // Kept on the connection, with the reference that holds it until then, so that the posted
    // function holds a bare pointer and needs no allocation of its own.
    m_endReason = reason;
    m_endDetail = detail;
    // Needs a living shared owner, so end() must not be reached from the destructor.
    m_selfUntilEnded = shared_from_this();
    m_queue->post([this] { finishEnding(); });
}

void XpcConnection::finishEnding()
{
    // Moved into a local, the reference keeps the connection alive through the handlers below and
    // lets it go on return, which may destroy it.
    const std::shared_ptr<XpcConnection> self = std::move(m_selfUntilEnded);
    const EndReason reason = m_endReason;
    const QString detail = m_endDetail;
    m_deliveryStopped = true;
    QVarLengthArray<PendingCall, 1> pending;
    std::function<void()> invalidationHandler;
    std::function<void()> interruptionHandler;
    bool wasConnected = false;
    {
        // Everything is taken out under the lock and run after it, so a handler may call back into
        // this connection. Moving the handlers out also frees whatever they captured once this
        // function returns.
        std::lock_guard lock(m_mutex);
        pending = std::exchange(m_pendingCalls, {});
        m_pendingClosed = true;
        invalidationHandler = std::move(m_invalidationHandler);
        interruptionHandler = std::move(m_interruptionHandler);
        m_exports.clear();
        wasConnected = m_connected;
    }
    if (reason == EndReason::protocolViolation || reason == EndReason::outboundOverflow)
        LogSink::warning(logCategory, QStringLiteral("closing a connection %1 %2 after a protocol error: %3")
                                          .arg(m_isClient ? QStringLiteral("to") : QStringLiteral("of a client of"),
                                               m_serviceName, detail));
    // Each call still waiting gets its one answer here, as an error, before the interruption and
    // invalidation handlers run.
    for (PendingCall &entry : pending)
        answer(entry, XpcReply{{}, XpcError(XpcError::Kind::interrupted, detail)});
    // Interruption is reported only to a client whose established connection was closed by the
    // peer. Invalidation follows for every reason that gets this far, so a client can see both, in
    // this order.
    if (m_isClient && reason == EndReason::peerClosed && wasConnected && interruptionHandler)
        interruptionHandler();
    if (invalidationHandler)
        invalidationHandler();
    // Comes last, after the handlers have returned.
    m_channel->finish();
}

void XpcConnection::channelConnected()
{
    m_connected = true;
}

// ---- delivery -----------------------------------------------------------------------------

void XpcConnection::deliverFrame(QByteArray payload)
{
    // Frames already received are dropped after an end of our own making, but still handled after
    // the peer closed, until finishEnding() sets the flag.
    if (m_deliveryStopped)
        return;
    XpcWire::Parsed parsed = XpcWire::parseMessage(std::move(payload));
    if (!parsed.message) {
        end(EndReason::protocolViolation, QStringLiteral("a malformed frame: ") + parsed.error);
        return;
    }
    if (auto *hello = std::get_if<XpcWire::Hello>(&*parsed.message)) {
        deliverHello(hello->exports);
    } else if (auto *call = std::get_if<XpcWire::Call>(&*parsed.message)) {
        deliverCall(call->id, call->selector, std::move(call->arguments), call->wantsReply);
    } else if (auto *reply = std::get_if<XpcWire::Reply>(&*parsed.message)) {
        deliverReply(reply->replyTo, std::move(reply->arguments));
    } else {
        deliverRefusal(std::get<XpcWire::Refusal>(*parsed.message).refusedCall);
    }
}

void XpcConnection::deliverHello(const QStringList &exports)
{
    std::unique_lock lock(m_mutex);
    // Only a client sends a hello, and only once: a client that receives one, or a listener that
    // gets a second, ends the connection.
    if (m_isClient || m_helloReceived) {
        lock.unlock();
        end(EndReason::protocolViolation, QStringLiteral("unexpected hello"));
        return;
    }
    m_helloReceived = true;
    // A panel's call names the mark alone: nothing to keep, and no list to copy.
    const QLatin1String mark(XpcWire::oneCallMark);
    if (exports.size() == 1 && exports.front() == mark) {
        m_peerMakesOneCall = true;
        return;
    }
    m_peerExports = exports;
    // The mark is taken out so that peerExports() does not report it as a protocol. A list of "a"
    // and the mark leaves "a" and sets the flag.
    m_peerMakesOneCall = m_peerExports.removeAll(mark) > 0;
}

void XpcConnection::deliverCall(qint64 id, const QString &selector, XpcArguments arguments, bool wantsReply)
{
    std::unique_lock lock(m_mutex);
    // A client skips this check, since a listener sends no hello before its calls.
    if (!m_isClient && !m_helloReceived) {
        lock.unlock();
        end(EndReason::protocolViolation, QStringLiteral("a call before the hello"));
        return;
    }
    const Export *target = nullptr;
    const XpcMethod *method = nullptr;
    // The message names no protocol, so the selector is looked up in each export; if two declare
    // it, the first in the container's order takes the call.
    for (const auto &entry : m_exports) {
        if ((method = entry.second.interface.method(selector))) {
            target = &entry.second;
            break;
        }
    }
    if (!target) {
        lock.unlock();
        // The refusal must go out before end(), after which sendPayload() drops everything. It
        // lets the caller fail this call as notOffered instead of merely interrupted.
        if (wantsReply)
            sendPayload(XpcWire::encodeRefusal(id));
        end(EndReason::protocolViolation, QStringLiteral("unknown selector ") + selector);
        return;
    }
    // Both sides must agree on whether a reply is due: otherwise a caller could wait for one that
    // never comes, or get one it has no entry for.
    if (!argumentsMatch(arguments, method->arguments) || wantsReply != method->takesReply()) {
        lock.unlock();
        end(EndReason::protocolViolation, QStringLiteral("arguments that do not fit ") + selector);
        return;
    }
    // Unlike the reply block, the call holds a strong reference, so a handler that stores it keeps
    // the connection alive.
    XpcIncomingCall call{target->interface.protocolName, selector, std::move(arguments), {}, shared_from_this()};
    if (wantsReply) {
        auto state = std::make_shared<XpcReplyBlock::State>();
        state->connection = weak_from_this();
        state->callId = id;
        state->selector = selector;
        state->kinds = *method->reply;
        call.reply = XpcReplyBlock(std::move(state));
    }
    // Copied before unlocking, because target points into m_exports, which finishEnding() may
    // clear from then on. The handler runs without the lock and can use the connection.
    const std::shared_ptr<const XpcCallHandler> handler = target->handler;
    lock.unlock();
    // A throwing handler costs only its own call: the error is logged and the connection stays
    // open, but no reply is sent from here.
    try {
        (*handler)(call);
    } catch (const std::exception &error) {
        LogSink::warning(logCategory, QStringLiteral("the handler of %1 failed: %2").arg(selector, QString::fromUtf8(error.what())));
    }
}

std::optional<XpcConnection::PendingCall> XpcConnection::takePendingCall(qint64 callId, const QString &orphanReason)
{
    std::unique_lock lock(m_mutex);
    // Finds the first id that is not smaller. With 4, 5 and 7 pending, a search for 6 stops at 7,
    // which is not equal, so the frame is an orphan.
    const auto found = std::lower_bound(m_pendingCalls.begin(), m_pendingCalls.end(), callId,
                                        [](const PendingCall &call, qint64 id) { return call.id < id; });
    if (found == m_pendingCalls.end() || found->id != callId) {
        lock.unlock();
        end(EndReason::protocolViolation, orphanReason);
        return std::nullopt;
    }
    PendingCall pending = std::move(*found);
    // Removed before it is answered, so a second reply to the same id is an orphan and
    // finishEnding() cannot answer the call again.
    m_pendingCalls.erase(found);
    // Lets end() shut the channel down quietly, since the peer needs no word after its one answer.
    if (m_carriesOneCall)
        m_oneCallAnswered = true;
    return pending;
}

void XpcConnection::deliverReply(qint64 replyTo, XpcArguments arguments)
{
    std::optional<PendingCall> pending = takePendingCall(replyTo, QStringLiteral("a reply to no call"));
    if (!pending)
        return;
    if (!argumentsMatch(arguments, pending->replyKinds)) {
        // The caller is answered with the precise error first; its entry is already gone from the
        // list, so the end that follows would not reach it.
        answer(*pending, XpcReply{{}, XpcError(XpcError::Kind::protocolViolation, QStringLiteral("malformed reply"))});
        end(EndReason::protocolViolation, QStringLiteral("a reply that does not fit its call"));
        return;
    }
    answer(*pending, XpcReply{std::move(arguments), std::nullopt});
}

void XpcConnection::deliverRefusal(qint64 refusedCall)
{
    // Fails only this call. This side does not end the connection here; a peer running
    // deliverCall() does so right after its refusal.
    if (std::optional<PendingCall> pending = takePendingCall(refusedCall, QStringLiteral("a refusal of no call")))
        answer(*pending, XpcReply{{}, XpcError(XpcError::Kind::notOffered, QStringLiteral("the other side exports no such method"))});
}

} // namespace quorvel
