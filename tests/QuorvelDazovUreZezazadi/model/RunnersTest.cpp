/*
 * Runs broker operations through the model's operation runner and checks what is left behind when
 * they succeed, fail, stream or outlive their workspace. A test holds or scripts an intent on the
 * fake broker, starts an operation, and waits for pendingCount to show that a held call has
 * arrived before answering it by index. The runner then applies the patch or writes a failure
 * note. inFlightCount ties the tests together: it must be back at 0 however the operation ended.
 */
#include "PanelModelTestSupport.h"

namespace quorvel::testing {
namespace {

class RunnersTest : public PanelModelTest {
protected:
    // Builds an operation without running it. The workspace path is copied when this is called, so
    // binding another workspace later does not alter the request, while the thread id is made
    // afresh each time the operation runs. The lambda shares ownership of the client, which
    // therefore lives as long as the operation does.
    Model::PatchOperation setActiveThread()
    {
        auto client = std::make_shared<FCPClientBrokerClient>(broker);
        return [client, workspace = model->activeWorkspacePath()] {
            return client->setActiveThread({workspace, QUuid::createUuid()});
        };
    }
};

TEST_F(RunnersTest, TrackedOperationsCountUntilEachHasFinished)
{
    model->setActiveWorkspacePath(QStringLiteral("/w"));
    // Holding the replies keeps both operations open at once; otherwise the first could finish
    // before the count of 2 is read.
    broker->hold(QStringLiteral("setActiveThread"));
    // Passing true makes the operation count in refreshingChatThreadsCount from the moment it is
    // started, before the broker has seen the call.
    model->operations().startPatchOperation(QStringLiteral("Select chat"), true, setActiveThread());
    model->operations().startPatchOperation(QStringLiteral("Select chat"), true, setActiveThread());
    EXPECT_EQ(model->refreshingChatThreadsCount(), 2);
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 2; }));
    EXPECT_EQ(model->inFlightCount(), 2);

    // One call ends in success and the other in a timeout, and both must give their count back: 2,
    // then 1, then 0. A plain flag would already fall at the first reply.
    broker->answer(0, FakePanelBroker::success());
    ASSERT_TRUE(settle([&] { return model->refreshingChatThreadsCount() == 1; }));
    broker->answer(1, BrokerWireError::timedOut(30));
    ASSERT_TRUE(settle([&] { return model->refreshingChatThreadsCount() == 0; }));
    EXPECT_EQ(model->inFlightCount(), 0);
    EXPECT_TRUE(model->lastActionNote().startsWith(QStringLiteral("Select chat failed: Final Cut agent broker call timed out after 30.0s")));
}

TEST_F(RunnersTest, AFailureNotesBeforeItsHandlerRuns)
{
    model->setActiveWorkspacePath(QStringLiteral("/w"));
    broker->script(QStringLiteral("setActiveThread"), FakePanelBroker::refusal(QStringLiteral("no such thread")));
    // The handler copies the note while it runs. Reading the note after runTask would not show
    // which of the two came first.
    QString noteSeenByHandler;
    runTask(model->operations().runPatchOperation(QStringLiteral("Select chat"), false, setActiveThread(),
                                     [&]() -> QCoro::Task<> {
                                         noteSeenByHandler = model->lastActionNote();
                                         co_return;
                                     }));
    EXPECT_EQ(noteSeenByHandler, QStringLiteral("Select chat failed: no such thread"));
    EXPECT_EQ(model->inFlightCount(), 0);
}

TEST_F(RunnersTest, APatchOfALeftWorkspaceIsDropped)
{
    model->setActiveWorkspacePath(QStringLiteral("/w/old"));
    broker->hold(QStringLiteral("setActiveThread"));
    model->operations().startPatchOperation(QStringLiteral("Select chat"), false, setActiveThread());
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    // The path changes after the request has gone out, so the reply belongs to a workspace that is
    // no longer bound.
    model->setActiveWorkspacePath(QStringLiteral("/w/new"));
    FCPViewPatch patch;
    patch.settings = FCPView::Settings{};
    patch.settings->libraryPath = QStringLiteral("/old.fcpbundle");
    broker->answer(0, FakePanelBroker::success(patch));
    // The count reaching 0 shows that the reply has been dealt with; only then does an empty
    // library path mean that the patch was dropped and not merely late.
    ASSERT_TRUE(settle([&] { return model->inFlightCount() == 0; }));
    EXPECT_TRUE(model->committedLibraryPath().isEmpty());
}

