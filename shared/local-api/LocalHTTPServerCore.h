#pragma once

#include "platform/foundation/MachineMemory.h"
#include "shared/local-api/HTTPRequest.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class LocalHTTPResponder;
class SerialQueue;

// Receives every authorised request of a core on the core's queue and answers it through the
// responder exactly once, at once or later from any thread.
class LocalHTTPServerCoreDelegate {
public:
    virtual ~LocalHTTPServerCoreDelegate() = default;
    virtual void route(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) = 0;
};

// Bounds on what one connection may cost the process that serves it.
struct LocalHTTPLimits {
    qsizetype maxHeaderBytes = 64 * 1024;
    // Decoded bytes, for chunked bodies too: as much as this system reads of any one document an
    // agent hands it, so a whole project's draft of any size a user has is taken in one request.
    qsizetype maxBodyBytes = qsizetype(MachineMemory::physicalBytes() / 16);
    // The bodies of all the core's connections together, from the header block that announces
    // each (a chunked one as it arrives) until its connection closes: a body that does not fit
    // beside the others is answered 503, so a flood of large bodies never exhausts the machine.
    qint64 maxHeldBodyBytes = MachineMemory::physicalBytes() / 4;
    // A connection that sends nothing for this long is dropped, and a closing one that never
    // reads its answer is closed.
    int idleTimeoutMilliseconds = 30000;
    // A request's header block must be whole this long after its connection opened; until then
    // the connection has shown no secret.
    int headDeadlineMilliseconds = 5000;
    // The body must have arrived this long after the header block, however steadily it trickles
    // in.
    int requestDeadlineMilliseconds = 30000;
    // Connections past their header block with the secret shown, served at once; any other is
    // answered 503. A bare /health takes none of them: it is answered from its head alone.
    int maxConnections = 64;
    // Connections still reading their header block share this many places. A new connection past
    // them takes the place of the one that has waited longest, which is answered 503 and closed,
    // and is read at once: a client that sends its head whole, as agents do, is past its secret
    // check before anyone can take its place, so clients that hold every place and trickle their
    // heads never lock an agent out.
    int maxUnauthenticatedConnections = 64;
    // After an answer of the core's own, input is drained for up to this long before the
    // connection closes, so that the client reads the answer rather than a reset.
    int lingerMilliseconds = 2000;
};

// The loopback HTTP/1.1 listener under the tool API: it finds a free port from the starting
// port, binds the IPv4 and IPv6 loopback addresses at that port, reads one request per
// connection (incrementally, within the limits), checks the shared secret as soon as the
// header block is complete (constant time), refuses a JSON body nested deeper than the tool
// API's one limit, hands the request to its delegate and closes the connection after the one
// answer. Everything but start() and the parsing of bodies runs on the queue, one thread for all
// connections: a body (within maxBodyBytes) is checked and parsed as JSON on the parse lane, so
// that a few large bodies never hold up reading the others or answering /health, and the
// request reaches the delegate back on the queue with its parsedBody.
class LocalHTTPServerCore {
public:
    static constexpr int portAttempts = 1000;

    // Runs a body's parse somewhere other than the queue; by default on a few threads of the
    // core's own.
    using ParseLane = std::function<void(std::function<void()> parse)>;

    LocalHTTPServerCore(quint16 startingPort, QString secret, std::shared_ptr<SerialQueue> queue,
                        std::weak_ptr<LocalHTTPServerCoreDelegate> delegate, LocalHTTPLimits limits = {},
                        ParseLane parseLane = {});
    // Closes the listeners and every connection still open, without an answer.
    ~LocalHTTPServerCore();
    LocalHTTPServerCore(const LocalHTTPServerCore &) = delete;
    LocalHTTPServerCore &operator=(const LocalHTTPServerCore &) = delete;

    // Binds the first free port from the starting port; returns at once when running. Throws
    // LocalHTTPServerError (domain "LocalHTTPServerCore", code 48) when none is free. Never
    // call it on the queue.
    void start();
    // Closes the listeners; connections already accepted are still answered.
    void stop();

    quint16 startingPort() const { return m_startingPort; }
    quint16 port() const { return m_port.load(); }
    bool isRunning() const { return m_isRunning.load(); }

    static QString statusText(int status);

    // The whole request in the buffer, or nothing while it is not complete (or cannot be).
    static std::optional<HTTPRequest> parseRequest(const QByteArray &buffer);
    // The decoded chunked body starting at `offset`, or nothing while it is incomplete or
    // undecodable. Chunk extensions are ignored.
    static std::optional<QByteArray> decodeChunkedBody(const QByteArray &buffer, qsizetype offset = 0);

private:
    struct Impl;

    const quint16 m_startingPort;
    std::atomic<quint16> m_port;
    std::atomic<bool> m_isRunning{false};
    const std::shared_ptr<SerialQueue> m_queue;
    // Lives on the queue: the listeners and the open connections.
    std::unique_ptr<Impl> m_impl;
};

} // namespace quorvel
