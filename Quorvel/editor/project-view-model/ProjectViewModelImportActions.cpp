// The user-level actions on top of the project and asset machinery: importing files and photo
// library items, starting a new project and copying the open one into another.
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelErrors.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/asset-ingest/UserPhotoLibraryService.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/UuidText.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

using namespace ProjectViewModelSupport;
using Phase = UploadProgressTracker::Phase;

namespace {

// The project actions' own log (the stand-in of the system log's "ProjectFlows" category).
void flowLog(const QString &message, LoggingService::LogLevel level = LoggingService::LogLevel::info)
{
    LoggingService::write(level, QStringLiteral("ProjectFlows"), message);
}

} // namespace

// An empty handler gives back an empty one, so callers can test the result before calling it. The
// returned function holds a bare pointer to the view model and must not be called after the view
// model is gone.
ProjectViewModel::ProgressHandler ProjectViewModel::overallProgressReporter(ProgressHandler handler) const
{
    if (!handler)
        return {};
    // The caller hears the session's overall progress, never a fraction of one step.
    return [this, handler](double) { handler(m_globalUploadProgress->progressValue().value_or(0)); };
}

// The common course of file and photo imports: admit the assets, run their lifecycle, and turn a
// failure into a notification before passing it on. The caller begins the progress session first
// and supplies the admission as a step, so that a failure in it is handled here too.
QCoro::Task<QList<AssetModel>> ProjectViewModel::runImport(AdmitStep admit, std::optional<QUuid> session,
                                                           ProgressHandler progressHandler, UploadFlow flow,
                                                           bool allowPartialFailures, QString successLine,
                                                           CancellationToken cancellation)
{
    const ProgressHandler reportOverall = overallProgressReporter(progressHandler);
    try {
        QCoro::Task<QList<AssetModel>> admitting = admit();
        const QList<AssetModel> admitted = co_await std::move(admitting);
        // Admitting nothing is an outcome, not a failure: it is reported for the session, the
        // lifecycle is skipped and the caller gets an empty list.
        if (admitted.isEmpty()) {
            m_uploadNotifications.reportNoAssetsImported(session);
            // The 0 itself is dropped by the wrapper; the handler hears the tracker's present
            // value, or 0 when the tracker has none.
            if (reportOverall)
                reportOverall(0);
            co_return {};
        }
        QCoro::Task<QList<AssetModel>> running =
            runAssetLifecycleStateMachine(admitted, progressHandler, session, flow, allowPartialFailures, cancellation);
        const QList<AssetModel> prepared = co_await std::move(running);
        // Counts what the lifecycle returned, which need not equal the number admitted. The line
        // passed in needs a %1 for it.
        flowLog(successLine.arg(prepared.size()));
        co_return prepared;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        m_uploadNotifications.failUserAssetUpload(failure, session, flow, cancellation);
        // A general failure notice is the fallback for when the call above left no notification
        // showing. Cancellation is checked both in the exception and on the token, since cancelled
        // work can also end in some other error. Rehydration gets no fallback, and automatic
        // uploads are marked as such.
        if (!isCancellation(failure) && !cancellation.isCancelled() && !m_uploadNotifications.uploadNotification()
            && flow != UploadFlow::rehydrate)
            m_uploadNotifications.setUploadNotification(m_uploadNotifications.makeUploadNotificationState(
                UploadNotificationText::failed(), {}, false,
                flow == UploadFlow::automatic ? std::optional(QStringLiteral("(Auto)")) : std::nullopt));
        if (reportOverall)
            reportOverall(0);
        // Rethrows the same exception, so the awaiting caller still sees the failure after it has
        // been shown.
        throw;
    }
}

QCoro::Task<QList<AssetModel>> ProjectViewModel::importFiles(QList<QUrl> urls, AssetModel::ImportMethod importMethod,
                                                             ProgressHandler progressHandler, UploadFlow flow,
                                                             bool allowPartialFailures, std::optional<QUuid> progressSessionId,
                                                             double progressRangeStart, double progressRangeEnd,
                                                             CancellationToken cancellation)
{
    // The captures are copies because the import goes on after this function has returned its
    // task, when references to the parameters would dangle.
    return m_tasks.run([this, urls, importMethod, progressHandler, flow, allowPartialFailures, progressSessionId,
                        progressRangeStart, progressRangeEnd, cancellation
                       ]() mutable -> QCoro::Task<QList<AssetModel>> {
        // Begun before the admission, so that admission, lifecycle and failure reports all refer
        // to one session.
        const std::optional<QUuid> session = m_uploadNotifications.beginAssetProcessingProgress(progressSessionId, flow);
        const ProgressHandler forward = overallProgressReporter(progressHandler);
        const AdmitStep admit = [=, this]() {
            return admitAssetsFromURLs(urls, importMethod, forward, session, {progressRangeStart, progressRangeEnd},
                                       std::nullopt, flow, cancellation);
        };
        QCoro::Task<QList<AssetModel>> importing =
            runImport(admit, session, progressHandler, flow, allowPartialFailures,
                      QStringLiteral("[FileImport] Successfully prepared %1 asset(s)"), cancellation);
        co_return co_await std::move(importing);
    });
}

