/*
 * Turns the steps of an asset batch into the one corner notification and into updates of the
 * tracker's sessions. A batch first resolves its session, then begins, applies its steps and ends
 * in failure, cancellation or an empty import, passing the same session id along. Notification
 * changes funnel through one setter, which holds back everything while the tracker's current
 * session is the dismissed one. Tracker updates bypass that check, so a silenced batch still
 * records its progress.
 */
#include "Quorvel/editor/project-view-model/AssetUploadNotifications.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;
using Phase = UploadProgressTracker::Phase;
using SessionKind = UploadProgressTracker::SessionKind;

namespace {

const QString autoPrefix = QStringLiteral("(Auto)");

// Only the user flow counts as user-initiated. The automatic and rehydrate flows both map to
// agentic, so either can take up the same active or queued agentic session.
SessionKind sessionKindOf(AssetUploadPipeline::UploadFlow flow)
{
    return flow == AssetUploadPipeline::UploadFlow::user ? SessionKind::userInitiated : SessionKind::agentic;
}

} // namespace

AssetUploadNotifications::AssetUploadNotifications(UploadProgressTracker &tracker,
                                                   const QHash<QUrl, UploadUIStatusModel> &uploadStatus,
                                                   std::function<void()> changed)
    : m_tracker(tracker)
    , m_uploadStatus(uploadStatus)
    , m_changed(std::move(changed))
{
}

// Drops the state for a dismissed session before comparing, so a silenced batch that keeps
// reporting ends up setting empty over empty and the callback stays quiet.
void AssetUploadNotifications::setUploadNotification(std::optional<UploadNotificationState> state)
{
    const std::optional<QUuid> current = m_tracker.sessionId();
    // Without the test for a current session, two empty ids would compare equal and suppress
    // notifications when nothing was dismissed.
    if (current && current == m_dismissedUploadNotificationSessionId)
        state.reset();
    if (m_uploadNotification == state)
        return;
    // Stored before the callback runs, so a listener that reads uploadNotification() gets the new
    // state.
    m_uploadNotification = std::move(state);
    if (m_changed)
        m_changed();
}

UploadNotificationState AssetUploadNotifications::makeUploadNotificationState(const QString &statusText,
                                                                      const QList<AssetModel> &assets, bool isComplete,
                                                                      const std::optional<QString> &prefix) const
{
    const QString text = prefix ? *prefix + QLatin1Char(' ') + statusText : statusText;
    // The qualified name picks the free function; the member of the same name would hide it here.
    return quorvel::makeUploadNotificationState(text, assets, isComplete, false, m_uploadStatus);
}

void AssetUploadNotifications::dismissUploadNotification()
{
    // Must come before the session is cleared below, because it reads the id of the session being
    // dismissed from the tracker.
    silenceCurrentSession();
    // The user's own batch goes on without its notification; an automatic session gives way to
    // the one waiting behind it.
    if (m_tracker.sessionKind() == SessionKind::userInitiated && m_tracker.isActive())
        return;
    m_tracker.clearActiveSession(true);
    m_tracker.activateQueuedAgenticSessionIfIdle();
}

// Remembers one id only: silencing a later session replaces the earlier id, and with no current
// session the remembered id becomes empty.
void AssetUploadNotifications::silenceCurrentSession()
{
    m_dismissedUploadNotificationSessionId = m_tracker.sessionId();
    setUploadNotification(std::nullopt);
}

void AssetUploadNotifications::reset()
{
    m_dismissedUploadNotificationSessionId.reset();
    setUploadNotification(std::nullopt);
}

QList<UploadNotificationAssetStatus> AssetUploadNotifications::uploadNotificationStatuses(
    const QList<AssetModel> &assets) const
{
    return quorvel::uploadNotificationStatuses(assets, m_uploadStatus);
}