TEST_F(RunnersTest, PrepStreamsEventsAndAppliesThePatch)
{
    bindReadyWorkspace();
    model->hostHooks().setAccessTokenProvider([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("token-1"); });
    model->setIsDiscoveringAssets(true);
    FCPViewPatch patch;
    patch.workspace = FCPView::Workspace{QString(), true, std::nullopt};
    // The job id is made by the operation, so the scripted events are re-stamped when sent.
    broker->hold(QStringLiteral("pressRefresh"));
    bool done = false;
    // The coroutine takes the model and the flag as parameters because these are copied into its
    // frame. Captures would live in the temporary lambda object, which is destroyed at the end of
    // this statement while the coroutine is still suspended.
    [](Model *m, bool *flag) -> QCoro::Task<> {
        QCoro::Task<> running = m->operations().runStreamingOperation(
            QStringLiteral("Discover assets"), m->assets().makePrepOperation(Model::PrepIntent::pressRefresh, Model::AssetScope::library));
        co_await std::move(running);
        *flag = true;
    }(model.get(), &done);
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    const auto call = broker->calls().first();
    EXPECT_TRUE(call.isStreaming);
    EXPECT_EQ(call.envelope.accessToken, QStringLiteral("token-1"));
    const auto &request = std::get<FCPIntent::PressRefresh>(call.envelope.intent.value).value;
    EXPECT_EQ(request.workspacePath, QStringLiteral("/work/space"));
    EXPECT_EQ(request.assetScope, QStringLiteral("library"));
    EXPECT_FALSE(request.libraryPath);

    // Only this event carries the job id of the request. The next one names a foreign job and the
    // third is not JSON; neither may replace the status text or end the call, which is still
    // counted as in flight below.
    broker->streamEvent(0, {request.jobID, std::nullopt, FCPClientEvent::Kind::status, QStringLiteral("Scanning"), std::nullopt});
    broker->streamEvent(0, {QUuid::createUuid(), std::nullopt, FCPClientEvent::Kind::status, QStringLiteral("other job"), std::nullopt});
    broker->streamEventData(0, "{not json");
    ASSERT_TRUE(settle([&] { return model->assetAnalysisStatusText() == QStringLiteral("Scanning"); }));
    EXPECT_EQ(model->inFlightCount(), 1);

    broker->answer(0, FakePanelBroker::success(patch));
    ASSERT_TRUE(settle([&] { return done; }));
    EXPECT_FALSE(model->isDiscoveringAssets());
    EXPECT_EQ(model->inFlightCount(), 0);
    EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(),
                            [](const QString &line) { return line.startsWith(QStringLiteral("[QuorvelFCPClient] dropping undecodable broker event: ")); }));
}

TEST_F(RunnersTest, AFailedStreamingCallKeepsASendingTurnsTextsReloadsAndNotes)
{
    bindReadyWorkspace();
    model->setIsSending(true);
    model->setCurrentTurnStatusText(QStringLiteral("Running"));
    broker->script(QStringLiteral("analyzeAssets"), BrokerWireError::connectionFailed(QStringLiteral("gone")));
    // The reload that follows the failure is refused as well, yet the note must go on naming the
    // first failure, since that is the one the user has to know about.
    broker->script(QStringLiteral("viewRequest"), FakePanelBroker::refusal(QStringLiteral("x")));
    runTask(model->operations().runStreamingOperation(QStringLiteral("Analyze assets"),
                                         model->assets().makePrepOperation(Model::PrepIntent::analyzeAssets, Model::AssetScope::event)));
    EXPECT_EQ(model->currentTurnStatusText(), QStringLiteral("Running"));
    EXPECT_EQ(broker->calls(QStringLiteral("viewRequest")).size(), 1);
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Analyze assets failed: Final Cut agent broker connection failed: gone"));
    EXPECT_EQ(model->inFlightCount(), 0);
}

} // namespace
} // namespace quorvel::testing
