/*
 * Checks the decisions of the upload state machine: which stage an asset is in, and which action,
 * list presentation, watcher behaviour and progress text follow from it. asset() and atStage()
 * build records that fall into a wanted stage, and the tests evaluate them singly, as a batch and
 * after a failure, for the user, automatic and rehydrate flows. The evaluation returns plain
 * values, so nothing is uploaded or moved here. The order of the stages matters, because a batch
 * is judged by its least advanced asset.
 */
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"

#include "tests/testkit/TestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Pipeline = AssetUploadPipeline;
using Flow = Pipeline::UploadFlow;
using Stage = Pipeline::Stage;
using Phase = UploadProgressTracker::Phase;

class AssetStateMachineTest : public ::testing::Test {
protected:
    // An asset of `type` at `relative` below the scratch folder.
    AssetModel asset(const QString &relative, AssetModelType type, std::optional<QString> gcsUri = {},
                     std::optional<bool> preprocessed = {})
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(scratch.filePath(relative));
        fields.type = type;
        fields.gcsUri = gcsUri;
        // Left unset unless the caller gives a value, so "not known" stays apart from an explicit
        // false.
        fields.preprocessingCompleted = preprocessed;
        return AssetModel::make(fields);
    }
    // The stage is not stored in the record. It follows from file type, location, cloud URI and
    // the preprocessing flag, so each case sets just the combination that leads to the wanted
    // stage.
    AssetModel atStage(Stage stage)
    {
        switch (stage) {
        case Stage::convert:
            // Already has a cloud URI and is marked preprocessed, yet a HEIC image must be
            // converted first. Conversion outranks whatever else is done.
            return asset(QStringLiteral("in/photo.heic"), AssetModelType::image, QStringLiteral("gs://b/p"), true);
        case Stage::upload:
            return asset(QStringLiteral("ws/assets/image/photo.png"), AssetModelType::image);
        case Stage::preprocess:
            // Same file as in the upload case; the cloud URI alone moves it one stage on.
            return asset(QStringLiteral("ws/assets/image/photo.png"), AssetModelType::image, QStringLiteral("gs://b/p"));
        case Stage::finalize:
            // Uploaded and preprocessed, but still in staging and not below the assets folder, so
            // the move into the workspace is what remains.
            return asset(QStringLiteral("staging/photo.png"), AssetModelType::image, QStringLiteral("gs://b/p"), true);
        case Stage::done:
            break;
        }
        // A text asset is done once it is uploaded and in place. Its preprocessing flag is left
        // unset, which would hold an image at the preprocess stage.
        return asset(QStringLiteral("ws/assets/other/notes.txt"), AssetModelType::text, QStringLiteral("gs://b/n"));
    }
    testing::ScratchDir scratch;
};

