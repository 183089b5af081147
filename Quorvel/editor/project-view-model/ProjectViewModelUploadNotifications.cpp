// The upload notification in the editor's corner and the progress sessions of asset batches: how
// a batch finds its session, how its steps reach the notification, how it ends, and the teardown
// of a project's upload work.
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "shared/process/FIFOPermitLimiter.h"

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;
using Phase = UploadProgressTracker::Phase;
using SessionKind = UploadProgressTracker::SessionKind;

namespace {

const QString autoPrefix = QStringLiteral("(Auto)");

SessionKind sessionKindOf(AssetUploadPipeline::UploadFlow flow)
{
    return flow == AssetUploadPipeline::UploadFlow::user ? SessionKind::userInitiated : SessionKind::agentic;
}


} // namespace

void ProjectViewModel::setUploadNotification(std::optional<UploadNotificationState> state)
{
    const std::optional<QUuid> current = m_globalUploadProgress->sessionId();
    if (current && current == m_dismissedUploadNotificationSessionId)
        state.reset();
    if (m_uploadNotification == state)
        return;
    m_uploadNotification = std::move(state);
    emit uploadNotificationChanged();
}

UploadNotificationState ProjectViewModel::makeUploadNotificationState(const QString &statusText,
                                                                      const QList<AssetModel> &assets, bool isComplete,
                                                                      const std::optional<QString> &prefix) const
{
    const QString text = prefix ? *prefix + QLatin1Char(' ') + statusText : statusText;
    return quorvel::makeUploadNotificationState(text, assets, isComplete, false, m_uploadStatus);
}

void ProjectViewModel::dismissUploadNotification()
{
    m_dismissedUploadNotificationSessionId = m_globalUploadProgress->sessionId();
    setUploadNotification(std::nullopt);
    // The user's own batch goes on without its notification; an automatic session gives way to
    // the one waiting behind it.
    if (m_globalUploadProgress->sessionKind() == SessionKind::userInitiated && m_globalUploadProgress->isActive())
        return;
    m_globalUploadProgress->clearActiveSession(true);
    m_globalUploadProgress->activateQueuedAgenticSessionIfIdle();
}

std::optional<QUuid> ProjectViewModel::resolveUploadProgressSessionId(const std::optional<QUuid> &provided,
                                                                      UploadFlow flow, const QString &statusText,
                                                                      Phase phase)
{
    UploadProgressTracker &tracker = *m_globalUploadProgress;
    const std::optional<QUuid> current = tracker.sessionId();
    const std::optional<QUuid> queued =
        tracker.queuedAgenticSession() ? std::optional(tracker.queuedAgenticSession()->sessionId) : std::nullopt;
    const auto chose = [&](const QUuid &id, const char *why) {
        debug(Category::assets, QStringLiteral("[NOTIF-DEBUG] resolveUploadProgressSessionId() %1 session=%2 flow=%3")
                                    .arg(QString::fromLatin1(why), shortID(id), AssetUploadPipeline::flowName(flow)));
        return id;
    };
    if (provided && (provided == current || provided == queued))
        return chose(*provided, "reused provided");
    const SessionKind wanted = sessionKindOf(flow);
    if (current && tracker.sessionKind() == wanted && tracker.isActive())
        return chose(*current, "reused active");
    if (wanted == SessionKind::agentic && queued)
        return chose(*queued, "reused queued agentic");
    return chose(tracker.beginSession(wanted, statusText, phase), "began");
}

std::optional<QUuid> ProjectViewModel::beginAssetProcessingProgress(const std::optional<QUuid> &providedSessionId,
                                                                    UploadFlow flow)
{
    const QString plain = UploadNotificationText::initializing();
    const bool automatic = flow == UploadFlow::automatic;
    const QString text = automatic ? autoPrefix + QLatin1Char(' ') + plain : plain;
    const std::optional<QUuid> session = resolveUploadProgressSessionId(providedSessionId, flow, text, Phase::ingest);
    if (flow == UploadFlow::rehydrate)
        return session;
    const UploadNotificationState state =
        makeUploadNotificationState(plain, {}, false, automatic ? std::optional(autoPrefix) : std::nullopt);
    setUploadNotification(state);
    m_globalUploadProgress->updatePhase(session, Phase::ingest, state.statusText);
    m_globalUploadProgress->updateAssets({}, session);
    return session;
}

