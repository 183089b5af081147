/*
 * Exercises creating, selecting, deleting and renaming chats, with the model's immediate local
 * changes checked apart from what the broker's answer does later. Most tests call the operation,
 * look at the model before the event loop runs, and then settle until the scripted or held answer
 * has been handled. Drafts, the pending switch and the refresh counters are followed through
 * success and failure, since they must come out right either way. All tests start from the same
 * three idle chats with the first one active.
 */
#include "PanelModelTestSupport.h"

namespace quorvel::testing {
namespace {

class ChatThreadsTest : public PanelModelTest {
protected:
    // The workspace comes first and the view is marked as hydrated before the section is applied,
    // so a test begins with a ready panel showing a and its one message.
    void SetUp() override
    {
        bindReadyWorkspace();
        model->setHasHydratedFirstView(true);
        model->applyChat(section(a));
    }
    // An empty id list means a, b and c. The cRunning flag affects c alone, and has no effect when
    // c is not in the list.
    FCPView::Chat section(const QUuid &active, QList<QUuid> ids = {}, bool cRunning = false) const
    {
        if (ids.isEmpty())
            ids = {a, b, c};
        FCPView::Chat chat;
        for (const QUuid &id : ids)
            chat.threads.append(wireThread(id, QStringLiteral("Chat"), id == c && cRunning));
        chat.activeThreadID = active;
        chat.hydratedThreadID = active;
        chat.messages = {wireMessage(QStringLiteral("user"), QStringLiteral("hi"))};
        return chat;
    }
    // Collects the ids in the order sent, over the whole test, so later expectations include
    // earlier deletions.
    QList<QUuid> deletedIDs() const
    {
        QList<QUuid> ids;
        for (const auto &call : broker->calls(QStringLiteral("deleteThread")))
            ids.append(std::get<FCPIntent::DeleteThread>(call.envelope.intent.value).value.threadID);
        return ids;
    }
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUuid c = QUuid::createUuid();
};

TEST_F(ChatThreadsTest, CreatingParksTheDraftAndClearsAnIdleTranscript)
{
    // Keeps the creation open so that the parked draft, the emptied view and the counter can be
    // checked before the reply.
    broker->hold(QStringLiteral("createThread"));
    model->setDraftText(QStringLiteral("half a thought"));
    model->createChat();
    EXPECT_TRUE(model->isCreatingChatThread());
    EXPECT_EQ(model->refreshingChatThreadsCount(), 1);
    EXPECT_TRUE(model->draftText().isEmpty());
    // No turn is running, so the transcript goes at once; the next test shows that a running turn
    // keeps it.
    EXPECT_TRUE(model->messages().isEmpty());
    EXPECT_EQ(model->drafts().draftTextByThreadID().value(a), QStringLiteral("half a thought"));
    EXPECT_FALSE(model->derived().canCreateChat());
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    // The model picks the id of the new chat itself and sends it. The reply below has to use that
    // same id, which is why it is read from the request.
    const auto request = std::get<FCPIntent::CreateThread>(broker->calls().first().envelope.intent.value).value;
    EXPECT_EQ(request.backendIdentifier, QStringLiteral("opencode"));
    EXPECT_EQ(request.modelID, QStringLiteral("openrouter/quorvel-auto"));
    EXPECT_EQ(request.reasoningEffort, QStringLiteral("low"));
    EXPECT_FALSE(request.title);

    // The reply enters the new chat; the draft parked for A survives the emptied composer.
    const QUuid created = request.threadID;
    FCPViewPatch patch;
    patch.chat = section(created, {a, b, c, created});
    broker->answer(0, FakePanelBroker::success(patch));
    ASSERT_TRUE(settle([&] { return !model->isCreatingChatThread(); }));
    EXPECT_EQ(model->activeChatThreadID(), created);
    EXPECT_EQ(model->refreshingChatThreadsCount(), 0);
    // Going back to a must bring its parked draft into the composer.
    model->selectChat(a);
    EXPECT_EQ(model->draftText(), QStringLiteral("half a thought"));
}

TEST_F(ChatThreadsTest, AFailedCreationPutsTheDraftBackIntoAnEmptyComposer)
{
    model->setIsSending(true); // a running turn keeps the transcript until the reply
    broker->script(QStringLiteral("createThread"), FakePanelBroker::refusal(QStringLiteral("disk full")));
    // The failed creation is followed by a reload of the view, which is refused too, so no section
    // arrives that could repair the state.
    broker->script(QStringLiteral("viewRequest"), FakePanelBroker::refusal(QStringLiteral("x")));
    model->setDraftText(QStringLiteral("keep me"));
    model->createChat();
    EXPECT_EQ(model->messages().size(), 1);
    // Both conditions are needed: the reload is recorded when it is sent, while the creating flag
    // shows that the operation has ended.
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("viewRequest")).size() == 1 && !model->isCreatingChatThread(); }));
    EXPECT_EQ(model->draftText(), QStringLiteral("keep me"));
    // The mark for a draft parked by a creation must be gone, or a later creation could act on it.
    EXPECT_FALSE(model->drafts().didParkDraftForPendingThreadCreate());
    EXPECT_EQ(model->refreshingChatThreadsCount(), 0);
    EXPECT_EQ(model->inFlightCount(), 0);
}

