#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"

#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositor.h"
#include "Quorvel/editor/rendering/compositor/BlackBackgroundVideoProvider.h"
#include "Quorvel/editor/rendering/playback/PlaybackDiagnostics.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "platform/foundation/EventLoopTurn.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr double kPlayheadWriteThreshold = 0.008;
constexpr double kEndOfTimelineSlack = 1.0 / 60.0;
constexpr double kPlaybackStateLogThrottleSeconds = 0.5;
// Out of playback mode, how long the playhead rests before the player readies its decoders there.
constexpr auto kPrerollAfterRest = std::chrono::milliseconds(500);

QString controllerStatusName(SoftwarePlayer::TimeControlStatus status)
{
    switch (status) {
    case SoftwarePlayer::TimeControlStatus::paused:
        return QStringLiteral("paused");
    case SoftwarePlayer::TimeControlStatus::waitingToPlayAtSpecifiedRate:
        return QStringLiteral("waiting");
    case SoftwarePlayer::TimeControlStatus::playing:
        return QStringLiteral("playing");
    }
    return QStringLiteral("unknown");
}

void stateLog(const QString &message)
{
    PlaybackDiagnostics::playbackDebugLog(message, PlaybackDiagnostics::statePrefix);
}

} // namespace

// Everything one composition request captures when it is made; the snapshots are taken only
// when its preparation runs.
struct MultisourcePlaybackController::PreparedRequest {
    quint64 requestID = 0;
    QList<AssetModel> assets;
    std::shared_ptr<AssetSnapshotManager> snapshotManager;
    QList<TrackRowModel> tracks; // normalised
    CaptionOverlayDraftSpec draftSpec;
    double impliedDuration = 0;
    std::shared_ptr<PreviewFrameLoader> frameLoader;
    QHash<QUuid, QString> contentHashes;
};

MultisourcePlaybackController::MultisourcePlaybackController(std::shared_ptr<SoftwarePlayer> player, Options options)
    : m_player(std::move(player))
    , m_options(std::move(options))
    , m_compositionQueue(QStringLiteral("quorvel.multisource.composition"))
    , m_prerollAtPlayhead(this, [this] {
        if (!m_playbackModeActive && m_store)
            m_player->preroll(CompositionTime::fromSeconds(m_store->playhead()), m_playbackRate);
    })
    , m_tasks(QStringLiteral("MultisourcePlaybackController"))
{
    AlphaVideoCompositor::registerClass();
    m_player->setActionAtItemEnd(SoftwarePlayer::ActionAtItemEnd::pause);
    connect(m_player.get(), &SoftwarePlayer::timeControlStatusChanged, this,
            &MultisourcePlaybackController::handleTimeControlStatus, Qt::QueuedConnection);
    connect(m_player.get(), &SoftwarePlayer::itemDidPlayToEndTime, this,
            [this](PlayerItem *item) {
                if (item && item == m_player->currentItem().get())
                    handlePlaybackEnded();
            },
            Qt::QueuedConnection);
    // The initial status, as an observation with the initial option reports it.
    QMetaObject::invokeMethod(this, [this] { handleTimeControlStatus(m_player->timeControlStatus()); }, Qt::QueuedConnection);
}

MultisourcePlaybackController::~MultisourcePlaybackController()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_storeConnections))
        disconnect(connection);
    m_player->disconnect(this);
    m_player->pause();
    m_player->replaceCurrentItem(nullptr);
    if (m_timeObserverToken)
        m_player->removeTimeObserver(*m_timeObserverToken);
    // Released after the item that read them is gone.
    m_currentSnapshots.reset();
}

QList<TrackRowModel> MultisourcePlaybackController::playbackTracksOf(const QList<TrackRowModel> &tracks)
{
    QList<TrackRowModel> kept;
    for (const TrackRowModel &track : tracks)
        if (!track.type || (*track.type == AssetModelType::audio ? !track.isMuted : !track.isHidden))
            kept.append(track);
    return kept;
}

