/*
 * Exercises how the upload notification follows the progress tracker's sessions: which batch gets
 * a new session, which joins an existing one, and when the text is shown or hidden. The tests call
 * the model's notification object directly and read the result from both the notification and the
 * tracker, since hiding one need not end the other. The session id returned by a begin or resolve
 * call tells later calls which session they concern. Steps within a test build on the session left
 * by the steps before them.
 */
#include "ProjectViewModelTestKit.h"

#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "platform/foundation/CancelledError.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::testing::runTask;
using Flow = AssetUploadPipeline::UploadFlow;
using Phase = UploadProgressTracker::Phase;
using Kind = UploadProgressTracker::SessionKind;

namespace {

struct NotificationFixture : ::testing::Test {
    std::shared_ptr<ProjectViewModel> model = std::make_shared<ProjectViewModel>();
    UploadProgressTracker &tracker() const { return model->assets().globalUploadProgress(); }
    AssetUploadNotifications &notifications() const { return model->assets().uploadNotifications(); }
    AssetUploadPipeline::NotificationStepDecision step(const QString &text) const
    {
        return {Phase::upload, text, false};
    }
};

TEST_F(NotificationFixture, ADismissedUserSessionStaysHiddenUntilAnotherSessionTakesOver)
{
    const std::optional<QUuid> first = notifications().beginAssetProcessingProgress(std::nullopt, Flow::user);
    ASSERT_TRUE(notifications().uploadNotification());
    EXPECT_EQ(notifications().uploadNotification()->statusText, QStringLiteral("Initializing asset processing..."));

    notifications().dismissUploadNotification();
    EXPECT_FALSE(notifications().uploadNotification());
    EXPECT_EQ(tracker().sessionId(), first) << "the user's batch goes on";
    // The step names the dismissed session, so its new text must not bring the notification back.
    notifications().applyNotificationStep(step(QStringLiteral("Uploading assets...")), Flow::user, {}, first);
    EXPECT_FALSE(notifications().uploadNotification());
    const std::optional<QUuid> second = notifications().beginAssetProcessingProgress(std::nullopt, Flow::user);
    EXPECT_EQ(second, first) << "a second user batch reuses the working session";
    EXPECT_FALSE(notifications().uploadNotification());

    // Completion is what makes room for a new id: a user batch begun before it got first back, one
    // begun after it gets an id of its own, which the earlier dismissal does not cover.
    tracker().completeSession(first);
    const std::optional<QUuid> third = notifications().beginAssetProcessingProgress(std::nullopt, Flow::user);
    EXPECT_NE(third, first);
    EXPECT_TRUE(notifications().uploadNotification()) << "a new session shows again";
}

TEST_F(NotificationFixture, DismissingAnAutomaticSessionHandsTheTrackerToTheQueuedOne)
{
    const std::optional<QUuid> automatic = notifications().beginAssetProcessingProgress(std::nullopt, Flow::automatic);
    EXPECT_EQ(notifications().uploadNotification()->statusText, QStringLiteral("(Auto) Initializing asset processing..."));
    // Unlike a user session, which outlives its dismissal, this one leaves the tracker along with
    // the notification.
    notifications().dismissUploadNotification();
    EXPECT_FALSE(tracker().sessionId()) << "an automatic session is cleared";
    notifications().dismissUploadNotification(); // no session: nothing remembered
    EXPECT_FALSE(notifications().dismissedUploadNotificationSessionId());
    (void)automatic;
}

TEST_F(NotificationFixture, SessionResolutionFollowsItsRulesInOrder)
{
    const QUuid user = *notifications().resolveUploadProgressSessionId(std::nullopt, Flow::user, QStringLiteral("u"), Phase::ingest);
    EXPECT_EQ(tracker().sessionKind(), Kind::userInitiated);
    // An automatic batch behind a working user session waits in the queue, and the next one joins it.
    const QUuid queued = *notifications().resolveUploadProgressSessionId(std::nullopt, Flow::automatic, QStringLiteral("a"), Phase::ingest);
    EXPECT_NE(queued, user);
    // The queue is shared between flows: a rehydrate batch joins the session that an automatic
    // batch put there.
    EXPECT_EQ(notifications().resolveUploadProgressSessionId(std::nullopt, Flow::rehydrate, QStringLiteral("r"), Phase::ingest), queued);
    // The id outranks the flow: Flow::user is passed while a user session is working, yet the
    // queued id comes back.
    EXPECT_EQ(notifications().resolveUploadProgressSessionId(queued, Flow::user, QStringLiteral("x"), Phase::ingest), queued)
        << "a provided queued id is reused as it is";
    tracker().completeSession(user);
    EXPECT_EQ(notifications().resolveUploadProgressSessionId(user, Flow::user, QStringLiteral("x"), Phase::ingest), user)
        << "a provided current id is reused even once complete";
    // An id that is neither current nor queued is not adopted; the caller gets a different one
    // back.
    const QUuid stranger = QUuid::createUuid();
    EXPECT_NE(notifications().resolveUploadProgressSessionId(stranger, Flow::user, QStringLiteral("x"), Phase::ingest), stranger);
}

TEST_F(NotificationFixture, FailuresCancellationsAndEmptyBatchesEndTheirSessions)
{
    // One way for a batch to end. The cancelled flag decides whether the token passed along is
    // cancelled; sessionText is expected in the tracker, and an empty notification means that none
    // may be shown.
    struct Case {
        Flow flow;
        std::exception_ptr error;
        bool cancelled;
        QString sessionText;
        std::optional<QString> notification;
    };
    // The message boom appears in no expected text: the status is a fixed sentence, not the
    // exception's own words.
    const auto failure = std::make_exception_ptr(std::runtime_error("boom"));
    const QList<Case> cases{
        {Flow::user, failure, false, QStringLiteral("Import failed. Please retry."), QStringLiteral("Import failed. Please retry.")},
        {Flow::automatic, failure, false, QStringLiteral("(Auto) Import failed. Please retry."),
         QStringLiteral("(Auto) Import failed. Please retry.")},
        {Flow::user, std::make_exception_ptr(CancelledError()), false, QStringLiteral("Upload cancelled."), std::nullopt},
        {Flow::user, failure, true, QStringLiteral("Upload cancelled."), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sessionText.toStdString());
        // The rows share one model, so the session and failure text of the row before have to go
        // first.
        model->assets().resetUploadNotificationState();
        const std::optional<QUuid> session = notifications().beginAssetProcessingProgress(std::nullopt, c.flow);
        CancellationToken cancellation;
        if (c.cancelled)
            cancellation.cancel();
        // Cancellation can arrive as the error or through the token. In the last row the error is
        // a plain failure but the token is cancelled, and the cancellation decides the outcome.
        notifications().failUserAssetUpload(c.error, session, c.flow, cancellation);
        EXPECT_EQ(tracker().phase(), Phase::failed);
        EXPECT_EQ(tracker().statusText(), c.sessionText);
        EXPECT_EQ(notifications().uploadNotification() ? std::optional(notifications().uploadNotification()->statusText) : std::nullopt,
                  c.notification);
    }

    // A resumed batch never touches the notification; its session fails with the plain text.
    model->assets().resetUploadNotificationState();
    const std::optional<QUuid> shown = notifications().beginAssetProcessingProgress(std::nullopt, Flow::user);
    // The user session is still working, so this id belongs to a separate, queued session, and
    // failing it must leave the user's notification as it was.
    const std::optional<QUuid> rehydrate = *notifications().resolveUploadProgressSessionId(std::nullopt, Flow::rehydrate, QStringLiteral("r"), Phase::ingest);
    const std::optional<UploadNotificationState> before = notifications().uploadNotification();
    notifications().failUserAssetUpload(failure, rehydrate, Flow::rehydrate);
    EXPECT_EQ(notifications().uploadNotification(), before);
    (void)shown;

    // The user session's notification is still up at this point, so this call is what takes it
    // down.
    notifications().reportNoAssetsImported(std::nullopt);
    EXPECT_FALSE(notifications().uploadNotification());
}

TEST_F(NotificationFixture, LargeFilesAreThoseAboveOneHundredMillionBytes)
{
    AssetModel exactly;
    exactly.fileSize = 100'000'000;
    AssetModel above;
    above.fileSize = 100'000'001;
    AssetModel unknown;
    // The limit is exclusive: 100,000,000 bytes is not large, 100,000,001 is. A record without a
    // size does not count as large.
    EXPECT_FALSE(notifications().makeUploadNotificationState(QStringLiteral("t"), {exactly, unknown}, false, std::nullopt).hasLargeFiles);
    const UploadNotificationState state = notifications().makeUploadNotificationState(QStringLiteral("t"), {above}, true, QStringLiteral("(Auto)"));
    EXPECT_TRUE(state.hasLargeFiles);
    EXPECT_EQ(state.statusText, QStringLiteral("(Auto) t"));
}

TEST_F(NotificationFixture, TheTeardownGivesFreshLimitersAndClearsTheNotificationState)
{
    // Keeping this pointer holds the old limiter alive, so its address cannot be reused and the
    // comparison after the teardown is reliable.
    const std::shared_ptr<FIFOPermitLimiter> uploads = model->assets().projectUploadPermitLimiter();
    ASSERT_TRUE(uploads);
    EXPECT_EQ(uploads->limit(), 24);
    EXPECT_EQ(model->assets().projectPreprocessPermitLimiter()->limit(), 50);
    (void)notifications().beginAssetProcessingProgress(std::nullopt, Flow::user);
    // Leaves a remembered dismissal id for the teardown to clear; the retry context is set for the
    // same reason.
    notifications().dismissUploadNotification();
    model->assets().setAssetsReadyRetryContext(AssetsReadyRetryContext{QUuid::createUuid(), {}, Flow::user});

    runTask(model->assets().cancelUploadActivity());
    EXPECT_NE(model->assets().projectUploadPermitLimiter(), uploads);
    EXPECT_FALSE(notifications().uploadNotification());
    EXPECT_FALSE(notifications().dismissedUploadNotificationSessionId());
    EXPECT_FALSE(model->assets().assetsReadyRetryContext());
    EXPECT_FALSE(tracker().sessionId());
}

} // namespace
