#pragma once

#include "platform/composition/CompositionTime.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ForegroundActivity.h"
#include "platform/foundation/TaskScope.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/PlayerItem.h"

#include <QImage>
#include <QSize>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quorvel {

class VideoCompositing;
class VideoCompositionRenderContext;
class TempoFilter;
class SerialQueue;
class CompositionSourceReader;

// The player that stands in for the platform's: it plays one item at a time, its video through
// the item's video composition (the custom compositor it names, else the plain one) and its sound
// through the audio output, whose played time is the master clock: the sound is read, resampled
// and sent ahead on a worker of its own whose priority is above the pictures' decoders (its first
// block as Play is pressed, beside the first frame the clock waits for), so when the cores are
// short the pictures are dropped, never the sound. Frames are composed one at a
// time off this thread, each asked for the time it will be due once composed (the last frame's
// composing time ahead), the next one as soon as one is shown; a frame that comes back more than a
// frame late is dropped and counted, unless the picture on screen has stood for a quarter of a
// second (then it shows late: fewer pictures, never a frozen one), and one that comes back more
// than half a frame early waits for the tick nearest its time.
// Lives on one thread with an event loop; its signals and callbacks come on that thread.
class SoftwarePlayer : public QObject {
    Q_OBJECT

public:
    enum class TimeControlStatus { paused, waitingToPlayAtSpecifiedRate, playing };
    enum class ActionAtItemEnd { pause, none };

    struct Options {
        // Drives the ticks and the null sink; the process-wide clock when none.
        std::shared_ptr<Clock> clock;
        // Made once; the device output (or a null sink without a device) when none.
        std::function<std::unique_ptr<AudioOutput>()> makeAudioOutput;
        // Open files kept per kind.
        int openFileLimit = 8;
    };

    // The longest between two ticks while a frame is due; an item of a higher rate ticks at its rate.
    static constexpr double tickSeconds = 1.0 / 30.0;
    // Playing, how far ahead (in item seconds) the sources about to show start decoding.
    static constexpr double prepareAheadSeconds = 0.5;
    // Playing, how far ahead (in seconds of wall time) the edits to come whose sources must be
    // decoded from a key frame far before them are readied (see CompositionSourceReader::readyComing).
    static constexpr double readyAheadSeconds = 10;

    explicit SoftwarePlayer(Options options, QObject *parent = nullptr);
    SoftwarePlayer() : SoftwarePlayer(Options()) {}
    ~SoftwarePlayer() override;

    const std::shared_ptr<PlayerItem> &currentItem() const { return m_item; }
    // Starts the item at its time zero, paused at the present rate's status; a replaced item's
    // files are closed. Null removes the item.
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);

    float rate() const { return m_rate; }
    void setRate(float rate);
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }
    TimeControlStatus timeControlStatus() const { return m_status; }
    ActionAtItemEnd actionAtItemEnd() const { return m_actionAtItemEnd; }
    void setActionAtItemEnd(ActionAtItemEnd action) { m_actionAtItemEnd = action; }
    bool isMuted() const { return m_muted; }
    // Takes effect at once: the sound the output holds ahead is read again.
    void setMuted(bool muted);

    // Whether a view shows the frames (the default). While none does, the player composes no
    // still (an item put in place, a paused seek or rate change): the frame due is composed once
    // a view shows them again, as the platform's player renders no picture for a layer off
    // screen. Playing composes its frames regardless, the clock starting on the first; preroll
    // readies the decoders all the same.
    void setShowsFrames(bool shown);
    bool showsFrames() const { return m_showsFrames; }

    // The size in device pixels the frames are shown at. While the player plays, frames are
    // composed at the largest size of the item's shape within it (never above the render size);
    // paused, sought or still, at the full render size. Empty: always the full size.
    void setPreviewSize(QSize devicePixels);
    QSize previewSize() const { return m_previewSize; }

    // The item's time now, by the audio output's clock.
    CompositionTime currentTime() const;
    // Moves to `time` (clamped to the item); the completion runs on this thread once the frame
    // there is on screen (true; at the end, the last frame), or when a later seek or item replaces
    // it (false). Paused, the frame is asked of the worker on the next turn of the event loop: a
    // Play in this turn leaves the decoders readied for it.
    void seek(const CompositionTime &time, const CompositionTime &toleranceBefore, const CompositionTime &toleranceAfter,
              std::function<void(bool finished)> completion = {});

    // Paused, readies the decoders to play from `time` at `rate` as playing reads them (at the
    // view's size, reading on), without moving the item's time or showing anything: a Play from
    // there starts from decoded frames, where a source far into a long group of pictures takes
    // its decoder a second or more to reach. The clips coming in soon after it are readied too,
    // unless `coming` is false: the frame at `time` then has the cores to itself (a Play may come
    // at once). Playing, or without an item, nothing happens.
    void preroll(const CompositionTime &time, float rate, bool coming = true);

    // `callback` with the item's time every `interval` of playback while the rate is not 0.
    int addPeriodicTimeObserver(const CompositionTime &interval, std::function<void(const CompositionTime &)> callback);
    void removeTimeObserver(int token);

    // The frame on screen and the item time it shows; null before the first.
    const QImage &presentedFrame() const { return m_presentedFrame; }
    std::optional<CompositionTime> presentedFrameTime() const { return m_presentedFrameTime; }
    AudioOutput &audioOutput() { return *m_audio; }
    // Item seconds of sound sent (or being read) for the output, and whether a read is under way.
    double soundSentUntil() const { return m_audioFedUntil; }
    bool isReadingSound() const;
    // Files the player holds open for its item.
    int openFileCount() const;
    // Frames put on screen, and frames composed but dropped for coming back late, since the
    // player was made.
    quint64 presentedFrameCount() const { return m_presentedFrameCount; }
    // A frame asked of the picture worker and not yet back.
    bool isComposingFrame() const;
    quint64 droppedFrameCount() const { return m_droppedFrameCount; }
    // Pictures the frames' decoders have decoded since the player was made, for tests and diagnostics.
    quint64 videoPicturesDecoded() const;

