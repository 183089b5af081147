#include "shared/local-api/LocalHTTPServerCore.h"

#include "shared/local-api/HeldBodyBytes.h"
#include "shared/local-api/LocalHTTPConnection.h"
#include "shared/local-api/LocalHTTPRequestParser.h"
#include "shared/local-api/LocalHTTPResponder.h"
#include "shared/local-api/LocalHTTPServerError.h"
#include "shared/local-api/ToolAPIJSON.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/TaskScope.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <unistd.h>

#include <unordered_map>

namespace quorvel {

namespace {

const QString healthPath = QStringLiteral("/health");
const QString secretHeader = QStringLiteral("x-quorvel-secret");

// Equal texts, in time that depends only on the presented length: the secret is never
// compared byte by byte with an early exit.
bool secretsMatch(const QByteArray &presented, const QByteArray &expected)
{
    if (expected.isEmpty())
        return false;
    unsigned char difference = presented.size() == expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const char given = i < presented.size() ? presented[i] : '\0';
        difference |= static_cast<unsigned char>(given ^ expected[i]);
    }
    return difference == 0;
}

// The bodies' parsing, off every core's socket queue: a few at a time, so that many large
// bodies arriving at once cannot crowd the machine.
BlockingExecutor &requestParsing()
{
    static BlockingExecutor *executor = new BlockingExecutor(4);
    return *executor;
}

} // namespace

// Accepts connections as bare descriptors, which LocalHTTPConnection drives.
class LocalHTTPListener : public QTcpServer {
public:
    std::function<void(int descriptor)> onConnection;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (onConnection)
            onConnection(static_cast<int>(descriptor));
        else
            ::close(static_cast<int>(descriptor));
    }
};

struct LocalHTTPServerCore::Impl {
    struct Reading {
        explicit Reading(const LocalHTTPLimits &limits)
            : parser({limits.maxHeaderBytes, limits.maxBodyBytes})
        {
        }

        LocalHTTPRequestParser parser;
        // Until the header block the head's deadline, after it the body's.
        QTimer *deadline = nullptr;
        // Past the secret check: no longer one of the unauthenticated.
        bool admitted = false;
        // When it was accepted, in order: the longest waiting gives way first.
        quint64 order = 0;
    };

    // A request whose body the parse lane has read, back on the queue.
    struct Parsed {
        HTTPRequest request;
        std::optional<ToolAPIJSON::Refusal> refusal;
    };

    QString secret;
    std::weak_ptr<SerialQueue> queue;
    LocalHTTPServerCore::ParseLane parseLane;
    std::weak_ptr<LocalHTTPServerCoreDelegate> delegate;
    LocalHTTPLimits limits;

    LocalHTTPListener *listenerV4 = nullptr;
    LocalHTTPListener *listenerV6 = nullptr;
    // Connections still being read. A dispatched connection leaves this map and belongs to its
    // responder until it closes.
    std::unordered_map<LocalHTTPConnection *, std::unique_ptr<Reading>> reading;
    // Every open connection, for closing all at destruction.
    QList<QPointer<LocalHTTPConnection>> open;
    // Those past their secret check, for the cap.
    QList<QPointer<LocalHTTPConnection>> admitted;
    quint64 accepted = 0;
    // What the connections' bodies hold of limits.maxHeldBodyBytes, each until its connection goes.
    HeldBodyBytes heldBodies{0};
    // Last: the requests waiting for their body's parse, on the queue. Cancelled on the queue
    // when everything closes, so a parse that finishes later reaches no core.
    TaskScope tasks{QStringLiteral("The local HTTP server")};

    void closeListeners()
    {
        delete listenerV4;
        delete listenerV6;
        listenerV4 = nullptr;
        listenerV6 = nullptr;
    }

    void openListener(quint16 port)
    {
        if (port == 0)
            throw LocalHTTPServerError::invalidPort(port);
        auto v4 = std::make_unique<LocalHTTPListener>();
        if (!v4->listen(QHostAddress(QHostAddress::LocalHost), port))
            throw LocalHTTPServerError::listenFailed(port, v4->errorString());
        auto v6 = std::make_unique<LocalHTTPListener>();
        if (!v6->listen(QHostAddress(QHostAddress::LocalHostIPv6), port)) {
            // A machine without IPv6 loopback is served on IPv4 alone; a port taken on ::1 is
            // taken.
            if (v6->serverError() == QAbstractSocket::AddressInUseError)
                throw LocalHTTPServerError::listenFailed(port, v6->errorString());
            v6.reset();
        }
        listenerV4 = v4.release();
        listenerV6 = v6.release();
        for (LocalHTTPListener *listener : {listenerV4, listenerV6}) {
            if (listener)
                listener->onConnection = [this](int descriptor) { accept(descriptor); };
        }
    }