TEST_F(ChatThreadsTest, CreationRefusalsUseTheBlockingReason)
{
    // A missing library has a note of its own. With the workspace bound again, a creation already
    // in progress gives the general note.
    model->setCommittedLibraryPath(QString());
    model->createChat();
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Select a Final Cut library before creating a chat."));
    bindReadyWorkspace();
    model->setIsCreatingChatThread(true);
    model->createChat();
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Cannot create a chat right now."));
}

TEST_F(ChatThreadsTest, SwitchingShowsTheTargetAtOnceAndClearsThePendingSwitchOnFailure)
{
    model->markThreadUnseen(b);
    model->setDraftText(QStringLiteral("draft A"));
    // Both the switch and the reload that follows it are refused, so whatever remains afterwards
    // is the model's own local result.
    broker->script(QStringLiteral("setActiveThread"), FakePanelBroker::refusal(QStringLiteral("gone")));
    broker->script(QStringLiteral("viewRequest"), FakePanelBroker::refusal(QStringLiteral("x")));
    model->selectChat(b);
    // From here to the counter, the checks run before any answer: the target is active, its unseen
    // mark is gone, and the draft of a has left the composer.
    EXPECT_EQ(model->activeChatThreadID(), b);
    EXPECT_EQ(model->pendingActiveThreadSwitchID(), b);
    EXPECT_FALSE(model->unseenChatThreadIDs().contains(b));
    EXPECT_TRUE(model->draftText().isEmpty());
    EXPECT_FALSE(model->isSending());
    EXPECT_EQ(model->refreshingChatThreadsCount(), 1);
    ASSERT_TRUE(settle([&] { return model->refreshingChatThreadsCount() == 0; }));
    EXPECT_FALSE(model->pendingActiveThreadSwitchID());
    EXPECT_EQ(model->activeChatThreadID(), b); // the local switch stands
    // The last note comes from the reload, which ran after the refused switch.
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("viewRequest failed: x"));
    EXPECT_EQ(broker->calls(QStringLiteral("viewRequest")).size(), 1);

    const auto callsBefore = broker->calls().size();
    model->selectChat(b); // already active: nothing is sent
    drain();
    EXPECT_EQ(broker->calls().size(), callsBefore);
}

TEST_F(ChatThreadsTest, DeletingOneChatChecksInOrder)
{
    model->deleteChat(QUuid::createUuid());
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("That chat is no longer listed."));
    // Chat c is now both the only chat and running. The note shows that the check for the only
    // chat comes first.
    model->applyChat(section(c, {c}, true));
    model->deleteChat(c);
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Can't delete the only chat."));
    model->applyChat(section(a, {a, b, c}, true));
    model->deleteChat(c);
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Stop the running chat before deleting it."));
    model->markThreadUnseen(b);
    model->deleteChat(b);
    // The unseen mark goes as soon as the deletion is asked for, before the broker answers.
    EXPECT_FALSE(model->unseenChatThreadIDs().contains(b));
    ASSERT_TRUE(settle([&] { return deletedIDs() == QList<QUuid>{b}; }));
}

TEST_F(ChatThreadsTest, BulkDeletionStopsAtTheFirstFailure)
{
    const QUuid d = QUuid::createUuid();
    model->applyChat(section(a, {a, b, c, d}));
    // Scripted answers are used up in order: b is deleted, c times out, and d is not sent at all.
    // Chat a is the one to keep.
    broker->script(QStringLiteral("deleteThread"), FakePanelBroker::success());
    broker->script(QStringLiteral("deleteThread"), BrokerWireError::timedOut(30));
    model->deleteOtherChats(a);
    // The note is empty until the failure is reported, so its appearance shows that the series has
    // stopped.
    ASSERT_TRUE(settle([&] { return !model->lastActionNote().isEmpty(); }));
    EXPECT_EQ(deletedIDs(), (QList<QUuid>{b, c}));
    EXPECT_TRUE(model->lastActionNote().startsWith(QStringLiteral("Delete other chats failed: ")));
    // The note can appear before the operation has finished, so the counters need a wait of their
    // own.
    ASSERT_TRUE(settle([&] { return model->inFlightCount() == 0; }));
    EXPECT_EQ(model->refreshingChatThreadsCount(), 0);
}

