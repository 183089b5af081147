/*
 * Exercises the path of an asset from admission to a finalised record in the open project, and the
 * pure rules that path relies on. Fixture tests first admit files, then hand the admitted records,
 * and for a user's batch the tracker's session, to the lifecycle run. Project, tracker,
 * notification, saver and log are state shared by both steps, so the tests read them between and
 * after the calls. Several tests hold a save or an upload half way, change the project and then
 * let it go on. The plain tests call ProjectAssets functions on hand-made records, with no model
 * involved.
 */
#include "AssetLifecycleTestKit.h"

#include "Quorvel/editor/project-view-model/AssetLifecycleErrors.h"
#include "Quorvel/editor/project-view-model/WorkspaceFinalizationNames.h"
#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/UuidText.h"
#include "tests/testkit/LoggedText.h"

using namespace quorvel;
using quorvel::testing::runTask;
using Flow = AssetUploadPipeline::UploadFlow;
using Phase = UploadProgressTracker::Phase;

namespace {

// Adds a blocking form of admission to the fixture. It returns once the admission task has
// finished, so a test can look at the project and the tracker straight away.
class AssetLifecycleTest : public quorvel::testing::AssetLifecycleFixture {
protected:
    QList<AssetModel> admit(const QStringList &paths, Flow flow, QList<double> *progress = nullptr)
    {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        // Stays empty when the test passes no list, so admission also has to cope with a handler
        // that cannot be called.
        ProjectViewModel::ProgressHandler handler;
        if (progress)
            handler = [progress](double value) { progress->append(value); };
        return runTask(model->assets().admitAssetsFromURLs(urls, AssetModel::ImportMethod::filePicker, handler, std::nullopt,
                                                  {0.0, 1.0}, std::nullopt, flow));
    }
};

TEST_F(AssetLifecycleTest, AUserBatchIsAdmittedThenCarriedToAssetsReady)
{
    QList<double> step1;
    const QList<AssetModel> admitted = admit({image(QStringLiteral("clip.png"))}, Flow::user, &step1);
    ASSERT_EQ(admitted.size(), 1);
    // A batch of one file reports exactly two values, the start and the end of the range passed to
    // admission.
    EXPECT_EQ(step1, (QList<double>{0.0, 1.0}));
    EXPECT_EQ(projectAssets().size(), 1) << "the first evaluation adds the record";
    EXPECT_EQ(model->assets().runtimeAssetFlows().value(admitted[0].assetKey), Flow::user);
    EXPECT_EQ(model->imports().userInitiatedPendingAssets().size(), 1);
    // Admitting a user's batch opens a session. It is read here and passed to the run below, so
    // that both steps report to the same one.
    const std::optional<QUuid> session = tracker().sessionId();
    ASSERT_TRUE(session);
    EXPECT_EQ(tracker().step1Progress(), 1.0);

    const QList<AssetModel> finalized =
        runTask(model->assets().runAssetLifecycleStateMachine(admitted, {}, session, Flow::user, false));
    ASSERT_EQ(finalized.size(), 1);
    const AssetModel &asset = finalized[0];
    // The published path and the file on disk are checked separately, since a record could name a
    // place to which nothing was copied.
    EXPECT_TRUE(asset.publishedRelativePath().has_value()) << asset.filePath().toStdString();
    EXPECT_TRUE(QFile::exists(asset.filePath()));
    ASSERT_TRUE(model->assets().uploadNotifications().uploadNotification());
    EXPECT_EQ(model->assets().uploadNotifications().uploadNotification()->statusText, QStringLiteral("Assets ready!"));
    EXPECT_TRUE(model->assets().uploadNotifications().uploadNotification()->isComplete);
    EXPECT_EQ(tracker().phase(), Phase::complete);
    EXPECT_TRUE(model->imports().userInitiatedPendingAssets().isEmpty());
    // Still one record after the run: finalisation has to update the admitted entry, and a second
    // entry with the new path would be a duplicate.
    ASSERT_EQ(projectAssets().size(), 1);
    EXPECT_EQ(projectAssets()[0].filePath(), asset.filePath()) << "the finalised record replaced the admitted one";
    EXPECT_FALSE(saver.written.isEmpty());
    EXPECT_FALSE(model->assets().assetsReadyRetryContext());
    EXPECT_FALSE(model->opening().workspaceAssetWatcher().isPaused()) << "finalisation's pause ended with it";
}

// WebM, MKV and AVI are not project media: each refused file is named to the user with its
// reason, beside the files that came in or when none did.
TEST_F(AssetLifecycleTest, EveryRefusedFileOfABatchIsNamedWithItsReason)
{
    const QString webm = source(QStringLiteral("interview.webm"));
    const QString mkv = source(QStringLiteral("b-roll.mkv"));
    const QList<AssetModel> admitted = admit({image(QStringLiteral("clip.png")), webm, mkv}, Flow::user);
    ASSERT_EQ(admitted.size(), 1);
    // Reasons are joined by a newline in the order of the batch, and the accepted clip.png adds no
    // line of its own.
    EXPECT_EQ(model->errors().toolbarErrorDescription(),
              QStringLiteral("Unsupported file type: interview.webm\nUnsupported file type: b-roll.mkv"));

    // Clears the first batch's text, so what is read below can come from the second batch alone.
    model->errors().setToolbarError(nullptr);
    EXPECT_TRUE(admit({source(QStringLiteral("old.avi"))}, Flow::user).isEmpty());
    EXPECT_EQ(tracker().statusText(), QStringLiteral("No assets were imported."));
    EXPECT_EQ(model->errors().toolbarErrorDescription(), QStringLiteral("Unsupported file type: old.avi"));
}

TEST_F(AssetLifecycleTest, AProjectSwitchWhileAdmissionSavesWritesNothingIntoTheNextProject)
{
    // Parks the save that admission makes, which opens a window for the project switch between
    // adding the record and finishing the write.
    saver.holdWrites = true;
    QCoro::Task<QList<AssetModel>> admitting =
        model->assets().admitAssetsFromURLs({QUrl::fromLocalFile(image(QStringLiteral("late.png")))}, AssetModel::ImportMethod::filePicker,
                                   {}, std::nullopt, {0.0, 1.0}, std::nullopt, Flow::user);
    // Waiting for a held write proves that admission has reached its save. Switching earlier would
    // test a different moment.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return !saver.held.empty(); }, std::chrono::seconds(30)));
    const Project next = Project::newEmpty(QStringLiteral("Next"));
    model->setCurrentProject(next);
    // Holding ends before the parked write is released, so that a save made after it would go
    // through and not leave the task waiting.
    saver.holdWrites = false;
    saver.releaseOne();
    const auto failure = quorvel::testing::taskError<IngestionError>(std::move(admitting));
    ASSERT_TRUE(failure);
    // The admission has to fail and not return an empty list, because its caller would otherwise
    // take the batch as handled in the project that is now open.
    EXPECT_EQ(failure->errorCase(), IngestionError::Case::invalidProjectId);
    EXPECT_EQ(model->project()->id, next.id);
    EXPECT_TRUE(projectAssets().isEmpty());
    EXPECT_TRUE(model->imports().userInitiatedPendingAssets().isEmpty()) << "the batch is not the next project's";
}

TEST_F(AssetLifecycleTest, ACancelledRunLeavesNoNotificationAndEndsItsSession)
{
    const QList<AssetModel> admitted = admit({image(QStringLiteral("clip.png"))}, Flow::user);
    const std::optional<QUuid> session = tracker().sessionId();
    CancellationToken cancellation;
    // Cancelled before the run starts, so the outcome does not depend on how far an upload got.
    // The run must still tidy up: it throws to its caller, ends the tracker's session as failed
    // and takes down the notification that admission put up.
    cancellation.cancel();
    EXPECT_THROW(runTask(model->assets().runAssetLifecycleStateMachine(admitted, {}, session, Flow::user, false, cancellation)),
                 CancelledError);
    EXPECT_FALSE(model->assets().uploadNotifications().uploadNotification());
    EXPECT_EQ(tracker().phase(), Phase::failed);
    EXPECT_EQ(tracker().statusText(), QStringLiteral("Upload cancelled."));
    // A cancelled run offers no retry, unlike a run whose uploads failed.
    EXPECT_FALSE(model->assets().assetsReadyRetryContext());
    EXPECT_TRUE(model->assets().pendingPreferredNames().isEmpty()) << "the run took the batch's preferred names";
}

TEST_F(AssetLifecycleTest, AFailedBatchPublishesItsRetryContextOnlyWithoutPartialFailures)
{
    failUploads = true;
    // The order matters. The pass without partial failures comes first and leaves a retry context
    // behind, so the second pass also shows that the older context does not survive into a batch
    // that must not offer one.
    for (const bool partial : {false, true}) {
        SCOPED_TRACE(partial);
        const QList<AssetModel> admitted =
            admit({image(partial ? QStringLiteral("b.png") : QStringLiteral("a.png"), QSize(30, 30))}, Flow::user);
        ASSERT_EQ(admitted.size(), 1);
        const std::optional<QUuid> session = tracker().sessionId();
        // The run rethrows the failure in both passes, and the flag affects just what is published
        // for a retry.
        EXPECT_ANY_THROW(runTask(model->assets().runAssetLifecycleStateMachine(admitted, {}, session, Flow::user, partial)));
        EXPECT_EQ(tracker().phase(), Phase::failed);
        if (partial) {
            EXPECT_FALSE(model->assets().assetsReadyRetryContext());
            continue;
        }
        ASSERT_TRUE(model->assets().assetsReadyRetryContext());
        ASSERT_EQ(model->assets().assetsReadyRetryContext()->pendingAssets.size(), 1);
        // The context has to carry the admitted asset under its own key and flow, as a retry under
        // a new key would no longer match the record in the project.
        EXPECT_EQ(model->assets().assetsReadyRetryContext()->pendingAssets[0].assetKey, admitted[0].assetKey);
        EXPECT_EQ(model->assets().assetsReadyRetryContext()->flow, Flow::user);
    }
}

TEST_F(AssetLifecycleTest, AdmissionWithoutProjectOrFilesBeginsNothingOrReportsNothingImported)
{
    model->setCurrentProject(std::nullopt);
    QList<double> calls;
    // With no project open, admission throws before it reports progress or opens a session, which
    // is why the list stays empty and the tracker has no session id.
    EXPECT_THROW(admit({image(QStringLiteral("clip.png"))}, Flow::user, &calls), IngestionError);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(tracker().sessionId());

    model->setCurrentProject(openProject);
    // The path is never created, so the batch ends up empty. That is no error: the call returns an
    // empty list, still reports progress twice, beginning at 0.0, and leaves the explanation in
    // the tracker's status text.
    const QList<AssetModel> none = admit({sources.filePath(QStringLiteral("missing.png"))}, Flow::user, &calls);
    EXPECT_TRUE(none.isEmpty());
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0], 0.0);
    EXPECT_EQ(tracker().statusText(), QStringLiteral("No assets were imported."));
    EXPECT_FALSE(model->assets().uploadNotifications().uploadNotification());
}

