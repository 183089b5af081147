#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcListener.h"
#include "platform/xpc/XpcServiceDirectory.h"
#include "platform/xpc/XpcWire.h"
#include "platform/foundation/LogSink.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/platform/xpc/XpcTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>
#include <cstring>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Kinds = QList<XpcArgumentKind>;
constexpr auto data = XpcArgumentKind::data;
constexpr auto text = XpcArgumentKind::text;

const XpcInterface echoProtocol{
    "TestEchoProtocol",
    {
        {"echoData:text:withReply:", {data, text}, Kinds{data, text}},
        {"noteWithText:", {text}, std::nullopt},
        {"neverAnswerWithReply:", {}, Kinds{data}},
    },
};

const XpcInterface sinkProtocol{"TestEventSink", {{"receiveEventWithEventData:", {data}, std::nullopt}}};

// A listener exporting the echo protocol, recording what it sees.
class EchoService {
public:
    explicit EchoService(std::unique_ptr<XpcListener> listener = nullptr)
        : name(uniqueServiceName())
        , listener(listener ? std::move(listener) : std::make_unique<XpcListener>(name))
    {
        this->listener->setNewConnectionHandler([this](const std::shared_ptr<XpcConnection> &connection) {
            {
                std::lock_guard lock(mutex);
                connections.push_back(connection);
            }
            accepted.fire();
            connection->setRemoteObjectInterface(sinkProtocol);
            connection->setInvalidationHandler([this] { ended.fire(); });
            std::weak_ptr<XpcConnection> weak = connection;
            connection->exportObject(echoProtocol, [this, weak](const XpcIncomingCall &call) { serve(call, weak); });
            return true;
        });
        this->listener->resume();
    }

    // Handlers capture this object, so every connection must have ended before it goes.
    ~EchoService()
    {
        listener->invalidate();
        std::vector<std::weak_ptr<XpcConnection>> open;
        {
            std::lock_guard lock(mutex);
            open.swap(connections);
        }
        for (const auto &weak : open) {
            if (auto connection = weak.lock())
                connection->invalidate();
        }
        ended.waitForCount(int(open.size()));
    }

    void serve(const XpcIncomingCall &call, const std::weak_ptr<XpcConnection> &weak)
    {
        if (call.selector == "echoData:text:withReply:") {
            call.reply(call.arguments);
        } else if (call.selector == "noteWithText:") {
            std::lock_guard lock(mutex);
            notes.append(std::get<QString>(call.arguments[0]));
            if (auto connection = weak.lock(); connection && connection->peerExports(sinkProtocol.protocolName))
                connection->call("receiveEventWithEventData:", {std::get<QString>(call.arguments[0]).toUtf8()});
        } else {
            std::lock_guard lock(mutex);
            heldReply = call.reply;
            waitingConnection = call.connection;
            waitingCall.fire();
        }
    }

    QString name;
    std::unique_ptr<XpcListener> listener;
    Signal accepted;
    Signal ended;
    Signal waitingCall;
    std::mutex mutex;
    QStringList notes;
    XpcReplyBlock heldReply;
    std::weak_ptr<XpcConnection> waitingConnection;
    std::vector<std::weak_ptr<XpcConnection>> connections;
};

// A client connection that, when the test ends, is invalidated and waited for until its last
// handler has run: handlers use the test's locals.
class Client {
public:
    explicit Client(const QString &service, std::function<void()> onInvalidated = {})
        : connection(XpcConnection::connectToService(service))
    {
        connection->setRemoteObjectInterface(echoProtocol);
        connection->setInvalidationHandler([this, onInvalidated] {
            if (onInvalidated)
                onInvalidated();
            ended.fire();
        });
    }
    ~Client()
    {
        connection->invalidate();
        ended.wait();
    }
    XpcConnection *operator->() const { return connection.get(); }

    std::shared_ptr<XpcConnection> connection;
    Signal ended;
};

XpcReply echo(const Client &client, const QByteArray &bytes, const QString &words)
{
    return runTask(client->callAsync("echoData:text:withReply:", {bytes, words}));
}

// The events a client's sink received, in order.
struct EventLog {
    std::mutex mutex;
    QStringList events;

