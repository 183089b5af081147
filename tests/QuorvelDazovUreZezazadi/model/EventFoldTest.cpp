/*
 * Feeds broker events to the panel model and checks which visible fields they change. Some tests
 * call fold directly and read the result at once; others use yieldBrokerEvent, which hands events
 * to a pump, and have to run the event loop before they look. The fixture lists two chats and
 * shows one: thoughts and statuses of the shown chat reach the visible text, while those of the
 * other only mark it unseen. The last two tests cover events that must not be folded, because the
 * panel has left their workspace or the model has been destroyed.
 */
#include "PanelModelTestSupport.h"

#include "platform/foundation/UuidText.h"

#include <QPointer>

namespace quorvel::testing {
namespace {

using Kind = FCPClientEvent::Kind;

class EventFoldTest : public PanelModelTest {
protected:
    void SetUp() override
    {
        FCPView::Chat chat;
        chat.threads = {wireThread(shown), wireThread(other)};
        chat.activeThreadID = shown;
        chat.hydratedThreadID = shown;
        model->applyChat(chat);
    }
    FCPClientEvent event(Kind kind, std::optional<QUuid> thread, std::optional<QString> text)
    {
        // The last member, the patch, stays empty; a test that needs one assigns it to the
        // returned event. The shared job id lets a log line be compared as a whole.
        return {job, thread, kind, std::move(text), std::nullopt};
    }
    const QUuid shown = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    const QUuid job = QUuid::createUuid();
};

TEST_F(EventFoldTest, KindsByThread)
{
    struct Case {
        const char *name;
        Kind kind;
        int thread; // 0 none, 1 shown, 2 other
        bool discovering;
        QString thought, status, assetStatus, note;
        bool otherUnseen;
    };
    const QString t = QStringLiteral("T");
    // Discovery decides whether a status reaches the asset line. A status of the shown chat then
    // goes to both lines and one without a thread to the asset line alone, while one of the other
    // chat reaches neither. An error of the other chat leaves a note but no unseen mark.
    const Case cases[] = {
        {"thinking shown", Kind::thinking, 1, false, t, {}, QStringLiteral("Assets pending"), {}, false},
        {"thinking other", Kind::thinking, 2, false, {}, {}, QStringLiteral("Assets pending"), {}, true},
        {"thinking without thread", Kind::thinking, 0, false, {}, {}, QStringLiteral("Assets pending"), {}, false},
        {"status shown while discovering", Kind::status, 1, true, {}, t, t, {}, false},
        {"status other", Kind::status, 2, true, {}, {}, QStringLiteral("Assets pending"), {}, true},
        {"status without thread while discovering", Kind::status, 0, true, {}, {}, t, {}, false},
        {"status without thread, nothing running", Kind::status, 0, false, {}, {}, QStringLiteral("Assets pending"), {}, false},
        {"error other", Kind::error, 2, false, {}, {}, QStringLiteral("Assets pending"), QStringLiteral("Error: T"), false},
        {"transient", Kind::transient, 0, false, {}, {}, QStringLiteral("Assets pending"), t, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one model, so each field is reset first. "Assets pending" is a marker
        // that tells an untouched asset line from a cleared one.
        model->setStreamingThoughtText(QString());
        model->setCurrentTurnStatusText(QString());
        model->setAssetAnalysisStatusText(QStringLiteral("Assets pending"));
        model->setLastActionNote(QString());
        model->setUnseenChatThreadIDs({});
        model->setIsDiscoveringAssets(c.discovering);
        const std::optional<QUuid> thread = c.thread == 1 ? std::optional(shown) : c.thread == 2 ? std::optional(other) : std::nullopt;
        model->fold(event(c.kind, thread, t));
        EXPECT_EQ(model->streamingThoughtText(), c.thought);
        EXPECT_EQ(model->currentTurnStatusText(), c.status);
        EXPECT_EQ(model->assetAnalysisStatusText(), c.assetStatus);
        EXPECT_EQ(model->lastActionNote(), c.note);
        EXPECT_EQ(model->unseenChatThreadIDs().contains(other), c.otherUnseen);
    }
}

TEST_F(EventFoldTest, ThinkingWithoutThreadIsLoggedWithItsJob)
{
    // Drops what the setup may have logged, so that the count of 1 belongs to this fold. The whole
    // line is compared: it names the job but not the text of the thought.
    logLines.clear();
    model->fold(event(Kind::thinking, std::nullopt, QStringLiteral("x")));
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_EQ(logLines.first(), QStringLiteral("[QuorvelDazovUreZezazadiModel] fold: .thinking event missing threadID (jobID=")
                                    + uuidText(job)
                                    + QStringLiteral(") — dropping token rather than writing into the visible slot."));
}

TEST_F(EventFoldTest, ThoughtsReplaceAndTextlessEventsOnlyApplyTheirPatch)
{
    model->fold(event(Kind::thinking, shown, QStringLiteral("a")));
    // The later text replaces the earlier one; appending would give "aa longer thought".
    model->fold(event(Kind::thinking, shown, QStringLiteral("a longer thought")));
    EXPECT_EQ(model->streamingThoughtText(), QStringLiteral("a longer thought"));

    // Attached after the thoughts, so it sees only the next event. With neither text nor patch
    // that event may not touch a field, not even to empty the note.
    FieldRecorder spy(model.get());
    model->fold(event(Kind::transient, std::nullopt, std::nullopt));
    EXPECT_EQ(spy.count(), 0);

    // A status with a patch: the status line first, then the patch (a null chat section is absent).
    FCPClientEvent withPatch = event(Kind::status, shown, QStringLiteral("Running"));
    FCPViewPatch patch;
    FCPView::Chat chat;
    chat.threads = {wireThread(shown), wireThread(other)};
    chat.activeThreadID = shown;
    chat.hydratedThreadID = shown;
    // The patch brings its own status text and a running turn. "From patch" can win over "Running"
    // only if the patch is applied last, and the turn is what makes the model sending.
    chat.activeTurn = FCPView::Chat::ActiveTurn{job, FCPView::Chat::TurnPhase::running, QStringLiteral("From patch"), true};
    patch.chat = chat;
    withPatch.patch = patch;
    model->fold(withPatch);
    EXPECT_EQ(model->currentTurnStatusText(), QStringLiteral("From patch"));
    EXPECT_TRUE(model->isSending());
}

TEST_F(EventFoldTest, AViewPatchEventWithANullSectionLeavesThatSectionAlone)
{
    // Starts from wire text because the null has to survive decoding as "no chat section". Taken
    // for an empty section, it would wipe the chat list and the active id.
    const QByteArray wire = "{\"jobID\":\"" + uuidText(job).toUtf8()
        + "\",\"kind\":\"viewPatch\",\"patch\":{\"chat\":null,\"libraries\":{\"libraries\":[{\"path\":"
          "\"/L/Cut.fcpbundle\",\"openFileCount\":1}],\"isLoading\":false}}}";
    const auto event = FCPClientBrokerClient::decodeEvent(wire);
    ASSERT_TRUE(event);
    const auto threadsBefore = model->chatThreads();
    model->fold(*event);
    EXPECT_EQ(model->chatThreads(), threadsBefore);
    EXPECT_EQ(model->activeChatThreadID(), shown);
    ASSERT_EQ(model->discoveredLibraries().size(), 1);
    // The name comes from the path: the last part of "/L/Cut.fcpbundle" without its suffix.
    EXPECT_EQ(model->discoveredLibraries().first().displayName, QStringLiteral("Cut"));
}

TEST_F(EventFoldTest, StreamedEventsAreFoldedInOrderOnTheMainThread)
{
    for (int i = 1; i <= 3; ++i)
        model->yieldBrokerEvent(event(Kind::thinking, shown, QString::number(i)));
    // Serves as the end marker: once this note shows, the three thoughts sent before it must have
    // been folded, and only the right order leaves "3".
    model->yieldBrokerEvent(event(Kind::transient, std::nullopt, QStringLiteral("done")));
    ASSERT_TRUE(settle([&] { return model->lastActionNote() == QStringLiteral("done"); }));
    EXPECT_EQ(model->streamingThoughtText(), QStringLiteral("3"));
}

TEST_F(EventFoldTest, EventsOfAWorkspaceThePanelHasLeftAreDropped)
{
    model->setActiveWorkspacePath(QStringLiteral("/w/old"));
    model->yieldBrokerEvent(event(Kind::transient, std::nullopt, QStringLiteral("old")));
    // The path changes before the loop runs, so the first event belongs to a workspace already
    // left. The second doubles as the end marker, and the log line shows that the first was
    // dropped and not merely overwritten by "new".
    model->setActiveWorkspacePath(QStringLiteral("/w/new"));
    model->yieldBrokerEvent(event(Kind::transient, std::nullopt, QStringLiteral("new")));
    ASSERT_TRUE(settle([&] { return model->lastActionNote() == QStringLiteral("new"); }));
    EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(),
                            [](const QString &line) { return line.contains(QStringLiteral("workspace the panel has left")); }));
}

TEST_F(EventFoldTest, AModelDestroyedWhileItsPumpWaitsEndsThePumpWithIt)
{
    struct Case {
        const char *name;
        int eventsOnTheirWay; // sent and woken, not yet folded when the model goes
    };
    const Case cases[] = {{"pump waiting on an empty stream", 0}, {"events on their way", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first row destroys the fixture's model, so the next row has to build its own.
        if (!model)
            model = std::make_unique<Model>(std::make_shared<FCPClientBrokerClient>(broker));
        int foldedAfterTeardownBegan = 0;
        bool tearingDown = false;
        // Adding the bool counts a change only once teardown has begun. The lambda refers to
        // locals of this pass, so the model must go before the pass ends.
        QObject::connect(model.get(), &Model::fieldChanged, [&] { foldedAfterTeardownBegan += tearingDown; });
        for (int i = 0; i < c.eventsOnTheirWay; ++i)
            model->yieldBrokerEvent(event(Kind::transient, std::nullopt, QString::number(i)));
        // A QPointer turns null when its object is destroyed, which shows that a waiting pump does
        // not keep the model alive.
        const QPointer<Model> watched = model.get();
        tearingDown = true;
        model.reset();
        EXPECT_TRUE(watched.isNull());
        // Gives anything still queued a chance to run before the count is read.
        drain();
        EXPECT_EQ(foldedAfterTeardownBegan, 0);
        EXPECT_FALSE(std::any_of(logLines.begin(), logLines.end(),
                                 [](const QString &line) { return line.contains(QStringLiteral("ignored cancellation")); }));
    }
}

} // namespace
} // namespace quorvel::testing