TEST_F(AssetStateMachineTest, OneAssetPerStageForTheUserFlow)
{
    // One row holds the full set of decisions for a stage, so a change to any of them shows up
    // beside the others of that stage.
    struct Row {
        Stage stage;
        Pipeline::PipelineAction action;
        bool visible;
        bool spinner;
        bool asymptotic;
        Pipeline::WatcherAction watcher;
        Phase phase;
        QString text;
        bool complete;
    };
    using A = Pipeline::PipelineAction;
    using W = Pipeline::WatcherAction;
    // Converting and finalizing keep the asset out of the list, and finalizing also has the
    // watcher suppress its writes. Preprocessing is the one row with asymptotic progress, and done
    // is the one that is visible without a spinner.
    const Row rows[] = {
        {Stage::convert, A::convertAsset, false, false, false, W::none, Phase::ingest, QStringLiteral("Preparing assets..."), false},
        {Stage::upload, A::uploadToGCS, true, true, false, W::none, Phase::upload, QStringLiteral("Uploading assets..."), false},
        {Stage::preprocess, A::preprocessAsset, true, true, true, W::none, Phase::preprocess,
         QStringLiteral("🤖 AI is analyzing your asset(s)..."), false},
        {Stage::finalize, A::finalizeToWorkspace, false, false, false, W::suppressFinalizeWrites, Phase::finalize,
         QStringLiteral("Finalizing assets..."), false},
        {Stage::done, A::none, true, false, false, W::none, Phase::complete, QStringLiteral("Assets ready!"), true},
    };
    for (const Row &row : rows) {
        const AssetModel subject = atStage(row.stage);
        const Pipeline::StateMachineEvaluation evaluation =
            Pipeline::evaluateAsset(subject, Flow::user, Pipeline::ProjectMutationAction::apply);
        SCOPED_TRACE(evaluation.label.toStdString());
        EXPECT_EQ(evaluation.stage, row.stage);
        EXPECT_EQ(evaluation.action, row.action);
        // The row's visible value fills the first two fields, which agree in all five stages; the
        // third is the spinner.
        EXPECT_EQ(evaluation.derivedUX.assetListPresentation, (Pipeline::AssetListPresentation{row.visible, row.visible, row.spinner}));
        EXPECT_EQ(evaluation.derivedUX.projectMutation, Pipeline::ProjectMutationAction::apply);
        EXPECT_EQ(evaluation.derivedUX.beginsAsymptoticProgress, row.asymptotic);
        EXPECT_EQ(evaluation.watcherAction, row.watcher);
        EXPECT_EQ(evaluation.notificationStep, (Pipeline::NotificationStepDecision{row.phase, row.text, row.complete}));
        EXPECT_TRUE(evaluation.label.endsWith(QStringLiteral(" flow=user assets=1")));

        // The automatic flow puts "(Auto) " before the same text, while the rehydrate flow shows
        // it as the user flow does.
        const auto automatic = Pipeline::evaluateAsset(subject, Flow::automatic, Pipeline::ProjectMutationAction::apply);
        EXPECT_EQ(automatic.notificationStep.statusText, QStringLiteral("(Auto) ") + row.text);
        const auto rehydrated = Pipeline::evaluateAsset(subject, Flow::rehydrate, Pipeline::ProjectMutationAction::apply);
        EXPECT_EQ(rehydrated.notificationStep.statusText, row.text);
    }
}

TEST_F(AssetStateMachineTest, BatchesFollowTheirLeastAdvancedAssetAndShowTheFirst)
{
    // A batch of none counts as done and complete, not as an error, but it shows nothing in the
    // list, unlike a single finished asset.
    const auto empty = Pipeline::evaluateStateMachine(Flow::user, {});
    EXPECT_EQ(empty.stage, Stage::done);
    EXPECT_EQ(empty.action, Pipeline::PipelineAction::none);
    EXPECT_EQ(empty.derivedUX.assetListPresentation, Pipeline::AssetListPresentation{});
    EXPECT_EQ(empty.notificationStep, (Pipeline::NotificationStepDecision{Phase::complete, QStringLiteral("Assets ready!"), true}));
    EXPECT_EQ(empty.label, QStringLiteral("checkpoint stage=done flow=user assets=0"));
    EXPECT_EQ(Pipeline::evaluateStateMachine(Flow::automatic, {}).notificationStep.statusText,
              QStringLiteral("(Auto) Assets ready!"));

    // The two results come from different assets. The stage is upload, from the second and less
    // advanced one, but the presentation is that of the first, the finished one: visible without a
    // spinner. Swapping the two would turn the spinner on.
    const auto mixed = Pipeline::evaluateStateMachine(Flow::automatic, {atStage(Stage::done), atStage(Stage::upload)});
    EXPECT_EQ(mixed.stage, Stage::upload);
    EXPECT_EQ(mixed.action, Pipeline::PipelineAction::uploadToGCS);
    EXPECT_EQ(mixed.derivedUX.assetListPresentation, (Pipeline::AssetListPresentation{true, true, false}));
    // The label shortens the automatic flow to auto, unlike the enumerator's name.
    EXPECT_EQ(mixed.label, QStringLiteral("checkpoint stage=upload flow=auto assets=2"));
    // No mutation was passed, so the flow decides: automatic adds to the project, while rehydrate
    // applies to what is there.
    EXPECT_EQ(mixed.derivedUX.projectMutation, Pipeline::ProjectMutationAction::add);
    EXPECT_EQ(Pipeline::evaluateStateMachine(Flow::rehydrate, {atStage(Stage::upload)}).derivedUX.projectMutation,
              Pipeline::ProjectMutationAction::apply);

    // A cloud URI of blanks is no upload; an unconverted asset converts whatever else it has.
    EXPECT_EQ(asset(QStringLiteral("a.png"), AssetModelType::image, QStringLiteral(" \n")).derivedCheckpoints().stage(),
              Stage::upload);
    // The less advanced asset stands second here, so the result cannot simply be the stage of the
    // first.
    EXPECT_EQ(Pipeline::aggregateStage({atStage(Stage::finalize), atStage(Stage::convert)}), Stage::convert);
}