// Builds an image record without touching the disk, so the path need not exist. Each call draws a
// new key, which makes two records with the same path two different assets. To get a changed
// version of one asset, copy the record and keep its key.
AssetModel asset(const QString &path, std::optional<QString> md5 = std::nullopt)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.type = AssetModelType::image;
    fields.workspaceContentMD5 = md5;
    return AssetModel::make(fields);
}

TEST_F(AssetLifecycleTest, TheStaleAutoFilterDropsRemovedOrRewrittenAssetsAndCancelsThem)
{
    const AssetModel kept = asset(sources.filePath(QStringLiteral("kept.png")), QStringLiteral("abc"));
    const AssetModel rewritten = asset(sources.filePath(QStringLiteral("rewritten.png")), QStringLiteral("old"));
    const AssetModel removed = asset(sources.filePath(QStringLiteral("removed.png")));
    Project withAssets = openProject;
    // The live project holds two of the three assets. The third is known to the run alone, as if
    // it had been deleted in the meantime.
    withAssets.draft.timeline.assets = {kept, rewritten};
    model->setCurrentProject(withAssets);

    AssetModel incomingKept = kept;
    // Spaces and a newline around the fingerprint must not count as a change: the incoming value
    // still matches the live 'abc' and the asset is kept.
    incomingKept.workspaceContentMD5 = QStringLiteral("  abc\n");
    AssetModel incomingRewritten = rewritten;
    incomingRewritten.workspaceContentMD5 = QStringLiteral("new");
    AssetPreprocessingResult keptResult;
    // Preprocessing results carry the key as text, so they have to be built with the same uuidText
    // form that the filter compares.
    keptResult.assetKey = uuidText(kept.assetKey);
    AssetPreprocessingResult droppedResult;
    droppedResult.assetKey = uuidText(removed.assetKey);

    // The removed asset would be dropped from an automatic run, which makes it the strongest input
    // for showing that a user's run passes through.
    const auto user = model->assets().filterStaleAutoLifecycleAssets(AssetUploadPipeline::TransitionEvent::uploadCompleted,
                                                            {removed}, {droppedResult}, Flow::user, true);
    EXPECT_EQ(user.kept.size(), 1) << "user runs are never filtered";

    // Three assets go in and one comes out. The fingerprint 'new' differs from the live 'old', the
    // removed asset has no live record, and the result belonging to the removed asset is dropped
    // along with it.
    const auto filtered = model->assets().filterStaleAutoLifecycleAssets(AssetUploadPipeline::TransitionEvent::uploadCompleted,
                                                                {incomingKept, incomingRewritten, removed},
                                                                {keptResult, droppedResult}, Flow::automatic, true);
    ASSERT_EQ(filtered.kept.size(), 1);
    EXPECT_EQ(filtered.kept[0].assetKey, kept.assetKey);
    EXPECT_EQ(filtered.dropped, (QSet<QUuid>{rewritten.assetKey, removed.assetKey}));
    ASSERT_EQ(filtered.preprocessingResults.size(), 1);
    EXPECT_EQ(filtered.preprocessingResults[0].assetKey, keptResult.assetKey);
    // Marking the key as cancelled outlasts this call, so the rest of the pipeline can see that
    // the asset is no longer wanted.
    EXPECT_TRUE(model->assets().externallyCancelledAssetKeys().contains(removed.assetKey));
    const QString log = quorvel::testing::loggedText();
    EXPECT_TRUE(log.contains(QStringLiteral("assetKey=%1 reason=live asset missing").arg(uuidText(removed.assetKey))));
    EXPECT_TRUE(log.contains(QStringLiteral("reason=workspaceContentMD5 mismatch incoming='new' live='old'")));
}