    void record(const XpcIncomingCall &call)
    {
        std::lock_guard lock(mutex);
        events.append(QString::fromUtf8(std::get<QByteArray>(call.arguments[0])));
    }
    QStringList taken()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

TEST(XpcConnection, CallsReachTheListenerAndRepliesComeBack)
{
    EchoService service;
    Client client(service.name);
    client->resume();

    const QByteArray binary("\x00\xff/bytes", 8);
    const XpcReply reply = echo(client, binary, QStringLiteral("path/with/slashes ü"));
    ASSERT_TRUE(reply.succeeded()) << reply.error->description().toStdString();
    ASSERT_EQ(reply.arguments.size(), 2);
    EXPECT_EQ(std::get<QByteArray>(reply.arguments[0]), binary);
    EXPECT_EQ(std::get<QString>(reply.arguments[1]), QStringLiteral("path/with/slashes ü"));

    Signal answered;
    client->call("echoData:text:withReply:", {QByteArray("x"), QStringLiteral("y")}, [&](XpcReply second) {
        if (second.succeeded())
            answered.fire();
    });
    EXPECT_TRUE(answered.wait());
    client->invalidate();
    EXPECT_TRUE(service.ended.wait());
}

TEST(XpcConnection, FramesLargerThanTheSocketTakesAtOnceArriveWholeAndInOrder)
{
    EchoService service;
    Client client(service.name);
    client->resume();

    // Megabytes each way: what the socket cannot take at once waits, and later frames queue
    // behind it rather than overtaking it.
    QByteArray big(6 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 4096);
    std::mutex mutex;
    QStringList answers;
    Signal bothAnswered;
    for (const QString &words : {QStringLiteral("first"), QStringLiteral("second")}) {
        client->call("echoData:text:withReply:", {big, words}, [&](XpcReply reply) {
            std::lock_guard lock(mutex);
            const bool intact = reply.succeeded() && std::get<QByteArray>(reply.arguments[0]) == big;
            answers.append(intact ? std::get<QString>(reply.arguments[1]) : QStringLiteral("broken"));
            if (answers.size() == 2)
                bothAnswered.fire();
        });
    }
    ASSERT_TRUE(bothAnswered.wait());
    std::lock_guard lock(mutex);
    EXPECT_EQ(answers, (QStringList{"first", "second"}));
}

TEST(XpcConnection, TheServiceFolderAndSocketAdmitOnlyTheUser)
{
    EchoService service;
    struct stat folder {}, socket {};
    ASSERT_EQ(::lstat(QFile::encodeName(XpcServiceDirectory::path()).constData(), &folder), 0);
    ASSERT_EQ(::lstat(QFile::encodeName(service.listener->socketPath()).constData(), &socket), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(socket.st_mode & 07777, 0600u);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(service.listener->socketPath(), XpcServiceDirectory::path() + "/" + service.name + ".sock");

    // A second process (here: listener) for the same name is turned away, and leaves the
    // first one's lock where it is.
    const QString lockFile = XpcServiceDirectory::path() + "/" + service.name + ".lock";
    XpcListener second(service.name);
    EXPECT_THROW(second.resume(), XpcError);
    EXPECT_TRUE(QFile::exists(lockFile));

    // The socket and its lock go together: nothing of the name is left in the folder, and the
    // name is free for the next listener.
    service.listener->invalidate();
    EXPECT_FALSE(QFile::exists(service.listener->socketPath()));
    EXPECT_FALSE(QFile::exists(lockFile));
    XpcListener next(service.name);
    EXPECT_NO_THROW(next.resume());
    EXPECT_TRUE(QFile::exists(lockFile));
    next.invalidate();
    EXPECT_EQ(QDir(XpcServiceDirectory::path()).entryList({service.name + "*"}, QDir::AllEntries | QDir::System), QStringList());
}

// A client that connects the moment the socket file appears (as one starting the service and
// watching for its socket does) finds it listening, every time.
TEST(XpcConnection, ASocketFileThatAppearsIsAlreadyListening)
{
    const QString name = uniqueServiceName();
    XpcServiceDirectory::prepareForListening();
    const QString path = XpcServiceDirectory::socketPath(name);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const auto closeWatch = qScopeGuard([&] { ::close(watch); });
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(XpcServiceDirectory::path()).constData(),
                                  IN_CREATE | IN_MOVED_TO),
              0);
    const QByteArray fileName = QFile::encodeName(QFileInfo(path).fileName());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, QFile::encodeName(path).constData(), size_t(QFile::encodeName(path).size()));
    int refused = 0;
    for (int round = 0; round < 2000; ++round) {
        XpcListener listener(name);
        // Joined however the round ends: a failed check below returns with it still running.
        std::jthread starting([&] { listener.resume(); });
        // Connect as soon as the kernel says the name is there.
        bool connected = false;
        for (bool seen = false; !seen;) {
            alignas(inotify_event) char events[4096];
            const ssize_t got = ::read(watch, events, sizeof events);
            ASSERT_GT(got, 0);
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                if (event->len > 0 && fileName == event->name)
                    seen = true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected = ::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        ::close(client);
        starting.join();
        if (!connected)
            ++refused;
        listener.invalidate();
    }
    EXPECT_EQ(refused, 0) << "of 2000 starts, connections refused at a socket file already there";
}

