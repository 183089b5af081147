// Step 1 of the asset pipeline: files admitted into the open project's storage as records, with
// their progress session, flow and preferred names; the batch status the lifecycle shows, the
// guard of its update batches, and the user-upload debug log.
#include "Quorvel/editor/project-view-model/ProjectAssets.h"

#include "Quorvel/editor/project-view-model/AssetUploadNotifications.h"
#include "Quorvel/editor/project-view-model/ProjectErrors.h"
#include "Quorvel/editor/project-view-model/ProjectImports.h"
#include "Quorvel/editor/project-view-model/AssetLifecycleErrors.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/UuidText.h"

#include <QFileInfo>

#include <algorithm>
#include <map>

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;
using Phase = UploadProgressTracker::Phase;
using PipelineStage = AssetModel::DerivedPipelineStage;

namespace {

// Tracing is on when at least one of the three debug categories is. The network and project state
// switches therefore print the admission trace too, while the list of pending assets at the end of
// admission asks for the assets category alone.
bool admissionTraceEnabled()
{
    return debugEnabled(Category::network) || debugEnabled(Category::projectState) || debugEnabled(Category::assets);
}

// Marks the texts of automatic runs, so "Preparing assets…" becomes "(Auto) Preparing assets…".
// Other flows get their text back unchanged.
QString withFlowPrefix(AssetUploadPipeline::UploadFlow flow, const QString &text)
{
    return flow == AssetUploadPipeline::UploadFlow::automatic ? QStringLiteral("(Auto) ") + text : text;
}

// An asset as the pending-assets line names it: "<key 8>:<name>".
QString pendingAssetText(const AssetModel &asset)
{
    QString name = QFileInfo(asset.filePath()).fileName();
    // Falls back from the file's name on disk to the original name and then to the human readable
    // one. An original name that is set but empty counts as absent.
    if (name.isEmpty())
        name = asset.originalFileName && !asset.originalFileName->isEmpty() ? *asset.originalFileName
                                                                            : asset.humanReadableFileName;
    return shortID(asset.assetKey) + QLatin1Char(':') + name;
}

// A stage's phase and text, the lifecycle's own table.
AssetUploadPipeline::NotificationStepDecision stepFor(PipelineStage stage, AssetUploadPipeline::UploadFlow flow)
{
    return AssetUploadPipeline::notificationStep(stage, flow);
}

// Reduces a record to the one stage the batch status works with. The flag is only ever set to true
// here and never cleared, so the caller has to pass one that starts as false.
PipelineStage effectiveStage(const AssetModel &asset, bool &failed)
{
    const AssetModel::RuntimeCheckpointState &state = asset.runtimeCheckpointState;
    // A presentation stage outranks the checkpoints, whatever they say. It is also the sole source
    // of finalize, since the checkpoints alone yield upload, preprocess or done. A failed asset
    // returns preprocess as well, so the stage means little unless the flag is read with it.
    if (state.presentationStage) {
        switch (*state.presentationStage) {
        case AssetModel::RuntimePresentationStage::upload:
            return PipelineStage::upload;
        case AssetModel::RuntimePresentationStage::preprocess:
            return PipelineStage::preprocess;
        case AssetModel::RuntimePresentationStage::finalize:
            return PipelineStage::finalize;
        case AssetModel::RuntimePresentationStage::failed:
            failed = true;
            return PipelineStage::preprocess;
        }
    }
    // Upload is tested first, so an asset that is converted and finalized but not uploaded still
    // counts as being at upload. With uploaded, converted and preprocessed set and finalized
    // missing, the result is preprocess.
    if (!state.uploaded)
        return PipelineStage::upload;
    if (state.converted && state.preprocessed && state.finalized)
        return PipelineStage::done;
    return PipelineStage::preprocess;
}

} // namespace

// ---- Admission ------------------------------------------------------------------------------------