TEST_F(AssetLifecycleTest, AnAutomaticRunForAnAssetTheProjectDroppedEndsWithoutWritingIt)
{
    const QList<AssetModel> admitted = admit({image(QStringLiteral("gone.png"))}, Flow::automatic);
    ASSERT_EQ(admitted.size(), 1);
    EXPECT_EQ(model->assets().uploadNotifications().uploadNotification()->statusText, QStringLiteral("(Auto) Uploading assets..."));
    // Takes the record away between admission and the run, so the first transition, uploadStarted,
    // already finds no live asset.
    model->mutateProjectInMemory([](Project &project) { project.draft.timeline.assets.clear(); });

    const QList<AssetModel> finalized =
        runTask(model->assets().runAssetLifecycleStateMachine(admitted, {}, std::nullopt, Flow::automatic, true));
    // Being superseded is a quiet end: the run returns an empty list where a failed upload would
    // throw.
    EXPECT_TRUE(finalized.isEmpty());
    EXPECT_TRUE(model->assets().externallyCancelledAssetKeys().contains(admitted[0].assetKey));
    EXPECT_TRUE(projectAssets().isEmpty()) << "the dropped record is never written back";
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("Dropping superseded .auto lifecycle transition event=uploadStarted")));
}

// Another project opened while a run uploads: an automatic run drops its transitions from then on
// and its asset goes no further; a user's run keeps reporting. Neither writes into the new project.
TEST_F(AssetLifecycleTest, ARunWhoseProjectWasReplacedGoesOnWithoutWritingIntoTheNewOne)
{
    const struct {
        const char *name;
        Flow flow;
        bool dropped;
    } cases[] = {
        {"automatic", Flow::automatic, true},
        {"user", Flow::user, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case leaves the other project open, so each case has to go back to its own
        // before it admits anything.
        model->setCurrentProject(openProject);
        const QList<AssetModel> admitted = admit({image(QStringLiteral("%1.png").arg(QLatin1String(c.name)))}, c.flow);
        ASSERT_EQ(admitted.size(), 1);
        // Requests and uploaded keys add up over both cases. Counts taken here let the later
        // checks look at this case's growth alone.
        const qsizetype preprocessBefore = backend.requests(QStringLiteral("/assets/preprocess")).size();
        // Holds the upload at the gate, so that the project can be replaced while the upload is
        // certainly under way.
        uploadGate.emplace();
        const qsizetype uploadsBefore = uploadedKeys.size();
        // The notification's line at each report of progress.
        QStringList reported;
        QCoro::Task<QList<AssetModel>> running = model->assets().runAssetLifecycleStateMachine(
            admitted,
            [&](double) {
                const auto &shown = model->assets().uploadNotifications().uploadNotification();
                // An automatic run may have no notification left at this point, so an absent one
                // is recorded as an empty line and not dereferenced.
                reported.append(shown ? shown->statusText : QString());
            },
            std::nullopt, c.flow, true);
        ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return uploadedKeys.size() > uploadsBefore; }, std::chrono::seconds(30)));
        const Project other = Project::newEmpty(QStringLiteral("Other"));
        model->setCurrentProject(other);
        // Lines from before the switch are discarded. The analysing text found later was therefore
        // reported after the project had been replaced.
        reported.clear();
        uploadGate->resume();
        const QList<AssetModel> finalized = runTask(std::move(running));
        uploadGate.reset();

        EXPECT_EQ(model->project()->id, other.id);
        EXPECT_TRUE(projectAssets().isEmpty()) << "nothing of the old run lands in the project open now";
        // The asset key is part of the expected line, so the entry logged by the automatic case
        // cannot satisfy or spoil the check for the user's case.
        const QString drop = QStringLiteral("Dropping superseded .auto lifecycle transition event=uploadCompleted assetKey=%1 reason=live asset missing")
                                 .arg(uuidText(admitted[0].assetKey));
        EXPECT_EQ(quorvel::testing::loggedText().contains(drop), c.dropped);
        EXPECT_EQ(model->assets().externallyCancelledAssetKeys().contains(admitted[0].assetKey), c.dropped);
        EXPECT_EQ(backend.requests(QStringLiteral("/assets/preprocess")).size() > preprocessBefore, !c.dropped)
            << "a dropped asset is not sent for preprocessing";
        EXPECT_EQ(finalized.isEmpty(), c.dropped);
        EXPECT_EQ(reported.contains(QStringLiteral("🤖 AI is analyzing your asset(s)...")), !c.dropped)
            << "the user's run keeps its notification and progress going: " << reported.join(u'|').toStdString();
    }
}