TEST(XpcConnection, CallsOnOneConnectionArriveInOrderAndTheListenerCanCallBack)
{
    EchoService service;
    std::mutex mutex;
    QStringList events;
    Signal allEvents;
    constexpr int count = 200;
    Client client(service.name);
    client->exportObject(sinkProtocol, [&](const XpcIncomingCall &call) {
        std::lock_guard lock(mutex);
        events.append(QString::fromUtf8(std::get<QByteArray>(call.arguments[0])));
        EXPECT_FALSE(call.reply.isValid());
        if (events.size() == count)
            allEvents.fire();
    });
    client->resume();

    QStringList sent;
    for (int i = 0; i < count; ++i) {
        sent.append(QString::number(i));
        client->call("noteWithText:", {sent.last()});
    }
    ASSERT_TRUE(allEvents.wait());
    std::lock_guard lock(service.mutex);
    EXPECT_EQ(service.notes, sent);
    EXPECT_EQ(events, sent);
}

TEST(XpcConnection, CallsMadeBeforeResumingGoOutAfterTheHello)
{
    EchoService service;
    Signal answered;
    Client client(service.name);
    client->call("echoData:text:withReply:", {QByteArray("early"), QStringLiteral("call")}, [&](XpcReply reply) {
        if (reply.succeeded())
            answered.fire();
    });
    client->resume();
    EXPECT_TRUE(answered.wait());
}