    void accept(int descriptor)
    {
        open.removeIf([](const QPointer<LocalHTTPConnection> &c) { return c.isNull(); });
        auto *connection = new LocalHTTPConnection(descriptor);
        open.append(connection);
        connection->ownerHook = QObject::connect(connection, &QObject::destroyed, [this, connection] {
            reading.erase(connection);
            heldBodies.release(connection);
        });
        makeRoomForTheUnauthenticated();
        Reading &state = *reading.emplace(connection, std::make_unique<Reading>(limits)).first->second;
        state.order = ++accepted;
        state.deadline = new QTimer(connection);
        state.deadline->setSingleShot(true);
        QObject::connect(state.deadline, &QTimer::timeout, connection,
                         [this, connection] { answerAndClose(connection, 408, QStringLiteral("Request timed out.")); });
        state.deadline->start(limits.headDeadlineMilliseconds);
        connection->onReceived = [this, connection](const QByteArray &bytes, bool ended) { receive(connection, bytes, ended); };
        connection->onReadError = [this, connection](const QString &error) { answerAndClose(connection, 500, error); };
        // A head sent with the connection is judged now, before a later connection could take
        // this one's place.
        connection->readAvailable();
    }

    // The unauthenticated that has waited longest gives way to a new connection when all their
    // places are taken; it is closed without lingering, so a flood of them holds no descriptors.
    void makeRoomForTheUnauthenticated()
    {
        LocalHTTPConnection *longest = nullptr;
        quint64 longestOrder = 0;
        int waiting = 0;
        for (const auto &[connection, state] : reading) {
            if (state->admitted)
                continue;
            ++waiting;
            if (!longest || state->order < longestOrder) {
                longest = connection;
                longestOrder = state->order;
            }
        }
        if (longest && waiting >= limits.maxUnauthenticatedConnections)
            answerAndClose(longest, 503, busyMessage(), 0);
    }

    static QString busyMessage() { return QStringLiteral("Too many connections."); }

    // Stopped at once, deleted later: this may run inside the timer's own timeout.
    static void forgetDeadline(Reading &state)
    {
        state.deadline->stop();
        state.deadline->deleteLater();
    }

    // The connection leaves the readers: its deadline stops and its parse state goes.
    void stopReading(LocalHTTPConnection *connection)
    {
        const auto found = reading.find(connection);
        if (found != reading.end()) {
            forgetDeadline(*found->second);
            reading.erase(found);
        }
        connection->stopReading();
        connection->onReceived = nullptr;
        connection->onReadError = nullptr;
    }

    // Answers a connection that never reaches the delegate. It lingers only while the open
    // connections are few: a flood of refused clients never holds more descriptors than that.
    void answerAndClose(LocalHTTPConnection *connection, int status, const QString &message, std::optional<int> linger = {})
    {
        stopReading(connection);
        const QByteArray body = ToolAPIJSON::errorObject(message);
        connection->write(LocalHTTPResponder::headerBlock(status, QStringLiteral("application/json; charset=utf-8"), body.size()) + body);
        const bool few = open.size() < 4 * (limits.maxConnections + limits.maxUnauthenticatedConnections);
        connection->closeAfterWriting({}, limits.idleTimeoutMilliseconds, linger.value_or(few ? limits.lingerMilliseconds : 0));
    }

    void receive(LocalHTTPConnection *connection, const QByteArray &bytes, bool endOfStream)
    {
        const auto found = reading.find(connection);
        if (found == reading.end())
            return;
        Reading &state = *found->second;
        state.parser.append(bytes);
        for (;;) {
            switch (state.parser.advance()) {
            case LocalHTTPRequestParser::Progress::head:
                if (!admit(connection, state))
                    return;
                continue;
            case LocalHTTPRequestParser::Progress::refused:
                return answerAndClose(connection, state.parser.refusal().status, state.parser.refusal().message);
            case LocalHTTPRequestParser::Progress::complete:
                if (!heldBodies.hold(connection, state.parser.bodyBytes()))
                    return answerAndClose(connection, 503, HeldBodyBytes::refusalMessage());
                return dispatch(connection, state.parser.takeRequest());
            case LocalHTTPRequestParser::Progress::needMore:
                if (!heldBodies.hold(connection, state.parser.bodyBytes()))
                    return answerAndClose(connection, 503, HeldBodyBytes::refusalMessage());
                if (endOfStream)
                    return answerAndClose(connection, 400, LocalHTTPRequestParser::incompleteMessage());
                return;
            }
        }
    }

    // The secret check, as soon as the header block is complete; false once answered. A request
    // that passes leaves the unauthenticated for the served, if there is room, and its body's
    // deadline starts.
    bool admit(LocalHTTPConnection *connection, Reading &state)
    {
        const LocalHTTPRequestParser::Head &head = *state.parser.head();
        const bool authorised = secretsMatch(head.headers.value(secretHeader).toUtf8(), secret.toUtf8());
        if (head.path() != healthPath && !authorised) {
            answerAndClose(connection, 401, QStringLiteral("Unauthorized"));
            return false;
        }
        // A health check without the secret is answered from its head alone: its body is never
        // waited for and it takes none of the places kept for the secret's holders, so callers
        // without the secret cannot crowd them out.
        if (!authorised) {
            dispatch(connection, state.parser.takeHead());
            return false;
        }
        admitted.removeIf([](const QPointer<LocalHTTPConnection> &c) { return c.isNull() || c->isClosed(); });
        if (admitted.size() >= limits.maxConnections) {
            answerAndClose(connection, 503, busyMessage());
            return false;
        }
        admitted.append(connection);
        state.admitted = true;
        state.deadline->start(limits.requestDeadlineMilliseconds);
        return true;
    }