TrackRowModel MultisourcePlaybackController::closeMicroGaps(const TrackRowModel &track, double fps)
{
    if (track.segments.size() < 2)
        return track;
    const double tolerance = std::clamp(fps > 1 ? 2.0 / fps : 2.0, 0.01, 0.1);
    QList<SegmentModel> ordered = track.segments;
    std::stable_sort(ordered.begin(), ordered.end(), [](const SegmentModel &a, const SegmentModel &b) {
        if (a.targetStart != b.targetStart)
            return a.targetStart < b.targetStart;
        return a.id.toString() < b.id.toString();
    });
    bool moved = false;
    for (qsizetype index = 1; index < ordered.size(); ++index) {
        const double previousEnd = ordered[index - 1].targetStart + std::max(ordered[index - 1].duration, 0.0);
        const double gap = ordered[index].targetStart - previousEnd;
        if (gap > 0 && gap <= tolerance) {
            ordered[index].targetStart = previousEnd;
            moved = true;
        }
    }
    if (!moved)
        return track;
    TrackRowModel closed = track;
    closed.segments = ordered;
    return closed;
}

std::shared_ptr<PreviewFrameLoader> MultisourcePlaybackController::frameLoaderFor(EditorStore &store) const
{
    if (m_options.frameLoader)
        return m_options.frameLoader;
    if (auto loader = std::dynamic_pointer_cast<PreviewFrameLoader>(store.playback().frameLoader()))
        return loader;
    return m_privateFrameLoader;
}

void MultisourcePlaybackController::attach(EditorStore &store)
{
    if (m_store == &store)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_storeConnections))
        disconnect(connection);
    m_storeConnections.clear();
    m_store = &store;
    if (const auto self = weak_from_this().lock())
        store.playback().setPlaybackController(self);
    if (!m_options.frameLoader && !std::dynamic_pointer_cast<PreviewFrameLoader>(store.playback().frameLoader()) && !m_privateFrameLoader)
        m_privateFrameLoader = PreviewFrameLoader::create(PreviewFrameLoader::Limits());
    m_storeConnections << connect(&store, &EditorStore::tracksPublished, this,
                                  [this](const QList<TrackRowModel> &tracks) { requestComposition(playbackTracksOf(tracks)); });
    m_storeConnections << connect(&store, &EditorStore::playheadPublished, this, [this](double seconds) {
        syncPlayer(seconds);
        prerollOnceTheHeadRests();
    });
    m_storeConnections << connect(&store, &EditorStore::assetInvalidationPublished, this, [this] {
        if (m_store)
            requestComposition(playbackTracksOf(m_store->tracks()));
    });
    m_storeConnections << connect(&store, &EditorStore::audioRecordingStatePublished, this,
                                  [this](const std::optional<AudioRecordingState> &state) { setMutedDueToRecording(state.has_value()); });
    if (!m_timeObserverToken)
        m_timeObserverToken = m_player->addPeriodicTimeObserver(CompositionTime::fromSeconds(1.0 / 30.0),
                                                                [this](const CompositionTime &time) { handlePeriodicTime(time); });
    requestComposition(store.playback().playbackTracks());
    setMutedDueToRecording(store.recording().audioRecordingState().has_value());
}

void MultisourcePlaybackController::setPreloading(bool preloading)
{
    if (m_isPreloadingOverlays == preloading)
        return;
    m_isPreloadingOverlays = preloading;
    emit isPreloadingOverlaysChanged(preloading);
}