TEST(XpcConnection, APeerOfAnotherUserIsClosedBeforeAnyHandlerRuns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    OpenListeningSocket socket;
    EchoService service(std::make_unique<XpcListener>(uniqueServiceName(), socket.descriptor));
    const QByteArray hello = XpcWire::encodeHello({});
    const QByteArray call = XpcWire::encodeCall(1, "echoData:text:withReply:", {QByteArray(), QString()}, true);

    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on: the parent has threads.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        RawSocketClient stranger(socket.path);
        if (!stranger.isConnected())
            ::_exit(2);
        stranger.sendFrame(hello);
        stranger.sendFrame(call);
        ::_exit(stranger.waitForEndOfStream() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the stranger was not closed out";

    // The user's own client on the same socket is served.
    RawSocketClient own(socket.path);
    own.sendFrame(hello);
    ASSERT_TRUE(service.accepted.wait());
    EXPECT_EQ(service.accepted.count(), 1);
}

// A client sends nothing to a socket it cannot trust: one in a folder others may write to (asked
// the first time the process connects through that folder), or one another user listens on
// (asked of every connection, so a folder replaced after that first look cannot hand the
// requests to someone else).
TEST(XpcConnection, AClientSendsNothingToASocketItCannotTrust)
{
    {
        const SocketDir folder;
        const ScopedEnvironment directory("QUORVEL_XPC_DIR", QFile::encodeName(folder.path()));
        EchoService service;
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
        Client client(service.name);
        client->resume();
        const XpcReply reply = echo(client, "secret", "words");
        ASSERT_FALSE(reply.succeeded());
        EXPECT_TRUE(reply.error->description().contains("can be written by other users"))
            << reply.error->description().toStdString();
        EXPECT_EQ(service.accepted.count(), 0);
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const SocketDir folder;
    const ScopedEnvironment directory("QUORVEL_XPC_DIR", QFile::encodeName(folder.path()));
    const QString name = uniqueServiceName();
    // Bound here, listened on by a child running as another user: the listener's user is the one
    // the connecting side sees.
    const QByteArray path = QFile::encodeName(XpcServiceDirectory::socketPath(folder.path(), name));
    const int bound = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    ASSERT_EQ(::bind(bound, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    // The child tells that it listens by a byte on the pipe.
    int listening[2];
    ASSERT_EQ(::pipe(listening), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on: the parent has threads.
        ::alarm(30);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(bound, 4) != 0)
            ::_exit(3);
        [[maybe_unused]] const ssize_t told = ::write(listening[1], "l", 1);
        const int accepted = ::accept(bound, nullptr, nullptr);
        if (accepted < 0)
            ::_exit(2);
        char byte = 0;
        // The stream ends with no byte sent.
        ::_exit(::read(accepted, &byte, 1) == 0 ? 0 : 1);
    }
    ::close(bound);
    char told = 0;
    ASSERT_EQ(::read(listening[0], &told, 1), 1);
    ::close(listening[0]);
    ::close(listening[1]);
    {
        Client client(name);
        client->resume();
        const XpcReply reply = echo(client, "secret", "words");
        ASSERT_FALSE(reply.succeeded());
        EXPECT_TRUE(reply.error->description().contains("is served by another user"))
            << reply.error->description().toStdString();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's listener was sent bytes";
}

TEST(XpcConnection, ProtocolViolationsCloseOnlyTheirConnectionWithAOneLineReason)
{
    EchoService service;
    Client bystander(service.name);
    bystander->resume();
    ASSERT_TRUE(echo(bystander, "before", "x").succeeded());

    std::mutex mutex;
    QStringList warnings;
    LogSink::install([&](LogSink::Level level, const QString &, const QString &message) {
        std::lock_guard lock(mutex);
        if (level == LogSink::Level::warning)
            warnings.append(message);
    });
    const auto uninstall = qScopeGuard([] { LogSink::install({}); });

    const QByteArray hello = XpcWire::encodeHello({});
    const QByteArray echoCall = XpcWire::encodeCall(1, "echoData:text:withReply:", {QByteArray("b"), QString("t")}, true);
    const struct {
        const char *name;
        QList<QByteArray> frames;
        QByteArray raw;
        const char *reason;
    } cases[] = {
        {"JSON of an earlier version", {R"({"hello":1,"exports":[]})"}, {}, "a malformed frame: a JSON frame"},
        {"unknown message kind", {hello, "not a message"}, {}, "a malformed frame: an unknown message kind 0x6e"},
        {"a call cut short", {hello, echoCall.left(echoCall.size() - 1)}, {}, "a malformed frame: the frame ends inside a text argument"},
        {"a length past the frame", {hello, echoCall.left(10) + QByteArray("\x00\x00\x03\xe8", 4) + echoCall.mid(14)}, {}, "a malformed frame: the frame ends inside a selector"},
        {"a length over its cap", {hello, echoCall.left(10) + QByteArray("\x7f\xff\xff\xff", 4) + echoCall.mid(14)}, {}, "a malformed frame: a selector of 2147483647 is over the cap of 1024"},
        {"a nested value", {hello, echoCall.left(echoCall.size() - 12) + QByteArray("\x05", 1) + echoCall.right(11)}, {}, "a malformed frame: an argument of unknown type 0x05"},
        {"unknown selector", {hello, XpcWire::encodeCall(1, "removeEverything:", {}, false)}, {}, "unknown selector removeEverything:"},
        {"arguments of the wrong kind", {hello, XpcWire::encodeCall(1, "echoData:text:withReply:", {QString("b"), QString("t")}, true)}, {}, "arguments that do not fit echoData:text:withReply:"},
        {"reply flag that does not fit", {hello, XpcWire::encodeCall(1, "noteWithText:", {QString("t")}, true)}, {}, "arguments that do not fit noteWithText:"},
        {"call before the hello", {XpcWire::encodeCall(1, "noteWithText:", {QString("t")}, false)}, {}, "a call before the hello"},
        {"second hello", {hello, hello}, {}, "unexpected hello"},
        {"reply to no call", {hello, XpcWire::encodeReply(9, {})}, {}, "a reply to no call"},
        {"frame over the cap", {hello}, QByteArray("\x04\x00\x00\x01", 4), "frame over the size cap"},
    };
    int expectedEnds = 0;
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RawSocketClient offender(service.listener->socketPath());
        for (const QByteArray &frame : testCase.frames)
            offender.sendFrame(frame);
        offender.send(testCase.raw);
        EXPECT_TRUE(offender.waitForEndOfStream());
        ++expectedEnds;
        ASSERT_TRUE(service.ended.waitForCount(expectedEnds));
        std::lock_guard lock(mutex);
        ASSERT_FALSE(warnings.isEmpty());
        const QString line = warnings.takeLast();
        EXPECT_TRUE(line.contains(QLatin1String(": ") + testCase.reason)) << line.toStdString();
        EXPECT_FALSE(line.contains(u'\n'));
    }
    ASSERT_TRUE(echo(bystander, "after", "y").succeeded());
    EXPECT_FALSE(bystander->isInvalidated());
    // Every offender's connection ended, each exactly once; the bystander's did not.
    EXPECT_EQ(service.ended.count(), expectedEnds);
}

TEST(XpcConnection, EveryValueTypeRoundTripsOverTheSocket)
{
    EchoService service;
    Client client(service.name);
    client->resume();
    QByteArray everyByte(256 * 64, Qt::Uninitialized);
    for (qsizetype i = 0; i < everyByte.size(); ++i)
        everyByte[i] = char(i);
    const struct {
        const char *name;
        QByteArray data;
        QString text;
    } cases[] = {
        {"both empty", QByteArray(), QString()},
        {"every byte value", everyByte, QStringLiteral("plain")},
        {"text of every plane", QByteArray("\x00", 1), QStringLiteral("\uFEFFmark \"quoted\" \\ ü € 😀 \u0000 nul\t\n")},
        {"megabytes", QByteArray(5 * 1024 * 1024 + 3, '\xa5'), QString(300 * 1024, QChar(0x20AC))},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const XpcReply reply = echo(client, testCase.data, testCase.text);
        ASSERT_TRUE(reply.succeeded()) << reply.error->description().toStdString();
        ASSERT_EQ(reply.arguments.size(), 2);
        EXPECT_TRUE(std::get<QByteArray>(reply.arguments[0]) == testCase.data);
        EXPECT_TRUE(std::get<QString>(reply.arguments[1]) == testCase.text);
    }
}

TEST(XpcConnection, AClientThatLeavesMidCallEndsTheServerSideOnce)
{
    EchoService service;
    XpcReply failure;
    Signal failed;
    Client client(service.name);
    client->resume();
    client->call("neverAnswerWithReply:", {}, [&](XpcReply reply) {
        failure = std::move(reply);
        failed.fire();
    });
    ASSERT_TRUE(service.waitingCall.wait());

    client->invalidate();
    client->invalidate();
    ASSERT_TRUE(service.ended.wait());
    ASSERT_TRUE(failed.wait());
    ASSERT_TRUE(client.ended.wait());
    ASSERT_TRUE(failure.error);
    EXPECT_EQ(failure.error->kind(), XpcError::Kind::interrupted);

    // A late reply to a connection that has gone is dropped quietly.
    std::lock_guard lock(service.mutex);
    service.heldReply({QByteArray("late")});
    EXPECT_EQ(service.ended.count(), 1);
    EXPECT_EQ(client.ended.count(), 1);
}

TEST(XpcConnection, AServiceThatGoesAwayInterruptsTheWaitingCall)
{
    EchoService service;
    Signal interrupted;
    Signal failed;
    XpcReply failure;
    Client client(service.name, [&] {
        EXPECT_EQ(interrupted.count(), 1);  // interruption first, as XPC reports a crashed service
    });
    client->setInterruptionHandler([&] { interrupted.fire(); });
    client->resume();
    client->call("neverAnswerWithReply:", {}, [&](XpcReply reply) {
        failure = std::move(reply);
        failed.fire();
    });
    ASSERT_TRUE(service.waitingCall.wait());

    std::shared_ptr<XpcConnection> serverSide = service.waitingConnection.lock();
    ASSERT_TRUE(serverSide);
    serverSide->invalidate();

    ASSERT_TRUE(failed.wait());
    ASSERT_TRUE(failure.error);
    EXPECT_EQ(failure.error->kind(), XpcError::Kind::interrupted);
    ASSERT_TRUE(client.ended.wait());
    client->invalidate();
    EXPECT_EQ(interrupted.count(), 1);
    EXPECT_EQ(client.ended.count(), 1);
    EXPECT_TRUE(service.ended.wait());
}

TEST(XpcConnection, ConnectingToAMissingServiceInvalidatesWithoutInterruption)
{
    Signal interrupted;
    Signal failed;
    Signal refused;
    Client client(uniqueServiceName());
    client->setInterruptionHandler([&] { interrupted.fire(); });
    client->call("echoData:text:withReply:", {QByteArray(), QString()}, [&](XpcReply reply) {
        EXPECT_FALSE(reply.succeeded());
        failed.fire();
    });
    client->resume();
    EXPECT_TRUE(client.ended.wait());
    EXPECT_TRUE(failed.wait());
    EXPECT_EQ(interrupted.count(), 0);

    client->call("echoData:text:withReply:", {QByteArray(), QString()}, [&](XpcReply reply) {
        if (reply.error && reply.error->kind() == XpcError::Kind::invalidated)
            refused.fire();
    });
    EXPECT_TRUE(refused.wait());
}

TEST(XpcConnection, AReplyComesBackAfterTheFramesThatPrecededIt)
{
    EchoService service;
    EventLog log;
    Client client(service.name);
    client->exportObject(sinkProtocol, [&](const XpcIncomingCall &call) { log.record(call); });
    client->resume();

    // The service answers each note with an event before it reads the echo behind it, so the
    // event is on the wire ahead of the reply and must have been delivered once the reply is in.
    QStringList sent;
    for (int i = 0; i < 100; ++i) {
        sent.append(QString::number(i));
        client->call("noteWithText:", {sent.last()});
        const XpcReply reply = echo(client, QByteArray::number(i), sent.last());
        ASSERT_TRUE(reply.succeeded()) << i;
        ASSERT_EQ(std::get<QByteArray>(reply.arguments[0]), QByteArray::number(i));
        ASSERT_EQ(log.taken(), sent) << i;
    }
}

// The frame's message, when it is one of the kind asked for.
template <class Message>
std::optional<Message> messageIn(std::optional<QByteArray> frame)
{
    if (!frame)
        return std::nullopt;
    XpcWire::Parsed parsed = XpcWire::parseMessage(std::move(*frame));
    if (!parsed.message || !std::holds_alternative<Message>(*parsed.message))
        return std::nullopt;
    return std::get<Message>(std::move(*parsed.message));
}

TEST(XpcConnection, AListenerClosesAConnectionThatCarriesOneCallOnceItHasAnsweredIt)
{
    EchoService service;
    const QByteArray echoCall = XpcWire::encodeCall(1, "echoData:text:withReply:", {QByteArray("b"), QString("t")}, true);

    // The mark beside an export: the sink still hears of the note, which takes no reply and so
    // leaves the connection open; the echo's reply ends it. This end never closes its side.
    RawSocketClient oneCall(service.listener->socketPath());
    oneCall.sendFrame(XpcWire::encodeHello({sinkProtocol.protocolName, QLatin1String(XpcWire::oneCallMark)}));
    oneCall.sendFrame(XpcWire::encodeCall(1, "noteWithText:", {QString("n")}, false));
    oneCall.sendFrame(echoCall);
    const auto event = messageIn<XpcWire::Call>(oneCall.receiveFrame());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->selector, "receiveEventWithEventData:");
    const auto answer = messageIn<XpcWire::Reply>(oneCall.receiveFrame());
    ASSERT_TRUE(answer);
    EXPECT_EQ(std::get<QByteArray>(answer->arguments.front()), "b");
    EXPECT_TRUE(oneCall.waitForEndOfStream());
    EXPECT_TRUE(service.ended.wait());

    // A client without the mark, as every older one, keeps its connection for further calls.
    RawSocketClient older(service.listener->socketPath());
    older.sendFrame(XpcWire::encodeHello({}));
    older.sendFrame(echoCall);
    ASSERT_TRUE(messageIn<XpcWire::Reply>(older.receiveFrame()));
    older.sendFrame(XpcWire::encodeCall(2, "echoData:text:withReply:", {QByteArray("c"), QString("u")}, true));
    const auto second = messageIn<XpcWire::Reply>(older.receiveFrame());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->replyTo, 2);
    EXPECT_EQ(service.ended.count(), 1);
}

TEST(XpcConnection, AOneCallClientClosesItsConnectionToAListenerThatKeepsIt)
{
    // A listener of before the mark, on the service's socket: it answers the one call, then reads
    // until the client closes.
    const SocketDir folder;
    const ScopedEnvironment directory("QUORVEL_XPC_DIR", QFile::encodeName(folder.path()));
    const QString name = uniqueServiceName();
    const QByteArray path = QFile::encodeName(XpcServiceDirectory::socketPath(name));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    std::optional<XpcWire::Hello> hello;
    bool closedByClient = false;
    std::thread olderListener([&] {
        RawSocketClient accepted(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
        hello = messageIn<XpcWire::Hello>(accepted.receiveFrame());
        if (const auto call = messageIn<XpcWire::Call>(accepted.receiveFrame()))
            accepted.sendFrame(XpcWire::encodeReply(call->id, call->arguments));
        closedByClient = accepted.waitForEndOfStream();
    });
    // A failed check below returns with the thread still waiting for the client: it is woken
    // (an accept still waiting ends once the socket is shut) and joined, and the test fails
    // rather than the program ending.
    const auto listenerEnds = qScopeGuard([&] {
        if (olderListener.joinable()) {
            ::shutdown(listening, SHUT_RDWR);
            olderListener.join();
        }
        ::close(listening);
    });

    {
        Client client(name);
        client->carryOneCall();
        client->resume();
        const XpcReply reply = echo(client, "bytes", "words");
        ASSERT_TRUE(reply.succeeded()) << reply.error->description().toStdString();
        EXPECT_EQ(std::get<QString>(reply.arguments[1]), "words");
    }
    olderListener.join();
    // The mark is a name among the exports, which an older listener takes for a protocol.
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->exports, QStringList{QLatin1String(XpcWire::oneCallMark)});
    EXPECT_TRUE(closedByClient);
}

// ---- a connection served from the resuming thread's event loop ---------------------------

// A client connection served by this thread's event loop. Its handlers run only while the loop
// turns, so it is ended and waited for with the loop turning.
class LoopClient {
public:
    explicit LoopClient(const QString &service)
        : connection(XpcConnection::connectToService(service))
    {
        connection->setRemoteObjectInterface(echoProtocol);
        connection->serveOnResumingThread();
        connection->setInvalidationHandler([this] {
            endedOnThread = QThread::currentThread();
            ended.fire();
        });
    }
    ~LoopClient()
    {
        connection->invalidate();
        processEventsUntil([this] { return ended.count() > 0; });
    }
    XpcConnection *operator->() const { return connection.get(); }

    std::shared_ptr<XpcConnection> connection;
    Signal ended;
    QThread *endedOnThread = nullptr;
};

TEST(XpcConnectionOnEventLoop, RepliesAndEventsRunOnTheResumingThreadInOrder)
{
    EchoService service;
    LoopClient client(service.name);
    QStringList seen;
    bool allOnThisThread = true;
    const auto note = [&](const QString &what) {
        allOnThisThread = allOnThisThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        seen.append(what);
    };
    client->exportObject(sinkProtocol, [&](const XpcIncomingCall &call) {
        note(QStringLiteral("event ") + QString::fromUtf8(std::get<QByteArray>(call.arguments[0])));
    });
    client->resume();

    // Larger than the socket takes at once, each way, beside small calls and the service's events.
    QByteArray big(3 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 13 + i / 8191);
    client->call("noteWithText:", {QStringLiteral("a")});
    for (const QString &words : {QStringLiteral("first"), QStringLiteral("big"), QStringLiteral("last")}) {
        const QByteArray bytes = words == QLatin1String("big") ? big : words.toUtf8();
        client->call("echoData:text:withReply:", {bytes, words}, [&, bytes](XpcReply reply) {
            const bool intact = reply.succeeded() && std::get<QByteArray>(reply.arguments[0]) == bytes;
            note(intact ? std::get<QString>(reply.arguments[1]) : QStringLiteral("broken"));
        });
    }
    // Nothing is delivered while this thread does not turn its loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(seen.isEmpty());
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen, (QStringList{"event a", "first", "big", "last"}));
    EXPECT_TRUE(allOnThisThread);
}

