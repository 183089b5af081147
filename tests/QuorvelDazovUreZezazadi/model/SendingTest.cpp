/*
 * Drives the composer from draft to broker: a submitted draft becomes a new turn, or a queued
 * follow-up when the chat already has a running turn. Each path shows its effect in the model at
 * once and sends the request afterwards, so tests read the immediate state first and then settle
 * on the broker's calls. Replies confirm that state, or roll it back into the draft with a note.
 * SetUp leaves a bound workspace with two idle chats, and tests that need a running turn apply
 * another chat section on top.
 */
#include "PanelModelTestSupport.h"

namespace quorvel::testing {
namespace {

using Auth = QuorvelWorkflowAuthModel;

class SendingTest : public PanelModelTest {
protected:
    void SetUp() override
    {
        bindReadyWorkspace();
        // A missing sign-in does not stop a prompt: the turn tests below submit from this very
        // state. Of the states used in this file, only checking holds the draft back.
        model->workflowAuth().setState(Auth::State::missing());
        model->hostHooks().setAccessTokenProvider([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); });
        model->applyChat(chatSection());
    }
    // Builds a chat slice whose active thread is also the hydrated one, so its messages count as
    // the visible transcript. With running set it also names an active turn, and that is what
    // sends the next submitDraft to the queue instead of starting a turn. The second thread stays
    // idle and gives tests a chat to switch to.
    FCPView::Chat chatSection(QList<FCPView::Chat::Message> messages = {}, bool running = false,
                              QStringList queued = {}) const
    {
        FCPView::Chat chat;
        chat.threads = {wireThread(thread, QStringLiteral("A"), running), wireThread(other, QStringLiteral("B"))};
        chat.activeThreadID = thread;
        chat.hydratedThreadID = thread;
        chat.messages = std::move(messages);
        if (running)
            chat.activeTurn = FCPView::Chat::ActiveTurn{runningJob, FCPView::Chat::TurnPhase::running, QStringLiteral("Running"), true};
        chat.queuedMessages = std::move(queued);
        return chat;
    }
    // The index counts all recorded broker calls, whatever their intent. std::get throws when the
    // call at that place is not a submitPrompt, so a wrong index fails the test instead of reading
    // other data.
    FCPTurnRequest turnRequest(qsizetype index) const
    {
        return std::get<FCPIntent::SubmitPrompt>(broker->calls()[index].envelope.intent.value).value;
    }
    const QUuid thread = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    const QUuid runningJob = QUuid::createUuid();
};

TEST_F(SendingTest, RefusalsComeInOrderAndKeepTheDraft)
{
    struct Case {
        const char *name;
        QString draft;
        Auth::State auth;
        bool settling;
        bool noChat;
        QString note;
    };
    // Each row takes away the obstacle that stopped the row before it, which reveals the order of
    // the checks. A blank draft is ignored without a note even though everything else is wrong
    // too; then come sign-in, settling and the missing chat. The settling row uses an expired
    // sign-in, which passes the sign-in check.
    const Case cases[] = {
        {"blank draft", QStringLiteral(" \n "), Auth::State::checking(), true, true, QString()},
        {"checking", QStringLiteral("hi"), Auth::State::checking(), true, true, QStringLiteral("Sign in to Quorvel to continue.")},
        {"settling", QStringLiteral("hi"), Auth::State::expired(std::nullopt), true, true, QStringLiteral("Preparing media")},
        {"no chat", QStringLiteral("hi"), Auth::State::authenticated(QString()), false, true, QStringLiteral("Create or select a chat first.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the note first ensures that the text compared below comes from this row's
        // submit, which matters most for the blank draft, where no note may appear.
        model->setLastActionNote(QString());
        model->setDraftText(c.draft);
        model->workflowAuth().setState(c.auth);
        model->setIsWorkspaceSettling(c.settling);
        model->setWorkspaceSettlingStatusText(QStringLiteral("Preparing media"));
        if (c.noChat)
            model->setActiveChatThreadID(std::nullopt);
        model->submitDraft();
        EXPECT_EQ(model->lastActionNote(), c.note);
        EXPECT_EQ(model->draftText(), c.draft);
    }
    // Any call started by a submit would be sent later, so pending work runs before the broker is
    // found untouched.
    drain();
    EXPECT_TRUE(broker->calls().isEmpty());
}

TEST_F(SendingTest, ATurnEchoesAtOnceStreamsAndStampsItsNewBubble)
{
    // The turn stays open until answered, so the state between sending and the reply can be
    // examined.
    broker->hold(QStringLiteral("submitPrompt"));
    model->setDraftText(QStringLiteral("  cut the intro  "));
    model->submitDraft();
    // Nothing is awaited between submitDraft and these checks: the cleared draft, the user's
    // bubble and the sending state must all be there when it returns. The bubble and the request
    // both carry the trimmed text.
    EXPECT_TRUE(model->draftText().isEmpty());
    EXPECT_EQ(model->localSendScrollTick(), 1);
    ASSERT_EQ(model->messages().size(), 1);
    EXPECT_EQ(model->messages().first().text, QStringLiteral("cut the intro"));
    EXPECT_TRUE(model->isSending());
    EXPECT_EQ(model->currentTurnStatusText(), QStringLiteral("Sending…"));
    EXPECT_TRUE(model->brokerThreadHasActiveTurn().value(thread));

    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    const auto call = broker->calls().first();
    const FCPTurnRequest request = turnRequest(0);
    EXPECT_TRUE(call.isStreaming);
    EXPECT_EQ(call.envelope.accessToken, QStringLiteral("tok"));
    EXPECT_EQ(request.threadID, thread);
    EXPECT_EQ(request.prompt, QStringLiteral("cut the intro"));
    EXPECT_EQ(request.workspacePath, QStringLiteral("/work/space"));
    EXPECT_FALSE(request.libraryPath);
    EXPECT_FALSE(request.displayPrompt);
    EXPECT_EQ(model->inFlightCount(), 1);

    // The job id is made while sending, so the event has to borrow it from the recorded request to
    // be accepted as part of this turn.
    broker->streamEvent(0, {request.jobID, thread, FCPClientEvent::Kind::thinking, QStringLiteral("hmm"), std::nullopt});
    ASSERT_TRUE(settle([&] { return model->streamingThoughtText() == QStringLiteral("hmm"); }));

    const QUuid answer = QUuid::createUuid();
    FCPViewPatch patch;
    // The transcript had no assistant bubble when the turn began, so the one in this patch is new
    // and receives the turn's job id. The patch also brings the user's prompt, which was only a
    // local echo until now.
    patch.chat = chatSection({wireMessage(QStringLiteral("user"), QStringLiteral("cut the intro")),
                              wireMessage(QStringLiteral("assistant"), QStringLiteral("done"), ChatInterruptionStatus::healthy,
                                          answer)});
    broker->answer(0, FakePanelBroker::success(patch));
    ASSERT_TRUE(settle([&] { return model->inFlightCount() == 0; }));
    EXPECT_FALSE(model->isSending());
    EXPECT_TRUE(model->streamingThoughtText().isEmpty());
    EXPECT_EQ(model->turnJobStamps().messageTurnJobIDs().value(answer), request.jobID);
    // The snapshot taken at the start of the turn must be removed once the turn is over, or it
    // would linger for a thread with nothing running.
    EXPECT_TRUE(model->feedbackTurnStartSnapshotsByThreadID().isEmpty());
}

TEST_F(SendingTest, FollowUpsQueueBehindTheRunningTurnOneTextPerRequest)
{
    model->applyChat(chatSection({}, true));
    broker->hold(QStringLiteral("queueMessage"));
    for (const char *text : {"first", "second"}) {
        model->setDraftText(QString::fromLatin1(text));
        model->submitDraft();
    }
    // The panel shows the waiting texts joined by a blank line, but each request below carries
    // just its own text; sending the joined text would repeat the first follow-up.
    EXPECT_EQ(model->queuedMessage(), QStringLiteral("first\n\nsecond"));
    EXPECT_EQ(model->localSendScrollTick(), 2);
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 2; }));
    const auto calls = broker->calls(QStringLiteral("queueMessage"));
    EXPECT_EQ(std::get<FCPIntent::QueueMessage>(calls[0].envelope.intent.value).value.text, QStringLiteral("first"));
    EXPECT_EQ(std::get<FCPIntent::QueueMessage>(calls[1].envelope.intent.value).value.text, QStringLiteral("second"));

