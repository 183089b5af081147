/*
 * Exercises an editor host over real loopback sockets, from raw HTTP text to the state of the open
 * project. The fixture builds a view model and a chat store, hands both to the host and starts its
 * server; a test then installs a request handler and sends requests while pumping the event loop.
 * Connections are held open to fill the server's body bounds, and the host is destroyed in
 * mid-request to see what ends with it and what carries on. The chat test skips HTTP and follows a
 * reply from the store, through the view model, into the project's messages.
 */
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/EditorHeadlessHost.h"
#include "shared/agents/AgentBackend.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/local-api/LocalHTTPServerCore.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"

#include "platform/foundation/OneShot.h"

#include <QPointer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

// Sends one raw request over loopback and reads the answer until the host closes.
QByteArray exchange(quint16 port, const QByteArray &request)
{
    // Waits by pumping events instead of blocking, so that objects living on this thread can work
    // meanwhile. An empty result means that no connection was made in time.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!processEventsUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return {};
    socket.write(request);
    QByteArray answer;
    // Each pass drains what has arrived before it looks at the state. The outcome of the wait is
    // not examined: after a timeout the caller gets the partial answer and its own checks fail on
    // that text.
    processEventsUntil([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    return answer + socket.readAll();
}

// Tests share the view model and the store with the host, so both can still be inspected after
// host.reset(). The host has a single owner here, so that reset is what destroys it.
class EditorHeadlessHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProjectViewModel::Services services;
        // Saving hands the same project back, so a save through this service writes nothing to
        // disk.
        services.saveWorkspaceTruth = [](Project project, std::shared_ptr<const AssetSnapshotManager>) -> QCoro::Task<Project> {
            co_return project;
        };
        projectViewModel = std::make_shared<ProjectViewModel>(std::move(services));
        // A project has to be open before the tests read a draft name or a chat thread; this name
        // comes back at the end of the first test's answer.
        projectViewModel->setCurrentProject(Project::newEmpty(QStringLiteral("Headless film")));
        ChatStore::Configuration configuration;
        configuration.shouldPerformStartupWork = false;
        configuration.playSound = [](const QString &) {};
        chatStore = std::make_shared<ChatStore>(std::move(configuration));
        auto server = std::make_unique<HeadlessServer>(HeadlessServer::Configuration{}, QUrl(QStringLiteral("http://127.0.0.1:1")));
        // The view model goes in twice, as a shared pointer and as a plain one. The server is
        // moved in, so from here on it is reached through host->server().
        host = std::make_unique<EditorHeadlessHost>(std::move(server), chatStore, projectViewModel,
                                                    projectViewModel.get());
        // Tests read port() only after this call, and the first one asserts that it is not 0
        // before connecting.
        host->server().start();
    }

    // Members are destroyed in reverse order: the host first, then the store, then the view model
    // that the host was given as a plain pointer.
    std::shared_ptr<ProjectViewModel> projectViewModel;
    std::shared_ptr<ChatStore> chatStore;
    std::unique_ptr<EditorHeadlessHost> host;
};