TEST(XpcConnectionOnEventLoop, AHandlerThatTurnsANestedLoopIsNotEnteredAgain)
{
    EchoService service;
    LoopClient client(service.name);
    client->resume();
    QStringList seen;
    client->call("echoData:text:withReply:", {QByteArray("1"), QStringLiteral("first")}, [&](XpcReply) {
        seen.append(QStringLiteral("first begins"));
        // The second reply is on the wire by now; it waits until this handler has returned.
        processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
        seen.append(QStringLiteral("first ends"));
    });
    client->call("echoData:text:withReply:", {QByteArray("2"), QStringLiteral("second")},
                 [&](XpcReply) { seen.append(QStringLiteral("second")); });
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (QStringList{"first begins", "first ends", "second"}));
}

TEST(XpcConnectionOnEventLoop, AnAwaitingCallerResumesOutsideTheReadThatWokeIt)
{
    EchoService service;
    LoopClient client(service.name);
    client->resume();
    QStringList seen;
    const auto caller = [&]() -> QCoro::Task<> {
        QCoro::Task<XpcReply> first = client->callAsync("echoData:text:withReply:", {QByteArray("1"), QStringLiteral("first")});
        const XpcReply reply = co_await std::move(first);
        seen.append(reply.succeeded() ? std::get<QString>(reply.arguments[1]) : QStringLiteral("broken"));
        // Back from its wait, the caller turns a nested loop for another reply of the same
        // connection: it runs outside that connection's delivery, which would hold the reply back.
        std::optional<XpcReply> second;
        client->call("echoData:text:withReply:", {QByteArray("2"), QStringLiteral("second")},
                     [&](XpcReply answer) { second = std::move(answer); });
        if (processEventsUntil([&] { return second.has_value(); }, std::chrono::seconds(5)))
            seen.append(second->succeeded() ? std::get<QString>(second->arguments[1]) : QStringLiteral("broken"));
    };
    runTask(caller());
    EXPECT_EQ(seen, (QStringList{"first", "second"}));
}