TEST_F(ChatThreadsTest, DeletingBelowSkipsRunningChatsAndDoesNothingWhenNoneRemain)
{
    model->applyChat(section(a, {a, b, c}, true));
    // Below a are b and c, but c is running, so b is the one chat to delete.
    model->deleteChatsBelow(a);
    ASSERT_TRUE(settle([&] { return deletedIDs() == QList<QUuid>{b}; }));
    model->deleteChatsBelow(b); // only the running c is below
    // No listed chat matches the id to keep, so a and b both go and the running c is passed over.
    // Chat b is sent again because it is still in the model's list.
    model->deleteOtherChats(QUuid::createUuid() /* not listed */);
    ASSERT_TRUE(settle([&] { return deletedIDs().size() == 3; }));
    // One deletion from the first call, none from the second and two from the third make 3, in
    // list order.
    EXPECT_EQ(deletedIDs(), (QList<QUuid>{b, a, b}));
    EXPECT_TRUE(model->lastActionNote().isEmpty());
}

TEST_F(ChatThreadsTest, RenamingAsksWithoutBlockingAndSendsOnlyANewTitle)
{
    QList<FCPRenamePromptRequest> asked;
    // One answer for each prompt: a new title to trim, the current title, blank text, and a
    // cancelled prompt. Just the first leads to a request.
    QList<std::optional<QString>> answers{QStringLiteral("  New name "), QStringLiteral("Chat"), QStringLiteral("   "), std::nullopt};
    model->hostHooks().setRenamePrompt([&](FCPRenamePromptRequest request) -> QCoro::Task<std::optional<QString>> {
        asked.append(request);
        // Takes one answer per prompt, so the number of prompts must not exceed the four answers
        // in the list.
        co_return answers.takeFirst();
    });
    // The calls follow one another without waiting, so renameChat must return while its prompt is
    // still open.
    for (int i = 0; i < 4; ++i)
        model->renameChat(a);
    drain();
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("renameThread")).size() == 1; }));
    // The wait above ends with the first request; this drain gives any unwanted second one the
    // chance to appear before the count.
    drain();
    ASSERT_EQ(asked.size(), 4);
    EXPECT_EQ(asked.first().messageText, QStringLiteral("Rename Chat"));
    EXPECT_EQ(asked.first().informativeText, QStringLiteral("Choose a short name for this Final Cut chat."));
    EXPECT_EQ(asked.first().currentTitle, QStringLiteral("Chat"));
    EXPECT_EQ(broker->calls(QStringLiteral("renameThread")).size(), 1);
    EXPECT_EQ(std::get<FCPIntent::RenameThread>(broker->calls(QStringLiteral("renameThread")).first().envelope.intent.value).value.title,
              QStringLiteral("New name"));

    model->applyChat(section(a, {a, b, c}, true));
    model->renameChat(c);
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Stop the running chat before renaming it."));
}

TEST_F(ChatThreadsTest, NewChatsInheritTheActiveChatsAgent)
{
    // The records are copied, changed and set again. Entry 0 is a, the active chat, whose agent a
    // new chat takes over.
    auto records = model->chatThreads();
    records[0].agentBinding = {QStringLiteral("claudecodePTY"), QStringLiteral("Claude Code"), QStringLiteral("anthropic/claude-sonnet-5"),
                               QStringLiteral("Sonnet"), QStringLiteral("Sonnet"), QStringLiteral("high"), QStringLiteral("Deep")};
    model->setChatThreads(records);
    // Just the backend, model and effort are inherited; the display texts of the binding are left
    // out.
    EXPECT_EQ(model->derived().newChatAgentSelection(),
              (FCPAgentSelection{QStringLiteral("claudecodePTY"), QStringLiteral("anthropic/claude-sonnet-5"), QStringLiteral("high")}));
    // With no active chat there is nothing to inherit, and the chosen run mode decides the
    // backend.
    model->setActiveChatThreadID(std::nullopt);
    model->setRunWithMode(FCPRunWithMode::chatgpt);
    EXPECT_EQ(model->derived().newChatAgentSelection().backendIdentifier, QStringLiteral("chatgpt"));
}

} // namespace
} // namespace quorvel::testing