    // A request with a body is parsed on the lane and comes back to the queue to be routed; the
    // connection reads nothing meanwhile, and its deadline no longer runs.
    void dispatch(LocalHTTPConnection *connection, HTTPRequest request)
    {
        stopReading(connection);
        if (!request.body)
            return route(connection, std::move(request));
        tasks.start([this, request = std::move(request), guarded = QPointer<LocalHTTPConnection>(connection)]() mutable {
            return parseThenRoute(std::move(request), guarded);
        });
    }

    QCoro::Task<> parseThenRoute(HTTPRequest request, QPointer<LocalHTTPConnection> connection)
    {
        OneShot<Parsed> parsed;
        parseLane(detail::settling(
            [request = std::move(request)]() mutable {
                // Every route reads JSON bodies through the same limits; refused here once for all.
                if (ToolAPIJSON::nestsTooDeep(*request.body))
                    return Parsed{std::move(request), ToolAPIJSON::Refusal{400, ToolAPIJSON::tooDeepMessage()}};
                std::optional<ToolAPIJSON::Refusal> refusal = ToolAPIJSON::prepare(request);
                return Parsed{std::move(request), std::move(refusal)};
            },
            parsed));
        QCoro::Task<Parsed> waiting = parsed.wait(tasks.token());
        Parsed result = co_await std::move(waiting);
        if (!connection)
            co_return;
        if (result.refusal)
            answerAndClose(connection, result.refusal->status, result.refusal->message);
        else
            route(connection, std::move(result.request));
    }

    void route(LocalHTTPConnection *connection, HTTPRequest request)
    {
        const auto routeTo = delegate.lock();
        if (!routeTo)
            return connection->abort();
        routeTo->route(request, LocalHTTPResponder::create(queue, QPointer<LocalHTTPConnection>(connection)));
    }

    void closeEverything()
    {
        tasks.cancelAll();
        closeListeners();
        for (const auto &[connection, state] : reading)
            forgetDeadline(*state);
        reading.clear();
        // Closed at once; the objects go with the event loop, since this may run inside one of
        // their own callbacks.
        for (const QPointer<LocalHTTPConnection> &connection : std::as_const(open)) {
            if (connection) {
                QObject::disconnect(connection->ownerHook);
                connection->onReceived = nullptr;
                connection->onReadError = nullptr;
                connection->abort();
            }
        }
        open.clear();
        heldBodies.clear();
    }
};

LocalHTTPServerCore::LocalHTTPServerCore(quint16 startingPort, QString secret, std::shared_ptr<SerialQueue> queue,
                                         std::weak_ptr<LocalHTTPServerCoreDelegate> delegate, LocalHTTPLimits limits,
                                         ParseLane parseLane)
    : m_startingPort(startingPort)
    , m_port(startingPort)
    , m_queue(std::move(queue))
    , m_impl(std::make_unique<Impl>())
{
    m_impl->secret = std::move(secret);
    m_impl->queue = m_queue;
    m_impl->delegate = std::move(delegate);
    m_impl->limits = limits;
    m_impl->heldBodies = HeldBodyBytes(limits.maxHeldBodyBytes);
    m_impl->parseLane = parseLane ? std::move(parseLane)
                                  : ParseLane([](std::function<void()> parse) { requestParsing().post(std::move(parse)); });
}

LocalHTTPServerCore::~LocalHTTPServerCore()
{
    m_queue->runSync([this] { m_impl->closeEverything(); });
}

void LocalHTTPServerCore::start()
{
    Q_ASSERT(!m_queue->isCurrent());
    if (m_isRunning.load())
        return;
    std::optional<QString> lastError;
    const int attempts = std::min<int>(portAttempts, 65536 - m_startingPort);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto candidate = static_cast<quint16>(m_startingPort + attempt);
        try {
            m_queue->runSync([&] { m_impl->openListener(candidate); });
        } catch (const LocalHTTPServerError &error) {
            lastError = error.description();
            continue;
        }
        m_port.store(candidate);
        m_isRunning.store(true);
        return;
    }
    const int last = m_startingPort < 64536 ? m_startingPort + portAttempts - 1 : 65535;
    throw LocalHTTPServerError(QString::fromLatin1(LocalHTTPServerError::coreDomain), LocalHTTPServerError::noFreePortCode,
                               QStringLiteral("Failed to find available port after %1 attempts (tried ports %2-%3)")
                                   .arg(portAttempts).arg(m_startingPort).arg(last),
                               lastError);
}

void LocalHTTPServerCore::stop()
{
    m_queue->runSync([this] { m_impl->closeListeners(); });
    m_isRunning.store(false);
}

} // namespace quorvel