    // A timed-out request gives its text back ahead of what the user typed since.
    model->setDraftText(QStringLiteral("typed later"));
    // Index 1 is the request for "second". The request for "first" is still unanswered, so its
    // text must stay in the queue while the other one is taken out.
    broker->answer(1, BrokerWireError::timedOut(30));
    ASSERT_TRUE(settle([&] { return model->queuedMessage() == QStringLiteral("first"); }));
    EXPECT_EQ(model->draftText(), QStringLiteral("second\n\ntyped later"));
    EXPECT_TRUE(model->lastActionNote().startsWith(QStringLiteral("Queue message failed: ")));
}

TEST_F(SendingTest, ARolledBackFollowUpTakesEveryEqualTextOutOfTheQueue)
{
    // Removal goes by text, not by position. The queue starts as "same" and "a, blank line, b",
    // the submit adds another "same", and the refusal takes both equal entries out while the draft
    // gets the text back once. The other entry holds a blank line itself and must survive as one
    // entry, which rules out rebuilding the queue by splitting the joined text.
    model->applyChat(chatSection({}, true, {QStringLiteral("same"), QStringLiteral("a\n\nb")}));
    broker->script(QStringLiteral("queueMessage"), FakePanelBroker::refusal(QStringLiteral("queue full")));
    model->setDraftText(QStringLiteral("same"));
    model->submitDraft();
    ASSERT_TRUE(settle([&] { return !model->lastActionNote().isEmpty(); }));
    EXPECT_EQ(model->queuedFollowUps(), QStringList{QStringLiteral("a\n\nb")});
    EXPECT_EQ(model->queuedMessage(), QStringLiteral("a\n\nb"));
    EXPECT_EQ(model->draftText(), QStringLiteral("same"));
}