void MultisourcePlaybackController::requestComposition(const QList<TrackRowModel> &tracks)
{
    if (!m_store)
        return;
    EditorStore &store = *m_store;
    setPreloading(false);
    setPlaybackOutputReady(false);
    auto request = std::make_shared<PreparedRequest>();
    request->frameLoader = frameLoaderFor(store);
    request->requestID = ++m_compositionRequestID;
    const qint64 width = std::max<qint64>(store.draftWidth(), 1);
    const qint64 height = std::max<qint64>(store.draftHeight(), 1);
    const qint64 fps = std::max<qint64>(store.draftFPS(), 1);
    for (const TrackRowModel &track : tracks)
        request->tracks.append(closeMicroGaps(track, double(fps)));
    if (PlaybackDiagnostics::isEnabled()) {
        QStringList items;
        for (const TrackRowModel &track : std::as_const(request->tracks))
            for (const SegmentModel &segment : track.segments) {
                if (items.size() >= 10)
                    break;
                items << track.trackName + QLatin1Char('#') + PlaybackDiagnostics::shortID(segment.id)
                             + QStringLiteral(" type=") + (track.type ? toRaw(*track.type) : QStringLiteral("unknown"))
                             + QStringLiteral(" preset=") + PlaybackDiagnostics::presetName(segment.layoutPreset)
                             + QStringLiteral(" fit=") + PlaybackDiagnostics::fitName(segment.fitMode) + QStringLiteral(" range=")
                             + PlaybackDiagnostics::secondsRange(segment.targetStart, segment.targetEnd());
            }
        if (!items.isEmpty())
            stateLog(QStringLiteral("Track segments: ") + items.join(QStringLiteral(" | ")));
    }
    request->assets = store.assetList().assets();
    if (m_options.snapshotManager)
        request->snapshotManager = m_options.snapshotManager();
    for (const AssetModel &asset : std::as_const(request->assets))
        request->contentHashes.insert(asset.assetKey, asset.workspaceContentMD5.value_or(QString()));
    m_playbackImpliedDurationSeconds = std::max(TrackLayout::timelineEndTime(tracks), 0.0);
    request->impliedDuration = m_playbackImpliedDurationSeconds;
    request->draftSpec = CaptionOverlayDraftSpec{width, height, fps, std::nullopt};
    ++m_pendingRequests;
    m_tasks.start([this, request] { return prepareComposition(request); });
}

QCoro::Task<> MultisourcePlaybackController::prepareComposition(std::shared_ptr<PreparedRequest> request)
{
    const CancellationToken token = m_tasks.token();
    // The snapshots are taken now, for this request alone; they are released once, when the
    // result of a later request replaces this one's, or here when the request is dropped.
    std::shared_ptr<SnapshotBatch> snapshots;
    if (request->snapshotManager)
        snapshots = request->snapshotManager->makeBatch(request->assets);
    QHash<QUuid, QString> paths;
    for (const AssetModel &asset : std::as_const(request->assets))
        paths.insert(asset.assetKey, snapshots ? snapshots->url(asset) : asset.filePath());

    QList<CompositionTrackInput> inputs;
    for (const TrackRowModel &track : std::as_const(request->tracks)) {
        if (!track.type)
            continue;
        CompositionTrackInput input{track.id, *track.type, track.trackName, track.volume, track.zIndex, {}};
        for (const SegmentModel &segment : track.segments) {
            std::optional<QString> path;
            if (segment.assetKey && paths.contains(*segment.assetKey))
                path = paths.value(*segment.assetKey);
            input.segments.append({segment, path});
        }
        inputs.append(input);
    }

    std::optional<BlackBackgroundAsset> background;
    if (TrackLayout::timelineEndTime(request->tracks) > 0) {
        QCoro::Task<std::optional<BlackBackgroundAsset>> made = BlackBackgroundVideoProvider::shared().backgroundVideo(
            int(request->draftSpec.width), int(request->draftSpec.height), int(request->draftSpec.fps),
            request->impliedDuration, token);
        background = co_await std::move(made);
    }
    if (token.isCancelled())
        co_return;

    // The queue's wait takes the token itself: a teardown ends this frame at once, and the build
    // still running on the worker drops its result instead of queueing a resumption for it.
    QCoro::Task<CompositionBuilder::Result> built = m_compositionQueue.run(
        [inputs, request, background] {
            return CompositionBuilder::build(inputs, *request->frameLoader, request->contentHashes, {}, request->draftSpec,
                                             background);
        },
        token);
    CompositionBuilder::Result result = co_await std::move(built);
    if (token.isCancelled())
        co_return;
    // A build that ended before its wait began would go on here at once, inside the change that
    // asked for it: it is applied on a later turn instead, so a change right after it supersedes
    // it and the player is never handed an item from within the store's notification.
    QCoro::Task<> turn = nextEventLoopTurn(token, this);
    co_await std::move(turn);
    applyCompositionResult(request->requestID, std::move(result), std::move(snapshots));
}

