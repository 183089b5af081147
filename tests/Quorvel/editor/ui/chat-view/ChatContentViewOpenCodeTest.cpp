#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "Quorvel/editor/ui/chat-view/ChatContentView.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/chat-view/ChatBubble.h"
#include "Quorvel/editor/ui/chat-view/EditorChatColumnView.h"
#include "shared/agents/AgentBackend.h"
#include "shared/config/StandardDefaults.h"
#include "shared/process/LoggingService.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"
#include "tests/shared/opencode/OpenCodeManagerTestSupport.h"
#include "tests/testkit/ClearedLog.h"
#include "tests/testkit/FileContents.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

QStringList openCodeViewLogLines(const QString &needle)
{
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    QStringList lines;
    if (file.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.contains(needle))
                lines.append(line);
    return lines;
}

// Every event stream the client has opened so far has had its prompt answered. The fake server
// writes a prompt down before it answers, so by then it holds every prompt those streams sent.
bool everyOpenedStreamPrompted()
{
    const qsizetype opened = openCodeViewLogLines(QStringLiteral("Sending message to session")).size();
    return opened > 0 && openCodeViewLogLines(QStringLiteral("Async prompt triggered")).size() == opened;
}

// The chat view over a chat store whose turns run on the fake "opencode serve" of tests/fakes,
// streaming a scripted event stream that leaves the reply open: the thread stays busy.
class ChatContentViewOpenCodeTest : public OpenCodeManagerFixture {
protected:
    void SetUp() override
    {
        OpenCodeManagerFixture::SetUp();
        clearApplicationLog();
        LoggingService::installAsLogSink(); // the store's teardown line lands in the log too
        StandardDefaults::remove(QStringLiteral("dev.chatAgentBackend"));
        const nlohmann::json sessions = nlohmann::json::array({{{"id", "ses_A"},
                                                                {"slug", "a"},
                                                                {"version", "0.0.0-fake"},
                                                                {"projectID", "global"},
                                                                {"directory", workspace.toStdString()},
                                                                {"title", "New session"},
                                                                {"time", {{"created", 1}, {"updated", 1}}}}});
        env.set("FAKE_OPENCODE_SESSIONS", QByteArray::fromStdString(sessions.dump()));
        env.set("FAKE_OPENCODE_SSE",
                (sourceDir() + QStringLiteral("/tests/fakes/sse/first-delta-then-silence.sse")).toUtf8());
        env.set("FAKE_OPENCODE_PROMPTS", promptsPath().toUtf8());
        env.unset("FAKE_OPENCODE_DIE_ONCE");

        host.project = Project::newEmpty(QStringLiteral(""));
        host.project->chatThread.openCodeSessionId = QStringLiteral("ses_A");
        host.workspace = workspace;
        ChatStore::Configuration configuration;
        configuration.playSound = [](const QString &) {};
        configuration.openCodeManagerPrototype = makeManager();
        store = std::make_unique<ChatStore>(std::move(configuration));
        store->configure(&host);
        view = std::make_unique<ChatContentView>(*store, true, ChatContentView::Services{});
        view->resize(900, 700);
        view->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        view.reset();
        // Taken before the cancel, which lets go of a server whose start it hands on.
        std::vector<std::weak_ptr<AgentBackend>> servers;
        for (const QUuid &id : store->threads().threadHeaders().keys())
            if (auto server = store->backend(id))
                servers.push_back(server);
        if (store && store->threads().isActiveThreadBusy())
            runTask(store->cancelChatRequest());
        // Whatever the send waits on when the store goes, the wait ends with it.
        store.reset();
        EXPECT_TRUE(openCodeViewLogLines(QStringLiteral("ignored cancellation")).isEmpty());
        EXPECT_TRUE(processEventsUntil(
            [&] { return std::all_of(servers.begin(), servers.end(), [](const auto &s) { return s.expired(); }); },
            std::chrono::seconds(60)));
        QApplication::setDoubleClickInterval(m_doubleClickInterval);
        OpenCodeManagerFixture::TearDown();
    }

    // Presses from now on are presses of their own: the composer takes a press that comes within
    // the double-click interval of a send for the second click of that send, and the interval,
    // a time on the wall clock, is closed here instead of waited out.
    void laterPressesStandAlone() { QApplication::setDoubleClickInterval(0); }

