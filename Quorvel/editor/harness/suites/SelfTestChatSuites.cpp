/*
 * Sends one prompt per case through a real chat store over a scripted server double and checks
 * what ends up in the project's thread. A shared fixture wires the view model, the store and a
 * capture of the saves together, setting the project before the store is configured. Sending first
 * waits until the store has an active thread; once the send has been awaited, the cases compare
 * the thread's last message and the calls the double recorded.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "Quorvel/editor/harness/doubles/OpenCodeManagerDoubles.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/harness/runner/TestContext.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/StandardDefaults.h"

#include <QDir>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;

// The editor's view model over one in-memory project and a chat store whose every thread talks
// to `prototype`'s fresh instances.
struct ChatUnderTest {
    // Members are destroyed in reverse order: the store goes before the view model it was given as
    // a raw pointer, and this capture, whose saver the view model received, goes after both.
    AssetsViewDiagnosticsSupport::SavedProjectCapture saves;
    std::shared_ptr<ProjectViewModel> viewModel;
    std::unique_ptr<ChatStore> chatStore;
    QUuid projectID;

    explicit ChatUnderTest(std::unique_ptr<AgentBackend> prototype)
    {
        // A value left under this key by something that ran earlier would otherwise carry over
        // into the case.
        StandardDefaults::remove(QStringLiteral("dev.chatAgentBackend"));
        ProjectViewModel::Services services;
        services.saveWorkspaceTruth = saves.saver();
        viewModel = std::make_shared<ProjectViewModel>(std::move(services));
        Project project = Project::newEmpty(QStringLiteral("CopyProject-Chat"));
        // The reply case expects its prompt to go to exactly this session, and the replacement
        // case expects the thread to end up with a different one.
        project.chatThread.openCodeSessionId = QStringLiteral("ses_chat");
        projectID = project.id;
        // The id is captured by value because the callback is kept for later and may run when this
        // fixture no longer exists.
        TestContext::current().addTearDown([id = projectID]() -> QCoro::Task<> {
            QDir(AppDataPaths::workspaceDirectory(id)).removeRecursively();
            co_return;
        });
        viewModel->setCurrentProject(project);
        ChatStore::Configuration configuration;
        configuration.playSound = [](const QString &) {};
        configuration.openCodeManagerPrototype = std::move(prototype);
        chatStore = std::make_unique<ChatStore>(std::move(configuration));
        chatStore->configure(viewModel.get());
    }

    // The store picks the project's thread up from the view model's announcement.
    QCoro::Task<> send(const QString &text)
    {
        // A prompt sent earlier would meet a store without an active thread. The wait is bounded,
        // so a thread that never arrives becomes a failed expectation and not an endless wait.
        const bool ready = co_await AssetsViewDiagnosticsSupport::HostedAssetsViewHarness::waitUntil(
            [this] { return chatStore->threads().activeThreadId().has_value(); }, 5000);
        Expect::that(ready, QStringLiteral("the chat store never took up the project's thread"));
        QCoro::Task<> sending = chatStore->sendChatMessage(text);
        co_await std::move(sending);
    }

    // Read from the view model's project and not from the store, so the cases check what really
    // reached the project.
    QList<ChatMessageModel> messages() const { return viewModel->project()->chatThread.messages; }
    QString lastReply() const
    {
        // There is no filter by sender: when no reply arrived, this can be the user's own prompt.
        // An empty thread gives an empty string.
        const auto all = messages();
        return all.isEmpty() ? QString() : Text::trimmingWhitespaceAndNewlines(all.last().text);
    }
};

// Builds the detail for failure messages: each message is cut to its first 80 characters, and the
// texts "a" and "b" come out as "a | b".
QString describeMessages(const QList<ChatMessageModel> &messages)
{
    QStringList lines;
    for (const ChatMessageModel &message : messages)
        lines.append(message.text.left(80));
    return lines.join(QStringLiteral(" | "));
}

} // namespace

// The chat store over scripted OpenCode servers: a plain reply, a stream that breaks off and is
// recovered, and a prompt the server refuses outright.
std::vector<TestCase> ChatStoreOpenCodeRecoveryTests()
{
    return {
        {QStringLiteral("testAReplyIsAppliedToTheThread"),
         []() -> QCoro::Task<> {
             auto mock = std::make_unique<MockOpenCodeManager>();
             // Taken before the move, after which `mock` is null. The shared pointer keeps the
             // call record alive whatever becomes of the manager itself. The cast is unchecked and
             // relies on the mock having created its state with this type.
             const auto state = std::static_pointer_cast<MockOpenCodeManagerSharedState>(mock->shared);
             ChatUnderTest chat(std::move(mock));

             QCoro::Task<> sending = chat.send(QStringLiteral("Cut the intro"));
             co_await std::move(sending);

             Expect::equal(chat.lastReply(), QStringLiteral("Mock response"),
                           QStringLiteral("last message (") + describeMessages(chat.messages()) + u')');
             // A single prompt is expected, so a needless retry fails here too. The entries read
             // next exist only when the list is not empty.
             Expect::equal(state->sendMessageCalls.size(), 1, QStringLiteral("prompts sent"));
             // Looks for the user's words inside the prompt, which may carry more text around
             // them.
             Expect::that(state->sendMessageCalls.first().first.contains(QLatin1String("Cut the intro")),
                          QStringLiteral("the prompt sent is not the user's"));
             Expect::equal(state->sendMessageCalls.first().second, QStringLiteral("ses_chat"),
                           QStringLiteral("session of the prompt"));
         }},
        {QStringLiteral("testAStreamThatBreaksOffIsRecovered"),
         []() -> QCoro::Task<> {
             // The double breaks off in mid-content, then lets recovery succeed and deliver this
             // text. The case expects exactly this text at the end, so a partial reply cannot
             // pass.
             auto chaos = std::make_unique<ChaosOpenCodeManager>(ChaosOpenCodeManager::CrashPoint::midContent,
                                                                 ChaosOpenCodeManager::RecoveryBehavior::succeedAndDeliver,
                                                                 QStringLiteral("Trimmed the first three seconds."));
             // Bound before ownership moves on. Moving a unique_ptr leaves the object where it is,
             // so the reference stays valid for as long as the new owner keeps the double.
             ChaosOpenCodeManager &server = *chaos;
             ChatUnderTest chat(std::move(chaos));

             QCoro::Task<> sending = chat.send(QStringLiteral("Cut the intro"));
             co_await std::move(sending);

             Expect::equal(chat.lastReply(), QStringLiteral("Trimmed the first three seconds."),
                           QStringLiteral("last message (") + describeMessages(chat.messages()) + u')');
             // The sum accepts either way of recovering: one prompt plus one resumed stream makes
             // 2, and so do two prompts. The broken first attempt alone makes only 1.
             Expect::that(server.sendMessageCallCount + server.resumeMessageStreamCallCount >= 2,
                          QStringLiteral("the broken stream was not recovered"));
             Expect::that(server.startCallCount >= 2, QStringLiteral("the server was not started again"));
         }},
        {QStringLiteral("testAServerThatNamesNoSessionGetsNoPrompt"),
         []() -> QCoro::Task<> {
             // The refusing server starts without choosing a session: the store says so in
             // the thread instead of sending the prompt anywhere.
             auto refusing = std::make_unique<NonTransientErrorMock>();
             NonTransientErrorMock &server = *refusing;
             ChatUnderTest chat(std::move(refusing));

             QCoro::Task<> sending = chat.send(QStringLiteral("Cut the intro"));
             co_await std::move(sending);

             // The count must be zero, not merely low: the missing session has to be noticed
             // before a prompt goes out.
             Expect::equal(server.sendMessageCallCount, 0, QStringLiteral("prompts sent"));
             // Compared word for word, so a change to the store's notice has to be made here as
             // well.
             Expect::equal(chat.lastReply(), QStringLiteral("OpenCode did not return a session for this thread."),
                           QStringLiteral("last message"));
         }},
        {QStringLiteral("testAReplacementSessionIsKeptByTheThread"),
         []() -> QCoro::Task<> {
             auto losing = std::make_unique<SessionLossMock>();
             SessionLossMock &server = *losing;
             ChatUnderTest chat(std::move(losing));

             QCoro::Task<> sending = chat.send(QStringLiteral("Cut the intro"));
             co_await std::move(sending);

             Expect::that(server.sendMessageCallCount >= 1, QStringLiteral("no prompt reached the server"));
             // A session that was dropped and not replaced becomes an empty string, which then
             // fails the prefix check below.
             const QString session = chat.viewModel->project()->chatThread.openCodeSessionId.value_or(QString());
             // Only the prefix is fixed; what follows it may differ from run to run.
             Expect::that(session.startsWith(QLatin1String("wrong-replacement-session-")),
                          QStringLiteral("the thread's session is ") + session);
             // The wording is left open, since an answer and an error notice are both acceptable.
             // The check fails when the user's prompt is still the last message.
             Expect::that(chat.lastReply() != QStringLiteral("Cut the intro"), QStringLiteral("no answer or notice was shown"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