void MultisourcePlaybackController::applyCompositionResult(quint64 requestID, CompositionBuilder::Result result,
                                                           std::shared_ptr<SnapshotBatch> snapshots)
{
    m_pendingRequests = std::max(0, m_pendingRequests - 1);
    if (requestID != m_compositionRequestID)
        return; // stale: its snapshots go with it
    if (!result.composition) {
        m_player->replaceCurrentItem(nullptr);
        // Nothing reads the older snapshots now; this request's stay held, like a playing
        // composition's, until the next request replaces them or the controller goes.
        m_currentSnapshots = std::move(snapshots);
        setPlaybackOutputReady(false);
        m_shouldPlayWhenReady = false;
        m_playbackImpliedDurationSeconds = 0;
        emit compositionApplied(requestID);
        return;
    }
    if (PlaybackDiagnostics::isEnabled()) {
        const auto &video = result.videoComposition;
        stateLog(QStringLiteral("Composition ready: duration=%1s render=%2 instructions=%3")
                     .arg(PlaybackDiagnostics::seconds(result.composition->duration().seconds()),
                          video ? PlaybackDiagnostics::fixed(video->renderSize.width(), 0) + QLatin1Char('x')
                                      + PlaybackDiagnostics::fixed(video->renderSize.height(), 0)
                                : QStringLiteral("none"),
                          QString::number(video ? video->instructions.size() : 0)));
        PlaybackDiagnostics::logCompositionTrackLayout(*result.composition);
    }
    // The first composition the player gets (a project just opened): nothing on screen came from
    // the player yet, and no playhead moved.
    const bool opened = !m_player->currentItem();
    auto item = std::make_shared<PlayerItem>(result.composition);
    if (result.containsRetimedAudio || m_playbackRate != 1.0f)
        item->setAudioTimePitchAlgorithm(AudioTimePitchAlgorithm::spectral);
    item->setVideoComposition(result.videoComposition);
    item->setAudioMix(result.audioMix);
    m_player->replaceCurrentItem(item);
    // The previous composition is gone from the player: its snapshots may go now.
    m_currentSnapshots = std::move(snapshots);
    if (m_playbackModeActive) {
        syncPlayer(m_store ? m_store->playhead() : 0);
        if (!m_isPreloadingOverlays && m_shouldPlayWhenReady && !m_playbackGated)
            startPlayer();
    }
    prerollOnceTheHeadRests(opened);
    emit compositionApplied(requestID);
}

void MultisourcePlaybackController::prerollOnceTheHeadRests(bool atOnce)
{
    // The player stays where it was while the canvas edits (the store's playhead is followed only
    // in playback mode); its decoders are readied at the playhead meanwhile, so that Play shows
    // its first frames at once. Not while the head moves: a drag would decode each place twice.
    // A project just opened has a head at rest: the decoders of its frame start at once, beside
    // the page's first still, where a Play pressed as it opened found them cold (a 4K key frame,
    // a quarter of a second of a core, and the pictures after it before the first moving frame).
    // The clips coming in later wait for the rest (or the Play): readied now, they took the cores
    // from that frame.
    if (m_playbackModeActive) {
        m_prerollAtPlayhead.stop();
        return;
    }
    if (atOnce && m_store)
        m_player->preroll(CompositionTime::fromSeconds(m_store->playhead()), m_playbackRate, false);
    m_prerollAtPlayhead.start(std::chrono::duration_cast<Clock::Duration>(kPrerollAfterRest));
}

