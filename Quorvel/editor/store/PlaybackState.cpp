/*
 * Keeps the playback flags, watches a running prerender and loads frames ahead of need around a
 * resting playhead. Flag setters write the member first and then emit through the store, so a
 * directly connected slot already reads the new value. A playhead change leads to one request per
 * usable video clip, each queued as a job that ends in the frame loader. The prerendering flag
 * itself lives in the store; its changes arrive here to arm or disarm the watchdog. Leaving
 * playback lowers the flags and drops the prerender before the canvas mode goes back to edit.
 */
#include "Quorvel/editor/store/PlaybackState.h"

#include "Quorvel/editor/store/EditorStore.h"

#include "Quorvel/editor/store/state/FramePrewarmQueue.h"
#include "platform/foundation/ForegroundActivity.h"
#include "platform/foundation/ThreadHop.h"
#include "shared/process/LoggingService.h"

#include <QPointer>

#include <algorithm>

namespace quorvel {

namespace {

const QString kPlaybackFreezeCategory = QStringLiteral("InspectorFreezeDiag");
constexpr auto kPrerenderWatchdogDelay = std::chrono::seconds(8);
constexpr int kPrewarmRadius = 3;

} // namespace

// ---- Observed fields ------------------------------------------------------------------------

PlaybackState::PlaybackState(EditorStore &store) : m_store(store) {}

PlaybackState::~PlaybackState()
{
    m_prerenderWatchdog.cancel();
}

// Both signals go out on every call, even when the value is unchanged, so listeners have to
// tolerate repeats.
void PlaybackState::setIsPlaying(bool playing)
{
    m_isPlaying = playing;
    emit m_store.observedWrite(QStringLiteral("isPlaying"));
    emit m_store.isPlayingPublished(playing);
}

QList<TrackRowModel> PlaybackState::playbackTracks() const
{
    QList<TrackRowModel> kept;
    for (const TrackRowModel &track : m_store.tracks()) {
        // An audio track is judged by its mute flag alone and a track of another type by its
        // hidden flag alone: a hidden audio track or a muted video track stays in. A track without
        // a type is kept whatever its flags say.
        if (!track.type || (*track.type == AssetModelType::audio ? !track.isMuted : !track.isHidden))
            kept.append(track);
    }
    return kept;
}

void PlaybackState::setIsPlaybackOutputReady(bool ready)
{
    m_isPlaybackOutputReady = ready;
    emit m_store.observedWrite(QStringLiteral("isPlaybackOutputReady"));
}

void PlaybackState::setIsScrubbing(bool scrubbing)
{
    m_isScrubbing = scrubbing;
    emit m_store.observedWrite(QStringLiteral("isScrubbing"));
}

QString PlaybackState::prerenderRequestKey() const
{
    if (!m_activePlaybackPrerenderRequestID)
        return QStringLiteral("nil");
    // A short form for log lines: the first eight hex digits, in capitals. It identifies a request
    // to a reader but is too short to serve as a unique key.
    return m_activePlaybackPrerenderRequestID->toString(QUuid::WithoutBraces).toUpper().left(8);
}

void PlaybackState::isPrerendingDidChange(bool old, bool prerendering)
{
    // A repeated value must leave the timer alone, otherwise each repeat would start the eight
    // seconds over.
    if (old == prerendering)
        return;
    m_prerenderWatchdog.cancel();
    m_prerenderWatchdog = {};
    if (!prerendering)
        return;
    if (m_store.canvasMode() == EditorStore::CanvasMode::edit)
        LoggingService::warn(kPlaybackFreezeCategory, QStringLiteral("Prerender started while canvasMode is edit request=")
                                                  + prerenderRequestKey() + QLatin1Char(' ') + m_store.diagnosticStateSummary());
    startPrerenderWatchdog();
}

// The watchdog only tells; the prerender's owner decides when it ends.
void PlaybackState::startPrerenderWatchdog()
{
    // The timer callback holds no reference to this object. It hops back to the thread that armed
    // it, and the weak pointer is tested there, so a store destroyed in the meantime ends the
    // matter quietly.
    const QPointer<EditorStore> weakStore(&m_store);
    const ThreadHop home = ThreadHop::current();
    m_prerenderWatchdog = Clock::shared()->scheduleAfter(kPrerenderWatchdogDelay, [weakStore, home] {
        home.post([weakStore] {
            // State is read when the check runs, not when the timer was armed, so the log names
            // the request active by then.
            if (!weakStore || !weakStore->isPrerending())
                return;
            LoggingService::warn(kPlaybackFreezeCategory, QStringLiteral("Prerender still active after 8s request=")
                                                      + weakStore->playback().prerenderRequestKey() + QLatin1Char(' ')
                                                      + weakStore->diagnosticStateSummary());
        });
    });
}

void PlaybackState::playheadDidChange()
{
    if (!m_isScrubbing && m_store.canvasMode() != EditorStore::CanvasMode::playback && !m_isPlaying)
        prewarmFramesAtPlayhead();
}

// ---- Frame prewarm --------------------------------------------------------------------------

QList<PlaybackState::FramePrewarmRequest> PlaybackState::framePrewarmRequests() const
{
    QList<FramePrewarmRequest> requests;
    const double playhead = m_store.playhead();
    // During playback or in playback mode the list is empty, so a direct call to the prewarm does
    // nothing then either.
    if (m_store.canvasMode() == EditorStore::CanvasMode::playback || m_isPlaying)
        return requests;
    const QList<AssetModel> projectAssets = m_store.assetList().assets();
    for (const TrackRowModel &track : m_store.tracks()) {
        if (track.type != AssetModelType::video)
            continue;
        for (const SegmentModel &segment : track.segments) {
            // Both ends count as inside: with clips at 0 to 4 and 4 to 8 on one track, a playhead
            // at exactly 4 yields a request for each.
            if (!(segment.targetStart <= playhead && playhead <= segment.targetEnd()) || !segment.assetKey)
                continue;
            const auto asset = std::find_if(projectAssets.cbegin(), projectAssets.cend(), [&](const AssetModel &candidate) {
                return candidate.assetKey == *segment.assetKey;
            });
            if (asset == projectAssets.cend())
                continue;
            // Timeline time is turned into source time: with the playhead at 5, a clip starting at
            // 3, speed 2 and source start 1, the result is (5 - 3) * 2 + 1 = 5.
            const double sourceTime = (playhead - segment.targetStart) * segment.speed + segment.sourceStart;
            // The content hash goes to the loader with every frame request, so an asset without
            // one is passed over.
            if (!asset->workspaceContentMD5 || asset->workspaceContentMD5->isEmpty())
                continue;
            requests.append({sourceTime, *asset->workspaceContentMD5, m_store.project().assetSnapshotOrFilePath(*asset)});
        }
    }
    return requests;
}

void PlaybackState::prewarmFramesAtPlayhead()
{
    if (!m_frameLoader)
        return;
    for (const FramePrewarmRequest &request : framePrewarmRequests()) {
        if (!m_framePrewarmQueue)
            m_framePrewarmQueue = std::make_shared<FramePrewarmQueue>();
        // The job owns copies of its request but holds the loader weakly: waiting jobs do not keep
        // a replaced loader alive, and they turn into no-ops once it is gone.
        m_framePrewarmQueue->enqueue([loader = std::weak_ptr<VideoFrameLoader>(m_frameLoader), request] {
            if (const auto strong = loader.lock())
                strong->prewarmFrames(request.sourceTime, kPrewarmRadius, request.contentHash, request.path);
        });
    }
}

void VideoFrameLoader::prewarmFrames(double around, int radius, const QString &contentHash, const QString &path)
{
    // Radius 3 gives seven times, 0.1 s apart, from 0.3 s before to 0.3 s after. Around 0.1 s the
    // first two fall below zero and are skipped, leaving 0 to 0.4 s. The wait is repeated for each
    // step, so playback starting midway holds back the remaining frames.
    for (int k = -radius; k <= radius; ++k) {
        const double time = around + k * 0.1;
        // Background work: while a player plays (or waits for its first frame, a Play pressed
        // just after the playhead was put here) it needs the cores, and these frames wait.
        ForegroundActivity::waitWhileActive({});
        if (time >= 0)
            loadFrame(contentHash, path, time);
    }
}

// ---- Leaving playback -----------------------------------------------------------------------

bool PlaybackState::cancelPlaybackPrerender()
{
    if (!m_activePlaybackPrerenderRequestID && !m_activePlaybackPrerenderTask && !m_store.isPrerending())
        return false;
    m_activePlaybackPrerenderRequestID.reset();
    // The member is emptied before the call, so a cancel function that comes back into this object
    // finds no task and cannot run twice.
    if (const std::function<void()> cancel = std::exchange(m_activePlaybackPrerenderTask, {}))
        cancel();
    m_store.setIsPrerending(false);
    setIsPlaybackOutputReady(false);
    return true;
}

void PlaybackState::stopPlayback()
{
    // Pausing, evicting frames and clearing the landmark history happen in any canvas mode; the
    // flag changes below are reserved for playback mode.
    if (const auto controller = m_playbackController.lock())
        controller->pause();
    if (m_frameLoader)
        m_frameLoader->evictOldestFrames(1.0);
    if (m_beautyFilterPipeline)
        m_beautyFilterPipeline->clearLandmarkHistory();
    if (m_store.canvasMode() != EditorStore::CanvasMode::playback)
        return;
    setIsPlaying(false);
    m_store.setIsPrerending(false);
    setIsPlaybackOutputReady(false);
    // The prerendering flag is already down here, so this goes on only if a request id or a task
    // is left, and otherwise returns at once.
    cancelPlaybackPrerender();
    m_store.setCanvasMode(EditorStore::CanvasMode::edit);
}

} // namespace quorvel