TEST_F(EditorHeadlessHostTest, RequestsReachTheStoreAndViewModelItWasGiven)
{
    EXPECT_EQ(host->chatStore(), chatStore);
    EXPECT_EQ(host->projectViewModel(), projectViewModel);
    // Copied now, because the late connection at the end needs the number after the host is gone.
    const quint16 port = host->server().port();
    ASSERT_NE(port, 0);

    // Without a handler every request is answered 404.
    EXPECT_TRUE(exchange(port, "GET /anything HTTP/1.1\r\nHost: localhost\r\n\r\n").startsWith("HTTP/1.1 404"));

    // The handler keeps a plain pointer and goes through the host's own accessors. That holds up
    // because exchange() has returned before the host is reset.
    EditorHeadlessHost *served = host.get();
    host->setRequestHandler([served](HTTPRequest request) -> QCoro::Task<EditorHeadlessHost::Response> {
        const QString name = served->projectViewModel()->project()->draft.name;
        // The last field is isEmpty() printed as a digit, so 0 means that the store has a selected
        // model with a nonempty raw value.
        co_return EditorHeadlessHost::Response{200, (request.path + QLatin1Char(' ') + name).toUtf8()
                                                        + ' ' + QByteArray::number(served->chatStore()->models().selectedModel().rawValue().isEmpty()),
                                               QStringLiteral("text/plain")};
    });
    const QByteArray answer = exchange(port, "GET /project HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_TRUE(answer.endsWith("/project Headless film 0")) << answer.toStdString();

    // The server goes with its host.
    host.reset();
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(late.waitForConnected(2000));
}

// A body is read whole as the tool API's server reads one: a whole draft of many megabytes reaches
// the handler; one announced past that bound is refused from its head, and bodies that do not fit
// beside those the open connections hold are answered 503 until one of them goes.
TEST_F(EditorHeadlessHostTest, ALargeBodyReachesTheHandlerWithinTheServersBounds)
{
    const quint16 port = host->server().port();
    host->setRequestHandler([](HTTPRequest request) -> QCoro::Task<EditorHeadlessHost::Response> {
        const QByteArray body = request.body.value_or(QByteArray());
        // Sends back both the length and the number of 'y' bytes, so a body of the right size with
        // wrong content shows too. For 24 MiB the answer is "25165824 25165824".
        co_return EditorHeadlessHost::Response{200, QByteArray::number(body.size()) + ' ' + QByteArray::number(body.count('y')),
                                               QStringLiteral("text/plain")};
    });
    // The announced length and the body are separate, so a request can promise more than it sends.
    // With the default body nothing follows the head.
    const auto post = [](qint64 length, const QByteArray &body = {}) {
        return "POST /draft HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n" + body;
    };
    const qsizetype large = 24 * 1024 * 1024;
    const QByteArray answer = exchange(port, post(large, QByteArray(large, 'y')));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(200).toStdString();
    EXPECT_TRUE(answer.endsWith(QByteArray::number(large) + ' ' + QByteArray::number(large)));

    // The server was built from a default configuration, and the test takes its bounds from
    // default limits, so the two have to agree.
    const LocalHTTPLimits limits;
    const QByteArray refused = exchange(port, post(limits.maxBodyBytes + 1));
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 413")) << refused.toStdString();
    EXPECT_TRUE(refused.endsWith("{\"error\":\"Request body too large.\"}")) << refused.toStdString();

    // Connections that announce the largest body hold their share of what all may hold together.
    std::vector<std::unique_ptr<QTcpSocket>> holding;
    // Opens as many connections as fit whole into the joint bound. With a body bound of 100 and a
    // joint bound of 200, held would be 0 and then 100, giving two sockets and no room left.
    for (qint64 held = 0; held + limits.maxBodyBytes <= limits.maxHeldBodyBytes; held += limits.maxBodyBytes) {
        holding.push_back(std::make_unique<QTcpSocket>());
        holding.back()->connectToHost(QHostAddress::LocalHost, port);
        // QTcpSocket buffers what is written while it is still connecting, so the head goes out
        // once the connection is made during later event processing.
        holding.back()->write(post(limits.maxBodyBytes));
    }
    // Past the shares, less room is left than a few bytes, whatever the machine's memory.
    const QByteArray small(16, 'y');
    QByteArray crowded;
    // Repeated, since the holding heads reach the server only as events are processed, and an
    // early small request may still find room.
    ASSERT_TRUE(processEventsUntil([&] { return (crowded = exchange(port, post(small.size(), small))).startsWith("HTTP/1.1 503"); }));
    EXPECT_TRUE(crowded.contains("send the request again once they are answered")) << crowded.toStdString();
    // Dropping one connection gives back the share of a whole body. The server learns of it
    // through events, so the next check polls too. front() relies on the loop above having run at
    // least once.
    holding.front()->abort();
    ASSERT_TRUE(processEventsUntil([&] { return exchange(port, post(small.size(), small)).endsWith("16 16"); }));
}

// A client that announces the largest bodies and never sends them is dropped once its
// connections have stood idle, so their shares come back and a later body is read.
TEST_F(EditorHeadlessHostTest, ConnectionsThatAnnounceBodiesAndSendNothingLetGoOfTheirShares)
{
    const quint16 port = host->server().port();
    host->setRequestHandler([](HTTPRequest request) -> QCoro::Task<EditorHeadlessHost::Response> {
        co_return EditorHeadlessHost::Response{200, QByteArray::number(request.body.value_or(QByteArray()).size()),
                                               QStringLiteral("text/plain")};
    });
    const auto post = [](qint64 length, const QByteArray &body = {}) {
        return "POST /draft HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n" + body;
    };
    const LocalHTTPLimits limits;
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (qint64 held = 0; held + limits.maxBodyBytes <= limits.maxHeldBodyBytes; held += limits.maxBodyBytes) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QHostAddress::LocalHost, port);
        silent.back()->write(post(limits.maxBodyBytes));
    }
    const QByteArray small(16, 'y');
    // Has to be seen first: without a 503, a later success would not show that any share had been
    // taken and given back.
    ASSERT_TRUE(processEventsUntil([&] { return exchange(port, post(small.size(), small)).startsWith("HTTP/1.1 503"); }))
        << "the silent connections hold the bound";
    // The sockets stay open on this side, so the shares can come back only by the server's doing.
    // The blank line in front of 16 makes it the entire body; an answer of 116 would not match.
    EXPECT_TRUE(processEventsUntil([&] { return exchange(port, post(small.size(), small)).endsWith("\r\n\r\n16"); },
                                   std::chrono::milliseconds(limits.idleTimeoutMilliseconds) + quorvel::testing::startupWait()))
        << "the silent connections still hold their shares";
}