TEST_F(SendingTest, AFollowUpWhoseTurnEndedRunsAsItsOwnTurn)
{
    model->applyChat(chatSection({}, true));
    // The code in parentheses sets this refusal apart from others such as "queue full". It means
    // that there is no turn left to wait for, so the follow-up is sent as a prompt instead of
    // going back to the draft.
    broker->script(QStringLiteral("queueMessage"),
                   FakePanelBroker::refusal(QStringLiteral("Thread has no running turn (fcp.queue.no_active_turn).")));
    broker->hold(QStringLiteral("submitPrompt"));
    model->setDraftText(QStringLiteral("and then?"));
    model->submitDraft();
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("submitPrompt")).size() == 1; }));
    // The text moves from the queue to a bubble of its own turn. Draft and note stay empty
    // because, seen by the user, nothing has failed.
    EXPECT_FALSE(model->queuedMessage());
    ASSERT_EQ(model->messages().size(), 1);
    EXPECT_EQ(model->messages().first().text, QStringLiteral("and then?"));
    EXPECT_TRUE(model->draftText().isEmpty());
    EXPECT_TRUE(model->lastActionNote().isEmpty());
}

TEST_F(SendingTest, AFailedTurnNotesReloadsAndMarksALeftChatUnseen)
{
    broker->hold(QStringLiteral("submitPrompt"));
    model->setDraftText(QStringLiteral("go"));
    model->submitDraft();
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    model->selectChat(other); // the user leaves the chat while its turn runs
    FCPIntentReply view;
    view.success = true;
    view.view = emptyView();
    // The reply for the reload must be in place before the turn is refused, since the refusal is
    // what triggers the reload.
    broker->script(QStringLiteral("viewRequest"), view);
    // Index 0 is still the turn, as it was the first call recorded; anything sent by changing
    // chats comes after it.
    broker->answer(0, FakePanelBroker::refusal(QStringLiteral("Thread already has a running turn.")));
    // The thread is marked unseen because another chat is on screen when its turn ends. The wait
    // covers both conditions, so the test does not depend on which of them is met first.
    ASSERT_TRUE(settle([&] { return model->inFlightCount() == 0 && model->unseenChatThreadIDs().contains(thread); }));
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Turn failed: Thread already has a running turn."));
    EXPECT_EQ(broker->calls(QStringLiteral("viewRequest")).size(), 1);
}