// Tries the candidates from most to least specific, and the first match wins. For example, a user
// flow without a provided id, arriving while an agentic session is active, matches none of them
// and begins a session of its own.
std::optional<QUuid> AssetUploadNotifications::resolveUploadProgressSessionId(const std::optional<QUuid> &provided,
                                                                      UploadFlow flow, const QString &statusText,
                                                                      Phase phase)
{
    UploadProgressTracker &tracker = m_tracker;
    const std::optional<QUuid> current = tracker.sessionId();
    const std::optional<QUuid> queued =
        tracker.queuedAgenticSession() ? std::optional(tracker.queuedAgenticSession()->sessionId) : std::nullopt;
    // Logs which rule picked the session and hands the id back, so each return below stays a
    // single expression.
    const auto chose = [&](const QUuid &id, const char *why) {
        debug(Category::assets, QStringLiteral("[NOTIF-DEBUG] resolveUploadProgressSessionId() %1 session=%2 flow=%3")
                                    .arg(QString::fromLatin1(why), shortID(id), AssetUploadPipeline::flowName(flow)));
        return id;
    };
    // A provided id that is neither current nor queued is ignored here, and the batch falls
    // through to the rules below.
    if (provided && (provided == current || provided == queued))
        return chose(*provided, "reused provided");
    const SessionKind wanted = sessionKindOf(flow);
    if (current && tracker.sessionKind() == wanted && tracker.isActive())
        return chose(*current, "reused active");
    if (wanted == SessionKind::agentic && queued)
        return chose(*queued, "reused queued agentic");
    return chose(tracker.beginSession(wanted, statusText, phase), "began");
}

std::optional<QUuid> AssetUploadNotifications::beginAssetProcessingProgress(const std::optional<QUuid> &providedSessionId,
                                                                    UploadFlow flow)
{
    const QString plain = UploadNotificationText::initializing();
    const bool automatic = flow == UploadFlow::automatic;
    const QString text = automatic ? autoPrefix + QLatin1Char(' ') + plain : plain;
    // Resolved before anything is published, since the setter judges the notification by the
    // session that is current at that moment.
    const std::optional<QUuid> session = resolveUploadProgressSessionId(providedSessionId, flow, text, Phase::ingest);
    if (flow == UploadFlow::rehydrate)
        return session;
    // Takes the plain text and adds the prefix itself; passing the already prefixed text would
    // show "(Auto)" twice.
    const UploadNotificationState state =
        makeUploadNotificationState(plain, {}, false, automatic ? std::optional(autoPrefix) : std::nullopt);
    setUploadNotification(state);
    m_tracker.updatePhase(session, Phase::ingest, state.statusText);
    // Starts the session with no rows; the later steps fill them in.
    m_tracker.updateAssets({}, session);
    return session;
}

void AssetUploadNotifications::applyNotificationStep(const NotificationStepDecision &step, UploadFlow flow,
                                             const QList<AssetModel> &assets, const std::optional<QUuid> &sessionId)
{
    // A step lacking either its phase or its text changes nothing, neither the notification nor
    // the tracker.
    if (!step.phase || !step.statusText)
        return;
    // Computed once, so the notification and the tracker show the same rows for this step.
    const QList<UploadNotificationAssetStatus> rows = uploadNotificationStatuses(assets);
    if (flow != UploadFlow::rehydrate)
        setUploadNotification(UploadNotificationState{*step.statusText, rows, hasLargeUploadFiles(assets), step.isComplete});
    if (sessionId) {
        m_tracker.updatePhase(sessionId, *step.phase, step.statusText);
        m_tracker.updateAssets(rows, sessionId);
    }
}

void AssetUploadNotifications::failUserAssetUpload(std::exception_ptr error, const std::optional<QUuid> &sessionId,
                                           UploadFlow flow, const CancellationToken &cancellation)
{
    // Checked before the failure path, so a cancelled token wins even when the error itself is
    // some other exception.
    if (isCancellation(error) || cancellation.isCancelled()) {
        if (sessionId)
            m_tracker.markSessionFailed(sessionId, QStringLiteral("Upload cancelled."));
        setUploadNotification(std::nullopt);
        return;
    }
    const QString plain = UploadNotificationText::failed();
    const QString text = flow == UploadFlow::automatic ? autoPrefix + QLatin1Char(' ') + plain : plain;
    if (flow != UploadFlow::rehydrate)
        setUploadNotification(UploadNotificationState{text, {}, false, false});
    if (sessionId) {
        m_tracker.updateAssets({}, sessionId);
        m_tracker.failSession(sessionId, error, text);
    }
}

void AssetUploadNotifications::reportNoAssetsImported(const std::optional<QUuid> &sessionId)
{
    if (sessionId)
        m_tracker.markSessionFailed(sessionId, QStringLiteral("No assets were imported."));
    setUploadNotification(std::nullopt);
}

} // namespace quorvel
