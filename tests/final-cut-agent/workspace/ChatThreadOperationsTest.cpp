/*
 * Exercises the operations that change a workspace's chat threads: creating, renaming and deleting
 * them, binding an agent, resolving and recording turns, and exchanging session ids with a bridge
 * file kept for each thread. The fixture makes a new workspace in a scratch folder and loads it
 * once, so a test starts with one existing thread. Helpers hold the workspace lock around a store
 * call, and results are checked on the returned sidecar or by loading it again. Where an operation
 * must leave the file alone, several tests compare its bytes before and after.
 */
#include "WorkspaceTestSupport.h"

#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "tests/testkit/TestEnvironment.h"

using namespace quorvel;
using namespace quorvel::testing;
using Store = QuorvelFCPChatThreadsStore;
using StoreError = FCPChatThreadsStoreError;

namespace {

class ChatOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeWorkspace(ws());
        // Loading a workspace that has no sidecar yet creates one with a single thread; its id is
        // kept because the tests need an existing thread to work on.
        std::lock_guard guard(Store::lock(ws()));
        m_firstThread = Store::load(ws()).threads.first().thread.id;
    }
    QString ws() const { return m_scratch.filePath(QStringLiteral("ws")); }
    QUuid firstThread() const { return m_firstThread; }

    // Runs the operation under the workspace lock and returns its result by value, so the result
    // is complete before the lock is released. A thrown error unwinds through the guard as well,
    // which frees the lock for the next call in tests that expect a failure.
    template <class Operation>
    auto locked(Operation &&operation)
    {
        std::lock_guard guard(Store::lock(ws()));
        return operation();
    }
    FCPChatThreadsSidecar load()
    {
        return locked([&] { return Store::load(ws()); });
    }
    // The reference points into the sidecar passed in. In record(load(), id) that sidecar is a
    // temporary, so the caller has to copy what it needs within the same expression. An unknown id
    // throws, which fails the test instead of handing back an empty record.
    const FCPChatThreadRecord &record(const FCPChatThreadsSidecar &sidecar, const QUuid &id)
    {
        for (const FCPChatThreadRecord &r : sidecar.threads) {
            if (r.thread.id == id)
                return r;
        }
        throw std::runtime_error("no such thread");
    }
    FCPChatThreadsSidecar create(const QUuid &id, const std::optional<QString> &title = std::nullopt)
    {
        return locked([&] { return Store::createThread(ws(), id, title, std::nullopt, std::nullopt, std::nullopt); });
    }
    // The default binding equals the one a thread gets when it is created without an agent. A
    // thread bound to another agent needs its own binding passed in.
    void start(const QUuid &id, const QString &text, const FCPThreadAgentBinding &binding = Store::defaultAgentBinding())
    {
        locked([&] {
            Store::recordTurnStart(ws(), id, text, binding);
            return 0;
        });
    }

private:
    ScratchDir m_scratch;
    QUuid m_firstThread;
};

} // namespace

TEST_F(ChatOperations, SixteenThreadsAtMost)
{
    // The fixture's thread and the 14 made here (i from 1 to 14) give 15, so the next create
    // reaches the limit of 16 exactly.
    for (int i = 1; i < 15; ++i)
        create(QUuid::createUuid());
    const QUuid fifteenth = QUuid::createUuid();
    const FCPChatThreadsSidecar sixteen = create(fifteenth, QStringLiteral("  "));
    ASSERT_EQ(sixteen.threads.size(), 16);
    // New threads go to the front of the list, and a title of blanks counts as no title.
    EXPECT_EQ(sixteen.threads.first().thread.id, fifteenth);
    EXPECT_EQ(sixteen.threads.first().thread.title, QStringLiteral("New chat"));

    const QByteArray before = readFile(Store::sidecarPath(ws()));
    const auto error = expectThrows<StoreError>([&] { create(QUuid::createUuid()); });
    EXPECT_EQ(error.description(), QStringLiteral("Final Cut chat is limited to 16 threads in one workspace."));
    // The refused create must not touch the file, not even to write the same threads in another
    // form.
    EXPECT_EQ(readFile(Store::sidecarPath(ws())), before);

    // An existing id only becomes active, even at the limit; its title stays.
    const FCPChatThreadsSidecar again = create(firstThread(), QStringLiteral("Other"));
    EXPECT_EQ(again.activeThreadId, firstThread());
    EXPECT_EQ(record(again, firstThread()).thread.title, QStringLiteral("New chat"));
    // The requested model is checked first, even for an existing id.
    EXPECT_EQ(expectThrows<StoreError>([&] {
                  locked([&] {
                      return Store::createThread(ws(), firstThread(), std::nullopt, QStringLiteral("chatgpt"),
                                                 QStringLiteral("openai/gpt-5.4"), std::nullopt);
                  });
              }),
              StoreError::invalidAgentModel(QStringLiteral("openai/gpt-5.4")));
}