TEST(XpcConnectionOnEventLoop, EndingsReachTheWaitingCallAndTheHandlersOnThatThread)
{
    struct Case {
        const char *name;
        bool serviceExists;
        XpcError::Kind failure;
        int interruptions;
    };
    for (const Case &test : {Case{"the service goes away mid-call", true, XpcError::Kind::interrupted, 1},
                             // The connection has ended inside resume(), before the call.
                             Case{"no service listens", false, XpcError::Kind::invalidated, 0}}) {
        SCOPED_TRACE(test.name);
        auto service = test.serviceExists ? std::make_unique<EchoService>() : nullptr;
        LoopClient client(service ? service->name : uniqueServiceName());
        int interruptions = 0;
        client->setInterruptionHandler([&] { ++interruptions; });
        std::optional<XpcReply> failure;
        client->resume();
        client->call("neverAnswerWithReply:", {}, [&](XpcReply reply) { failure = std::move(reply); });
        if (service) {
            ASSERT_TRUE(service->waitingCall.wait());
            service->waitingConnection.lock()->invalidate();
        }
        ASSERT_TRUE(processEventsUntil([&] { return failure.has_value() && client.ended.count() == 1; }));
        ASSERT_TRUE(failure->error);
        EXPECT_EQ(failure->error->kind(), test.failure);
        EXPECT_EQ(interruptions, test.interruptions);
        EXPECT_EQ(client.endedOnThread, QThread::currentThread());
    }
}