void ProjectViewModel::applyNotificationStep(const NotificationStepDecision &step, UploadFlow flow,
                                             const QList<AssetModel> &assets, const std::optional<QUuid> &sessionId)
{
    if (!step.phase || !step.statusText)
        return;
    const QList<UploadNotificationAssetStatus> rows = uploadNotificationStatuses(assets);
    if (flow != UploadFlow::rehydrate)
        setUploadNotification(UploadNotificationState{*step.statusText, rows, hasLargeUploadFiles(assets), step.isComplete});
    if (sessionId) {
        m_globalUploadProgress->updatePhase(sessionId, *step.phase, step.statusText);
        m_globalUploadProgress->updateAssets(rows, sessionId);
    }
}

void ProjectViewModel::failUserAssetUpload(std::exception_ptr error, const std::optional<QUuid> &sessionId,
                                           UploadFlow flow, const CancellationToken &cancellation)
{
    if (isCancellation(error) || cancellation.isCancelled()) {
        if (sessionId)
            m_globalUploadProgress->markSessionFailed(sessionId, QStringLiteral("Upload cancelled."));
        setUploadNotification(std::nullopt);
        return;
    }
    const QString plain = UploadNotificationText::failed();
    const QString text = flow == UploadFlow::automatic ? autoPrefix + QLatin1Char(' ') + plain : plain;
    if (flow != UploadFlow::rehydrate)
        setUploadNotification(UploadNotificationState{text, {}, false, false});
    if (sessionId) {
        m_globalUploadProgress->updateAssets({}, sessionId);
        m_globalUploadProgress->failSession(sessionId, error, text);
    }
}

void ProjectViewModel::reportNoAssetsImported(const std::optional<QUuid> &sessionId)
{
    if (sessionId)
        m_globalUploadProgress->markSessionFailed(sessionId, QStringLiteral("No assets were imported."));
    setUploadNotification(std::nullopt);
}

// ---- Teardown ---------------------------------------------------------------------------------

QCoro::Task<> ProjectViewModel::cancelUploadActivity()
{
    return m_tasks.run([this]() mutable -> QCoro::Task<> {
        std::optional<UserUploadTask> userTask = m_userInitiatedAssetUploadTask;
        if (userTask)
            userTask->cancellation.cancel();
        if (m_uploadService) {
            QCoro::Task<> cancelling = untilOwnerGoes(m_uploadService->cancelAllUploads(), m_tasks.token(), m_uploadService);
            co_await std::move(cancelling);
        }
        cancelRehydratedAssetLifecycleTask();
        if (userTask) {
            QCoro::Task<> unwinding = userTask->ended.wait(m_tasks.token());
            co_await std::move(unwinding);
        }
        resetPermitLimiters();
        resetUploadNotificationState();
    });
}

void ProjectViewModel::cancelRehydratedAssetLifecycleTask()
{
    if (m_rehydratedAssetLifecycleTask)
        m_rehydratedAssetLifecycleTask->cancel();
    m_rehydratedAssetLifecycleTask.reset();
    m_rehydratedAssetLifecycleTaskToken.reset();
}

void ProjectViewModel::resetPermitLimiters()
{
    // Waiters of the old limiters belong to the work just cancelled; new work starts afresh.
    m_projectUploadPermitLimiter = std::make_shared<FIFOPermitLimiter>(24);
    m_projectPreprocessPermitLimiter = std::make_shared<FIFOPermitLimiter>(50);
    if (m_uploadService)
        m_uploadService->setUploadPermitLimiter(m_projectUploadPermitLimiter);
}

void ProjectViewModel::resetUploadNotificationState()
{
    m_dismissedUploadNotificationSessionId.reset();
    setUploadNotification(std::nullopt);
    m_assetsReadyRetryContext.reset();
    m_globalUploadProgress->reset();
    resetUploadStatus();
}

void ProjectViewModel::resetUploadStatus()
{
    m_lastAssetSnapshot.clear();
    if (m_uploadStatus.isEmpty())
        return;
    m_uploadStatus.clear();
    emit uploadStatusChanged();
}

void ProjectViewModel::resetEditorStore()
{
    EditorStore *store = editorStore();
    if (!store)
        return;
    store->playback().stopPlayback();
    store->loading().load({}, std::nullopt, {}, {}, true);
    store->assetList().setAssets({});
    store->selection().setSelectedTimelineElement(std::nullopt);
    store->toasts().clear();
    store->setPlayhead(0);
}

} // namespace quorvel
