/*
 * Keeps at most one current render job per caption segment and remembers the token of the last
 * overlay that finished for it. Scheduling registers a job under a rising request number and
 * cancels the one it replaces; the job then awaits the overlay cache and reports back through the
 * store. The result counts only if the request number still matches the registered job, so a late,
 * superseded render cannot overwrite newer state. A changed token starts a separate eviction of
 * the old overlay. Lookups for playback and awaited renders use the same cache, and lookups leave
 * the job table alone.
 */
#include "Quorvel/editor/store/CaptionRenders.h"

#include "Quorvel/editor/store/EditorStore.h"

#include "Quorvel/editor/store/timeline-rules/TimelineActionTrace.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/ExceptionMatch.h"
#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "platform/foundation/UuidText.h"

namespace quorvel {

namespace {

using Level = LoggingService::LogLevel;

void logRender(Level level, const QString &message)
{
    LoggingService::write(level, QStringLiteral("CaptionRender"), message);
}

} // namespace

bool hasRenderableCaption(const SegmentModel &segment)
{
    // The pointer test must come before the two list checks, which dereference the caption. One
    // list is enough: no render groups but one effect still counts as renderable.
    return segment.type == AssetModelType::caption && segment.caption
           && (!segment.caption->renderGroups.isEmpty() || !segment.caption->effects.isEmpty());
}

// Leaves the canvas size unset; width, height and rate are read from the store at the moment of
// the call.
CaptionOverlayDraftSpec CaptionRenders::draftSpec() const
{
    return CaptionOverlayDraftSpec{m_store.draftWidth(), m_store.draftHeight(), m_store.draftFPS(), {}};
}

// ---- Scheduling ----------------------------------------------------------------------------------

std::optional<OneShot<>> CaptionRenders::scheduleCaptionRender(const SegmentModel &segment,
                                                            const std::optional<CaptionOverlayDraftSpec> &spec)
{
    // Nothing is returned and no request number is used up when there is nothing to draw or no
    // cache is set. A job already running for the segment is left alone in that case.
    if (!hasRenderableCaption(segment) || !m_captionOverlayCache)
        return std::nullopt;
    // Without a spec from the caller, the store's current draft is fixed here, so later draft
    // changes do not alter a job under way.
    const CaptionOverlayDraftSpec draft = spec.value_or(draftSpec());
    const std::optional<QString> previousToken = m_latestCaptionRenderTokens.contains(segment.id)
                                                     ? std::optional(m_latestCaptionRenderTokens.value(segment.id))
                                                     : std::nullopt;
    // One counter serves all segments. If request 4 is running and 5 is scheduled for the same
    // segment, whatever 4 reports later fails the comparison with 5 and is ignored.
    const quint64 requestID = ++m_captionRenderSequence;
    const QString segment8 = shortID(segment.id);
    if (const auto running = m_captionRenderJobs.constFind(segment.id); running != m_captionRenderJobs.cend()) {
        logRender(Level::warn, QStringLiteral("Superseding in-flight caption render job (segment=%1, oldRequest=%2, "
                                              "newRequest=%3).")
                                   .arg(segment8)
                                   .arg(running->requestID)
                                   .arg(requestID));
        // Cancelling this copy has to reach the running job, so the code relies on copies of a
        // token sharing their state.
        CancellationToken superseded = running->cancellation;
        superseded.cancel();
    }
    CaptionRenderJob job{requestID, OneShot<>(), CancellationToken()};
    // Must happen before the job starts, because the coroutine runs at once up to its first
    // suspension. A cache that answers immediately would otherwise find no entry, its result would
    // be dropped, and the entry inserted afterwards would never be cleared.
    m_captionRenderJobs.insert(segment.id, job);
    // Said before the job starts: a cache that answers at once would otherwise log its outcome first.
    logRender(Level::info, QStringLiteral("Scheduled caption render job (segment=%1, request=%2, draft=%3x%4@%5fps).")
                               .arg(segment8)
                               .arg(requestID)
                               .arg(draft.width)
                               .arg(draft.height)
                               .arg(draft.fps));
    // The host is held for the job's whole life, as the project it renders for.
    runCaptionRenderJob(QPointer<EditorStore>(&m_store), m_captionOverlayCache, segment, draft, m_store.project().currentProject(),
                        m_store.project().projectHost(), requestID, previousToken, job);
    return job.done;
}

// The arguments are taken by value since they must outlive the caller's frame across the await.
// After it, the job table is reached only through the guarded store pointer.
QCoro::Task<> CaptionRenders::runCaptionRenderJob(QPointer<EditorStore> store, std::shared_ptr<CaptionOverlayCache> cache,
                                               SegmentModel segment, CaptionOverlayDraftSpec spec,
                                               std::optional<Project> project, std::shared_ptr<EditorProjectHost> host,
                                               quint64 requestID, std::optional<QString> previousToken,
                                               CaptionRenderJob job)
{
    // Holding the exception lets success and failure pass the same check for a vanished store
    // before anything of it is used.
    std::exception_ptr failure;
    QString token;
    try {
        auto write = cache->write(segment, spec, project, host, job.cancellation);
        token = (co_await std::move(write)).token;
        // A superseded job stops at the cache's next check, or ends as cancelled once rendered.
        job.cancellation.throwIfCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!store) {
        // The store went away mid-job: nothing of it is touched.
        if (failure)
            job.done.fail(holds<CancelledError>(failure) ? std::make_exception_ptr(CancelledError()) : failure);
        else
            job.done.resume();
        co_return;
    }
    if (failure) {
        // The table entry is removed before waiters are told, so one that schedules again on
        // resuming does not meet the finished job.
        store->captionRenders().endCaptionRender(segment.id, requestID, failure);
        job.done.fail(holds<CancelledError>(failure) ? std::make_exception_ptr(CancelledError()) : failure);
        co_return;
    }
    // The token is recorded before waiters resume. Eviction is started in here but not awaited, so
    // it does not hold them up until it is done.
    store->captionRenders().finishCaptionRender(segment.id, requestID, token, previousToken, project, host);
    job.done.resume();
}

void CaptionRenders::finishCaptionRender(const QUuid &segmentID, quint64 requestID, const QString &token,
                                      const std::optional<QString> &previousToken, const std::optional<Project> &project,
                                      const std::shared_ptr<EditorProjectHost> &host)
{
    // A superseded job does nothing at all here.
    const auto current = m_captionRenderJobs.constFind(segmentID);
    if (current == m_captionRenderJobs.cend() || current->requestID != requestID)
        return;
    m_captionRenderJobs.erase(current);
    // The next schedule reads this as its previous token, the candidate for eviction.
    m_latestCaptionRenderTokens.insert(segmentID, token);
    logRender(Level::info, QStringLiteral("Caption render completed (segment=%1, request=%2, token=%3).")
                               .arg(shortID(segmentID))
                               .arg(requestID)
                               .arg(token.left(8)));
    // With A recorded earlier and B just rendered, A is evicted. If the render yields A again, it
    // must stay, as it is the overlay now in use.
    if (previousToken && *previousToken != token && m_captionOverlayCache)
        evictCaptionOverlay(QPointer<EditorStore>(&m_store), m_captionOverlayCache, *previousToken, segmentID, project, host);
}

// The recorded token is left as it was. If A is recorded, B fails and C then succeeds, C's job
// still knows A and evicts it.
void CaptionRenders::endCaptionRender(const QUuid &segmentID, quint64 requestID, std::exception_ptr error)
{
    const auto current = m_captionRenderJobs.constFind(segmentID);
    if (current == m_captionRenderJobs.cend() || current->requestID != requestID)
        return;
    m_captionRenderJobs.erase(current);
    // Cancellation is an expected end, so it is logged as information and skips the failure report
    // below.
    if (holds<CancelledError>(error)) {
        logRender(Level::info, QStringLiteral("Caption render cancelled (segment=%1, request=%2).")
                                   .arg(shortID(segmentID))
                                   .arg(requestID));
        return;
    }
    const QString text = errorText(error);
    logRender(Level::warn, QStringLiteral("Caption render failed (segment=%1, request=%2): %3")
                               .arg(shortID(segmentID))
                               .arg(requestID)
                               .arg(text));
    using FeatureFlags::Developer::Logging::Category;
    if (FeatureFlags::Developer::isDebugLoggingEnabled(Category::playback))
        LoggingService::log(QStringList{QStringLiteral("[CaptionOverlayCache] Pre-render failed for segment ")
                                        + uuidText(segmentID) + QStringLiteral(": ") + text},
                            QStringLiteral(" "), QStringLiteral("EditorStore+Captions"));
}

// Runs detached from the render that started it, so it owns copies of its arguments, and errors of
// the removal end in the log instead of reaching a caller.
QCoro::Task<> CaptionRenders::evictCaptionOverlay(QPointer<EditorStore> store, std::shared_ptr<CaptionOverlayCache> cache,
                                               QString token, QUuid segmentID, std::optional<Project> project,
                                               std::shared_ptr<EditorProjectHost> host)
{
    std::exception_ptr failure;
    try {
        auto removal = cache->remove(token, project, host);
        co_await std::move(removal);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!store)
        co_return;
    // An eviction never touches the job's own result: the new overlay stays valid either way.
    if (failure)
        logRender(Level::warn, QStringLiteral("Failed to evict stale caption overlay token %1 for segment %2: %3")
                                   .arg(token.left(8), shortID(segmentID), errorText(failure)));
    else
        logRender(Level::info, QStringLiteral("Evicted stale caption overlay token %1 for segment %2.")
                                   .arg(token.left(8), shortID(segmentID)));
}

QCoro::Task<std::optional<CaptionOverlayAsset>> CaptionRenders::resolveCaptionOverlay(SegmentModel segment)
{
    if (!hasRenderableCaption(segment) || !m_captionOverlayCache)
        co_return std::nullopt;
    // This copy keeps the cache alive across both awaits, even if the store and its members go
    // away meanwhile.
    const std::shared_ptr<CaptionOverlayCache> cache = m_captionOverlayCache;
    const QPointer<EditorStore> self(&m_store);
    try {
        auto tokenTask = cache->makeToken(segment, draftSpec());
        const QString token = co_await std::move(tokenTask);
        // If the store vanished while the token was being made, the lookup goes on without a
        // project.
        const std::optional<Project> project = self ? self->project().currentProject() : std::nullopt;
        auto lookup = cache->get(token, segment.id, project);
        const CaptionOverlayAsset overlay = co_await std::move(lookup);
        co_return overlay;
    } catch (const std::exception &error) {
        if (FeatureFlags::Developer::Logging::isPlaybackDebugEnabled())
            LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("EditorStore"),
                                  QStringLiteral("[CaptionOverlayCache] Failed to resolve overlay for segment ")
                                      + segment.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": ")
                                      + QString::fromUtf8(error.what()));
    }
    // A standard exception caught above ends here too, so the caller sees a failed lookup as no
    // overlay.
    co_return std::nullopt;
}

// ---- Awaiting ------------------------------------------------------------------------------------

QCoro::Task<> CaptionRenders::renderCaptionOverlay(SegmentModel segment, CaptionOverlayDraftSpec spec)
{
    if (!hasRenderableCaption(segment))
        co_return;
    std::optional<OneShot<>> done;
    if (const auto running = m_captionRenderJobs.constFind(segment.id); running != m_captionRenderJobs.cend()) {
        logRender(Level::info, QStringLiteral("Awaiting existing caption render job (segment=%1, request=%2).")
                                   .arg(shortID(segment.id))
                                   .arg(running->requestID));
        // Joins the running job, so the spec passed in has no effect here. The wait is tied to
        // that job: if a newer request supersedes it, this caller gets its outcome and not that of
        // the replacement.
        done = running->done;
    } else {
        done = scheduleCaptionRender(segment, spec);
    }
    // Empty when no cache is set; the call then finishes normally without having rendered
    // anything.
    if (!done)
        co_return;
    auto wait = done->wait();
    co_await std::move(wait);
}

} // namespace quorvel