TEST_F(AssetStateMachineTest, FailuresCarryTheFlowsRetryTextExceptOnRehydrate)
{
    const AssetModel subject = atStage(Stage::preprocess);
    // A failure keeps the stage for the label, so one can see where it happened, but asks for no
    // further action. It is not marked complete either, since the text calls for a retry.
    const auto user = Pipeline::evaluateFailure(subject, Flow::user);
    EXPECT_EQ(user.label, QStringLiteral("checkpoint failed flow=user stage=preprocess"));
    EXPECT_EQ(user.action, Pipeline::PipelineAction::none);
    EXPECT_EQ(user.derivedUX.projectMutation, Pipeline::ProjectMutationAction::apply);
    EXPECT_FALSE(user.derivedUX.beginsAsymptoticProgress);
    EXPECT_EQ(user.notificationStep,
              (Pipeline::NotificationStepDecision{Phase::failed, QStringLiteral("Import failed. Please retry."), false}));
    EXPECT_EQ(Pipeline::evaluateFailure(subject, Flow::automatic).notificationStep.statusText,
              QStringLiteral("(Auto) Import failed. Please retry."));
    const auto rehydrated = Pipeline::evaluateFailure(subject, Flow::rehydrate);
    // Rehydration fails without telling the user: the notification step is the default one. The
    // label checked next still records the failure.
    EXPECT_EQ(rehydrated.notificationStep, Pipeline::NotificationStepDecision{});
    EXPECT_EQ(rehydrated.label, QStringLiteral("checkpoint failed flow=rehydrate stage=preprocess"));
}

TEST_F(AssetStateMachineTest, AutomaticImportsAndTransitionNames)
{
    AssetModel subject = atStage(Stage::upload);
    // asset() sets no import method, and a record without one does not count as automatic.
    EXPECT_FALSE(Pipeline::isAutomaticImport(subject));
    for (const auto method : {AssetModel::ImportMethod::generated, AssetModel::ImportMethod::workspace}) {
        subject.importMethod = method;
        EXPECT_TRUE(Pipeline::isAutomaticImport(subject));
    }
    subject.importMethod = AssetModel::ImportMethod::photoLibrary;
    EXPECT_FALSE(Pipeline::isAutomaticImport(subject));

    // Event names are matched by exact spelling. "UploadStarted" with a capital U is not
    // recognised and gives an empty result, not a default event.
    EXPECT_EQ(Pipeline::transitionEvent(QStringLiteral("finalizeCompleted")), Pipeline::TransitionEvent::finalizeCompleted);
    EXPECT_EQ(Pipeline::transitionEvent(QStringLiteral("removed")), Pipeline::TransitionEvent::removed);
    EXPECT_EQ(Pipeline::transitionEvent(QStringLiteral("UploadStarted")), std::nullopt);
    // The way back from event to name yields the enumerator's own spelling, the form that the
    // lookup above accepts.
    EXPECT_EQ(Pipeline::transitionEventName(Pipeline::TransitionEvent::failedCore), QStringLiteral("failedCore"));
}

} // namespace
} // namespace quorvel