QCoro::Task<QList<AssetModel>> ProjectAssets::admitAssetsFromURLs(
    QList<QUrl> urls, AssetModel::ImportMethod via, ProgressHandler progressHandler,
    std::optional<QUuid> progressSessionId, std::pair<double, double> step1ProgressRange,
    std::optional<QHash<QUrl, AssetModelType>> assetTypeMap, UploadFlow flow, CancellationToken cancellation)
{
    // The lambda captures its arguments by value because the work goes on after this function has
    // returned; references to the parameters would dangle after the first wait.
    return m_tasks.run([this, urls, via, progressHandler, progressSessionId, step1ProgressRange, assetTypeMap, flow,
                        cancellation]() mutable -> QCoro::Task<QList<AssetModel>> {
        const bool trace = admissionTraceEnabled();
        if (trace) {
            info(QStringLiteral("[ProjectViewModel.admitAssetsFromURLs] START - %1 file(s)").arg(urls.size()));
            for (const QUrl &url : std::as_const(urls)) {
                QString line = QStringLiteral("  - ") + QFileInfo(url.toLocalFile()).fileName();
                if (assetTypeMap && assetTypeMap->contains(url))
                    line += QStringLiteral(" (type: ") + coding::toRaw(assetTypeMap->value(url)) + QLatin1Char(')');
                info(line);
            }
        }
        m_imports.logUserAssetUpload(QStringLiteral("admitAssetsFromURLs START urls=%1 via=%2 flow=%3")
                               .arg(urls.size())
                               .arg(coding::toRaw(via), AssetUploadPipeline::flowName(flow)));

        // The scope is taken before the first wait. It names the storage the files are copied to,
        // and the later checks compare it with the project then open. No session has been begun
        // yet, so this throw has none to mark as failed.
        const std::optional<ProjectScope> scope = m_host.currentProjectScope();
        if (!scope) {
            if (trace)
                info(QStringLiteral("[ProjectViewModel.admitAssetsFromURLs] ❌ ERROR: Invalid project ID"));
            throw IngestionError::invalidProjectId();
        }
        const std::shared_ptr<AssetUploadPipelining> pipeline = makeAssetUploadPipeline();

        // Only a session begun here is failed here. When the caller passed one in, errors simply
        // propagate and ending that session is left to the caller.
        std::optional<QUuid> session = progressSessionId;
        const bool beganSession = !session;
        if (beganSession)
            session = m_uploadNotifications.beginAssetProcessingProgress(std::nullopt, flow);
        if (progressHandler)
            progressHandler(0);

        // The copy goes on by itself when the view model goes (told to stop): it holds what it writes.
        const auto preferredNames = std::make_shared<QHash<QUuid, QString>>();
        const auto refusals = std::make_shared<QStringList>();
        // The copy stops for the caller's token or for the end of the view model's tasks. The
        // failure reports below still receive the caller's token alone.
        const EitherCancellation copyCancellation(cancellation, m_tasks.token());
        QList<AssetModel> admitted;
        try {
            QCoro::Task<QList<AssetModel>> copying =
                untilOwnerGoes(pipeline->copyToLocalStorage(urls, scope->id, flow, assetTypeMap, via, preferredNames.get(),
                                                            copyCancellation.token(), refusals.get()),
                               m_tasks.token(), pipeline, preferredNames, refusals);
            admitted = co_await std::move(copying);
        } catch (...) {
            if (beganSession)
                m_uploadNotifications.failUserAssetUpload(std::current_exception(), session, flow, cancellation);
            throw;
        }
        // The copies were made for the project the call began with; when another one was opened
        // meanwhile they are not its records.
        const auto ensureStillCurrent = [&] {
            if (m_host.isCurrent(*scope))
                return;
            if (beganSession)
                m_uploadNotifications.failUserAssetUpload(std::make_exception_ptr(IngestionError::invalidProjectId()),
                                                          session, flow, cancellation);
            throw IngestionError::invalidProjectId();
        };
        // This has to come before the names are stored and the refusals shown, so that a copy made
        // for a project no longer open leaves neither behind in the view model.
        ensureStillCurrent();
        // The names wait here between the two steps: runAssetLifecycleStateMachine copies them
        // into its run and removes the entries of its own batch. A name already stored under the
        // same key is replaced.
        m_pendingPreferredNames.insert(*preferredNames);
        // The user picked or dropped these files: each one left out is named with its reason,
        // whether or not others of the batch came in.
        if (flow == UploadFlow::user && !refusals->isEmpty())
            m_errors.setToolbarError(std::make_exception_ptr(IngestionError::filesRefused(*refusals)));

        // An empty batch is a normal end, not an error. The handler gets the tracker's current
        // value, or 0 when there is none, instead of the 1 that a successful step reports.
        if (admitted.isEmpty()) {
            if (!session && flow != UploadFlow::rehydrate)
                session = m_uploadNotifications.resolveUploadProgressSessionId(std::nullopt, flow,
                                                         withFlowPrefix(flow, QStringLiteral("Preparing assets…")), Phase::ingest);
            m_uploadNotifications.reportNoAssetsImported(session);
            if (progressHandler)
                progressHandler(m_globalUploadProgress.progressValue().value_or(0));
            if (trace)
                info(QStringLiteral("[ProjectViewModel.admitAssetsFromURLs] ✅ COMPLETE (Step 1) - no assets were imported"));
            co_return admitted;
        }

        setRuntimeAssetFlow(flow, admitted);
        AssetUploadPipeline::StateMachineEvaluation evaluation;
        try {
            // A throw here leaves the evaluation unapplied; a session begun by this call is failed
            // before the error goes on to the caller.
            evaluation = AssetUploadPipeline::evaluateStateMachine(flow, admitted);
        } catch (...) {
            if (beganSession)
                m_uploadNotifications.failUserAssetUpload(std::current_exception(), session, flow, cancellation);
            throw;
        }
        const NotificationStepDecision &step = evaluation.notificationStep;
        if (step.phase && step.statusText)
            session = m_uploadNotifications.resolveUploadProgressSessionId(session, flow, *step.statusText, *step.phase);
        QCoro::Task<> applying = applyStateMachineEvaluation(evaluation, flow, admitted, session);
        co_await std::move(applying);
        // Applying the evaluation waits too, so the project is compared a second time. Without
        // this the caller would see step 1 finished for a project that is no longer open.
        ensureStillCurrent();
        if (progressHandler)
            progressHandler(1);
        if (session) {
            // The step reports the upper end of its range: (0.0, 0.25) gives 0.0 + 0.25 = 0.25.
            // The clamp holds a range ending above 1 at 1.0.
            const double upper = step1ProgressRange.first + (step1ProgressRange.second - step1ProgressRange.first);
            m_globalUploadProgress.updateStep1Progress(std::clamp(upper, 0.0, 1.0), session);
        }
        if (trace) {
            info(QStringLiteral("[ProjectViewModel.admitAssetsFromURLs] ✅ COMPLETE (Step 1)"));
            info(QStringLiteral("  - Copied %1 file(s) to internal storage").arg(admitted.size()));
        }
        if (debugEnabled(Category::assets)) {
            QStringList items;
            // The log names at most 20 assets. A batch of 25 prints 20 entries and ", ...", while
            // pendingAssets still says 25.
            for (qsizetype i = 0; i < std::min<qsizetype>(admitted.size(), 20); ++i)
                items.append(pendingAssetText(admitted[i]));
            m_imports.logUserAssetUpload(QStringLiteral("admitAssetsFromURLs produced pendingAssets=%1 [%2%3]")
                                   .arg(admitted.size())
                                   .arg(items.join(QStringLiteral(", ")),
                                        admitted.size() > 20 ? QStringLiteral(", ...") : QString()));
        }
        // Generated assets are left out even in a user flow. The list set here is cleared when a
        // lifecycle run that tracks pending assets ends.
        if (flow == UploadFlow::user && via != AssetModel::ImportMethod::generated) {
            m_imports.setUserInitiatedPendingAssets(admitted);
            m_imports.logUserAssetUpload(QStringLiteral("Tracked userInitiatedPendingAssets=%1 after step-1 ingest.").arg(admitted.size()));
        }
        co_return admitted;
    });
}