    QString promptsPath() const { return scratch.filePath(QStringLiteral("prompts.txt")); }
    QStringList prompts() const { return QString::fromUtf8(fileBytes(promptsPath())).split(u'\n', Qt::SkipEmptyParts); }
    void type(const QString &text)
    {
        store->threads().setActiveThreadChatInput(text);
        QCoreApplication::processEvents();
    }

    const int m_doubleClickInterval = QApplication::doubleClickInterval();
    FakeChatProjectHost host;
    std::unique_ptr<ChatStore> store;
    std::unique_ptr<ChatContentView> view;
};

TEST_F(ChatContentViewOpenCodeTest, ADoublePressSendsOnceAndASendWhileBusyIsQueued)
{
    ChatComposerInput *composer = view->fullPageComposer();
    type(QStringLiteral("Cut the intro"));
    ASSERT_EQ(composer->currentAction(), ChatComposerAction::send);
    const qsizetype before = store->streamState().values().messages.size();
    QTest::mouseClick(composer->actionButton(), Qt::LeftButton);
    QTest::mouseClick(composer->actionButton(), Qt::LeftButton);
    // The user's row and the reply's placeholder reach the pending count: the list jumps once.
    EXPECT_TRUE(processEventsUntil([&] { return view->streamArea()->sendScrollCount() == 1; }));
    EXPECT_GE(store->streamState().values().messages.size(), before + 2);
    EXPECT_FALSE(view->pendingSendScrollMessageCount());
    ASSERT_TRUE(processEventsUntil([&] { return !prompts().isEmpty() && store->threads().isActiveThreadBusy(); }, startupWait()))
        << prompts().join(u'|').toStdString() << " busy " << store->threads().isActiveThreadBusy() << " last "
        << store->streamState().values().messages.last().text.toStdString();
    ASSERT_TRUE(processEventsUntil(everyOpenedStreamPrompted));
    EXPECT_EQ(prompts().size(), 1) << "one send per press";
    const QStringList sends = openCodeViewLogLines(QStringLiteral("send_message"));
    ASSERT_EQ(sends.size(), 1);
    EXPECT_TRUE(sends[0].contains(QStringLiteral("char_count")) && sends[0].contains(QStringLiteral("13")));
    EXPECT_TRUE(sends[0].contains(QStringLiteral("Untitled Draft")));
    EXPECT_TRUE(sends[0].contains(QStringLiteral("false")));

    // Busy with text typed: the button queues, drawn gray; the message waits in the stream.
    laterPressesStandAlone();
    type(QStringLiteral("Then the outro"));
    ASSERT_EQ(composer->currentAction(), ChatComposerAction::queue);
    const QImage image = view->grab().toImage();
    const QRect button(composer->actionButton()->mapTo(view.get(), QPoint(0, 0)), composer->actionButton()->size());
    EXPECT_GT(countPixels(image, button, [](QColor c) { return std::abs(c.red() - c.blue()) < 20 && c.red() > 110 && c.red() < 190; }),
              button.width() * button.height() / 3);
    QTest::mouseClick(composer->actionButton(), Qt::LeftButton);
    EXPECT_EQ(store->composerState().queuedMessage(), QStringLiteral("Then the outro"));
    EXPECT_TRUE(view->streamArea()->queuedRow()->isVisible());

    // A submit while busy is logged as queued and sends nothing.
    view->submitChatText(QStringLiteral("Also this"));
    EXPECT_EQ(openCodeViewLogLines(QStringLiteral("send_message")).size(), 2);
    EXPECT_TRUE(openCodeViewLogLines(QStringLiteral("send_message")).last().contains(QStringLiteral("true")));
    EXPECT_EQ(prompts().size(), 1);

    // With the text cleared the button cancels, drawn red.
    type(QString());
    EXPECT_EQ(composer->currentAction(), ChatComposerAction::cancel);
    const QImage cancel = view->grab().toImage();
    EXPECT_GT(countPixels(cancel, button, [](QColor c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; }),
              button.width() * button.height() / 3);
}

