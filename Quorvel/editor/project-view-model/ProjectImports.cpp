// What the user brings into the open project: files and photo library items imported through
// admission and the asset lifecycle, the user-initiated upload batch with its cancellation, and
// the new-project and copy actions beside them.
#include "Quorvel/editor/project-view-model/ProjectImports.h"

#include "Quorvel/editor/project-view-model/AssetUploadNotifications.h"
#include "Quorvel/editor/project-view-model/ProjectErrors.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelErrors.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/asset-ingest/UserPhotoLibraryService.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TaskScope.h"
#include "platform/foundation/UuidText.h"
#include "platform/systemlog/SystemLog.h"
#include "shared/process/LoggingService.h"

#include <QFileInfo>

#include <algorithm>

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;
using Phase = UploadProgressTracker::Phase;
using SessionKind = UploadProgressTracker::SessionKind;

namespace {

// The project actions log to the system log under their own category, apart from the
// application log the user sends with a report.
void flowLog(const QString &message, SystemLog::Level level = SystemLog::Level::info)
{
    SystemLog::write(QStringLiteral("[ProjectFlows] ") + message, level);
}

// Decides what a cancelled batch may keep: all four checkpoints must be reached. An asset that is
// converted and finalized but not yet uploaded is logged as visible during the clean-up and is
// removed all the same.
bool isReady(const AssetModel &asset)
{
    const AssetModel::RuntimeCheckpointState &state = asset.runtimeCheckpointState;
    return state.converted && state.uploaded && state.preprocessed && state.finalized;
}

// Measured on the steady clock, so a change of the system time during an upload does not distort
// the logged duration.
QString seconds(std::chrono::steady_clock::time_point since)
{
    return formatFixed(std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count(), 3)
        + QLatin1Char('s');
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The scope, notifications, progress tracker and errors are held by reference and must outlive
// this object. The upload service and the photo library may be null; both are tested where they
// are used.
ProjectImports::ProjectImports(TaskScope &tasks, AssetUploadNotifications &notifications, UploadProgressTracker &progress,
                               ProjectErrors &errors, std::shared_ptr<GCSFileUploadService> uploadService,
                               std::shared_ptr<const PhotoLibrary> photoLibrary, Host host)
    : m_tasks(tasks)
    , m_uploadNotifications(notifications)
    , m_globalUploadProgress(progress)
    , m_errors(errors)
    , m_uploadService(std::move(uploadService))
    , m_photoLibrary(std::move(photoLibrary))
    , m_host(std::move(host))
{
}

// ---- Imports ---------------------------------------------------------------------------------

ProjectImports::ProgressHandler ProjectImports::overallProgressReporter(ProgressHandler handler) const
{
    // An empty handler gives an empty reporter, so callers can test the result with a plain `if`.
    // Wrapping it regardless would yield a function that looks callable and fails on its first
    // report.
    if (!handler)
        return {};
    // The caller hears the session's overall progress, never a fraction of one step.
    return [this, handler](double) { handler(m_globalUploadProgress.progressValue().value_or(0)); };
}

QCoro::Task<QList<AssetModel>> ProjectImports::runImport(AdmitStep admit, std::optional<QUuid> session,
                                                           ProgressHandler progressHandler, UploadFlow flow,
                                                           bool allowPartialFailures, QString successLine,
                                                           CancellationToken cancellation)
{
    // Both import routes end here: admission first, then the asset lifecycle on what was admitted.
    // This wrapper is used just to tell the caller of a reset; the lifecycle gets the caller's own
    // handler.
    const ProgressHandler reportOverall = overallProgressReporter(progressHandler);
    try {
        // The admit step is started inside the try, so a failure in admission ends the session and
        // its notification the same way as a failure in the lifecycle.
        QCoro::Task<QList<AssetModel>> admitting = admit();
        const QList<AssetModel> admitted = co_await std::move(admitting);
        // Nothing admitted is a result, not a failure: the session is told so, the caller hears a
        // progress report, and an empty list comes back without the lifecycle being started.
        if (admitted.isEmpty()) {
            m_uploadNotifications.reportNoAssetsImported(session);
            if (reportOverall)
                reportOverall(0);
            co_return {};
        }
        QCoro::Task<QList<AssetModel>> running =
            m_host.runAssetLifecycle(admitted, progressHandler, session, flow, allowPartialFailures, cancellation);
        const QList<AssetModel> prepared = co_await std::move(running);
        // The line must hold one %1. It receives the number of prepared assets, which is what the
        // lifecycle returned, not the number admitted.
        flowLog(successLine.arg(prepared.size()));
        co_return prepared;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // This runs before the check below, which looks at whether a notification is present
        // afterwards. The general "failed" text is a fallback for when there is none. A
        // cancellation, recognised by the exception or by the token, gets no such text, and
        // neither does a rehydrate flow; an automatic flow has "(Auto)" added.
        m_uploadNotifications.failUserAssetUpload(failure, session, flow, cancellation);
        if (!isCancellation(failure) && !cancellation.isCancelled() && !m_uploadNotifications.uploadNotification()
            && flow != UploadFlow::rehydrate)
            m_uploadNotifications.setUploadNotification(m_uploadNotifications.makeUploadNotificationState(
                UploadNotificationText::failed(), {}, false,
                flow == UploadFlow::automatic ? std::optional(QStringLiteral("(Auto)")) : std::nullopt));
        if (reportOverall)
            reportOverall(0);
        // The failure goes on to the caller after the notification is settled. A user batch relies
        // on this to tell success, cancellation and failure apart.
        throw;
    }
}

QCoro::Task<QList<AssetModel>> ProjectImports::importFiles(QList<QUrl> urls, AssetModel::ImportMethod importMethod,
                                                             ProgressHandler progressHandler, UploadFlow flow,
                                                             bool allowPartialFailures, std::optional<QUuid> progressSessionId,
                                                             double progressRangeStart, double progressRangeEnd,
                                                             CancellationToken cancellation)
{
    return m_tasks.run([this, urls, importMethod, progressHandler, flow, allowPartialFailures, progressSessionId,
                        progressRangeStart, progressRangeEnd, cancellation
                       ]() mutable -> QCoro::Task<QList<AssetModel>> {
        // From here on the session id is the one returned by this call, not the argument, which is
        // empty for user batches. It has to exist before the admission starts, since the admission
        // reports its progress under it.
        const std::optional<QUuid> session = m_uploadNotifications.beginAssetProcessingProgress(progressSessionId, flow);
        const ProgressHandler forward = overallProgressReporter(progressHandler);
        // The arguments are copied into the closure and nothing is admitted yet; runImport()
        // decides when to call it.
        const AdmitStep admit = [=, this]() {
            return m_host.admitAssetsFromURLs(urls, importMethod, forward, session, {progressRangeStart, progressRangeEnd},
                                              flow, cancellation);
        };
        QCoro::Task<QList<AssetModel>> importing =
            runImport(admit, session, progressHandler, flow, allowPartialFailures,
                      QStringLiteral("[FileImport] Successfully prepared %1 asset(s)"), cancellation);
        co_return co_await std::move(importing);
    });
}

QCoro::Task<QList<AssetModel>> ProjectImports::admitPhotoLibraryAssetsAndRunLifecycle(QList<PhotoAsset> assets,
                                                                                        ProgressHandler progressHandler,
                                                                                        UploadFlow flow,
                                                                                        std::optional<QUuid> progressSessionId,
                                                                                        CancellationToken cancellation)
{
    // Takes the same route as importFiles(), with an export to files placed in front of the
    // admission. Partial failures are allowed here whatever the flow, as the fixed `true` passed
    // to runImport() shows.
    return m_tasks.run([this, assets, progressHandler, flow, progressSessionId, cancellation
                       ]() mutable -> QCoro::Task<QList<AssetModel>> {
        const std::optional<QUuid> session = m_uploadNotifications.beginAssetProcessingProgress(progressSessionId, flow);
        const ProgressHandler forward = overallProgressReporter(progressHandler);
        // The export fills the first half of step 1, the admission the second.
        const ProgressHandler exportProgress = [this, session, forward](double exported) {
            if (session) {
                m_globalUploadProgress.updatePhase(session, Phase::exportPhase);
                // Scales the export's 0 to 1 onto the first half of the step: 0.4 becomes 0.2, 1
                // becomes 0.5, a value above 1 stays at 0.5 and a negative one gives 0. The
                // tracker is updated before the caller's handler runs, because that handler
                // ignores its argument and reads the overall progress from the tracker.
                const double step1 = exported <= 0 ? 0 : exported > 1 ? 0.5 : 0.5 * exported;
                m_globalUploadProgress.updateStep1Progress(std::clamp(step1, 0.0, 1.0), session);
            }
            if (forward)
                forward(exported);
        };
        // The range 0.5 to 1.0 takes over where the export's half ends. If the scaling above
        // changes, this range must change with it, or the step would jump or run backwards.
        const AdmitStep admit = [=, this]() {
            return exportAndAdmitPhotoLibraryAssets(assets, session, flow, exportProgress, forward, 0.5, 1.0, cancellation);
        };
        QCoro::Task<QList<AssetModel>> importing = runImport(
            admit, session, progressHandler, flow, true, QStringLiteral("[PhotosImport] Successfully prepared %1 asset(s)"), cancellation);
        co_return co_await std::move(importing);
    });
}

QCoro::Task<QList<AssetModel>> ProjectImports::exportAndAdmitPhotoLibraryAssets(QList<PhotoAsset> assets,
                                                                                  std::optional<QUuid> progressSessionId,
                                                                                  UploadFlow flow, ProgressHandler exportProgress,
                                                                                  ProgressHandler admissionProgress,
                                                                                  double progressRangeStart,
                                                                                  double progressRangeEnd,
                                                                                  CancellationToken cancellation)
{
    return m_tasks.run([this, assets, progressSessionId, flow, exportProgress, admissionProgress, progressRangeStart,
                        progressRangeEnd, cancellation]() mutable -> QCoro::Task<QList<AssetModel>> {
        // Tested before the project is looked up, so an empty list returns quietly even with no
        // project open.
        if (assets.isEmpty())
            co_return {};
        // Remembered before the export because the user can open another project while it runs. If
        // project A was open here and B is open when the files are ready, the check after the
        // export throws instead of admitting A's files into B.
        const std::optional<ProjectScope> scope = m_host.currentProjectScope();
        if (!scope)
            throw IngestionError::invalidProjectId();
        // The export stops when the view model goes and tells it nothing more; files it was
        // writing then are finished by the export alone.
        const CancellationToken teardown = m_tasks.token();
        // The export has to stop for either of two reasons, the caller's cancellation or the end
        // of the task scope, so both are joined into one token. The object is a local of the
        // coroutine and therefore lives across the wait for the export. The admission further down
        // is given the caller's token alone.
        const EitherCancellation exportCancellation(cancellation, teardown);
        ProgressHandler reported;
        // The wrapper tests the teardown token before each report, because the handler it guards
        // works on this object's tracker. With no handler given, `reported` stays empty.
        if (exportProgress)
            reported = [teardown, exportProgress](double exported) {
                if (!teardown.isCancelled())
                    exportProgress(exported);
            };
        QCoro::Task<QList<QUrl>> exporting = untilOwnerGoes(
            UserPhotoLibraryService::exportAssets(assets, uuidText(scope->id), reported,
                                                  m_photoLibrary ? m_photoLibrary : PhotoLibrary::system(),
                                                  exportCancellation.token()),
            teardown);
        const QList<QUrl> files = co_await std::move(exporting);
        flowLog(QStringLiteral("[PhotosImport] Exported %1 PHAsset(s) to files").arg(files.size()));
        // The files were written for the project the import began with.
        if (!m_host.isCurrent(*scope))
            throw IngestionError::invalidProjectId();
        // A cancellation or failure in here reaches runImport() as an exception, since this whole
        // function is its admit step.
        QCoro::Task<QList<AssetModel>> admitting =
            m_host.admitAssetsFromURLs(files, AssetModel::ImportMethod::photoLibrary, admissionProgress, progressSessionId,
                                       {progressRangeStart, progressRangeEnd}, flow, cancellation);
        const QList<AssetModel> admitted = co_await std::move(admitting);
        flowLog(QStringLiteral("[PhotosImport] Successfully ingested %1 asset(s)").arg(admitted.size()));
        co_return admitted;
    });
}

QCoro::Task<> ProjectImports::startNewProject(QString name)
{
    return m_tasks.run([this, name]() mutable -> QCoro::Task<> {
        flowLog(QStringLiteral("startNewProject invoked with name: ") + name);
        // The project is created before anything is reset. When that fails, the editor, the upload
        // notification and the chat stay as they were and the toolbar error is the one visible
        // effect.
        QCoro::Task<std::optional<Project>> creating = m_host.createProject(name);
        if (!co_await std::move(creating)) {
            flowLog(QStringLiteral("startNewProject failed to create project named ") + name, SystemLog::Level::error);
            m_errors.setToolbarError(std::make_exception_ptr(ProjectActionError(ProjectActionError::Case::failedToCreateProject)));
            co_return;
        }
        // Without an editor the new project is open all the same; only the editor's tracks wait.
        if (EditorStore *store = m_host.editorStore()) {
            // Tracks without a type are taken out of what the reset left before a fresh one is
            // appended, so placeholders do not pile up from project to project. The history is
            // reset last, after both track writes, so that these preparations are not left in it
            // as steps to undo.
            m_host.resetEditorStore();
            QList<TrackRowModel> tracks = store->tracks();
            tracks.removeIf([](const TrackRowModel &track) { return !track.type; });
            store->setTracks(tracks);
            tracks.append(TrackRowModel::make(QUuid::createUuid(), std::nullopt, QStringLiteral("track"), 0.0));
            store->setTracks(tracks);
            store->history().resetYAMLHistory();
        }
        m_host.resetUploadNotificationState();
        QCoro::Task<> clearing = m_host.clearChat();
        co_await std::move(clearing);
        flowLog(QStringLiteral("startNewProject completed reset for ") + name);
        // Cleared at the very end, so an earlier toolbar error stays published until the new
        // project is created and the chat is cleared.
        m_errors.setToolbarError(nullptr);
    });
}

QCoro::Task<std::optional<Project>> ProjectImports::copyCurrentProjectAsNewProject(QString name)
{
    return m_tasks.run([this, name]() mutable -> QCoro::Task<std::optional<Project>> {
        if (!m_host.currentProject()) {
            m_errors.setToolbarError(std::make_exception_ptr(ProjectActionError(ProjectActionError::Case::missingProject)));
            co_return std::nullopt;
        }
        // Copied by value because the current project may change while the copy is being made; the
        // log line after the wait still names the project that was copied.
        const Project source = *m_host.currentProject();
        QCoro::Task<std::optional<Project>> copying = m_host.copyProject(source, name);
        const std::optional<Project> copy = co_await std::move(copying);
        if (!copy) {
            // copyProject() returns no reason, so the reason is read from the project error and
            // shown as the toolbar error too. With no project error set, the toolbar error is left
            // as it was and the caller learns of the failure from the empty result.
            if (m_errors.error()) {
                flowLog(QStringLiteral("Failed to copy project: ") + describe(m_errors.error()), SystemLog::Level::error);
                m_errors.setToolbarError(m_errors.error());
            }
            co_return std::nullopt;
        }
        flowLog(QStringLiteral("Successfully copied project '%1' to '%2'").arg(source.draft.displayName(), name));
        m_errors.setToolbarError(nullptr);
        co_return copy;
    });
}


// ---- User-initiated uploads ------------------------------------------------------------------

bool ProjectImports::isUserInitiatedAssetUploadInProgress() const
{
    // The stored task covers a batch from its start to its end step. Without one, the tracker
    // still counts as busy if its active session is a user one and assets are pending; a user
    // session with an empty pending list does not block a new upload.
    if (m_userInitiatedAssetUploadTask)
        return true;
    return m_globalUploadProgress.sessionKind() == SessionKind::userInitiated && m_globalUploadProgress.isActive()
        && !m_userInitiatedPendingAssets.isEmpty();
}

void ProjectImports::startUserInitiatedAssetUpload(QList<QUrl> urls, AssetModel::ImportMethod via)
{
    // An empty list is logged and dropped before a batch is set up, so it neither raises a toolbar
    // error nor is refused while another upload runs.
    if (urls.isEmpty()) {
        logUserAssetUpload(QStringLiteral("startUserInitiatedAssetUpload called with empty URL list; ignoring."));
        return;
    }
    // The names are collected only when the log is on. Names and import method are filled in by a
    // single arg() call after the count, so a file name that contains "%3" is not taken for a
    // placeholder.
    if (debugEnabled(Category::assets)) {
        QStringList names;
        for (const QUrl &url : std::as_const(urls))
            names.append(QFileInfo(url.toLocalFile()).fileName());
        logUserAssetUpload(QStringLiteral("startUserInitiatedAssetUpload urls=%1 via=%2 names=[%3]")
                               .arg(urls.size())
                               .arg(coding::toRaw(via), names.join(QStringLiteral(", "))));
    }
    (void)startUserInitiatedUploadOperation(QStringLiteral("urls:") + coding::toRaw(via),
                                            [this, urls, via](CancellationToken cancellation) -> QCoro::Task<> {
                                                // No session id is passed, the admission gets the
                                                // full range 0 to 1, and partial failures are
                                                // allowed, so one bad file need not sink the batch.
                                                // The token belongs to the batch, which is how a
                                                // cancel reaches the import. The returned assets are
                                                // not used here.
                                                QCoro::Task<QList<AssetModel>> importing = importFiles(
                                                    urls, via, {}, UploadFlow::user, true, std::nullopt, 0.0, 1.0, cancellation);
                                                co_await std::move(importing);
                                            });
}

void ProjectImports::startUserInitiatedPhotoLibraryUpload(QList<PhotoAsset> assets)
{
    if (assets.isEmpty()) {
        logUserAssetUpload(QStringLiteral("startUserInitiatedPhotoLibraryUpload called with empty PHAsset list; ignoring."));
        return;
    }
    if (debugEnabled(Category::assets)) {
        QStringList identifiers;
        // At most ten identifiers are listed: 12 assets give ten of them followed by ", ...",
        // while the count in the line still says 12.
        for (qsizetype i = 0; i < std::min<qsizetype>(assets.size(), 10); ++i)
            identifiers.append(assets[i].localIdentifier);
        logUserAssetUpload(QStringLiteral("startUserInitiatedPhotoLibraryUpload assets=%1 identifiers=[%2%3]")
                               .arg(assets.size())
                               .arg(identifiers.join(QStringLiteral(", ")),
                                    assets.size() > 10 ? QStringLiteral(", ...") : QString()));
    }
    (void)startUserInitiatedUploadOperation(QStringLiteral("photos"), [this, assets](CancellationToken cancellation) -> QCoro::Task<> {
        // The operation passes the batch's token down and lets exceptions through; the batch
        // coroutine that awaits it does the reporting.
        QCoro::Task<QList<AssetModel>> importing =
            admitPhotoLibraryAssetsAndRunLifecycle(assets, {}, UploadFlow::user, std::nullopt, cancellation);
        co_await std::move(importing);
    });
}

bool ProjectImports::startUserInitiatedUploadOperation(const QString &label, UploadOperation operation)
{
    logUserAssetUpload(QStringLiteral("startUserInitiatedUploadOperation(label=%1) called.").arg(label));
    // One user batch at a time: a second one is refused with a toolbar error and false, and the
    // running batch's fields are left untouched. The two public starters ignore the result because
    // the error has been published by then.
    if (isUserInitiatedAssetUploadInProgress()) {
        logUserAssetUpload(QStringLiteral("Refusing to start a second user upload (already in progress)."));
        m_errors.setToolbarError(std::make_exception_ptr(UserAssetUploadError(UserAssetUploadError::Case::uploadAlreadyInProgress)));
        return false;
    }
    // Every batch field is written before the coroutine is started and before the host is told of
    // the change. The coroutine compares its own id with the stored one, so starting it earlier
    // could make it take itself for an outdated batch and skip its end step.
    m_userInitiatedPendingAssets.clear();
    const QUuid batchID = QUuid::createUuid();
    m_userInitiatedAssetUploadBatchId = batchID;
    m_userInitiatedAssetUploadLabel = label;
    // The stored copy and the one given to the coroutine have to share one cancellation and one
    // end signal: the cancel path cancels and waits on a copy of the stored one, while the batch
    // watches and resumes its own.
    const UserUploadTask task;
    m_userInitiatedAssetUploadTask = task;
    logUserAssetUpload(QStringLiteral("Stored userInitiatedAssetUploadTask (batch=%1).").arg(shortID(batchID)));
    m_host.userInitiatedAssetUploadChanged();

    // The batch runs in the view model's scope: a teardown cancels it and ends it there.
    const auto run = [](ProjectImports *model, UserUploadTask task, QUuid batchID, UploadOperation operation) -> QCoro::Task<> {
        const auto started = std::chrono::steady_clock::now();
        const QString batch = shortID(batchID);
        model->logUserAssetUpload(QStringLiteral("User upload Task START (batch=%1).").arg(batch));
        try {
            // The operation is a coroutine lambda that reads its captures while it runs. It is a
            // parameter of this coroutine, so it stays alive in this frame until the wait is over;
            // handing over a temporary instead would leave those captures dangling.
            QCoro::Task<> working = operation(task.cancellation);
            co_await std::move(working);
            model->logUserAssetUpload(QStringLiteral("User upload operation SUCCESS (batch=%1).").arg(batch));
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            // The token is tested as well as the exception, because a cancelled upload may surface
            // as some other failure. Such a failure is logged as cancelled and does not become a
            // toolbar error.
            if (isCancellation(failure) || task.cancellation.isCancelled()) {
                model->logUserAssetUpload(
                    QStringLiteral("User upload operation CANCELLED (batch=%1). error=%2").arg(batch, describe(failure)));
            } else {
                model->logUserAssetUpload(
                    QStringLiteral("User upload operation FAILED (batch=%1). error=%2").arg(batch, describe(failure)));
                model->m_errors.setToolbarError(failure);
            }
            // The tracker knows one active session and no batch id, so the id is compared first.
            // Without that, a late failure of an old batch could end the session of the batch that
            // followed it.
            if (model->m_userInitiatedAssetUploadBatchId == batchID)
                model->endUnfinishedUserUploadSession(failure, task.cancellation);
        }
        model->logUserAssetUpload(QStringLiteral("User upload Task END (batch=%1) duration=%2 cancelled=%3.")
                                      .arg(batch, seconds(started), boolText(task.cancellation.isCancelled())));
        // Only this batch's own fields: a cancellation may already have let a newer batch in.
        if (model->m_userInitiatedAssetUploadBatchId == batchID) {
            model->m_userInitiatedAssetUploadTask.reset();
            model->m_userInitiatedPendingAssets.clear();
            model->m_userInitiatedAssetUploadBatchId.reset();
            model->m_userInitiatedAssetUploadLabel.reset();
            model->m_host.userInitiatedAssetUploadChanged();
        }
        // Reached after success, failure and cancellation alike, since the catch above does not
        // rethrow. It comes after the fields are reset, so a cancel waiting for this signal goes
        // on to its clean-up with the batch's own end step done.
        task.ended.resume();
    };
    // `run` captures nothing and gets everything as parameters, which are stored in the
    // coroutine's frame. The closure here just passes its captures on, so the batch does not
    // depend on how long the closure lives.
    m_tasks.start([run, this, task, batchID, operation = std::move(operation)]() mutable {
        return run(this, task, batchID, std::move(operation));
    });
    return true;
}

void ProjectImports::endUnfinishedUserUploadSession(std::exception_ptr failure, const CancellationToken &cancellation)
{
    // A way out that never reached the step ending the session (the project closed while the
    // files were prepared, an admission that failed) would leave it working for good: it ends
    // here, once, as the batch did.
    const UploadProgressTracker &tracker = m_globalUploadProgress;
    // A session that the import's own failure path has already ended is no longer active and is
    // left alone, so it is not failed a second time. A session of another kind is not the batch's
    // to end.
    if (tracker.sessionKind() != SessionKind::userInitiated || !tracker.isActive())
        return;
    logUserAssetUpload(QStringLiteral("Ending the user upload session the batch left working (session=%1).")
                           .arg(shortID(tracker.sessionId())));
    // The id comes from the tracker, because the batch passed none in and did not keep the one its
    // import was given.
    m_uploadNotifications.failUserAssetUpload(std::move(failure), tracker.sessionId(), UploadFlow::user, cancellation);
}

QCoro::Task<> ProjectImports::cancelCurrentUserInitiatedAssetUpload()
{
    // The order matters: note which assets are concerned, cancel the batch and its uploads,
    // silence the notification, wait for the batch to end, then remove what it left unfinished.
    return m_tasks.run([this]() mutable -> QCoro::Task<> {
        if (!isUserInitiatedAssetUploadInProgress()) {
            logUserAssetUpload(QStringLiteral(
                "cancelCurrentUserInitiatedAssetUpload called, but isUserInitiatedAssetUploadInProgress=false; ignoring."));
            co_return;
        }
        logUserAssetUpload(QStringLiteral("cancelCurrentUserInitiatedAssetUpload START."));
        const auto started = std::chrono::steady_clock::now();
        // The batch's end step empties these fields: the clean-up works on what they held now.
        const QList<AssetModel> pendingSnapshot = m_userInitiatedPendingAssets;
        const std::optional<QUuid> batchID = m_userInitiatedAssetUploadBatchId;
        // The set joins two sources and drops duplicates: pending assets A and B with tracker rows
        // B and C give A, B and C. Rows are added only from a user session; otherwise the clean-up
        // could remove assets that an agentic session is working on.
        QSet<QUuid> keys;
        for (const AssetModel &asset : pendingSnapshot)
            keys.insert(asset.assetKey);
        if (m_globalUploadProgress.sessionKind() == SessionKind::userInitiated)
            for (const UploadNotificationAssetStatus &row : m_globalUploadProgress.assets())
                keys.insert(row.id);
        if (debugEnabled(Category::assets)) {
            QStringList shortKeys;
            for (const QUuid &key : std::as_const(keys))
                shortKeys.append(shortID(key));
            // A QSet has no stable order, so the short keys are sorted to make log lines
            // comparable. The list stops at 50 entries; the counts before it are complete.
            shortKeys.sort();
            const qsizetype listed = std::min<qsizetype>(shortKeys.size(), 50);
            logUserAssetUpload(QStringLiteral("Derived cancellable assetKeys pendingSnapshot=%1 trackerAssets=%2 => assetKeys=%3 [%4%5]")
                                   .arg(pendingSnapshot.size())
                                   .arg(m_globalUploadProgress.assets().size())
                                   .arg(keys.size())
                                   .arg(shortKeys.mid(0, listed).join(QStringLiteral(", ")),
                                        shortKeys.size() > 50 ? QStringLiteral(", ...") : QString()));
        }
        // This is a warning and not a way out: the task is still cancelled, the notification
        // silenced and the session cleared, while the removal loop has nothing to go through.
        if (keys.isEmpty())
            logUserAssetUpload(QStringLiteral("WARNING: Derived assetKeys is empty. Cancellation will rely on pipeline/task "
                                              "cleanup only; no assets will be explicitly removed from the project."));

        // Copied because the batch's end step resets the field during the wait below; the copy
        // keeps the end signal reachable. It is empty when the upload counted as running through
        // the tracker alone, and then there is nothing to wait for.
        std::optional<UserUploadTask> task = m_userInitiatedAssetUploadTask;
        logUserAssetUpload(QStringLiteral("Step 1: Cancelling userInitiatedAssetUploadTask exists=%1.").arg(boolText(task.has_value())));
        if (task)
            task->cancellation.cancel();
        logUserAssetUpload(QStringLiteral("Step 2: Cancelling GCS uploads for assetKeys=%1.").arg(keys.size()));
        if (m_uploadService)
            m_uploadService->cancelUploads(QList<QUuid>(keys.cbegin(), keys.cend()));
        // The notification goes before any waiting, and this session's notification never comes back.
        m_uploadNotifications.silenceCurrentSession();
        logUserAssetUpload(QStringLiteral("Cleared uploadNotification + set dismissal suppression for responsive cancel UX."));
        if (task) {
            logUserAssetUpload(QStringLiteral("Awaiting cancelled user task unwind..."));
            // Assets are removed after the batch has ended, so it is not still working on them or
            // adding more meanwhile. The scope's token is passed so that a teardown can reach this
            // wait too.
            QCoro::Task<> unwinding = task->ended.wait(m_tasks.token());
            co_await std::move(unwinding);
            logUserAssetUpload(QStringLiteral("Cancelled user task unwind complete."));
        }
        // Without a batch id a null one is passed. It differs from every id made by createUuid(),
        // so a batch found afterwards counts as newer and is spared.
        QCoro::Task<> cleaning = cleanUpCancelledUserBatch(pendingSnapshot, keys, batchID.value_or(QUuid()), started);
        co_await std::move(cleaning);
        logUserAssetUpload(QStringLiteral("cancelCurrentUserInitiatedAssetUpload END."));
    });
}

QCoro::Task<> ProjectImports::cleanUpCancelledUserBatch(QList<AssetModel> pendingSnapshot, QSet<QUuid> keys, QUuid batchID,
                                                           std::chrono::steady_clock::time_point started)
{
    int keptReady = 0;
    int removedProject = 0;
    int removedPending = 0;
    int missing = 0;
    // Each key gets one of four outcomes. With A ready in the project, B unfinished in the
    // project, C in the snapshot alone and D in neither, the summary reads keptReady=1,
    // removedProject=1, removedPending=1, missing=1. The key set and the snapshot are this
    // coroutine's own copies, so changes to the fields during the removals do not disturb the
    // loop.
    for (const QUuid &key : std::as_const(keys)) {
        const QString k8 = shortID(key);
        // Looked up again for each key, because the project can change while an earlier removal is
        // awaited. The project's version is preferred to the snapshot's, whose checkpoints may be
        // out of date.
        if (const std::optional<AssetModel> asset = projectAsset(key)) {
            if (isReady(*asset)) {
                logUserAssetUpload(QStringLiteral("Cleanup: KEEP ready assetKey=%1 name=%2").arg(k8, asset->displayFileName()));
                ++keptReady;
                continue;
            }
            const AssetModel::RuntimeCheckpointState &state = asset->runtimeCheckpointState;
            logUserAssetUpload(QStringLiteral("Cleanup: REMOVE project assetKey=%1 visible=%2 ready=false name=%3")
                                   .arg(k8, boolText(state.converted && state.finalized), asset->displayFileName()));
            QCoro::Task<> removing = m_host.removeAsset(*asset, true);
            co_await std::move(removing);
            ++removedProject;
            continue;
        }
        // Assets that had not reached the project are known from the snapshot alone; the live
        // pending list may already have been emptied by the batch's end step.
        const auto pending = std::find_if(pendingSnapshot.cbegin(), pendingSnapshot.cend(),
                                          [&key](const AssetModel &asset) { return asset.assetKey == key; });
        if (pending != pendingSnapshot.cend()) {
            logUserAssetUpload(QStringLiteral("Cleanup: REMOVE pending assetKey=%1 file=%2")
                                   .arg(k8, QFileInfo(pending->filePath()).fileName()));
            QCoro::Task<> removing = m_host.removeAsset(*pending, true);
            co_await std::move(removing);
            ++removedPending;
            continue;
        }
        logUserAssetUpload(QStringLiteral("Cleanup: MISSING assetKey=%1 (not in project assets or pending snapshot).").arg(k8));
        ++missing;
    }
    // A batch started while the removals ran is not this one: its fields and session stay.
    const bool newerBatch = m_userInitiatedAssetUploadBatchId && *m_userInitiatedAssetUploadBatchId != batchID;
    if (!newerBatch) {
        // The batch's end step has normally emptied these already. The repeat matters when no task
        // was stored: then no end step ran, and a pending list left behind could keep counting as
        // an upload in progress.
        m_userInitiatedPendingAssets.clear();
        m_userInitiatedAssetUploadTask.reset();
        m_host.userInitiatedAssetUploadChanged();
    }
    logUserAssetUpload(QStringLiteral("cancelCurrentUserInitiatedAssetUpload cleanup summary: keptReady=%1 removedProject=%2 "
                                      "removedPending=%3 missing=%4 duration=%5")
                           .arg(keptReady)
                           .arg(removedProject)
                           .arg(removedPending)
                           .arg(missing)
                           .arg(seconds(started)));
    if (newerBatch) {
        logUserAssetUpload(QStringLiteral("Not clearing UploadProgressTracker because a newer user batch started."));
    } else if (m_globalUploadProgress.sessionKind() == SessionKind::userInitiated) {
        logUserAssetUpload(QStringLiteral("Clearing user-initiated progress session + uploadNotification."));
        // The notification and the session go first, and the queued agentic session gets its turn
        // afterwards, since it is activated only if the tracker is idle.
        m_uploadNotifications.setUploadNotification(std::nullopt);
        m_globalUploadProgress.clearActiveSession(true);
        m_globalUploadProgress.activateQueuedAgenticSessionIfIdle();
    } else {
        // No user session is left to clear, for instance when the tracker has moved on to an
        // agentic session. That session and its notification are left as they are.
        logUserAssetUpload(QStringLiteral("Not clearing UploadProgressTracker because sessionKind=%1")
                               .arg(m_globalUploadProgress.sessionKind() ? QStringLiteral("agentic") : QStringLiteral("nil")));
    }
}

std::optional<AssetModel> ProjectImports::projectAsset(const QUuid &assetKey) const
{
    // With no project open the key counts as not found, and the clean-up falls back to its
    // snapshot.
    if (!m_host.currentProject())
        return std::nullopt;
    // The asset is returned by value, so the clean-up can keep using it while it awaits the
    // removal that may change this very list.
    for (const AssetModel &asset : m_host.currentProject()->draft.timeline.assets)
        if (asset.assetKey == assetKey)
            return asset;
    return std::nullopt;
}

// ---- User-upload debug log ------------------------------------------------------------------------

namespace {

// The name of the function a source location lies in, for a lambda the function it is written in:
// the compiler's full name ("QCoro::Task<> quorvel::ProjectImports::cancel…()::<lambda()>") cut
// before its first parameter list outside template brackets, back to the last qualifier.
QString enclosingFunctionName(const char *fullName)
{
    // Traced on "QCoro::Task<> quorvel::ProjectImports::run(std::function<void()>)": the brackets
    // of Task<> bring the depth to 1 and back to 0, the parenthesis after "run" is then the first
    // at depth 0, and walking back over letters, digits and underscores stops at the colon, which
    // gives "run". A parenthesis inside template brackets, as in a std::function return type, is
    // passed over. A text with no match comes back whole.
    const QString name = QString::fromUtf8(fullName);
    int depth = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('<'))
            ++depth;
        else if (c == QLatin1Char('>'))
            --depth;
        else if (c == QLatin1Char('(') && depth == 0) {
            qsizetype start = i;
            while (start > 0 && (name.at(start - 1).isLetterOrNumber() || name.at(start - 1) == QLatin1Char('_')))
                --start;
            return name.mid(start, i - start);
        }
    }
    return name;
}

} // namespace