// Unlike the file import, which leaves the choice to its caller, this one allows partial failures
// throughout: one bad item need not fail the whole selection.
QCoro::Task<QList<AssetModel>> ProjectViewModel::admitPhotoLibraryAssetsAndRunLifecycle(QList<PhotoAsset> assets,
                                                                                        ProgressHandler progressHandler,
                                                                                        UploadFlow flow,
                                                                                        std::optional<QUuid> progressSessionId,
                                                                                        CancellationToken cancellation)
{
    return m_tasks.run([this, assets, progressHandler, flow, progressSessionId, cancellation
                       ]() mutable -> QCoro::Task<QList<AssetModel>> {
        const std::optional<QUuid> session = m_uploadNotifications.beginAssetProcessingProgress(progressSessionId, flow);
        const ProgressHandler forward = overallProgressReporter(progressHandler);
        // The export fills the first half of step 1, the admission the second.
        const ProgressHandler exportProgress = [this, session, forward](double exported) {
            if (session) {
                m_globalUploadProgress->updatePhase(session, Phase::exportPhase);
                // Maps the export's 0 to 1 onto 0 to 0.5: an export at 0.6 puts step 1 at 0.3,
                // anything above 1 stays at 0.5 and negative values count as 0.
                const double step1 = exported <= 0 ? 0 : exported > 1 ? 0.5 : 0.5 * exported;
                m_globalUploadProgress->updateStep1Progress(std::clamp(step1, 0.0, 1.0), session);
            }
            // Comes after the tracker update, because forward ignores its argument and reads the
            // tracker: the caller then hears a value that includes this report.
            if (forward)
                forward(exported);
        };
        const AdmitStep admit = [=, this]() {
            // The admission's range starts at 0.5, where the export's half ends; changing one
            // bound means changing the scaling above as well.
            return exportAndAdmitPhotoLibraryAssets(assets, session, flow, exportProgress, forward, 0.5, 1.0, cancellation);
        };
        QCoro::Task<QList<AssetModel>> importing = runImport(
            admit, session, progressHandler, flow, true, QStringLiteral("[PhotosImport] Successfully prepared %1 asset(s)"), cancellation);
        co_return co_await std::move(importing);
    });
}

QCoro::Task<QList<AssetModel>> ProjectViewModel::exportAndAdmitPhotoLibraryAssets(QList<PhotoAsset> assets,
                                                                                  std::optional<QUuid> progressSessionId,
                                                                                  UploadFlow flow, ProgressHandler exportProgress,
                                                                                  ProgressHandler admissionProgress,
                                                                                  double progressRangeStart,
                                                                                  double progressRangeEnd,
                                                                                  CancellationToken cancellation)
{
    return m_tasks.run([this, assets, progressSessionId, flow, exportProgress, admissionProgress, progressRangeStart,
                        progressRangeEnd, cancellation]() mutable -> QCoro::Task<QList<AssetModel>> {
        // Checked before the project, so an empty selection returns an empty list even with no
        // project open, where a filled one would throw.
        if (assets.isEmpty())
            co_return {};
        // Holds the id together with the project generation, so the later check also notices when
        // the same project has been opened anew during the export.
        const std::optional<ProjectScope> scope = currentProjectScope();
        if (!scope)
            throw IngestionError::invalidProjectId();
        // The export stops when the view model goes and tells it nothing more; files it was
        // writing then are finished by the export alone.
        const CancellationToken teardown = m_tasks.token();
        // Joins the caller's cancellation with the view model's teardown, so that either one stops
        // the export.
        const EitherCancellation exportCancellation(cancellation, teardown);
        ProgressHandler reported;
        if (exportProgress)
            reported = [teardown, exportProgress](double exported) {
                // Tested at each report because exportProgress may reach into the view model, as
                // the one built for the photo import does. The wrapper itself captures only the
                // token and the handler.
                if (!teardown.isCancelled())
                    exportProgress(exported);
            };
        // The export gets the id from the saved scope. A photo library set on the view model is
        // preferred to the system one.
        QCoro::Task<QList<QUrl>> exporting = untilOwnerGoes(
            UserPhotoLibraryService::exportAssets(assets, uuidText(scope->id), reported,
                                                  m_photoLibrary ? m_photoLibrary : PhotoLibrary::system(),
                                                  exportCancellation.token()),
            teardown);
        const QList<QUrl> files = co_await std::move(exporting);
        flowLog(QStringLiteral("[PhotosImport] Exported %1 PHAsset(s) to files").arg(files.size()));
        // The files were written for the project the import began with.
        if (!isCurrent(*scope))
            throw IngestionError::invalidProjectId();
        QCoro::Task<QList<AssetModel>> admitting =
            admitAssetsFromURLs(files, AssetModel::ImportMethod::photoLibrary, admissionProgress, progressSessionId,
                                {progressRangeStart, progressRangeEnd}, std::nullopt, flow, cancellation);
        const QList<AssetModel> admitted = co_await std::move(admitting);
        flowLog(QStringLiteral("[PhotosImport] Successfully ingested %1 asset(s)").arg(admitted.size()));
        co_return admitted;
    });
}