TEST(AssetTransitions, EachEventPresentsItsStageAndOnlyTheEndOfPreprocessingMarksIt)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/nowhere/clip.png"));
    fields.type = AssetModelType::image;
    AssetModel asset = AssetModel::make(fields);
    // The record says preprocessing finished, its checkpoints say not yet: a transition keeps them.
    asset.preprocessingCompleted = true;
    asset.runtimeCheckpointState.preprocessed = false;
    using Event = AssetUploadPipeline::TransitionEvent;
    using Stage = AssetModel::RuntimePresentationStage;
    // An empty stage means the transition clears the presentation stage and shows nothing for the
    // asset.
    struct Case {
        Event event;
        std::optional<Stage> stage;
        bool preprocessed;
    };
    // The preprocessed checkpoint turns true for two events, the end of preprocessing and the end
    // of finalisation. The other four leave it false even though the record's own
    // preprocessingCompleted is true.
    const QList<Case> cases{{Event::uploadStarted, Stage::upload, false},
                            {Event::uploadCompleted, Stage::preprocess, false},
                            {Event::preprocessingCompleted, Stage::finalize, true},
                            {Event::failedCore, Stage::failed, false},
                            {Event::finalizeCompleted, std::nullopt, true},
                            {Event::removed, std::nullopt, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(AssetUploadPipeline::transitionEventName(c.event).toStdString());
        // Each case starts from the same unchanged record, so no event builds on the result of an
        // earlier one.
        const AssetModel after = ProjectAssets::applyTransitionEvent(c.event, {asset}).at(0);
        EXPECT_EQ(after.runtimeCheckpointState.presentationStage, c.stage);
        EXPECT_EQ(after.runtimeCheckpointState.preprocessed, c.preprocessed);
        EXPECT_TRUE(after.runtimeCheckpointState.converted) << "an image plays as it is";
        // Holds for uploadCompleted too: that event moves the presentation on to preprocessing but
        // does not set the uploaded checkpoint.
        EXPECT_FALSE(after.runtimeCheckpointState.uploaded);
    }
}