TEST(XpcConnectionOnEventLoop, AThreadWithoutAnEventLoopGetsAThreadForItsConnection)
{
    EchoService service;
    std::optional<XpcReply> reply;
    std::thread plain([&] {
        Client client(service.name);
        client->serveOnResumingThread();
        client->resume();
        Signal answered;
        client->call("echoData:text:withReply:", {QByteArray("x"), QStringLiteral("plain")}, [&](XpcReply answer) {
            reply = std::move(answer);
            answered.fire();
        });
        answered.wait();
    });
    plain.join();
    ASSERT_TRUE(reply && reply->succeeded());
    EXPECT_EQ(std::get<QString>(reply->arguments[1]), QStringLiteral("plain"));
}

TEST(XpcConnectionOnEventLoop, AThreadThatEndsLetsGoOfTheConnectionsItServes)
{
    EchoService service;
    std::weak_ptr<XpcConnection> served;
    Signal ended;
    QThread thread;
    QObject context;
    context.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(&context, [&] {
        auto connection = XpcConnection::connectToService(service.name);
        connection->setRemoteObjectInterface(echoProtocol);
        connection->serveOnResumingThread();
        connection->setInvalidationHandler([&] { ended.fire(); });
        connection->resume();
        served = connection;
    }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(service.accepted.wait());
    EXPECT_FALSE(served.expired());
    thread.quit();
    thread.wait();
    // The connection ends with its thread, its end delivered elsewhere, and is released.
    EXPECT_TRUE(ended.wait());
    EXPECT_TRUE(eventually([&] { return served.expired(); }));
    EXPECT_TRUE(service.ended.wait());
}

} // namespace