void MultisourcePlaybackController::startPlayer()
{
    m_shouldPlayWhenReady = false;
    m_player->setRate(m_playbackRate);
}

void MultisourcePlaybackController::play()
{
    if (!m_playbackModeActive) {
        m_playbackModeActive = true;
        emit playbackModeActiveChanged(true);
    }
    if (m_playbackGated || m_isPreloadingOverlays || !m_player->currentItem()) {
        m_shouldPlayWhenReady = true;
        return;
    }
    startPlayer();
}

void MultisourcePlaybackController::stop()
{
    m_shouldPlayWhenReady = false;
    m_player->pause();
    // The snapshots stay held: the next request's composition replaces them.
    m_player->replaceCurrentItem(nullptr);
    m_playbackImpliedDurationSeconds = 0;
}

void MultisourcePlaybackController::releasePlaybackGate()
{
    m_playbackGated = false;
    if (m_shouldPlayWhenReady && m_player->currentItem() && !m_isPreloadingOverlays)
        startPlayer();
}

double MultisourcePlaybackController::playerRate() const
{
    // Only a playing player moves the playhead; one waiting for frames does not yet.
    return m_player->timeControlStatus() == SoftwarePlayer::TimeControlStatus::playing ? double(m_player->rate()) : 0.0;
}

void MultisourcePlaybackController::setPlaybackMode(bool active)
{
    if (m_playbackModeActive != active) {
        m_playbackModeActive = active;
        emit playbackModeActiveChanged(active);
    }
    if (active) {
        syncPlayer(m_store ? m_store->playhead() : 0);
    } else {
        pausePlayer();
    }
    prerollOnceTheHeadRests();
}

void MultisourcePlaybackController::pausePlayer()
{
    m_shouldPlayWhenReady = false;
    m_player->pause();
}

void MultisourcePlaybackController::leavePlaybackSurface()
{
    if (m_playbackModeActive) {
        m_playbackModeActive = false;
        emit playbackModeActiveChanged(false);
    }
    pausePlayer();
}

void MultisourcePlaybackController::applyMuting()
{
    m_player->setMuted(std::abs(m_playbackRate) > 2.0f || m_isMutedDueToRecording);
}

void MultisourcePlaybackController::setPlaybackRate(float rate)
{
    m_playbackRate = rate;
    if (const auto &item = m_player->currentItem())
        item->setAudioTimePitchAlgorithm(AudioTimePitchAlgorithm::spectral);
    applyMuting();
    if (m_player->timeControlStatus() != SoftwarePlayer::TimeControlStatus::paused && m_player->rate() != 0)
        m_player->setRate(rate);
    prerollOnceTheHeadRests();
}

void MultisourcePlaybackController::setMutedDueToRecording(bool muted)
{
    if (m_isMutedDueToRecording == muted)
        return;
    m_isMutedDueToRecording = muted;
    applyMuting();
}

void MultisourcePlaybackController::syncPlayer(double seconds)
{
    if (!m_playbackModeActive || m_isSeekingFromPlayer || !m_player->currentItem())
        return;
    const double target = std::max(seconds, 0.0);
    stateLog(QStringLiteral("syncPlayer target=%1s").arg(PlaybackDiagnostics::seconds(target)));
    m_isSeekingFromStore = true;
    const QPointer<MultisourcePlaybackController> guard(this);
    m_player->seek(CompositionTime::fromSeconds(target), CompositionTime::zero(), CompositionTime::zero(), [guard](bool) {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), [guard] {
                if (guard)
                    guard->m_isSeekingFromStore = false;
            }, Qt::QueuedConnection);
    });
}

