/*
 * Keeps the playback flags, the prerender watchdog and the frames around the playhead in step with
 * the canvas mode. The change handlers react to a new mode, prerender state or playhead position.
 * A playhead that moves outside playback and scrubbing turns the video clips under it into
 * requests, which a queue passes to the frame loader. exitPlaybackModeIfNeeded and stopPlayback
 * both cancel the prerender, clear the flags and return the canvas to edit, and interact does this
 * before it touches the store.
 */
#include "Quorvel/editor/store/EditorStore.h"

#include "Quorvel/editor/store/state/FramePrewarmQueue.h"
#include "platform/foundation/ThreadHop.h"
#include "shared/process/LoggingService.h"

#include <QPointer>

#include <algorithm>

namespace quorvel {

namespace {

const QString kPlaybackFreezeCategory = QStringLiteral("InspectorFreezeDiag");
// The warning text spells out 8s, so the two have to change together.
constexpr auto kPrerenderWatchdogDelay = std::chrono::seconds(8);
constexpr int kPrewarmRadius = 3;

} // namespace

// ---- Observed fields ------------------------------------------------------------------------

void EditorStore::setIsPlaybackOutputReady(bool ready)
{
    m_isPlaybackOutputReady = ready;
    announce("isPlaybackOutputReady");
}

void EditorStore::setIsScrubbing(bool scrubbing)
{
    m_isScrubbing = scrubbing;
    announce("isScrubbing");
}

// Unlike the two setters above, this one stores its value without an announcement.
void EditorStore::setActivePlaybackPrerenderRequestID(const std::optional<QUuid> &requestID)
{
    m_activePlaybackPrerenderRequestID = requestID;
}

// Changes no state. It logs mode switches that coincide with an active segment inspector or with a
// prerender that is still running.
void EditorStore::canvasModeDidChange(CanvasMode old, CanvasMode mode)
{
    if (old == mode)
        return;
    if (mode != CanvasMode::edit) {
        if (m_inspectorTab == InspectorTab::inspector && m_selectedTimelineElement
            && m_selectedTimelineElement->kind == TimelineSelection::Kind::segment)
            LoggingService::write(LoggingService::LogLevel::debug, kPlaybackFreezeCategory,
                                  QStringLiteral("Canvas mode switched away from edit while segment inspector is active from=")
                                      + canvasModeName(old) + QStringLiteral(" to=") + canvasModeName(mode) + QLatin1Char(' ')
                                      + diagnosticStateSummary());
        return;
    }
    if (m_isPrerending)
        LoggingService::write(LoggingService::LogLevel::debug, kPlaybackFreezeCategory,
                              QStringLiteral("Canvas mode returned to edit while prerender is still active ")
                                  + diagnosticStateSummary());
}

// Shortens the request ID to its first eight characters in upper case, enough to match log lines
// with each other. Without a request it reads "nil".
QString EditorStore::prerenderRequestKey() const
{
    if (!m_activePlaybackPrerenderRequestID)
        return QStringLiteral("nil");
    return m_activePlaybackPrerenderRequestID->toString(QUuid::WithoutBraces).toUpper().left(8);
}

void EditorStore::isPrerendingDidChange(bool old, bool prerendering)
{
    if (old == prerendering)
        return;
    // The old timer is cancelled before the early return, so the end of a prerender stops it too
    // and a new start leaves no earlier one pending.
    m_prerenderWatchdog.cancel();
    m_prerenderWatchdog = {};
    if (!prerendering)
        return;
    if (m_canvasMode == CanvasMode::edit)
        LoggingService::warn(kPlaybackFreezeCategory, QStringLiteral("Prerender started while canvasMode is edit request=")
                                                  + prerenderRequestKey() + QLatin1Char(' ') + diagnosticStateSummary());
    startPrerenderWatchdog();
}

// The watchdog only tells; the prerender's owner decides when it ends.
void EditorStore::startPrerenderWatchdog()
{
    // The timer callback reads no store field itself. It posts back through the hop taken here,
    // and the pointer is tested there, because the store may be destroyed during the wait.
    const QPointer<EditorStore> weakStore(this);
    const ThreadHop home = ThreadHop::current();
    m_prerenderWatchdog = Clock::shared()->scheduleAfter(kPrerenderWatchdogDelay, [weakStore, home] {
        home.post([weakStore] {
            // The prerender can end between the timer firing and the posted call running, so the
            // flag is read again at this point.
            if (!weakStore || !weakStore->m_isPrerending)
                return;
            LoggingService::warn(kPlaybackFreezeCategory, QStringLiteral("Prerender still active after 8s request=")
                                                      + weakStore->prerenderRequestKey() + QLatin1Char(' ')
                                                      + weakStore->diagnosticStateSummary());
        });
    });
}

void EditorStore::playheadDidChange()
{
    if (m_audioRecordingState && !m_isCommittingAudioRecording)
        updateRecordingProgress(m_playhead);
    // Prewarming during a scrub would queue frames for positions the playhead has already left.
    if (!m_isScrubbing && m_canvasMode != CanvasMode::playback && !m_isPlaying)
        prewarmFramesAtPlayhead();
}

// ---- Frame prewarm --------------------------------------------------------------------------

QList<EditorStore::FramePrewarmRequest> EditorStore::framePrewarmRequests() const
{
    QList<FramePrewarmRequest> requests;
    if (m_canvasMode == CanvasMode::playback || m_isPlaying)
        return requests;
    const QList<AssetModel> projectAssets = assets();
    for (const TrackRowModel &track : m_tracks) {
        if (track.type != AssetModelType::video)
            continue;
        for (const SegmentModel &segment : track.segments) {
            // Both ends are inclusive, so at a cut both clips are asked for: with clips at 0–4 and
            // 4–7, a playhead at 4 gives two requests.
            if (!(segment.targetStart <= m_playhead && m_playhead <= segment.targetEnd()) || !segment.assetKey)
                continue;
            const auto asset = std::find_if(projectAssets.cbegin(), projectAssets.cend(), [&](const AssetModel &candidate) {
                return candidate.assetKey == *segment.assetKey;
            });
            if (asset == projectAssets.cend())
                continue;
            // Converts timeline time to source time. A clip placed at 10 with speed 2 and source
            // start 5 shows source second 9 when the playhead is at 12: (12 - 10) * 2 + 5.
            const double sourceTime = (m_playhead - segment.targetStart) * segment.speed + segment.sourceStart;
            // The content hash goes into the request to the loader, so an asset without one is
            // passed over.
            if (!asset->workspaceContentMD5 || asset->workspaceContentMD5->isEmpty())
                continue;
            requests.append({sourceTime, *asset->workspaceContentMD5, assetSnapshotOrFilePath(*asset)});
        }
    }
    return requests;
}

// Prefers the host's snapshot of the asset and falls back to the asset's own path when the host is
// gone or has no snapshot.
QString EditorStore::assetSnapshotOrFilePath(const AssetModel &asset) const
{
    const auto host = m_projectHost.lock();
    const std::optional<QUrl> snapshot = host ? host->assetSnapshotURL(asset.assetKey) : std::nullopt;
    return snapshot ? snapshot->toLocalFile() : asset.filePath();
}

void EditorStore::prewarmFramesAtPlayhead()
{
    if (!m_frameLoader)
        return;
    for (const FramePrewarmRequest &request : framePrewarmRequests()) {
        if (!m_framePrewarmQueue)
            m_framePrewarmQueue = std::make_shared<FramePrewarmQueue>();
        // The weak pointer keeps queued work from prolonging the loader's life, and a job that
        // runs after the loader is gone does nothing. The request is copied because the loop
        // variable ends before the job may run.
        m_framePrewarmQueue->enqueue([loader = std::weak_ptr<VideoFrameLoader>(m_frameLoader), request] {
            if (const auto strong = loader.lock())
                strong->prewarmFrames(request.sourceTime, kPrewarmRadius, request.contentHash, request.path);
        });
    }
}

void VideoFrameLoader::prewarmFrames(double around, int radius, const QString &contentHash, const QString &path)
{
    // Steps by 0.1 s on both sides of the centre. With radius 3 around 0.15 s, the times -0.15 and
    // -0.05 are skipped and five frames from 0.05 to 0.45 are loaded.
    for (int k = -radius; k <= radius; ++k) {
        const double time = around + k * 0.1;
        if (time >= 0)
            loadFrame(contentHash, path, time);
    }
}

// ---- Leaving playback -----------------------------------------------------------------------

bool EditorStore::cancelPlaybackPrerender()
{
    // Any one of the three marks a prerender to cancel. False means there was none, and the flags
    // were not touched.
    if (!m_activePlaybackPrerenderRequestID && !m_activePlaybackPrerenderTask && !m_isPrerending)
        return false;
    // The ID is cleared and the task taken out of its member before the cancel function runs. Code
    // reached from it sees no active request and cannot call the same function twice.
    m_activePlaybackPrerenderRequestID.reset();
    if (const std::function<void()> cancel = std::exchange(m_activePlaybackPrerenderTask, {}))
        cancel();
    setIsPrerending(false);
    setIsPlaybackOutputReady(false);
    return true;
}

bool EditorStore::exitPlaybackModeIfNeeded()
{
    if (m_canvasMode != CanvasMode::playback)
        return false;
    cancelPlaybackPrerender();
    setIsPlaying(false);
    // Repeated here because cancelPlaybackPrerender returns without clearing the flags when it
    // finds nothing to cancel.
    setIsPrerending(false);
    setIsPlaybackOutputReady(false);
    // The mode changes last. canvasModeDidChange logs a return to edit with m_isPrerending still
    // set, so that flag has to be cleared first.
    setCanvasMode(CanvasMode::edit);
    return true;
}

void EditorStore::interact(const std::function<void(EditorStore &)> &touch)
{
    // Playback ends first, so the callback already finds the canvas out of playback mode.
    exitPlaybackModeIfNeeded();
    touch(*this);
}

void EditorStore::seek(double seconds)
{
    interact([seconds](EditorStore &store) { store.setPlayhead(seconds); });
}

// Pausing, evicting frames and clearing the landmark history happen in any canvas mode, while the
// flags and the mode are reset only when the canvas was in playback.
void EditorStore::stopPlayback()
{
    if (const auto controller = m_playbackController.lock())
        controller->pause();
    if (m_frameLoader)
        m_frameLoader->evictOldestFrames(1.0);
    if (m_beautyFilterPipeline)
        m_beautyFilterPipeline->clearLandmarkHistory();
    if (m_canvasMode != CanvasMode::playback)
        return;
    setIsPlaying(false);
    setIsPrerending(false);
    setIsPlaybackOutputReady(false);
    // The prerender flag is already false at this point, so the call acts on a request ID or task
    // that is still held.
    cancelPlaybackPrerender();
    setCanvasMode(CanvasMode::edit);
}

} // namespace quorvel
