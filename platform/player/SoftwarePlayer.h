#pragma once

#include "platform/composition/CompositionTime.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/TaskScope.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/PlayerItem.h"

#include <QImage>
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
// through the audio output, whose played time is the master clock. Frames are composed one at a
// time off this thread; a frame that is not ready when the next is due is skipped, never queued.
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

    static constexpr double tickSeconds = 1.0 / 30.0;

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
    void setMuted(bool muted) { m_muted = muted; }

    // The item's time now, by the audio output's clock.
    CompositionTime currentTime() const;
    // Moves to `time` (clamped to the item); the completion runs on this thread once the frame
    // there is on screen (true), or when a later seek or item replaces it (false).
    void seek(const CompositionTime &time, const CompositionTime &toleranceBefore, const CompositionTime &toleranceAfter,
              std::function<void(bool finished)> completion = {});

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

signals:
    void timeControlStatusChanged(SoftwarePlayer::TimeControlStatus status);
    void itemDidPlayToEndTime(PlayerItem *item);
    void frameChanged();

private:
    struct Shared;
    struct FrameRequest;

    QCoro::Task<> runTicks();
    void tick();
    void anchorAt(double itemSeconds);
    void setStatus(TimeControlStatus status);
    void updateStatus();
    void requestFrame(double itemSeconds);
    void presentFrame(quint64 generation, double itemSeconds, QImage frame);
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
    std::unique_ptr<TempoFilter> m_tempo;
    float m_rate = 0;
    bool m_muted = false;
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
    std::function<void(bool)> m_seekCompletion;
    std::optional<double> m_seekTarget;
    std::map<int, std::pair<double, std::function<void(const CompositionTime &)>>> m_timeObservers;
    std::map<int, double> m_lastObserved;
    int m_nextObserverToken = 1;
    std::shared_ptr<Shared> m_shared;
    TaskScope m_tasks; // last: its teardown ends the tick loop before the members it reads go
};

} // namespace quorvel