signals:
    void timeControlStatusChanged(SoftwarePlayer::TimeControlStatus status);
    void itemDidPlayToEndTime(PlayerItem *item);
    void frameChanged();

private:
    struct Shared;
    struct FrameRequest;

    QCoro::Task<> runTicks();
    // Paused, the frame due on screen and nothing on its way or waiting: the ticks rest.
    bool isResting() const;
    void wakeTicks(); // ends the wait for the next tick: one comes at once
    void tick();
    void anchorAt(double itemSeconds);
    void setStatus(TimeControlStatus status);
    void updateStatus();
    // Asks the worker for the frame at `itemSeconds`; `onTheNextTurn`, from the next turn of this
    // thread's event loop, unless stale by then (a paused seek's still, see seek).
    void requestFrame(double itemSeconds, bool onTheNextTurn = false);
    void presentFrame(quint64 generation, double itemSeconds, QImage frame);
    void show(double itemSeconds, QImage frame);
    double dueFrameSeconds(double itemSeconds) const;
    void requestDueFrame();
    void requestNextFrame(double shownSeconds);
    void dropFrameComposedAhead();
    double lateness() const; // item seconds behind the clock past which a frame is dropped
    // Playing, the picture on screen has stood so long that a late frame shows instead of dropping.
    bool standsTooLong() const;
    double earliness() const; // item seconds ahead of the clock past which a frame waits
    std::shared_ptr<const VideoCompositionRenderContext> contextForRequest() const;
    void updatePreviewContext();
    void feedAudio();
    void finishPendingSeek(bool finished);
    double itemDurationSeconds() const;
    double frameDurationSeconds() const;
    void handleItemEnd();

    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<AudioOutput> m_audio;
    std::shared_ptr<PlayerItem> m_item;
    std::shared_ptr<VideoCompositing> m_compositor;
    std::shared_ptr<const VideoCompositionRenderContext> m_renderContext;
    std::shared_ptr<const VideoCompositionRenderContext> m_previewContext; // null: none smaller
    QSize m_previewSize;
    std::shared_ptr<TempoFilter> m_tempo; // used on the sound's worker; a new one per generation
    float m_rate = 0;
    bool m_muted = false;
    bool m_showsFrames = true; // see setShowsFrames
    TimeControlStatus m_status = TimeControlStatus::paused;
    ActionAtItemEnd m_actionAtItemEnd = ActionAtItemEnd::pause;
    // The master clock: item time `m_anchorItemSeconds` at output time `m_anchorOutputSeconds`.
    double m_anchorItemSeconds = 0;
    double m_anchorOutputSeconds = 0;
    double m_audioFedUntil = 0; // item seconds already sent to the output
    bool m_waitingForFrame = false;
    bool m_endReported = false;
    QImage m_presentedFrame;
    std::optional<CompositionTime> m_presentedFrameTime;
    std::optional<double> m_requestedFrameSeconds;
    Clock::TimePoint m_shownAt{}; // when the picture on screen was put there, by the clock
    Clock::TimePoint m_requestedAt{};
    double m_composeSeconds = 0; // clock time the last frame took, from its request to its return
    bool m_requestedAhead = false; // the frame in flight was asked for as the one before was shown
    bool m_requestedPlaying = false; // the frame in flight was asked for while the clock moved
    std::optional<std::pair<double, QImage>> m_earlyFrame; // composed ahead of its time
    quint64 m_presentedFrameCount = 0;
    quint64 m_droppedFrameCount = 0;
    std::function<void(bool)> m_seekCompletion;
    std::optional<double> m_seekTarget;
    std::map<int, std::pair<double, std::function<void(const CompositionTime &)>>> m_timeObservers;
    std::map<int, double> m_lastObserved;
    int m_nextObserverToken = 1;
    std::shared_ptr<Shared> m_shared;
    std::optional<CancellationToken> m_wakeTicks; // ends the wait for the next tick
    // Held while playing or waiting to play: the process's background work waits meanwhile.
    std::optional<ForegroundActivity::Claim> m_playingClaim;
    TaskScope m_tasks; // last: its teardown ends the tick loop before the members it reads go
};

} // namespace quorvel
