#pragma once

#include "Quorvel/editor/rendering/playback/CompositionBuilder.h"
#include "Quorvel/editor/store/state/EditorStoreServices.h"
#include "platform/foundation/ClockSingleShot.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/TaskScope.h"
#include "platform/player/SoftwarePlayer.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AssetSnapshotManager;
class EditorStore;
class PreviewFrameLoader;
class SnapshotBatch;

// Plays the editor's timeline through one software player: every change of the store's tracks
// becomes a composition built on the serial queue "quorvel.multisource.composition" and swapped
// into the player without losing the playhead. Keeps the store's playhead and the player's clock
// in step both ways (while playback mode is on), stops at the end of the timeline, applies the
// playback rate (muted above 2×), mutes while a voice recording runs, and holds snapshots of the
// asset files of its latest applied request (through a stop too) until a later one replaces them.
// Lives on the UI thread; the store holds it weakly as its playback controller.
class MultisourcePlaybackController : public QObject,
                                      public MultisourceVideoPlayerController,
                                      public std::enable_shared_from_this<MultisourcePlaybackController> {
    Q_OBJECT

public:
    // The open project's snapshot manager, asked at every composition request; none without one.
    using SnapshotManagerSource = std::function<std::shared_ptr<AssetSnapshotManager>()>;

    struct Options {
        SnapshotManagerSource snapshotManager;
        // The frame loader the builds probe through; the store's when it is one, else a private one.
        std::shared_ptr<PreviewFrameLoader> frameLoader;
    };

    // The rates the canvas steps through.
    static inline const QList<float> playbackRateSteps = {1.0f, 2.0f, 4.0f};

    MultisourcePlaybackController(std::shared_ptr<SoftwarePlayer> player, Options options);
    explicit MultisourcePlaybackController(std::shared_ptr<SoftwarePlayer> player)
        : MultisourcePlaybackController(std::move(player), Options())
    {
    }
    ~MultisourcePlaybackController() override;

    const std::shared_ptr<SoftwarePlayer> &player() const { return m_player; }
    bool playbackModeActive() const { return m_playbackModeActive; }
    bool isPreloadingOverlays() const { return m_isPreloadingOverlays; }
    bool shouldPlayWhenReady() const { return m_shouldPlayWhenReady; }
    float playbackRate() const { return m_playbackRate; }
    double playbackImpliedDurationSeconds() const { return m_playbackImpliedDurationSeconds; }
    quint64 compositionRequestID() const { return m_compositionRequestID; }
    // Requests whose result has not come back yet.
    int pendingRequestCount() const { return m_pendingRequests; }

    // Binds to a store (again with the same store: nothing changes) and becomes its controller.
    void attach(EditorStore &store);
    void requestComposition(const QList<TrackRowModel> &tracks);
    void play();
    void stop();
    void setPlaybackMode(bool active);
    // Pauses the player and forgets a start asked for, staying in the current mode.
    void pausePlayer();
    void setPlaybackRate(float rate);
    void syncPlayer(double seconds);
    void setMutedDueToRecording(bool muted);
    void setPlaybackOutputReady(bool ready);
    void handlePlaybackEnded();
    // One tick of the player's clock: the store's playhead follows it (by more than 8 ms), and in
    // playback mode the end of the timeline stops playback.
    void handlePeriodicTime(const CompositionTime &time);
    // The player view's leaving the screen: out of playback mode, paused, item kept.
    void leavePlaybackSurface();

    // The store's interface.
    void releasePlaybackGate() override;
    void pause() override { stop(); }
    double playerRate() const override;

    // A track's segments with the starts that follow the previous end by at most two frames
    // (0.01 … 0.1 s) moved back onto it; the track itself when none moves.
    static TrackRowModel closeMicroGaps(const TrackRowModel &track, double fps);
    // The store's playback rule: untyped tracks kept, muted audio and hidden others left out.
    static QList<TrackRowModel> playbackTracksOf(const QList<TrackRowModel> &tracks);

signals:
    void isPreloadingOverlaysChanged(bool preloading);
    void playbackModeActiveChanged(bool active);
    void compositionApplied(quint64 requestID);

private:
    // Starts (again) the wait after which the player is readied at the playhead, out of playback
    // mode; `atOnce`, readies it now.
    void prerollOnceTheHeadRests(bool atOnce = false);
    struct PreparedRequest;

    QCoro::Task<> prepareComposition(std::shared_ptr<PreparedRequest> request);
    void applyCompositionResult(quint64 requestID, CompositionBuilder::Result result, std::shared_ptr<SnapshotBatch> snapshots);
    void handleTimeControlStatus(SoftwarePlayer::TimeControlStatus status);
    void logPlaybackState(double seconds);
    void applyMuting();
    void startPlayer();
    void setPreloading(bool preloading);
    void writePlayheadFromPlayer(double seconds);
    std::shared_ptr<PreviewFrameLoader> frameLoaderFor(EditorStore &store) const;

    std::shared_ptr<SoftwarePlayer> m_player;
    Options m_options;
    bool m_playbackModeActive = false;
    bool m_isPreloadingOverlays = false;
    bool m_shouldPlayWhenReady = false;
    bool m_playbackGated = false;
    float m_playbackRate = 1.0f;
    QPointer<EditorStore> m_store;
    QList<QMetaObject::Connection> m_storeConnections;
    std::optional<int> m_timeObserverToken;
    bool m_isSeekingFromPlayer = false;
    bool m_isSeekingFromStore = false;
    quint64 m_compositionRequestID = 0;
    int m_pendingRequests = 0;
    bool m_isMutedDueToRecording = false;
    double m_playbackImpliedDurationSeconds = 0;
    std::optional<double> m_lastPlaybackStateLogTime; // playback time of the last throttled state line
    std::shared_ptr<SnapshotBatch> m_currentSnapshots; // read by the playing composition
    std::shared_ptr<PreviewFrameLoader> m_privateFrameLoader;
    SerialQueue m_compositionQueue;
    // Out of playback mode, the player's decoders are readied at the playhead once it rests.
    ClockSingleShot m_prerollAtPlayhead;
    TaskScope m_tasks; // last: its teardown ends the preparations before the members they read go
};

} // namespace quorvel
