#pragma once

#include "platform/foundation/Clock.h"

#include <QtGlobal>

#include <memory>
#include <mutex>
#include <vector>

class QAudioSink;
class QIODevice;

namespace quorvel {

// Where the player's sound goes, and the clock it plays by: interleaved signed 16-bit stereo at
// 48 kHz. `playedSeconds` is the master clock of playback: how much output time has passed while
// running since the last reset. Used on the player's thread only.
class AudioOutput {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;

    virtual ~AudioOutput() = default;
    virtual void resume() = 0;
    virtual void suspend() = 0;
    // Drops what is queued and sets the played time back to 0 (suspended).
    virtual void reset() = 0;
    virtual void write(const std::vector<qint16> &samples) = 0;
    virtual double playedSeconds() const = 0;
    // Seconds of written sound not yet played.
    virtual double queuedSeconds() const = 0;
};

// An output without a device that plays as a device does, on the given clock: while resumed its
// played time follows the clock as long as written sound is queued, and stands still when the
// queue runs dry. It keeps every sample ever written to it (the first ten minutes), resets
// included, so a test can hear what the player sent.
class NullAudioSink final : public AudioOutput {
public:
    explicit NullAudioSink(std::shared_ptr<Clock> clock = Clock::shared());

    void resume() override;
    void suspend() override;
    void reset() override;
    void write(const std::vector<qint16> &samples) override;
    double playedSeconds() const override;
    double queuedSeconds() const override;

    // The samples written so far (at most ten minutes of them).
    std::vector<qint16> receivedSamples() const;
    qint64 receivedFrameCount() const;

private:
    std::shared_ptr<Clock> m_clock;
    // Plays the time passed since the last update, as far as the queue reaches.
    void catchUp() const;

    mutable std::mutex m_mutex;
    bool m_running = false;
    mutable Clock::TimePoint m_lastUpdate;
    mutable double m_played = 0;
    double m_written = 0; // seconds written since the last reset
    std::vector<qint16> m_received;
    qint64 m_receivedFrames = 0;
};

// The default audio device through Qt Multimedia's sink, in push mode.
class QtAudioSinkOutput final : public AudioOutput {
public:
    // None when there is no output device or the device refuses the format.
    static std::unique_ptr<QtAudioSinkOutput> make();
    ~QtAudioSinkOutput() override;

    void resume() override;
    void suspend() override;
    void reset() override;
    void write(const std::vector<qint16> &samples) override;
    double playedSeconds() const override;
    double queuedSeconds() const override;

private:
    QtAudioSinkOutput() = default;
    void open();

    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_device = nullptr;
    std::vector<char> m_pending;
    qint64 m_bytesWritten = 0;
    bool m_running = false;
};

// The device output when there is a device, else a null sink on the clock.
std::unique_ptr<AudioOutput> makeDefaultAudioOutput(std::shared_ptr<Clock> clock);

} // namespace quorvel
