/*
 * Applies chat sections straight to the model and checks how they are merged with local state. A
 * section carries the thread list, the active thread, the thread its transcript belongs to, and
 * the running turn. The model weighs these against what the user has done locally: a switch still
 * waiting for confirmation, a typed draft, streamed text. The tests apply several sections in a
 * row, because the result depends on what was shown before.
 */
#include "PanelModelTestSupport.h"

#include "platform/foundation/UuidText.h"

namespace quorvel::testing {
namespace {

class ChatSectionTest : public PanelModelTest {
protected:
    // An empty thread list stands for the default pair a and b, so this helper cannot build a
    // section without threads. The active and hydrated ids need not be in the list.
    FCPView::Chat section(std::optional<QUuid> active, std::optional<QUuid> hydrated, QList<QUuid> threads = {})
    {
        FCPView::Chat chat;
        if (threads.isEmpty())
            threads = {a, b};
        for (const QUuid &id : threads)
            chat.threads.append(wireThread(id));
        chat.activeThreadID = active;
        chat.hydratedThreadID = hydrated;
        return chat;
    }
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUuid x = QUuid::createUuid();
};

TEST_F(ChatSectionTest, MissingHydrationStampFallsBackToTheActiveThreadAndIsLogged)
{
    // The section names an active thread but does not say whose transcript it carries, so the
    // messages are credited to the active one.
    auto chat = section(a, std::nullopt);
    chat.messages = {wireMessage(QStringLiteral("user"), QStringLiteral("hi"))};
    model->applyChat(chat);
    EXPECT_EQ(model->visibleTranscriptThreadID(), a);
    EXPECT_EQ(model->messages().size(), 1);
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines.first().contains(QStringLiteral("activeThreadID=") + uuidText(a)));
    EXPECT_TRUE(logLines.first().startsWith(QStringLiteral("[QuorvelDazovUreZezazadiModel] applyChat: missing hydratedThreadID")));

