/*
 * Turns the checkpoints recorded on assets into decisions, and builds the next record of an asset
 * after a stage has changed it. A stage is derived first, from one asset or from a batch, and the
 * next action, the list presentation, the watcher action, the notification text and the log label
 * all follow from it. These evaluations are static and keep no state, so calling them again with
 * equal input gives an equal result. Only the retry pause reads a setting of the object, which the
 * constructor fixes once.
 */
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"

#include "platform/foundation/Sleep.h"

#include <QCoreApplication>
#include <QDir>

#include <cmath>
#include <limits>

namespace quorvel {
namespace {

using Pipeline = AssetUploadPipeline;

// The arguments are readable only once a QCoreApplication exists; before that Qt returns an empty
// list and the answer is false.
bool isRunningTests() { return QCoreApplication::arguments().contains(QStringLiteral("--run-tests")); }

UploadProgressAggregator weightedAggregator()
{
    UploadProgressAggregator aggregator;
    // The three weights add up to 1.
    aggregator.stepWeights = {0.1, 0.6, 0.3};
    return aggregator;
}

// The switch has no default, so the compiler can warn when a new stage is not handled. `done`
// leaves the switch and means that nothing is left to run.
Pipeline::PipelineAction actionOf(Pipeline::Stage stage)
{
    switch (stage) {
    case Pipeline::Stage::convert:
        return Pipeline::PipelineAction::convertAsset;
    case Pipeline::Stage::upload:
        return Pipeline::PipelineAction::uploadToGCS;
    case Pipeline::Stage::preprocess:
        return Pipeline::PipelineAction::preprocessAsset;
    case Pipeline::Stage::finalize:
        return Pipeline::PipelineAction::finalizeToWorkspace;
    case Pipeline::Stage::done:
        break;
    }
    return Pipeline::PipelineAction::none;
}

// How the project's asset list shows the first asset of the list.
Pipeline::AssetListPresentation presentationOf(const QList<AssetModel> &assets)
{
    // An empty list has no first asset to read, so it gets the default presentation: hidden,
    // unusable and without a spinner.
    if (assets.isEmpty())
        return {};
    const AssetModel::DerivedCheckpoints flags = assets.first().derivedCheckpoints();
    const bool visible = flags.finalized && flags.converted;
    // The spinner stays while a visible asset still lacks its upload or its preprocessing.
    // Finalized and converted but not uploaded gives {true, true, true}; with all four flags set
    // the result is {true, true, false}.
    return {visible, visible, visible && !(flags.uploaded && flags.preprocessed)};
}

// Only the automatic flow is marked; texts of the user and rehydrate flows pass through unchanged.
QString prefixed(Pipeline::UploadFlow flow, const QString &text)
{
    return flow == Pipeline::UploadFlow::automatic ? QStringLiteral("(Auto) ") + text : text;
}

bool sameFile(const QUrl &first, const QUrl &second)
{
    // The comparison is on cleaned path text, so "/a/./b.mp4" equals "/a/b.mp4". The disk is not
    // consulted, and two links to one file count as different files.
    return QDir::cleanPath(first.toLocalFile()) == QDir::cleanPath(second.toLocalFile())
        && first.isLocalFile() == second.isLocalFile();
}

} // namespace

// The choice between a given setting and the test default depends on whether the optional holds a
// value, not on the value itself, so an explicit delay of 0 or limit of 0 is kept.
AssetUploadPipeline::AssetUploadPipeline(Services services)
    : uploadService(std::move(services.uploadService)),
      assetCacheService(std::move(services.assetCacheService)),
      preprocessingService(std::move(services.preprocessingService)),
      preprocessPermitLimiter(std::move(services.preprocessPermitLimiter)),
      workspaceAssetWatcher(std::move(services.workspaceAssetWatcher)),
      workspaceAssetSummaryService(),
      progressAggregator(weightedAggregator()),
      retryDelayOverride(services.retryDelayOverride ? services.retryDelayOverride
                         : isRunningTests()          ? std::optional<double>(0)
                                                     : std::nullopt),
      rehydrateRetryLimit(services.rehydrateRetryLimit ? services.rehydrateRetryLimit
                          : isRunningTests()           ? std::optional<int>(2)
                                                       : std::nullopt)
{
}

// ---- State machine ------------------------------------------------------------------------------

QString AssetUploadPipeline::flowName(UploadFlow flow) { return coding::toRaw(flow); }

QList<AssetModel::DerivedCheckpoints> AssetUploadPipeline::checkpointSnapshot(const QList<AssetModel> &assets)
{
    QList<AssetModel::DerivedCheckpoints> snapshot;
    snapshot.reserve(assets.size());
    for (const AssetModel &asset : assets)
        snapshot.append(asset.derivedCheckpoints());
    return snapshot;
}

AssetUploadPipeline::Stage AssetUploadPipeline::aggregateStage(const QList<AssetModel> &assets)
{
    return AssetModel::earliestStage(checkpointSnapshot(assets));
}

// Each stage before `done` gives an incomplete step; `done` falls out of the switch to the one
// step marked complete.
AssetUploadPipeline::NotificationStepDecision AssetUploadPipeline::notificationStep(Stage stage, UploadFlow flow)
{
    using Phase = UploadProgressTracker::Phase;
    switch (stage) {
    case Stage::convert:
        return {Phase::ingest, prefixed(flow, QStringLiteral("Preparing assets...")), false};
    case Stage::upload:
        return {Phase::upload, prefixed(flow, QStringLiteral("Uploading assets...")), false};
    case Stage::preprocess:
        return {Phase::preprocess, prefixed(flow, QStringLiteral("🤖 AI is analyzing your asset(s)...")), false};
    case Stage::finalize:
        return {Phase::finalize, prefixed(flow, QStringLiteral("Finalizing assets...")), false};
    case Stage::done:
        break;
    }
    return {Phase::complete, prefixed(flow, QStringLiteral("Assets ready!")), true};
}

AssetUploadPipeline::StateMachineEvaluation AssetUploadPipeline::makeEvaluation(UploadFlow flow, Stage stage,
                                                                                const QList<AssetModel> &assets,
                                                                                ProjectMutationAction projectMutation)
{
    StateMachineEvaluation evaluation;
    evaluation.stage = stage;
    evaluation.action = actionOf(stage);
    // Asymptotic progress begins in the preprocess stage alone. The presentation looks at the
    // first asset only, even when the stage was derived from the whole batch.
    evaluation.derivedUX = {presentationOf(assets), projectMutation, stage == Stage::preprocess};
    evaluation.watcherAction = stage == Stage::finalize ? WatcherAction::suppressFinalizeWrites : WatcherAction::none;
    evaluation.notificationStep = notificationStep(stage, flow);
    // The two strings are filled in by a single call, so a "%" inside one of them is not taken for
    // a placeholder. The count then fills %3, for example "flow=auto assets=3".
    evaluation.label = QStringLiteral("checkpoint stage=%1 flow=%2 assets=%3")
                           .arg(coding::toRaw(stage), flowName(flow))
                           .arg(assets.size());
    return evaluation;
}

AssetUploadPipeline::StateMachineEvaluation AssetUploadPipeline::evaluateStateMachine(UploadFlow flow,
                                                                                      const QList<AssetModel> &assets)
{
    // Rehydrated assets are applied to the project, while the user and automatic flows add theirs.
    return makeEvaluation(flow, aggregateStage(assets), assets,
                          flow == UploadFlow::rehydrate ? ProjectMutationAction::apply : ProjectMutationAction::add);
}

AssetUploadPipeline::StateMachineEvaluation AssetUploadPipeline::evaluateAsset(const AssetModel &asset, UploadFlow flow,
                                                                               ProjectMutationAction projectMutation)
{
    return makeEvaluation(flow, asset.derivedCheckpoints().stage(), {asset}, projectMutation);
}

// Keeps the stage the asset had reached but sets the action to none, so the evaluation itself asks
// for no further work.
AssetUploadPipeline::StateMachineEvaluation AssetUploadPipeline::evaluateFailure(const AssetModel &asset, UploadFlow flow)
{
    StateMachineEvaluation evaluation;
    evaluation.stage = asset.derivedCheckpoints().stage();
    evaluation.action = PipelineAction::none;
    evaluation.derivedUX = {presentationOf({asset}), ProjectMutationAction::apply, false};
    evaluation.watcherAction = WatcherAction::none;
    // A failed rehydrate leaves phase and text absent, which keeps the notification as it was.
    if (flow != UploadFlow::rehydrate) {
        evaluation.notificationStep.phase = UploadProgressTracker::Phase::failed;
        evaluation.notificationStep.statusText = prefixed(flow, QStringLiteral("Import failed. Please retry."));
    }
    evaluation.label = QStringLiteral("checkpoint failed flow=%1 stage=%2").arg(flowName(flow), coding::toRaw(evaluation.stage));
    return evaluation;
}

// An asset without a recorded import method counts as not automatic; the check comes first because
// the optional is dereferenced after it.
bool AssetUploadPipeline::isAutomaticImport(const AssetModel &asset)
{
    return asset.importMethod
        && (*asset.importMethod == AssetModel::ImportMethod::generated
            || *asset.importMethod == AssetModel::ImportMethod::workspace);
}

QString AssetUploadPipeline::transitionEventName(TransitionEvent event) { return coding::toRaw(event); }

std::optional<AssetUploadPipeline::TransitionEvent> AssetUploadPipeline::transitionEvent(const QString &name)
{
    return coding::fromRaw<TransitionEvent>(name);
}

// ---- Records and retries ----------------------------------------------------------------------

AssetModel AssetUploadPipeline::rebuiltAsset(const AssetModel &asset, const RecordReplacements &replacements)
{
    const QUrl newFile = replacements.fileURL.value_or(asset.fileURL);
    // Compared against the incoming asset before any field changes; the result decides below
    // whether old representations survive.
    const bool same = sameFile(newFile, asset.fileURL);

    AssetModel fields = asset;
    fields.fileURL = newFile;
    // An existing import time and method are kept through every rebuild, and the defaults fill
    // only missing ones.
    fields.importedAt = asset.importedAt.value_or(QDateTime::currentDateTimeUtc());
    fields.importMethod = asset.importMethod.value_or(AssetModel::ImportMethod::filePicker);
    // An absent replacement means "keep", so a replacement cannot clear a field.
    if (replacements.gcsUri)
        fields.gcsUri = replacements.gcsUri;
    if (replacements.mimeType)
        fields.mimeType = replacements.mimeType;
    if (replacements.metadata)
        fields.metadata = replacements.metadata;
    if (replacements.fileSize)
        fields.fileSize = replacements.fileSize;
    if (replacements.duration)
        fields.duration = *replacements.duration;
    if (replacements.containsFace)
        fields.containsFace = replacements.containsFace;
    if (replacements.humanReadableFileName)
        fields.humanReadableFileName = *replacements.humanReadableFileName;
    if (replacements.preprocessingCompleted)
        fields.preprocessingCompleted = replacements.preprocessingCompleted;
    // A given URL wins and marks its lookup as completed, even when the file changed. Without one,
    // a changed file drops the old URL and reopens the lookup, since that representation belonged
    // to the previous file. With the same file and no URL, both fields stay as they are.
    const auto representation = [&](const std::optional<QUrl> &given, std::optional<QUrl> &url, bool &lookupCompleted) {
        if (given) {
            url = given;
            lookupCompleted = true;
        } else if (!same) {
            url.reset();
            lookupCompleted = false;
        }
    };
    representation(replacements.webRepresentationURL, fields.runtimeVideoRepresentationWebFileURL,
                   fields.runtimeVideoRepresentationWebLookupCompleted);
    representation(replacements.fullResolutionRepresentationURL, fields.runtimeVideoRepresentationFullResolutionFileURL,
                   fields.runtimeVideoRepresentationFullResolutionLookupCompleted);
    // Cleared on every rebuild, even one without replacements.
    fields.isExternalPathReference = false;
    // The presentation stage and the stored preprocessed flag carry over; the refresh below
    // takes preprocessing from `preprocessingCompleted` when that is known and recomputes the rest.
    fields.runtimeCheckpointState = asset.runtimeCheckpointState;
    return AssetModel::make(fields, true).updatingRuntimeState(same);
}

QCoro::Task<> AssetUploadPipeline::pauseBeforeRetry(double seconds, CancellationToken cancellation) const
{
    // The override replaces the requested pause whatever its length: with an override of 0, a
    // request for 5 seconds returns without sleeping, and the cancellation token is not consulted.
    const double pause = retryDelayOverride.value_or(seconds);
    // Compared as a double first: a cast of NaN, infinity or an out-of-range value is undefined.
    if (!std::isfinite(pause) || pause <= 0)
        co_return;
    // A finite pause can still overflow here: 1e300 seconds becomes infinity, which the comparison
    // below turns into the longest delay.
    const double nanoseconds = pause * 1e9;
    const Clock::Duration longest = Clock::Duration::max();
    // The test is >= because the largest 64-bit count rounds up when converted to double, and a
    // value equal to that rounded limit would no longer fit the cast. A pause of 1.5 seconds
    // passes as 1500000000.
    const Clock::Duration delay = nanoseconds >= double(longest.count()) ? longest
                                                                         : Clock::Duration(static_cast<qint64>(nanoseconds));
    QCoro::Task<> wait = sleep(delay, cancellation);
    co_await std::move(wait);
}

} // namespace quorvel
