#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvel {

class ChildProcess;

// Plays one sound file, the stand-in for the platform's audio player. The file is decoded once
// by ffmpeg into a WAV in the private temporary folder, which a command-line player plays (the
// system's unless one is given) and from which the meters are read; the WAV is removed with the
// player. The position is the time since playback started, as the player renders in real time.
//
// Thread rules: the control members are called from one thread, the owner's; the finished
// handler runs on a watcher thread.
class AudioPlayer {
public:
    struct Devices {
        QString ffmpegProgram;
        QString playerProgram; // run with the WAV's path; empty: CommandLinePlayer::systemProgram()
    };

    // Throws AudioDeviceError when the file cannot be decoded, or nothing can play it.
    AudioPlayer(const QString &filePath, Devices devices);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer &) = delete;
    AudioPlayer &operator=(const AudioPlayer &) = delete;

    double duration() const { return m_duration; }
    // Called once when playback reaches its end by itself (never after stop()), with whether
    // the player ended cleanly.
    void setFinishedHandler(std::function<void(bool successfully)> handler);
    void setMeteringEnabled(bool enabled) { m_meteringEnabled = enabled; }

    bool prepareToPlay() const { return true; }
    // Plays from the start; false when the player cannot be started.
    bool play();
    void stop();
    bool isPlaying() const { return m_playing; }
    double currentTime() const;

    // Average power of channel 0 over the last 0.1 s before the position, in dBFS.
    void updateMeters();
    float averagePower(int channel) const;

private:
    void decode(const QString &filePath);
    void readLevels();
    void watch();

    const Devices m_devices;
    QString m_wavPath;
    QString m_playerProgram;
    double m_duration = 0;
    int m_channels = 1;
    // Mean square of channel 0 per window of windowSeconds.
    QList<float> m_windowPower;
    static constexpr double windowSeconds = 0.01;

    std::unique_ptr<ChildProcess> m_player;
    std::thread m_watcher;
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_stopping{false};
    std::chrono::steady_clock::time_point m_startedAt;
    std::atomic<double> m_stoppedAt{0};
    std::mutex m_handlerMutex;
    std::function<void(bool)> m_finishedHandler;
    std::atomic<bool> m_meteringEnabled{false};
    float m_reading = -160.0f;
};

} // namespace quorvel