// A service whose socket path takes the whole address (107 bytes) listens and is answered: the
// name its socket is bound under first must fit as well.
TEST(XpcConnection, AServiceWhoseSocketPathFillsTheAddressIsAnswered)
{
    const SocketDir folder;
    const ScopedEnvironment directory("QUORVEL_XPC_DIR", QFile::encodeName(folder.path()));
    const QString shortest = uniqueServiceName();
    const qsizetype room = qsizetype(sizeof(sockaddr_un::sun_path)) - 1
        - QFile::encodeName(XpcServiceDirectory::socketPath(folder.path(), shortest)).size();
    if (room < 0)
        GTEST_SKIP() << "the scratch folder leaves no room for a service name";
    const QString name = shortest + QString(room, u'n');
    ASSERT_EQ(QFile::encodeName(XpcServiceDirectory::socketPath(folder.path(), name)).size(), 107);
    EchoService service(std::make_unique<XpcListener>(name));
    Client client(name);
    client->resume();
    const XpcReply reply = echo(client, "bytes", "words");
    EXPECT_TRUE(reply.succeeded()) << reply.error->description().toStdString();
}

// A socket address holds 107 bytes: a session folder too long for a socket name gives way to the
// short private folder of our own under /tmp, and a service folder named too long is an error
// that says so on both sides, never a silent failure.
TEST(XpcConnection, SocketsLiveInAShortFolderAndATooLongOneIsNamedAsSuch)
{
    const QString longName = QString(90, u'r');
    {
        const ScratchDir scratch;
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(longName)));
        const ScopedEnvironment session("XDG_RUNTIME_DIR", QFile::encodeName(scratch.filePath(longName)));
        EchoService service;
        EXPECT_EQ(service.listener->socketPath(),
                  QStringLiteral("/tmp/quorvel-%1-run/quorvel/").arg(::geteuid()) + service.name + ".sock");
        Client client(service.name);
        client->resume();
        const XpcReply reply = echo(client, "bytes", "words");
        EXPECT_TRUE(reply.succeeded()) << reply.error->description().toStdString();
        service.listener->invalidate();
        // The folder is shared by every process of the user: a listener that ended leaves nothing there.
        EXPECT_EQ(QDir(QStringLiteral("/tmp/quorvel-%1-run/quorvel").arg(::geteuid()))
                      .entryList({service.name + "*"}, QDir::AllEntries | QDir::System),
                  QStringList());
    }
    const QString tooLong = QStringLiteral("/tmp/") + longName;
    const ScopedEnvironment folder("QUORVEL_XPC_DIR", QFile::encodeName(tooLong));
    const QString name = uniqueServiceName();
    XpcListener listener(name);
    try {
        listener.resume();
        ADD_FAILURE() << "a listener started on a socket path too long for its address";
    } catch (const XpcError &error) {
        EXPECT_TRUE(error.description().contains("is too long")) << error.description().toStdString();
    }
    Client client(name);
    client->resume();
    const XpcReply reply = echo(client, "bytes", "words");
    ASSERT_FALSE(reply.succeeded());
    EXPECT_TRUE(reply.error->description().contains("is too long")) << reply.error->description().toStdString();
    QDir(tooLong).removeRecursively();
}