QCoro::Task<> ProjectViewModel::startNewProject(QString name)
{
    return m_tasks.run([this, name]() mutable -> QCoro::Task<> {
        flowLog(QStringLiteral("startNewProject invoked with name: ") + name);
        QCoro::Task<std::optional<Project>> creating = createProject(name);
        // A failed creation returns before any reset, so the editor's tracks, the upload
        // notifications and the chat are not touched here; the failure reaches the user through
        // the toolbar error.
        if (!co_await std::move(creating)) {
            flowLog(QStringLiteral("startNewProject failed to create project named ") + name, LoggingService::LogLevel::error);
            m_errors.setToolbarError(std::make_exception_ptr(ProjectActionError(ProjectActionError::Case::failedToCreateProject)));
            co_return;
        }
        // Without an editor the new project is open all the same; only the editor's tracks wait.
        if (EditorStore *store = editorStore()) {
            resetEditorStore();
            // Read after the reset, so the list starts from what the reset left in the store.
            QList<TrackRowModel> tracks = store->tracks();
            // Rows without a type go before the new row is appended, so old ones do not pile up
            // beside it: two typed rows and one untyped become two, then three with the new row.
            tracks.removeIf([](const TrackRowModel &track) { return !track.type; });
            store->setTracks(tracks);
            tracks.append(TrackRowModel::make(QUuid::createUuid(), std::nullopt, QStringLiteral("track"), 0.0));
            store->setTracks(tracks);
            // Reset after the tracks are in place, so that it also follows anything the track
            // changes may have recorded.
            store->history().resetYAMLHistory();
        }
        resetUploadNotificationState();
        QCoro::Task<> clearing = clearChat();
        co_await std::move(clearing);
        flowLog(QStringLiteral("startNewProject completed reset for ") + name);
        // Cleared only once every step is done, which removes the message of an earlier failed
        // attempt.
        m_errors.setToolbarError(nullptr);
    });
}

// Returns nothing both when no project is open and when the copy fails; the two differ in what is
// put in the toolbar error.
QCoro::Task<std::optional<Project>> ProjectViewModel::copyCurrentProjectAsNewProject(QString name)
{
    return m_tasks.run([this, name]() mutable -> QCoro::Task<std::optional<Project>> {
        if (!m_currentProject) {
            m_errors.setToolbarError(std::make_exception_ptr(ProjectActionError(ProjectActionError::Case::missingProject)));
            co_return std::nullopt;
        }
        // Copied by value because the open project can change or close while the copy is awaited,
        // and the source's name is still needed for the log afterwards.
        const Project source = *m_currentProject;
        QCoro::Task<std::optional<Project>> copying = copyProject(source, name);
        const std::optional<Project> copy = co_await std::move(copying);
        if (!copy) {
            // The reason for a failed copy is taken from the shared error state. With none set
            // there, the toolbar error stays as it was and nothing is logged.
            if (m_errors.error()) {
                flowLog(QStringLiteral("Failed to copy project: ") + describe(m_errors.error()), LoggingService::LogLevel::error);
                m_errors.setToolbarError(m_errors.error());
            }
            co_return std::nullopt;
        }
        // Both names go into one arg call, which fills the places in a single pass: a project
        // named "Cut %2" is logged as it stands, whereas chained calls would replace the %2 inside
        // it.
        flowLog(QStringLiteral("Successfully copied project '%1' to '%2'").arg(source.draft.displayName(), name));
        m_errors.setToolbarError(nullptr);
        co_return copy;
    });
}

} // namespace quorvel
