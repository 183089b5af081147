#pragma once

#include "Quorvel/editor/store/state/EditorStoreServices.h"
#include "platform/foundation/Clock.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorvel {

class EditorStore;
class FramePrewarmQueue;

// The store's playback side: the canvas's player and frame caches it hands work to, the flags
// the playback output raises, the prerender in flight (with a watchdog that only tells), and the
// frames loaded ahead around a still playhead. Owned by the store.
class PlaybackState {
public:
    explicit PlaybackState(EditorStore &store);
    ~PlaybackState();

    // Held weakly: the canvas owns it.
    void setPlaybackController(const std::shared_ptr<MultisourceVideoPlayerController> &controller)
    {
        m_playbackController = controller;
    }
    std::shared_ptr<MultisourceVideoPlayerController> playbackController() const { return m_playbackController.lock(); }
    void setFrameLoader(std::shared_ptr<VideoFrameLoader> loader) { m_frameLoader = std::move(loader); }
    const std::shared_ptr<VideoFrameLoader> &frameLoader() const { return m_frameLoader; }
    void setBeautyFilterPipeline(std::shared_ptr<BeautyFilterPipeline> pipeline) { m_beautyFilterPipeline = std::move(pipeline); }
    const std::shared_ptr<BeautyFilterPipeline> &beautyFilterPipeline() const { return m_beautyFilterPipeline; }

    bool isPlaying() const { return m_isPlaying; }
    void setIsPlaying(bool playing);
    // The tracks playback draws and hears: muted audio and hidden tracks of other types left out.
    QList<TrackRowModel> playbackTracks() const;
    bool isPlaybackOutputReady() const { return m_isPlaybackOutputReady; }
    void setIsPlaybackOutputReady(bool ready);
    bool isScrubbing() const { return m_isScrubbing; }
    void setIsScrubbing(bool scrubbing);
    const std::optional<QUuid> &activePlaybackPrerenderRequestID() const { return m_activePlaybackPrerenderRequestID; }
    void setActivePlaybackPrerenderRequestID(const std::optional<QUuid> &requestID)
    {
        m_activePlaybackPrerenderRequestID = requestID;
    }
    // The prerender in flight, represented by what cancels it.
    bool hasActivePlaybackPrerenderTask() const { return bool(m_activePlaybackPrerenderTask); }
    void setActivePlaybackPrerenderTask(std::function<void()> cancel) { m_activePlaybackPrerenderTask = std::move(cancel); }
    // Cancels the prerender in flight and forgets it; the flags and the request id stay.
    void cancelActivePlaybackPrerenderTask()
    {
        if (const std::function<void()> cancel = std::exchange(m_activePlaybackPrerenderTask, {}))
            cancel();
    }
    bool hasPrerenderWatchdog() const { return m_prerenderWatchdog.isPending(); }
    // Whether anything was pending.
    bool cancelPlaybackPrerender();
    // Stops the player, frees the playback caches and leaves playback mode.
    void stopPlayback();

    // Loads the frames around the playhead of every video clip under it, off the UI thread.
    void prewarmFramesAtPlayhead();
    // What that loads: per video clip under the playhead whose asset has a content hash, the
    // source time at the playhead and the file (the asset's snapshot when it has one).
    struct FramePrewarmRequest {
        double sourceTime = 0;
        QString contentHash;
        QString path;
        bool operator==(const FramePrewarmRequest &) const = default;
    };
    QList<FramePrewarmRequest> framePrewarmRequests() const;

    // The store's observed fields this side follows.
    void isPrerendingDidChange(bool old, bool prerendering);
    void playheadDidChange();

private:
    void startPrerenderWatchdog();
    QString prerenderRequestKey() const;

    EditorStore &m_store;
    std::weak_ptr<MultisourceVideoPlayerController> m_playbackController;
    std::shared_ptr<VideoFrameLoader> m_frameLoader;
    std::shared_ptr<BeautyFilterPipeline> m_beautyFilterPipeline;
    std::shared_ptr<FramePrewarmQueue> m_framePrewarmQueue;
    bool m_isPlaying = false;
    bool m_isPlaybackOutputReady = false;
    bool m_isScrubbing = false;
    std::optional<QUuid> m_activePlaybackPrerenderRequestID;
    std::function<void()> m_activePlaybackPrerenderTask;
    TimerHandle m_prerenderWatchdog;
};

} // namespace quorvel