TEST_F(ChatOperations, TitlesAreTrimmedAndCutByCharacters)
{
    // This is 99 letters and one emoji, so 100 characters but 101 UTF-16 units. The limit is 80
    // characters, which leaves only letters.
    const QString hundred = QString(99, QLatin1Char('a')) + QStringLiteral("\U0001F3AC");
    EXPECT_EQ(Store::normalizedThreadTitle(hundred), QString(80, QLatin1Char('a')));
    // The family emoji is three code points held together by two joiners, 8 UTF-16 units in all,
    // yet it counts as one character. 79 + 1 makes 80, so it stays whole and only the final b is
    // cut; counting units or code points would split it. \U takes exactly eight hex digits, so
    // that b is a letter of its own.
    const QString emoji = QString(79, QLatin1Char('a')) + QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467b");
    EXPECT_EQ(Store::normalizedThreadTitle(emoji), QString(79, QLatin1Char('a')) + QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"));
    // Blank text yields no title instead of an empty one. Creating with such a title falls back to
    // "New chat", while renaming to it is refused below and keeps the earlier name.
    EXPECT_EQ(Store::normalizedThreadTitle(QStringLiteral(" \n")), std::nullopt);

    locked([&] { return Store::renameThread(ws(), firstThread(), QStringLiteral("Renamed")); });
    EXPECT_EQ(expectThrows<StoreError>([&] { locked([&] { return Store::renameThread(ws(), firstThread(), QStringLiteral(" ")); }); }),
              StoreError::invalidSidecar(QStringLiteral("Thread title cannot be empty.")));
    EXPECT_EQ(load().threads.first().thread.title, QStringLiteral("Renamed"));
}

TEST_F(ChatOperations, DeletingThreads)
{
    // Deleting the last thread puts a new one in its place and makes it active, because a sidecar
    // without threads does not pass validation on load.
    const FCPChatThreadsSidecar afterLast = locked([&] { return Store::deleteThread(ws(), firstThread()); });
    ASSERT_EQ(afterLast.threads.size(), 1);
    EXPECT_NE(afterLast.threads.first().thread.id, firstThread());
    EXPECT_EQ(afterLast.activeThreadId, afterLast.threads.first().thread.id);

    const QUuid a = afterLast.threads.first().thread.id;
    const QUuid b = QUuid::createUuid();
    const QUuid c = QUuid::createUuid();
    create(b);
    create(c); // order: c, b, a; c active
    // Removing a thread that is not active leaves the active one as it was.
    EXPECT_EQ(locked([&] { return Store::deleteThread(ws(), b); }).activeThreadId, c);
    const FCPChatThreadsSidecar afterActive = locked([&] { return Store::deleteThread(ws(), c); });
    // The active thread c is gone and b went before it, so a is the only one left to become
    // active.
    EXPECT_EQ(afterActive.activeThreadId, a);
    EXPECT_EQ(expectThrows<StoreError>([&] { locked([&] { return Store::deleteThread(ws(), c); }); }),
              StoreError::missingThread(c));
    EXPECT_EQ(Store::setActiveThread(ws(), a).activeThreadId, a);
}

TEST_F(ChatOperations, AgentIsLockedAfterTheFirstMessage)
{
    const auto setAgent = [&](const std::optional<QString> &backend, const std::optional<QString> &model,
                              const std::optional<QString> &effort) {
        return locked([&] { return Store::setThreadAgent(ws(), firstThread(), backend, model, effort); });
    };
    // The thread has no message yet, so backend and model may both still change.
    const auto changed = setAgent(QStringLiteral("claudecodePTY"), QStringLiteral("anthropic/claude-fable-5"), std::nullopt);
    EXPECT_EQ(changed.threads.first().agentBinding.modelDisplayName, QStringLiteral("Fable"));

    // This first message locks the agent. It carries the changed binding, since the default one
    // names another backend and model.
    start(firstThread(), QStringLiteral("Hello"), changed.threads.first().agentBinding);
    // Naming the thread's current model again is no change of agent, so a new effort is still
    // accepted after the lock.
    const auto effortOnly = setAgent(std::nullopt, QStringLiteral("anthropic/claude-fable-5"), QStringLiteral("high"));
    EXPECT_EQ(effortOnly.threads.first().agentBinding.reasoningDisplayName, QStringLiteral("Deep"));
    // Another model is refused even though it belongs to the same backend.
    EXPECT_EQ(expectThrows<StoreError>([&] { setAgent(std::nullopt, QStringLiteral("anthropic/claude-opus-5"), std::nullopt); }),
              StoreError::agentLocked());
    // No model asks for the backend's default model (Opus), which this thread does not use.
    EXPECT_EQ(expectThrows<StoreError>([&] { setAgent(std::nullopt, std::nullopt, QStringLiteral("low")); }),
              StoreError::agentLocked());
}

TEST_F(ChatOperations, TurnContextResolvesTheThreadAndItsAgent)
{
    // With nothing requested, turnContext falls back to the only thread and its stored binding,
    // and must not rewrite the file.
    const QByteArray before = readFile(Store::sidecarPath(ws()));
    const auto plain = locked([&] { return Store::turnContext(ws(), std::nullopt, {}); });
    EXPECT_EQ(plain.threadID, firstThread());
    EXPECT_EQ(plain.agentBinding, Store::defaultAgentBinding());
    EXPECT_EQ(readFile(Store::sidecarPath(ws())), before);

    // A requested effort is trimmed and then stored in the thread, so turnContext is not a pure
    // read: the following load sees the new value too.
    const auto deep = locked([&] { return Store::turnContext(ws(), firstThread(), {std::nullopt, std::nullopt, QStringLiteral(" high ")}); });
    EXPECT_EQ(deep.agentBinding.reasoningEffort, QStringLiteral("high"));
    EXPECT_EQ(record(load(), firstThread()).agentBinding.reasoningDisplayName, QStringLiteral("Deep"));

    const QUuid unknown = QUuid::createUuid();
    EXPECT_EQ(expectThrows<StoreError>([&] { locked([&] { return Store::turnContext(ws(), unknown, {}); }); }),
              StoreError::missingThread(unknown));
    // A thread of another harness is not found for a Claude Code turn.
    EXPECT_EQ(expectThrows<StoreError>([&] {
                  locked([&] { return Store::turnContext(ws(), firstThread(), {QStringLiteral("claudecodePTY"), {}, {}}); });
              }),
              StoreError::missingThread(firstThread()));
}

TEST_F(ChatOperations, TurnStartRecordsTheMessageOnceAndDerivesTheTitle)
{
    // Only the outer blanks are trimmed; the line break inside the text stays. The second start
    // has the same text after trimming, so it adds no message, and starting the same turn twice
    // leaves one entry.
    start(firstThread(), QStringLiteral("  Cut the intro\nshorter  "));
    start(firstThread(), QStringLiteral("Cut the intro\nshorter"));
    const ChatThreadModel thread = record(load(), firstThread()).thread;
    ASSERT_EQ(thread.messages.size(), 1);
    EXPECT_EQ(thread.messages.first().text, QStringLiteral("Cut the intro\nshorter"));
    // The title is one line: the break in the message becomes a space.
    EXPECT_EQ(thread.title, QStringLiteral("Cut the intro shorter"));
    EXPECT_EQ(expectThrows<StoreError>([&] { start(firstThread(), QStringLiteral(" \n ")); }).description(),
              QStringLiteral("Final Cut chat sidecar is invalid: Cannot start a Final Cut turn with an empty user message."));

    struct Case {
        QString text;
        QString title;
    };
    // Derived titles hold at most 42 characters. 60 letters become 39 plus three dots, which is 42
    // again, while a text of exactly 42 is kept without dots.
    const Case cases[] = {
        {QString(60, QLatin1Char('x')), QString(39, QLatin1Char('x')) + QStringLiteral("...")},
        {QString(42, QLatin1Char('y')), QString(42, QLatin1Char('y'))},
    };
    for (const Case &c : cases) {
        const QUuid id = QUuid::createUuid();
        create(id);
        start(id, c.text);
        EXPECT_EQ(record(load(), id).thread.title, c.title);
    }
    const QUuid renamed = QUuid::createUuid();
    create(renamed, QStringLiteral("My title"));
    start(renamed, QStringLiteral("Something else"));
    // A title given at creation is not replaced by one derived from the first message.
    EXPECT_EQ(record(load(), renamed).thread.title, QStringLiteral("My title"));
}

TEST_F(ChatOperations, InterruptedAndCompletedTurns)
{
    start(firstThread(), QStringLiteral("Make it blue"));
    // The user text is already there from the start of the turn, so only the assistant's entry is
    // added: 1 + 1 = 2. It is kept with empty text because its status records that the turn was
    // interrupted.
    Store::appendTranscriptMessageTakingLock(ws(), firstThread(), QStringLiteral("Make it blue"),
                                             ChatInterruptionStatus::interrupted, Store::defaultAgentBinding());
    ChatThreadModel thread = record(load(), firstThread()).thread;
    ASSERT_EQ(thread.messages.size(), 2);
    EXPECT_EQ(thread.messages.at(1).role, ChatRoleModel::assistant);
    EXPECT_EQ(thread.messages.at(1).text, QString());
    EXPECT_EQ(thread.messages.at(1).interruptionStatus, ChatInterruptionStatus::interrupted);

    locked([&] {
        // "Again" becomes the third message. The blank answer adds none, unlike the interrupted
        // one above, and the session id is trimmed before it is stored.
        Store::recordTurnTranscript(ws(), firstThread(), QStringLiteral("Again"), QStringLiteral("  "),
                                    Store::defaultAgentBinding(), QStringLiteral(" ses_9 "));
        return 0;
    });
    thread = record(load(), firstThread()).thread;
    ASSERT_EQ(thread.messages.size(), 3);
    EXPECT_EQ(thread.openCodeSessionId, QStringLiteral("ses_9"));
    const QString bridgeFile = sessionBridgeStateURL(ws(), firstThread());
    // The bridge file repeats the session id and agent, with the same update time as the thread.
    // No effort is named in this test; low is what the file gets for the default binding.
    const auto bridge = coding::decodeJson<LegacyFCPChatSessionState>(readFile(bridgeFile));
    EXPECT_EQ(bridge.openCodeSessionId, QStringLiteral("ses_9"));
    EXPECT_EQ(bridge.backendIdentifier, QStringLiteral("opencode"));
    EXPECT_EQ(bridge.reasoningEffort, QStringLiteral("low"));
    EXPECT_EQ(bridge.updatedAt, thread.updatedAt);
}

TEST_F(ChatOperations, SessionBridgeFileIsAdoptedOnlyFromTheSameBackendFamily)
{
    const QString bridgeFile = sessionBridgeStateURL(ws(), firstThread());
    // The folder name is the lower-case id without braces, although the sidecar writes ids in
    // upper case. A path built from the sidecar's text would miss it on a case-sensitive file
    // system.
    EXPECT_TRUE(bridgeFile.endsWith(QStringLiteral("/.quorvel/fcp-chat-threads/") + firstThread().toString(QUuid::WithoutBraces).toLower()
                                    + QStringLiteral("/runtime-state.json")));
    // chatgpt is not the thread's own backend, opencode, but belongs to the same family, so the
    // next turn start takes over ses_gpt.
    writeFile(bridgeFile, "{\"schemaVersion\": 1, \"openCodeSessionId\": \"ses_gpt\", \"backendIdentifier\": \"chatgpt\", "
                          "\"modelId\": \"m\", \"updatedAt\": \"2025-01-31T10:00:00Z\"}");
    start(firstThread(), QStringLiteral("One"));
    EXPECT_EQ(record(load(), firstThread()).thread.openCodeSessionId, QStringLiteral("ses_gpt"));

    writeFile(bridgeFile, "{\"schemaVersion\": 1, \"openCodeSessionId\": \"ses_cc\", \"backendIdentifier\": \"claudecodePTY\", "
                          "\"modelId\": \"m\", \"updatedAt\": \"2025-01-31T10:00:00Z\"}");
    // claudecodePTY is of another family. The turn is refused before anything is recorded, so the
    // message "Two" must not appear in the sidecar either.
    const QByteArray before = readFile(Store::sidecarPath(ws()));
    EXPECT_EQ(expectThrows<StoreError>([&] { start(firstThread(), QStringLiteral("Two")); }),
              StoreError::invalidSidecar(QStringLiteral("Runtime state backend claudecodePTY does not match thread backend opencode.")));
    EXPECT_EQ(readFile(Store::sidecarPath(ws())), before);

    // A thread that has a session id gets the file rewritten; one without it has it removed.
    locked([&] {
        // After the refused turn the file still names ses_cc. This update neither adopts nor
        // rejects that: the sidecar's session id wins and overwrites it.
        Store::updateThreadRecord(ws(), firstThread(), Store::defaultAgentBinding());
        return 0;
    });
    EXPECT_TRUE(readFile(bridgeFile).contains("\"openCodeSessionId\" : \"ses_gpt\""));
    const QUuid fresh = QUuid::createUuid();
    create(fresh);
    // The content need not be a complete state; the file is removed because the thread has no
    // session id.
    writeFile(sessionBridgeStateURL(ws(), fresh), "{}");
    locked([&] {
        Store::updateThreadRecord(ws(), fresh, Store::defaultAgentBinding());
        return 0;
    });
    EXPECT_FALSE(QFileInfo::exists(sessionBridgeStateURL(ws(), fresh)));
}