// The user binds another library while a turn or a follow-up is on its way: a failure is still
// reported and a follow-up's text comes back, but nothing runs in the other workspace.
TEST_F(SendingTest, FailuresAfterBindingAnotherLibraryAreStillReported)
{
    struct Case {
        const char *name;
        // Decides which way submitDraft goes: with a running turn the text is queued, without one
        // it starts a turn.
        bool running;
        QString refusal;
        QString note;
        QString draft;
    };
    const Case cases[] = {
        {"turn", false, QStringLiteral("connection lost"), QStringLiteral("Turn failed: connection lost"), QString()},
        {"follow-up", true, QStringLiteral("queue full"), QStringLiteral("Queue message failed: queue full"),
         QStringLiteral("and then?")},
        {"follow-up whose turn ended", true, QStringLiteral("no turn (fcp.queue.no_active_turn)"),
         QStringLiteral("Queue message failed: no turn (fcp.queue.no_active_turn)"), QStringLiteral("and then?")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The row before ended in /work/other, so each row binds its own workspace again before it
        // applies the chat.
        bindReadyWorkspace();
        model->applyChat(chatSection({}, c.running));
        const auto count = [this](const char *intent) { return broker->calls(QString::fromLatin1(intent)).size(); };
        // The broker keeps its calls from row to row, so the checks compare the growth since this
        // point and not the totals.
        const qsizetype turnsBefore = count("submitPrompt");
        const qsizetype viewsBefore = count("viewRequest");
        broker->hold(c.running ? QStringLiteral("queueMessage") : QStringLiteral("submitPrompt"));
        FCPIntentReply view;
        view.success = true;
        view.view = emptyView();
        broker->script(QStringLiteral("viewRequest"), view);
        model->setDraftText(QStringLiteral("and then?"));
        model->submitDraft();
        ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
        model->setActiveWorkspacePath(QStringLiteral("/work/other"));
        // The held request is the latest call recorded. A fixed index would point at a call from
        // an earlier row.
        broker->answer(broker->calls().size() - 1, FakePanelBroker::refusal(c.refusal));
        ASSERT_TRUE(settle([&] { return model->lastActionNote() == c.note && model->inFlightCount() == 0; }));
        // A follow-up returns to the draft, while the text of a failed turn does not.
        EXPECT_EQ(model->draftText(), c.draft);
        // The last row matters here: its refusal would normally turn the follow-up into a prompt,
        // but that prompt would run in /work/other, so no submitPrompt may be added.
        EXPECT_EQ(count("submitPrompt") - turnsBefore, c.running ? 0 : 1);
        if (!c.running) { // the reload reads the workspace now bound
            ASSERT_EQ(count("viewRequest") - viewsBefore, 1);
            const auto reload = broker->calls(QStringLiteral("viewRequest")).last().envelope.intent.value;
            EXPECT_EQ(std::get<FCPIntent::ViewRequest>(reload).value.workspacePath, QStringLiteral("/work/other"));
        }
        model->setLastActionNote(QString());
    }
}

TEST_F(SendingTest, AReplyWithoutPatchAsksForTheFullView)
{
    model->setDraftText(QStringLiteral("go"));
    model->submitDraft();
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("viewRequest")).size() == 1; }));
    // Without a patch there is no final transcript to compare with the start of the turn, so no
    // bubble can be tied to the job.
    EXPECT_TRUE(model->turnJobStamps().messageTurnJobIDs().isEmpty());
}

TEST_F(SendingTest, RemovingQueuedMessagesClearsAtOnceAndAsksTheAgent)
{
    model->applyChat(chatSection({}, true, {QStringLiteral("x")}));
    model->removeQueuedMessage();
    EXPECT_FALSE(model->queuedMessage());
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("clearQueuedMessages")).size() == 1; }));
    const auto request = std::get<FCPIntent::ClearQueuedMessages>(broker->calls().last().envelope.intent.value).value;
    EXPECT_EQ(request.threadID, thread);

    // With no active chat there is no thread to name in a request. The text is still cleared
    // locally, and the call count stays at the 1 made above.
    model->setActiveChatThreadID(std::nullopt);
    model->setQueuedMessage(QStringLiteral("y"));
    model->removeQueuedMessage();
    drain();
    EXPECT_FALSE(model->queuedMessage());
    EXPECT_EQ(broker->calls().size(), 1);
}

TEST_F(SendingTest, StoppingGivesThePromptBackAndSendsTheRunningJob)
{
    model->applyChat(chatSection({wireMessage(QStringLiteral("user"), QStringLiteral("first ask")),
                                  wireMessage(QStringLiteral("assistant"), QStringLiteral("answer")),
                                  wireMessage(QStringLiteral("user"), QStringLiteral("make it shorter"))},
                                 true));
    model->cancelTurn();
    // The latest user message comes back, not the first one: "make it shorter" and not "first
    // ask".
    EXPECT_EQ(model->draftText(), QStringLiteral("make it shorter"));
    EXPECT_TRUE(model->isCancelling());
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("cancelTurn")).size() == 1; }));
    EXPECT_EQ(std::get<FCPIntent::CancelTurn>(broker->calls().last().envelope.intent.value).jobID, runningJob);
    // The token provider is set in SetUp, yet a stop goes out without a token.
    EXPECT_FALSE(broker->calls().last().envelope.accessToken);
}

TEST_F(SendingTest, StopEdgeCases)
{
    // The chat from SetUp has no active turn, so there is no job id to send and the user gets a
    // note instead.
    model->cancelTurn(); // no running job reported yet
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("No running turn to cancel."));

    model->applyChat(chatSection({wireMessage(QStringLiteral("user"), QString())}, true, {QStringLiteral("queued")}));
    model->setDraftText(QString());
    model->cancelTurn();
    EXPECT_TRUE(model->draftText().isEmpty()); // a queued follow-up keeps the composer as it is
    EXPECT_EQ(model->queuedMessage(), QStringLiteral("queued"));

    broker->script(QStringLiteral("cancelTurn"), FakePanelBroker::refusal(QStringLiteral("already stopped")));
    model->cancelTurn();
    // A refused stop must lower the flag again, otherwise the panel would show a stop in progress
    // for good.
    ASSERT_TRUE(settle([&] { return !model->isCancelling(); }));
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Cancel failed: already stopped"));
}

} // namespace
} // namespace quorvel::testing