void MultisourcePlaybackController::setPlaybackOutputReady(bool ready)
{
    if (m_store && m_store->playback().isPlaybackOutputReady() != ready)
        m_store->playback().setIsPlaybackOutputReady(ready);
}

void MultisourcePlaybackController::handleTimeControlStatus(SoftwarePlayer::TimeControlStatus status)
{
    if (status == SoftwarePlayer::TimeControlStatus::waitingToPlayAtSpecifiedRate) {
        if (m_store && m_store->playback().isPlaybackOutputReady())
            m_store->playback().setIsPlaybackOutputReady(false);
    } else if (status == SoftwarePlayer::TimeControlStatus::playing) {
        setPlaybackOutputReady(true);
    }
    stateLog(QStringLiteral("timeControlStatus=%1 time=%2s rate=%3")
                 .arg(controllerStatusName(status), PlaybackDiagnostics::seconds(m_store ? m_store->playhead() : 0),
                      PlaybackDiagnostics::fixed(m_player->rate(), 2)));
}

// At most one line per half second of playback time. The software player reads every item it is
// given, so an item is ready; its buffer is empty exactly while it waits for frames or sound.
void MultisourcePlaybackController::logPlaybackState(double seconds)
{
    if (!PlaybackDiagnostics::isEnabled())
        return;
    if (m_lastPlaybackStateLogTime && std::abs(seconds - *m_lastPlaybackStateLogTime) < kPlaybackStateLogThrottleSeconds)
        return;
    m_lastPlaybackStateLogTime = seconds;
    const bool hasItem = m_player->currentItem() != nullptr;
    const bool waiting = m_player->timeControlStatus() == SoftwarePlayer::TimeControlStatus::waitingToPlayAtSpecifiedRate;
    stateLog(QStringLiteral("time=%1s rate=%2 itemStatus=%3 bufferEmpty=%4 likelyToKeepUp=%5")
                 .arg(PlaybackDiagnostics::seconds(seconds), PlaybackDiagnostics::fixed(m_player->rate(), 2),
                      hasItem ? QStringLiteral("ready") : QStringLiteral("none"),
                      PlaybackDiagnostics::boolean(hasItem && waiting), PlaybackDiagnostics::boolean(hasItem && !waiting)));
}

void MultisourcePlaybackController::writePlayheadFromPlayer(double seconds)
{
    m_isSeekingFromPlayer = true;
    m_store->setPlayhead(seconds);
    const QPointer<MultisourcePlaybackController> guard(this);
    QMetaObject::invokeMethod(this, [guard] {
        if (guard)
            guard->m_isSeekingFromPlayer = false;
    }, Qt::QueuedConnection);
}

void MultisourcePlaybackController::handlePeriodicTime(const CompositionTime &time)
{
    if (!m_playbackModeActive || m_isSeekingFromStore)
        return;
    if (!(m_player->rate() > 0))
        return;
    const double t = std::max(time.seconds(), 0.0);
    if (!m_store)
        return;
    const double end = std::max(m_playbackImpliedDurationSeconds, 0.0);
    if (m_store->canvasMode() == EditorStore::CanvasMode::playback && end > 0 && end <= t + kEndOfTimelineSlack) {
        if (std::abs(m_store->playhead() - end) > kPlayheadWriteThreshold)
            writePlayheadFromPlayer(end);
        handlePlaybackEnded();
        return;
    }
    logPlaybackState(t);
    if (std::abs(m_store->playhead() - t) > kPlayheadWriteThreshold)
        writePlayheadFromPlayer(t);
}

void MultisourcePlaybackController::handlePlaybackEnded()
{
    m_shouldPlayWhenReady = false;
    m_player->pause();
    if (m_store && m_store->playback().isPlaying()) {
        m_store->playback().setIsPlaying(false);
        if (m_store->canvasMode() == EditorStore::CanvasMode::playback)
            m_store->setCanvasMode(EditorStore::CanvasMode::edit);
    }
}

} // namespace quorvel