// ---- Batch status, duplicate keys, spinner -----------------------------------------------------------

ProjectAssets::BatchPipelineStatus ProjectAssets::batchPipelineStatus(const QList<AssetModel> &assets,
                                                                      UploadFlow flow)
{
    bool failed = false;
    bool atUpload = false;
    bool atPreprocess = false;
    bool atFinalize = false;
    // Starts as false for an empty batch, which then falls through to the default stage, upload,
    // instead of passing as done.
    bool allDone = !assets.isEmpty();
    for (const AssetModel &asset : assets) {
        bool assetFailed = false;
        const PipelineStage stage = effectiveStage(asset, assetFailed);
        failed = failed || assetFailed;
        atUpload = atUpload || (!assetFailed && stage == PipelineStage::upload);
        atPreprocess = atPreprocess || (!assetFailed && stage == PipelineStage::preprocess);
        atFinalize = atFinalize || stage == PipelineStage::finalize;
        const AssetModel::RuntimeCheckpointState &state = asset.runtimeCheckpointState;
        allDone = allDone && state.converted && state.uploaded && state.preprocessed && state.finalized;
    }
    // One failed asset decides for the whole batch: nine done and one failed still give the failed
    // phase and text. This is why the check stands before the choice of stage.
    if (failed)
        return {PipelineStage::preprocess,
                {Phase::failed, withFlowPrefix(flow, UploadNotificationText::failed()), false},
                true};
    // The least advanced asset sets the stage. One asset at upload and four done give upload; once
    // that one is uploaded but not preprocessed, the batch moves to preprocess.
    PipelineStage stage = PipelineStage::upload;
    if (atUpload)
        stage = PipelineStage::upload;
    else if (atPreprocess)
        stage = PipelineStage::preprocess;
    else if (atFinalize)
        stage = PipelineStage::finalize;
    else if (allDone)
        stage = PipelineStage::done;
    return {stage, stepFor(stage, flow), stage == PipelineStage::preprocess};
}