TEST_F(ChatContentViewOpenCodeTest, TheViewDestroyedWhileItsSendRunsLeavesTheTurnToTheStore)
{
    type(QStringLiteral("Cut the intro"));
    QPointer<ChatComposerInput> composer = view->fullPageComposer();
    QTest::mouseClick(composer->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return store->threads().isActiveThreadBusy(); }, startupWait()));
    view.reset();
    EXPECT_TRUE(composer.isNull());
    runTask(store->cancelChatRequest());
    processEventsUntil([&] { return !store->threads().isActiveThreadBusy(); });
    EXPECT_FALSE(store->threads().isActiveThreadBusy());
}

// The editor's chat column on the same store and agent: the full view steps aside first.
TEST_F(ChatContentViewOpenCodeTest, TheColumnSendsOnTheAgentJumpsOnceAndQueuesWhileBusy)
{
    view.reset();
    EditorStore editor;
    QStringList toasts;
    auto column = std::make_unique<EditorChatColumnView>(*store, editor, nullptr, [&](const QString &text) { toasts.append(text); });
    column->resize(420, 760);
    column->show();
    QCoreApplication::processEvents();
    ChatComposerInput *composer = column->composer();
    ChatStreamAreaView *stream = column->messageStream();
    type(QStringLiteral("  Cut the intro \n"));
    const qsizetype before = store->streamState().values().messages.size();
    const int jumps = stream->bottomJumpCount();
    QTest::mouseClick(composer->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !prompts().isEmpty() && store->threads().isActiveThreadBusy(); }, startupWait()));
    EXPECT_TRUE(processEventsUntil([&] { return !stream->pendingSendScrollMessageCount(); }));
    EXPECT_GT(stream->bottomJumpCount(), jumps);
    EXPECT_GE(store->streamState().values().messages.size(), before + 2);
    EXPECT_EQ(prompts().size(), 1);
    EXPECT_TRUE(prompts().first().contains(QStringLiteral("Cut the intro")));
    // The reply streams into a loading box.
    EXPECT_TRUE(processEventsUntil([&] {
        const auto &values = store->streamState().values();
        ChatBubble *live = values.streamingAssistantMessageId ? stream->bubble(*values.streamingAssistantMessageId) : nullptr;
        return live && ChatBubble::variant(live->inputs(), ChatBubble::Options::column()) == ChatBubble::Variant::thinking;
    }));

    column->submitText(QStringLiteral("Then the outro"));
    EXPECT_EQ(store->composerState().queuedMessage(), QStringLiteral("Then the outro"));
    EXPECT_TRUE(stream->queuedRow()->isVisible());
    EXPECT_EQ(prompts().size(), 1);
    type(QString());
    ASSERT_EQ(composer->currentAction(), ChatComposerAction::cancel);
    // The cancelled turn's end sends the queued message, which makes the thread busy again: the
    // idle moment between them is caught as it is announced, not looked for afterwards.
    bool turnEnded = false;
    QObject::connect(store.get(), &ChatStore::threadHeadersChanged, column.get(),
                     [&] { turnEnded = turnEnded || !store->threads().isActiveThreadBusy(); });
    laterPressesStandAlone();
    QTest::mouseClick(composer->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return turnEnded; }, std::chrono::seconds(20)));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(ChatContentViewOpenCodeTest, TheColumnDestroyedWhileItsSendRunsTouchesNothingAfter)
{
    view.reset();
    EditorStore editor;
    int toasts = 0;
    auto column = std::make_unique<EditorChatColumnView>(*store, editor, nullptr, [&](const QString &) { ++toasts; });
    column->show();
    type(QStringLiteral("Cut the intro"));
    QPointer<ChatComposerInput> composer = column->composer();
    QTest::mouseClick(composer->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return store->threads().isActiveThreadBusy(); }, startupWait()));
    column.reset();
    EXPECT_TRUE(composer.isNull());
    runTask(store->cancelChatRequest());
    processEventsUntil([&] { return !store->threads().isActiveThreadBusy(); });
    EXPECT_FALSE(store->threads().isActiveThreadBusy());
    EXPECT_EQ(toasts, 0);
}

} // namespace
} // namespace quorvel::testing