void ProjectImports::logUserAssetUpload(const QString &message, std::source_location caller) const
{
    // Tested before the function name is worked out, so a disabled log does not pay for the
    // parsing. The overload below tests again because it can be called on its own.
    if (!debugEnabled(Category::assets))
        return;
    logUserAssetUpload(message, enclosingFunctionName(caller.function_name()).toUtf8().constData(), int(caller.line()));
}

void ProjectImports::logUserAssetUpload(const QString &message, const char *function, int line) const
{
    if (!debugEnabled(Category::assets))
        return;
    // One pass: a message naming files may hold "%1" itself.
    info(QStringLiteral("[UserAssetUpload][%1][batch=%2][label=%3] %4 | %5 (%6:%7)")
             .arg(iso8601MillisecondsText(QDateTime::currentDateTimeUtc()),
                  m_userInitiatedAssetUploadBatchId ? shortID(m_userInitiatedAssetUploadBatchId) : QStringLiteral("none"),
                  m_userInitiatedAssetUploadLabel.value_or(QStringLiteral("nil")), message, userAssetUploadStateSummary(),
                  QString::fromUtf8(function), QString::number(line)));
}

QString ProjectImports::userAssetUploadStateSummary() const
{
    // Read at the moment of each log call, so the line shows the state the message was written in,
    // such as a task already reset while the tracker session is still there.
    const UploadProgressTracker &tracker = m_globalUploadProgress;
    const std::optional<UploadProgressTracker::SessionKind> kind = tracker.sessionKind();
    const std::optional<Phase> phase = tracker.phase();
    // Each arg() call fills the lowest placeholders still open: the first call takes %1 and %2,
    // the count %3, the next four texts %4 to %7 and the last count %8. A new value has to be
    // added at the matching place in both the text and the chain, or the later values shift.
    return QStringLiteral("project=%1 task=%2 pending=%3 progressSession=%4 queuedAgentic=%5 kind=%6 phase=%7 trackerAssets=%8")
        .arg(shortID(m_host.currentProject() ? std::optional(m_host.currentProject()->id) : std::nullopt),
             m_userInitiatedAssetUploadTask ? QStringLiteral("non-nil") : QStringLiteral("nil"))
        .arg(m_userInitiatedPendingAssets.size())
        .arg(shortID(tracker.sessionId()),
             shortID(tracker.queuedAgenticSession() ? std::optional(tracker.queuedAgenticSession()->sessionId)
                                                    : std::nullopt),
             kind ? coding::toRaw(*kind) : QStringLiteral("nil"), phase ? coding::toRaw(*phase) : QStringLiteral("nil"))
        .arg(tracker.assets().size());
}

} // namespace quorvel