    // Emptied so that first() below is the line logged by the second section.
    logLines.clear();
    model->applyChat(section(std::nullopt, std::nullopt));
    EXPECT_TRUE(logLines.first().contains(QStringLiteral("activeThreadID=nil")));
    EXPECT_FALSE(model->visibleTranscriptThreadID());
}

TEST_F(ChatSectionTest, APendingSwitchHoldsUntilConfirmedOrGone)
{
    model->applyChat(section(a, a));
    // These two setters reproduce a local switch to b that the broker has not yet confirmed.
    model->setActiveChatThreadID(b);
    model->setPendingActiveThreadSwitchID(b);

    // This section still names a as active. The pending switch wins: b stays active, and a is
    // marked unseen because its transcript arrived without being shown.
    auto stale = section(a, a);
    stale.messages = {wireMessage(QStringLiteral("assistant"), QStringLiteral("from A"))};
    model->applyChat(stale);
    EXPECT_EQ(model->activeChatThreadID(), b);
    EXPECT_EQ(model->pendingActiveThreadSwitchID(), b);
    EXPECT_TRUE(model->unseenChatThreadIDs().contains(a));
    EXPECT_TRUE(model->messages().isEmpty()); // A's transcript does not replace B's

    // A section that names b as active is the confirmation, and it ends the pending state.
    model->applyChat(section(b, b));
    EXPECT_FALSE(model->pendingActiveThreadSwitchID());

    // A switch to a thread that is not listed could never be confirmed. The model drops it and
    // follows the section back to a.
    model->setPendingActiveThreadSwitchID(x);
    model->applyChat(section(a, a)); // x is no longer listed
    EXPECT_FALSE(model->pendingActiveThreadSwitchID());
    EXPECT_EQ(model->activeChatThreadID(), a);
}

TEST_F(ChatSectionTest, EnteringAChatParksAndRestoresDrafts)
{
    model->setDraftText(QStringLiteral("typed before any chat"));
    model->applyChat(section(a, a)); // no chat was active and A has no parked draft
    EXPECT_EQ(model->draftText(), QStringLiteral("typed before any chat"));

    model->setDraftText(QStringLiteral("draft of A"));
    // Moving from a to b parks the text under a. The composer is emptied because b has no parked
    // draft.
    model->applyChat(section(b, b));
    EXPECT_EQ(model->drafts().draftTextByThreadID().value(a), QStringLiteral("draft of A"));
    EXPECT_TRUE(model->draftText().isEmpty());

    model->setDraftText(QStringLiteral("draft of B"));
    model->applyChat(section(a, a));
    EXPECT_EQ(model->draftText(), QStringLiteral("draft of A"));
}

TEST_F(ChatSectionTest, TurnFieldsComeFromTheSectionOfTheShownChat)
{
    auto chat = section(a, a);
    // Role names are matched with their case: "Assistant" is not recognised as the assistant and
    // becomes a status message.
    chat.messages = {wireMessage(QStringLiteral("assistant"), QStringLiteral("hello")),
                     wireMessage(QStringLiteral("Assistant"), QStringLiteral("odd role")),
                     wireMessage(QStringLiteral("user"), QStringLiteral("ask"))};
    const QUuid job = QUuid::createUuid();
    chat.activeTurn = FCPView::Chat::ActiveTurn{job, FCPView::Chat::TurnPhase::exporting, QStringLiteral("Exporting"), true};
    chat.queuedMessages = {QStringLiteral("a"), QStringLiteral("b")};
    // Streamed thought text survives a section that has a running turn, and is cleared below once
    // the turn is gone.
    model->setStreamingThoughtText(QStringLiteral("thinking"));
    model->applyChat(chat);

    ASSERT_EQ(model->messages().size(), 3);
    EXPECT_EQ(model->messages()[0].role, FCPChatMessage::Role::assistant);
    EXPECT_EQ(model->messages()[1].role, FCPChatMessage::Role::status);
    EXPECT_EQ(model->messages()[2].role, FCPChatMessage::Role::user);
    EXPECT_TRUE(model->isSending());
    EXPECT_FALSE(model->isCancelling());
    EXPECT_EQ(model->currentTurnStatusText(), QStringLiteral("Exporting"));
    EXPECT_EQ(model->activeTurnJobID(), job);
    // Queued messages are joined into one text with an empty line between them.
    EXPECT_EQ(model->queuedMessage(), QStringLiteral("a\n\nb"));
    EXPECT_EQ(model->streamingThoughtText(), QStringLiteral("thinking"));

    chat.activeTurn->phase = FCPView::Chat::TurnPhase::cancelling;
    model->applyChat(chat);
    EXPECT_TRUE(model->isCancelling());

    // With no turn and no queue, the fields must fall back to empty and not keep the values of the
    // previous section.
    chat.activeTurn.reset();
    chat.queuedMessages.clear();
    model->applyChat(chat);
    EXPECT_FALSE(model->isSending());
    EXPECT_FALSE(model->queuedMessage());
    EXPECT_FALSE(model->activeTurnJobID());
    EXPECT_TRUE(model->streamingThoughtText().isEmpty());
}

TEST_F(ChatSectionTest, NoActiveChatWithAnotherChatsTranscriptClearsTheView)
{
    auto chat = section(a, a);
    chat.messages = {wireMessage(QStringLiteral("user"), QStringLiteral("hi"))};
    model->applyChat(chat);
    // No thread is active and the transcript belongs to x, so x is marked unseen and the messages
    // of a, shown until now, are removed.
    model->applyChat(section(std::nullopt, x, {a, b, x}));
    EXPECT_TRUE(model->unseenChatThreadIDs().contains(x));
    EXPECT_TRUE(model->messages().isEmpty());
    EXPECT_FALSE(model->visibleTranscriptThreadID());
}

TEST_F(ChatSectionTest, ThreadMapsAndRecordsFollowTheListKeepingTheFirstOfARepeatedId)
{
    // Thread a appears twice with opposite flags. Both the record and the maps must come from the
    // first entry, so the values stay true.
    FCPView::Chat chat = section(a, a);
    chat.threads = {wireThread(a, QStringLiteral("first"), true, true), wireThread(b, QStringLiteral("B")),
                    wireThread(a, QStringLiteral("repeat"), false, false)};
    // An empty effort on the wire becomes an absent value in the record.
    chat.threads[1].agentBinding.reasoningEffort.clear();
    model->applyChat(chat);
    ASSERT_EQ(model->chatThreads().size(), 2);
    EXPECT_EQ(model->chatThreads()[0].thread.title, QStringLiteral("first"));
    EXPECT_TRUE(model->brokerThreadHasActiveTurn().value(a));
    EXPECT_TRUE(model->hasChatBegunByThreadID().value(a));
    EXPECT_FALSE(model->chatThreads()[1].agentBinding.reasoningEffort);
    EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(),
                            [](const QString &line) { return line.contains(QStringLiteral("repeated entry")); }));
}

} // namespace
} // namespace quorvel::testing