TEST(AssetUpdateBatches, DuplicateKeysThrowEachKeyOnceSortedAndUniqueBatchesPass)
{
    // Fixed keys at the two ends of the range make the sorted order predictable. The third key is
    // random and must not be reported, as it occurs once.
    const QUuid low = QUuid(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    const QUuid high = QUuid(QStringLiteral("{F0000000-0000-0000-0000-000000000000}"));
    AssetModel a;
    a.assetKey = high;
    AssetModel b;
    b.assetKey = low;
    AssetModel c;
    c.assetKey = QUuid::createUuid();
    EXPECT_NO_THROW(ProjectAssets::ensureUniqueAssetKeys({a, b, c}, QStringLiteral("ctx")));
    try {
        // The high key appears three times and the low one twice, with the high one first. The
        // error must still name each once, low before high, so neither the number of repeats nor
        // the batch order shows through.
        ProjectAssets::ensureUniqueAssetKeys({a, b, a, c, b, a}, QStringLiteral("ctx"));
        ADD_FAILURE() << "no error";
    } catch (const PipelineAssetUpdateConsistencyError &error) {
        EXPECT_EQ(error.keys(), (QList<QUuid>{low, high}));
        EXPECT_EQ(error.description(), QStringLiteral("Finalized asset batch contained duplicate asset keys: ") + uuidText(low)
                                           + QStringLiteral(", ") + uuidText(high));
    }
}

TEST(AssetBatchStatus, EachRuleOfTheTableInItsOrder)
{
    // Sets the four checkpoints in the order converted, uploaded, preprocessed, finalized, then
    // the stage. A stage left out stays empty, and the status must then follow from the
    // checkpoints alone.
    const auto with = [](bool converted, bool uploaded, bool preprocessed, bool finalized,
                         std::optional<AssetModel::RuntimePresentationStage> stage = std::nullopt) {
        AssetModel model;
        model.assetKey = QUuid::createUuid();
        model.runtimeCheckpointState = {converted, uploaded, preprocessed, finalized, stage};
        return model;
    };
    const AssetModel done = with(true, true, true, true);
    const AssetModel uploading = with(true, false, false, false);
    const AssetModel failed = with(true, true, false, false, AssetModel::RuntimePresentationStage::failed);
    const AssetModel analysing = with(true, true, false, false);
    const AssetModel finalizing = with(true, true, true, false, AssetModel::RuntimePresentationStage::finalize);
    struct Case {
        QList<AssetModel> assets;
        Flow flow;
        Phase phase;
        QString text;
        bool complete;
        bool preprocessing;
    };
    // Mixed batches show which rule wins. A failed asset outranks one still uploading, uploading
    // outranks done, and analysing outranks finalizing, so the batch counts as complete when every
    // asset in it is done. An empty batch reads as uploading, not as complete. The '(Auto)' prefix
    // belongs to the automatic flow, and rehydrate shows the plain text.
    const QList<Case> cases{
        {{}, Flow::user, Phase::upload, QStringLiteral("Uploading assets..."), false, false},
        {{uploading, failed}, Flow::user, Phase::failed, QStringLiteral("Import failed. Please retry."), false, true},
        {{done, uploading}, Flow::automatic, Phase::upload, QStringLiteral("(Auto) Uploading assets..."), false, false},
        {{done, analysing, finalizing}, Flow::user, Phase::preprocess, QStringLiteral("🤖 AI is analyzing your asset(s)..."), false, true},
        {{done, finalizing}, Flow::rehydrate, Phase::finalize, QStringLiteral("Finalizing assets..."), false, false},
        {{done, done}, Flow::automatic, Phase::complete, QStringLiteral("(Auto) Assets ready!"), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto status = ProjectAssets::batchPipelineStatus(c.assets, c.flow);
        EXPECT_EQ(status.notificationStep.phase, c.phase);
        EXPECT_EQ(status.notificationStep.statusText, c.text);
        EXPECT_EQ(status.notificationStep.isComplete, c.complete);
        EXPECT_EQ(status.isPreprocessing, c.preprocessing);
    }
    // The finalized checkpoint alone does not decide the spinner. A converted asset that lacks its
    // upload still spins although it is finalized, while one with finalized as its sole checkpoint
    // does not.
    EXPECT_TRUE(ProjectAssets::showsProcessingSpinner(with(true, false, true, true)));
    EXPECT_FALSE(ProjectAssets::showsProcessingSpinner(done));
    EXPECT_FALSE(ProjectAssets::showsProcessingSpinner(with(false, false, false, true)));
}

TEST_F(AssetLifecycleTest, FinalizationNamesAvoidTheFolderTheProjectAndEachOtherIgnoringCaseWhenAsked)
{
    const QString videos = QDir(assetsFolder()).filePath(QStringLiteral("video"));
    // The folder has to exist first, because opening a file for writing creates the file but not
    // its parent directories.
    QDir().mkpath(videos);
    QFile(videos + QStringLiteral("/Clip.mp4")).open(QIODevice::WriteOnly);
    QFile(videos + QStringLiteral("/.hidden.mp4")).open(QIODevice::WriteOnly);
    QFile(videos + QStringLiteral("/own.mp4")).open(QIODevice::WriteOnly);
    // A directory takes up a name just as a file does, so this one must turn up among the reserved
    // names.
    QDir().mkpath(videos + QStringLiteral("/folder.mp4"));

    // Separates where the file lies now from the name it would like to have, which lets two
    // sources, a.mp4 and b.mp4, both ask for clip.mp4.
    const auto video = [](const QString &path, const QString &name) {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = AssetModelType::video;
        fields.humanReadableFileName = name;
        return AssetModel::make(fields);
    };
    const AssetModel own = video(videos + QStringLiteral("/own.mp4"), QStringLiteral("own.mp4"));
    const AssetModel first = video(sources.filePath(QStringLiteral("a.mp4")), QStringLiteral("clip.mp4"));
    const AssetModel second = video(sources.filePath(QStringLiteral("b.mp4")), QStringLiteral("clip.mp4"));
    const AssetModel elsewhere = video(sources.filePath(QStringLiteral("later.mp4")), QStringLiteral("later.mp4"));

    // The first list is the batch being named and the second also holds an asset outside it. That
    // asset's name has to be reserved although no such file lies in the folder yet.
    const auto scan = WorkspaceFinalizationNames::scanWorkspaceAssetsDirectory(project, {own, first, second},
                                                                     {own, first, second, elsewhere});
    EXPECT_EQ(scan.reservedNames.size(), 5);
    // The hidden file is skipped, and own.mp4 is left out because it belongs to an asset of the
    // batch, which may keep its name. Clip.mp4 retains its capital, since ignoring case is left to
    // the naming step.
    EXPECT_EQ(scan.reservedNames.value(QStringLiteral("video")),
              (QSet<QString>{QStringLiteral("Clip.mp4"), QStringLiteral("folder.mp4"), QStringLiteral("later.mp4")}));

    // Ignoring case, clip.mp4 clashes with Clip.mp4 and becomes clip_1.mp4. The second asset finds
    // both of those taken and becomes clip_2.mp4.
    const auto insensitive = WorkspaceFinalizationNames::uniqueWorkspaceFileNames({own, first, second}, scan.reservedNames, false);
    EXPECT_EQ(insensitive.value(own.assetKey), QStringLiteral("own.mp4"));
    EXPECT_EQ(insensitive.value(first.assetKey), QStringLiteral("clip_1.mp4"));
    EXPECT_EQ(insensitive.value(second.assetKey), QStringLiteral("clip_2.mp4"));
    // With case respected, Clip.mp4 is a different name, so the first asset gets clip.mp4 as asked
    // and the second has to avoid just that one.
    const auto sensitive = WorkspaceFinalizationNames::uniqueWorkspaceFileNames({first, second}, scan.reservedNames, true);
    EXPECT_EQ(sensitive.value(first.assetKey), QStringLiteral("clip.mp4"));
    EXPECT_EQ(sensitive.value(second.assetKey), QStringLiteral("clip_1.mp4"));
}

TEST_F(AssetLifecycleTest, AnAddedAssetIsOnDiskBeforeItsUploadStartsAndItsCallerCanAwaitThat)
{
    saver.holdWrites = true;
    // A recorded fingerprint lets the upload start without hashing, so nothing but the save
    // stands between the add and the upload.
    const AssetModel take = asset(image(QStringLiteral("take.png")), QStringLiteral("5d41402abc4b2a76b9719d911017c592"));
    QCoro::Task<> adding = model->addAsset(take);
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return saver.held.size() == 1; }, std::chrono::seconds(30)));
    // Runs whatever the add has already posted, so an upload that did not wait for the save would
    // be visible in the checks below.
    ASSERT_TRUE(quorvel::testing::runEventsPostedSoFar());
    EXPECT_EQ(projectAssets().size(), 1) << "the record is in the open project while it is written";
    EXPECT_FALSE(adding.isReady()) << "the caller waits for the save";
    EXPECT_TRUE(uploadedKeys.isEmpty()) << "no upload before the record is on disk";

    saver.releaseOne();
    // The caller's task ends with the save, not with the upload, which is why the upload is waited
    // for separately further down.
    runTask(std::move(adding));
    ASSERT_EQ(saver.written.size(), 1);
    ASSERT_EQ(saver.written[0].draft.timeline.assets.size(), 1);
    EXPECT_EQ(saver.written[0].draft.timeline.assets[0].assetKey, take.assetKey);
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return !uploadedKeys.isEmpty(); }, std::chrono::seconds(30)));
    // The upload goes out under the fingerprint recorded on the asset, and exactly once.
    EXPECT_EQ(uploadedKeys, QStringList{*take.workspaceContentMD5});
}

TEST_F(AssetLifecycleTest, PipelineUpdatesReplaceInPlaceAndNeverAppend)
{
    const AssetModel present = asset(sources.filePath(QStringLiteral("present.png")));
    Project withAsset = openProject;
    withAsset.draft.timeline.assets = {present};
    model->setCurrentProject(withAsset);
    AssetModel updated = present;
    updated.gcsUri = QStringLiteral("gs://bucket/x");
    // One update matches a record by key and the other matches none. The unknown one has to be
    // ignored, since adding it would bring back an asset the user removed while its pipeline was
    // running.
    runTask(model->assets().applyPipelineAssetUpdates({updated, asset(sources.filePath(QStringLiteral("stranger.png")))}));
    ASSERT_EQ(projectAssets().size(), 1);
    EXPECT_EQ(projectAssets()[0].gcsUri, QStringLiteral("gs://bucket/x"));
}

} // namespace
