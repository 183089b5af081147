/*
 * Turns a request to play into a chain of awaited steps that ends with isPlaying set in the store,
 * or with the request closed without it. startPlaybackPrerender raises isPrerending and makes a
 * request id; playbackCanvasCaptionPrerenderCheck picks the caption path or the image-only path
 * and hands it to launchPlaybackPrerenderTask. The store's active request id is the shared state
 * that tells a live request from a superseded one. Both paths pass through prewarmFor and
 * canvasMayStart, and closeRequest takes down the id, the task and isPrerending before playback is
 * switched on.
 */
#include "Quorvel/editor/ui/canvas/PlaybackStartGate.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/PlaybackTrackNormalization.h"
#include "platform/foundation/CancelledError.h"
#include "shared/process/LoggingService.h"

#include <algorithm>

namespace quorvel::canvas {

namespace {

using Level = LoggingService::LogLevel;

const QString gateCategory = QStringLiteral("Playback");
const QString ffmpegMissingToast =
    QStringLiteral("Playback failed: FFmpeg binary is missing. Set FFMPEG_PATH or install bundled FFmpeg.");
const QString captionFailureToast = QStringLiteral(
    "Playback failed while preparing captions. A log has been saved \u2014 use Settings > Show Log Files to share it.");

void gateLine(Level level, const QString &message)
{
    LoggingService::write(level, gateCategory, message);
}

// A line of the canvas's playback diagnostics, written only under the playback switch.
void gateDebugLine(const QString &message)
{
    if (playbackDebugEnabled())
        LoggingService::log(QStringList{QStringLiteral("[CanvasView] playbackCanvasCaptionPrerenderCheck: ") + message},
                            QStringLiteral(" "), QStringLiteral("CanvasView+Playback.cpp"));
}

// Rethrows the stored exception to learn its type, so the pointer must not be null; both callers
// pass the one they are handling. ExportError is tried first so that its own description() is the
// text used.
QString gateErrorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ExportError &failure) {
        return failure.description();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

PlaybackStartGate::PlaybackStartGate(EditorStore &store, ImagePrewarm prewarm, ToggleDiagnostics toggleDiagnostics)
    : m_store(&store), m_prewarm(std::move(prewarm)), m_toggleDiagnostics(std::move(toggleDiagnostics))
{
}

PlaybackStartGate::~PlaybackStartGate() = default;

// Looks at the whole timeline, not at the playhead: a caption near the end is prepared before
// playback starts at the beginning. Captions without anything to render are left out, so an empty
// result means the image-only path.
QList<SegmentModel> PlaybackStartGate::captionSegmentsRequiringVideo(const QList<TrackRowModel> &playbackTracks)
{
    QList<SegmentModel> captions;
    for (const TrackRowModel &track : playbackTracks) {
        for (const SegmentModel &segment : track.segments) {
            if (segment.type == AssetModelType::caption && hasRenderableCaption(segment))
                captions.append(segment);
        }
    }
    return captions;
}

// Raises zero or negative values to 1 and leaves the others alone: 0 x 1080 at 0 fps becomes 1 x
// 1080 at 1 fps. The fourth field stays unset.
CaptionOverlayDraftSpec PlaybackStartGate::overlayDraftSpec(qint64 width, qint64 height, qint64 fps)
{
    return {std::max<qint64>(width, 1), std::max<qint64>(height, 1), std::max<qint64>(fps, 1), std::nullopt};
}

void PlaybackStartGate::startPlaybackPrerender(const QString &reason)
{
    if (!m_store)
        return;
    // isPrerending is the lock against a second press of Play. An ignored press is still reported,
    // with a suffix on its reason, and leaves the running request untouched.
    if (m_store->isPrerending()) {
        if (m_toggleDiagnostics)
            m_toggleDiagnostics(reason + QStringLiteral("_ignored_prerender_in_progress"));
        return;
    }
    if (m_toggleDiagnostics)
        m_toggleDiagnostics(reason);
    // Playback is stopped and isPrerending raised before the request id exists, so a repeated call
    // from here on meets the refusal above.
    m_store->playback().setIsPlaying(false);
    m_store->setIsPrerending(true);
    m_store->playback().setIsPlaybackOutputReady(false);
    playbackCanvasCaptionPrerenderCheck(beginPlaybackPrerenderRequest());
}

// Cancels the previous task before the new id is stored; from then on the older request fails both
// halves of stillCurrent. Without a store the id is still returned, but it is never current.
QUuid PlaybackStartGate::beginPlaybackPrerenderRequest()
{
    const QUuid requestID = QUuid::createUuid();
    if (m_store) {
        m_store->playback().cancelActivePlaybackPrerenderTask();
        m_store->playback().setActivePlaybackPrerenderRequestID(requestID);
    }
    return requestID;
}

// A cleared id in the store equals no request, so this turns false as soon as closeRequest has
// run. It is also false once the store is gone.
bool PlaybackStartGate::isCurrentPlaybackPrerenderRequest(const QUuid &requestID) const
{
    return m_store && m_store->playback().activePlaybackPrerenderRequestID() == requestID;
}

// A true answer also means that m_store is set, which is why the coroutines dereference it without
// another test after this check. An await may outlive the store, so the answer holds only until
// the next suspension.
bool PlaybackStartGate::stillCurrent(const QUuid &requestID, const CancellationToken &cancel) const
{
    return !cancel.isCancelled() && isCurrentPlaybackPrerenderRequest(requestID);
}

// Requires a live store. Repeats what startPlaybackPrerender has set because the check can also be
// called directly with an id from beginPlaybackPrerenderRequest.
void PlaybackStartGate::setPreparingFlags()
{
    m_store->playback().setIsPlaybackOutputReady(false);
    m_store->setIsPrerending(true);
    m_store->playback().setIsPlaying(false);
}

// Chooses the path of a request without awaiting anything itself: with captions to check it
// launches runCaptionPrerender, otherwise runImagePrewarmThenStart. An id that is no longer
// current changes nothing.
void PlaybackStartGate::playbackCanvasCaptionPrerenderCheck(const QUuid &requestID)
{
    if (!isCurrentPlaybackPrerenderRequest(requestID))
        return;
    const QString label = playbackLogID(requestID);
    const QList<SegmentModel> captions = captionSegmentsRequiringVideo(m_store->playback().playbackTracks());
    gateLine(Level::info, QStringLiteral("Caption prerender check started (request=%1, requiringVideo=%2)")
                              .arg(label)
                              .arg(captions.size()));
    if (!captions.isEmpty()) {
        gateDebugLine(QStringLiteral("Checking %1 caption segment(s) for prerendering").arg(captions.size()));
        setPreparingFlags();
        // The size, the rate and the caption list are fixed here and captured by value, so every
        // overlay of one request is checked and rendered against the same draft even if the
        // project is edited meanwhile.
        const CaptionOverlayDraftSpec draft =
            overlayDraftSpec(m_store->draftWidth(), m_store->draftHeight(), m_store->draftFPS());
        launchPlaybackPrerenderTask(requestID, [this, requestID, label, captions, draft](CancellationToken cancel) {
            return runCaptionPrerender(requestID, label, captions, draft, std::move(cancel));
        });
        return;
    }
    gateLine(Level::info, QStringLiteral("No caption overlays require prerender (request=%1); proceeding to playback "
                                         "image prewarm.")
                              .arg(label));
    gateDebugLine(QStringLiteral("No caption segments require video rendering"));
    setPreparingFlags();
    launchPlaybackPrerenderTask(requestID, [this, requestID, label](CancellationToken cancel) {
        return runImagePrewarmThenStart(requestID, label, std::move(cancel));
    });
}

// Runs the work under a fresh token and gives the store a callback that cancels it. The work must
// do its own checks after awaits, since cancelling the token only asks it to stop.
void PlaybackStartGate::launchPlaybackPrerenderTask(const QUuid &requestID, Work work)
{
    if (!m_store)
        return;
    m_store->playback().cancelActivePlaybackPrerenderTask();
    // The request's own token, cancelled by the store (leaving playback, a newer request) and by
    // this gate's teardown.
    CancellationToken cancel;
    m_store->playback().setActivePlaybackPrerenderTask([cancel]() mutable { cancel.cancel(); });
    m_tasks.start([this, requestID, work = std::move(work), cancel]() -> QCoro::Task<> {
        // Ties the token to the task scope for as long as this coroutine runs, so that cancelling
        // the scope ends the work too.
        const CancellationRegistration linked(m_tasks.token(), [cancel]() mutable { cancel.cancel(); });
        QCoro::Task<> running = work(cancel);
        co_await std::move(running);
        // A finished request has usually been closed already and fails this test. The test keeps
        // an older task from wiping the cancel callback that a newer request has stored.
        if (stillCurrent(requestID, cancel))
            m_store->playback().setActivePlaybackPrerenderTask({});
    });
}

// An absent prewarm function counts as done. Cancellation becomes a plain false instead of an
// exception, and the final check catches a request replaced while the pictures were decoding.
QCoro::Task<bool> PlaybackStartGate::prewarmFor(QUuid requestID, CancellationToken cancel)
{
    if (m_prewarm) {
        try {
            QCoro::Task<> waiting = unlessCancelled(m_prewarm(), cancel);
            co_await std::move(waiting);
        } catch (const CancelledError &) {
            co_return false;
        }
    }
    co_return stillCurrent(requestID, cancel);
}

// Asked after the last await, because the user may have left the playing mode during the
// preparation. Dereferences m_store, so it may be called only after prewarmFor has returned true.
bool PlaybackStartGate::canvasMayStart() const
{
    const EditorStore::CanvasMode mode = m_store->canvasMode();
    return mode == EditorStore::CanvasMode::playback || mode == EditorStore::CanvasMode::audioRecording;
}

QString PlaybackStartGate::canvasModeName() const
{
    return EditorStore::canvasModeName(m_store->canvasMode());
}

// The path without captions: wait for the pictures, then start or close. A request that was left
// returns without closing anything, since the store's flags may already belong to a newer one.
QCoro::Task<> PlaybackStartGate::runImagePrewarmThenStart(QUuid requestID, QString label, CancellationToken cancel)
{
    QCoro::Task<bool> prewarm = prewarmFor(requestID, cancel);
    if (!co_await std::move(prewarm))
        co_return;
    if (canvasMayStart()) {
        gateLine(Level::info,
                 QStringLiteral("Playback start approved after prerender check (request=%1, rendered=0).").arg(label));
        approvePlaybackStart(requestID);
        co_return;
    }
    gateLine(Level::warn, QStringLiteral("Playback prerender request %1 completed in canvasMode=%2; skipping playback start.")
                              .arg(label, canvasModeName()));
    endPlaybackPrerenderWithoutStart(requestID);
}

// Works in two passes: the first asks the cache about each caption and collects those without a
// usable overlay, the second renders these one after another. With five captions of which three
// are cached, two are rendered.
QCoro::Task<> PlaybackStartGate::runCaptionPrerender(QUuid requestID, QString label, QList<SegmentModel> segments,
                                                     CaptionOverlayDraftSpec draft, CancellationToken cancel)
{
    // Holding the shared pointer keeps the cache alive across the awaits, even if the store goes
    // away.
    const std::shared_ptr<CaptionOverlayCache> cache = m_store ? m_store->captionRenders().captionOverlayCache() : nullptr;
    QList<SegmentModel> renderList;
    for (const SegmentModel &segment : segments) {
        if (!stillCurrent(requestID, cancel))
            co_return;
        QString token;
        try {
            // A missing cache takes the same way as a failed token: the caption is rendered
            // without a cache check.
            if (!cache)
                throw std::runtime_error("no caption overlay cache");
            QCoro::Task<QString> making = unlessCancelled(cache->makeToken(segment, draft), cancel);
            token = co_await std::move(making);
        } catch (...) {
            // unlessCancelled reports cancellation by throwing, so it lands in this handler as
            // well; without this test a cancelled request would be taken for a failed token and go
            // on to the next caption.
            if (cancel.isCancelled())
                co_return;
            gateLine(Level::warn, QStringLiteral("Token generation failed for segment %1 in request %2; forcing render. "
                                                 "Error: %3")
                                      .arg(playbackLogID(segment.id), label, gateErrorText(std::current_exception())));
            renderList.append(segment);
            continue;
        }
        if (!stillCurrent(requestID, cancel))
            co_return;
        bool cached = false;
        try {
            QCoro::Task<bool> checking = unlessCancelled(cache->check(token, segment.id, m_store->project().currentProject()), cancel);
            cached = co_await std::move(checking);
        } catch (...) {
            if (cancel.isCancelled())
                co_return;
            // A check that fails counts as a miss. The cost is one more render, while trusting it
            // could start playback without the overlay.
            cached = false;
        }
        if (!cached) {
            renderList.append(segment);
            gateDebugLine(QStringLiteral("Segment %1... needs prerendering").arg(playbackLogID(segment.id)));
        }
    }
    if (!stillCurrent(requestID, cancel))
        co_return;

    // Nothing to render still leaves the pictures to wait for and the canvas mode to check, as on
    // the other paths.
    if (renderList.isEmpty()) {
        gateLine(Level::info, QStringLiteral("All required caption overlays already cached (request=%1, segments=%2); "
                                             "proceeding to image prewarm.")
                                  .arg(label)
                                  .arg(segments.size()));
        gateDebugLine(QStringLiteral("All segments are already cached"));
        QCoro::Task<bool> prewarm = prewarmFor(requestID, cancel);
        if (!co_await std::move(prewarm))
            co_return;
        if (canvasMayStart()) {
            gateLine(Level::info, QStringLiteral("Playback start approved after cache validation (request=%1, rendered=0).")
                                      .arg(label));
            approvePlaybackStart(requestID);
        } else {
            gateLine(Level::warn, QStringLiteral("Playback prerender request %1 found all overlays cached but "
                                                 "canvasMode=%2; skipping playback start.")
                                      .arg(label, canvasModeName()));
            endPlaybackPrerenderWithoutStart(requestID);
        }
        co_return;
    }

    gateLine(Level::info, QStringLiteral("Caption prerender starting (request=%1, segments=%2, draft=%3x%4@%5fps).")
                              .arg(label)
                              .arg(renderList.size())
                              .arg(draft.width)
                              .arg(draft.height)
                              .arg(draft.fps));
    gateDebugLine(QStringLiteral("Starting prerender for %1 segment(s)").arg(renderList.size()));
    for (const SegmentModel &segment : std::as_const(renderList)) {
        if (!stillCurrent(requestID, cancel))
            co_return;
        gateDebugLine(QStringLiteral("Prerendering segment %1...").arg(playbackLogID(segment.id)));
        try {
            QCoro::Task<> rendering = unlessCancelled(m_store->captionRenders().renderCaptionOverlay(segment, draft), cancel);
            co_await std::move(rendering);
        } catch (...) {
            // Cancellation leaves quietly; any other error ends the whole request at the first
            // caption that fails, and the rest are not rendered.
            if (cancel.isCancelled())
                co_return;
            failPlaybackPrerender(requestID, label, std::current_exception());
            co_return;
        }
        gateDebugLine(QStringLiteral("Completed prerender for segment %1...").arg(playbackLogID(segment.id)));
    }
    // The loop checks before each caption, so this covers the await of the last one.
    if (!stillCurrent(requestID, cancel))
        co_return;
    gateLine(Level::info, QStringLiteral("Caption prerender complete (request=%1, rendered=%2); prewarming playback images.")
                              .arg(label)
                              .arg(renderList.size()));
    QCoro::Task<bool> prewarm = prewarmFor(requestID, cancel);
    if (!co_await std::move(prewarm))
        co_return;
    if (canvasMayStart()) {
        gateLine(Level::info, QStringLiteral("Playback start approved after caption prerender (request=%1, rendered=%2).")
                                  .arg(label)
                                  .arg(renderList.size()));
        approvePlaybackStart(requestID);
        gateDebugLine(QStringLiteral("All segments prerendered successfully, starting playback"));
        co_return;
    }
    gateLine(Level::warn, QStringLiteral("Caption prerender succeeded for request %1 but canvasMode=%2; skipping playback "
                                         "start.")
                              .arg(label, canvasModeName()));
    endPlaybackPrerenderWithoutStart(requestID);
}

// Ends a request at most once: clearing the id makes a second call return false, and callers use
// that answer to decide whether they may still touch the store.
bool PlaybackStartGate::closeRequest(const QUuid &requestID)
{
    if (!isCurrentPlaybackPrerenderRequest(requestID))
        return false;
    m_store->playback().setActivePlaybackPrerenderRequestID(std::nullopt);
    m_store->playback().setActivePlaybackPrerenderTask({});
    m_store->setIsPrerending(false);
    return true;
}

void PlaybackStartGate::approvePlaybackStart(const QUuid &requestID)
{
    if (!closeRequest(requestID))
        return;
    // isPrerending is already down at this point, so whoever reacts to isPlaying does not find a
    // preparation still in progress.
    m_store->playback().setIsPlaybackOutputReady(false);
    m_store->playback().setIsPlaying(true);
}

// Leaves isPlaying as setPreparingFlags put it, false. A stale id is ignored by closeRequest, so
// its result needs no test.
void PlaybackStartGate::endPlaybackPrerenderWithoutStart(const QUuid &requestID)
{
    closeRequest(requestID);
}

void PlaybackStartGate::failPlaybackPrerender(const QUuid &requestID, const QString &label, std::exception_ptr error)
{
    // A request no longer current drops its error: nothing logged, shown or changed.
    if (!closeRequest(requestID))
        return;
    m_store->playback().setIsPlaybackOutputReady(false);
    m_store->playback().setIsPlaying(false);

    const QString text = gateErrorText(error);
    // Sorts the error by type: a missing FFmpeg binary gets a toast saying how to fix it,
    // cancellation gets a log line only, and everything else gets the general caption toast.
    try {
        std::rethrow_exception(error);
    } catch (const ExportError &failure) {
        if (failure.kind() == ExportError::Kind::ffmpegBinaryNotFound) {
            gateLine(Level::warn,
                     QStringLiteral("Caption prerender failed because FFmpeg binary is missing (request=%1).").arg(label));
            m_store->toasts().show(ffmpegMissingToast, failureToastSeconds);
        } else {
            // Passing both strings to one arg call fills them in a single pass, so a percent
            // sequence inside the error text is not taken for a placeholder.
            gateLine(Level::error, QStringLiteral("Caption prerender failed (request=%1): %2").arg(label, text));
            m_store->toasts().show(captionFailureToast, failureToastSeconds);
        }
    } catch (const CancelledError &) {
        // Reached when a CancelledError arrives although the request's own token is not cancelled;
        // runCaptionPrerender returns earlier in the other case.
        gateLine(Level::info,
                 QStringLiteral("Caption prerender cancelled (request=%1); likely superseded by a newer request.").arg(label));
    } catch (...) {
        gateLine(Level::error, QStringLiteral("Caption prerender failed (request=%1): %2").arg(label, text));
        m_store->toasts().show(captionFailureToast, failureToastSeconds);
    }
    if (playbackDebugEnabled())
        gateLine(Level::debug, QStringLiteral("playbackCanvasCaptionPrerenderCheck: Prerendering failed: %1, playback not started")
                                   .arg(text));
}

} // namespace quorvel::canvas