TEST_F(EditorHeadlessHostTest, AChatReplyReachesTheOpenProjectThroughTheViewModel)
{
    // The store knows the view model as a ChatProjectHost, so the cast makes both sides the same
    // base pointer.
    EXPECT_EQ(chatStore->projectViewModel(), static_cast<ChatProjectHost *>(projectViewModel.get()));
    const ChatThreadModel thread = chatStore->ensureActiveThread();
    runTask(chatStore->applyAssistantResponse(QStringLiteral("The cut is tighter now."), std::nullopt, std::nullopt,
                                              thread.id));

    ASSERT_TRUE(projectViewModel->project());
    const QList<ChatMessageModel> &messages = projectViewModel->project()->chatThread.messages;
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last().text, QStringLiteral("The cut is tighter now."));

    // With the agent's debug log on, the reply says whether it replaced the streamed message or
    // made a new one.
    LaunchEnvironment::setArgumentsOverride(QStringList{"quorvel", "--log-debug-opencode"});
    // The third argument names the message to update, so this text replaces the first reply. The
    // call after it names none and adds a message.
    runTask(chatStore->applyAssistantResponse(QStringLiteral("Tighter still."), std::nullopt, messages.last().id, thread.id));
    runTask(chatStore->applyAssistantResponse(QStringLiteral("And a title."), std::nullopt, std::nullopt, thread.id));
    LaunchEnvironment::setArgumentsOverride(std::nullopt);
    const QList<ChatMessageModel> &after = projectViewModel->project()->chatThread.messages;
    ASSERT_GE(after.size(), 2);
    // The updated message now stands second to last and the new one last. The log prints ids in
    // upper case without braces, so the expected text is shaped the same way.
    const QString id = after[after.size() - 2].id.toString(QUuid::WithoutBraces).toUpper();
    const QString log = quorvel::testing::loggedText();
    EXPECT_TRUE(log.contains(QStringLiteral("[ChatStore.applyAssistantResponse] 📝 Updated existing message: ") + id)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[ChatStore.applyAssistantResponse] 📝 Created new message: ")
                             + after.last().id.toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_EQ(after[after.size() - 2].text, QStringLiteral("Tighter still."));

    // The store lets go of the view model with the host.
    host.reset();
    EXPECT_EQ(chatStore->projectViewModel(), nullptr);
}

TEST_F(EditorHeadlessHostTest, AHostClosedWhileItsHandlerWaitsAnswersNothingAndTheHandlersWorkGoesOn)
{
    const quint16 port = host->server().port();
    // Copies of a OneShot share one state: the handler waits on its captured copy, and the test
    // resumes it through this one.
    const OneShot<> release;
    int handled = 0;
    int workDone = 0;
    // The coroutine reaches its captures through the lambda object. It still uses workDone after
    // the host is gone, so that object has to live until the coroutine ends.
    host->setRequestHandler([&, release](HTTPRequest) -> QCoro::Task<EditorHeadlessHost::Response> {
        ++handled;
        QCoro::Task<> waiting = release.wait();
        co_await std::move(waiting);
        ++workDone; // the store's work, which outlives the host
        co_return EditorHeadlessHost::Response{200, QByteArrayLiteral("late"), QStringLiteral("text/plain")};
    });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(processEventsUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("POST /chat HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n");
    // Closing the host before the handler has been entered would leave no waiting work to test.
    ASSERT_TRUE(processEventsUntil([&] { return handled == 1; }));
    // QPointer turns null when its object is destroyed, which shows that the waiting handler does
    // not keep the host alive.
    const QPointer<EditorHeadlessHost> gone(host.get());

    host.reset(); // the handler still waits
    EXPECT_TRUE(gone.isNull());
    release.resume();
    QByteArray answer;
    // This wait also processes the events that the resumed handler may need, so workDone is
    // checked only after it.
    processEventsUntil([&] {
        answer += client.readAll();
        return client.state() == QAbstractSocket::UnconnectedState;
    });
    answer += client.readAll();
    EXPECT_EQ(workDone, 1) << "the handler's work runs to its end";
    EXPECT_TRUE(answer.isEmpty()) << "no answer from a closed host: " << answer.toStdString();
}

} // namespace
} // namespace quorvel::testing