// Throws when a key occurs more than once, since later steps look assets up by key and one record
// would silently replace the other. For keys A, B, A the error carries A once; an empty list
// passes.
void ProjectAssets::ensureUniqueAssetKeys(const QList<AssetModel> &assets, const QString &context)
{
    std::map<QString, std::pair<QUuid, int>> counts; // sorted by the key's text
    for (const AssetModel &asset : assets) {
        auto &entry = counts[uuidText(asset.assetKey)];
        entry.first = asset.assetKey;
        ++entry.second;
    }
    QList<QUuid> repeated;
    QStringList texts;
    for (const auto &[text, entry] : counts) {
        if (entry.second > 1) {
            repeated.append(entry.first);
            texts.append(text);
        }
    }
    if (repeated.isEmpty())
        return;
    ProjectViewModelSupport::error(context + QStringLiteral(" received duplicate asset keys; aborting asset update batch. keys=")
          + texts.join(QStringLiteral(", ")));
    throw PipelineAssetUpdateConsistencyError::duplicateAssetKeys(repeated);
}

// True for an asset that is already converted and finalized but still waits for its upload or its
// preprocessing. Before finalizing, and once all four checkpoints are set, it is false.
bool ProjectAssets::showsProcessingSpinner(const AssetModel &asset)
{
    const AssetModel::RuntimeCheckpointState &state = asset.runtimeCheckpointState;
    return state.converted && state.finalized && (!state.uploaded || !state.preprocessed);
}

void ProjectAssets::clearPendingPreferredNames(const QList<QUuid> &assetKeys)
{
    for (const QUuid &key : assetKeys)
        m_pendingPreferredNames.remove(key);
}

} // namespace quorvel
