#pragma once

#include "platform/audio/AudioLevelMeter.h"
#include "platform/audio/MicrophoneSource.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvel {

class ChildProcess;

// Records the microphone into an MPEG-4 AAC file, the stand-in for the platform's audio recorder.
//
// Two ffmpeg children do the work: one captures the source as raw 16-bit samples on its standard
// output, the other encodes what it is given on its standard input into the file. A pump thread
// owned by the recorder carries the samples across, measuring them for the meters on the way;
// while paused the capture goes on and its samples are measured and dropped, so the file holds
// only what was heard while recording. Stopping ends the capture and closes the encoder's input,
// which lets it finish the file.
//
// Thread rules: the control members (prepare, record, pause, stop) are called from one thread,
// the owner's; the meters and isRecording() may be read from any. The encode-error handler runs
// on the pump thread or on the thread that stops the recorder.
class AudioRecorder {
public:
    struct Format {
        int sampleRate = 48000;
        int channels = 1;
    };
    struct Devices {
        QString ffmpegProgram; // the ffmpeg executable
        MicrophoneSource source;
    };

    // Throws AudioDeviceError when there is no ffmpeg or the format cannot be recorded.
    AudioRecorder(QString filePath, Format format, Devices devices);
    // Ends both children (the file is then left unfinished) and joins the pump.
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder &) = delete;
    AudioRecorder &operator=(const AudioRecorder &) = delete;

    const QString &filePath() const { return m_filePath; }

    void setMeteringEnabled(bool enabled) { m_meteringEnabled = enabled; }
    bool isMeteringEnabled() const { return m_meteringEnabled; }
    // Told, once per recording, why capture or encoding failed while it ran.
    void setEncodeErrorHandler(std::function<void(const QString &message)> handler);

    // Checks that the source can be opened and the file created (never through a symbolic link
    // at its path). False when not; a recorder that is already running answers true.
    bool prepareToRecord();
    // Starts recording, or resumes a pause. False when the children cannot be started, or after
    // stop().
    bool record();
    void pause();
    // Finishes the file; waits at most 30 s for the encoder. Harmless when not recording.
    void stop();

    // Recording and not paused, with the capture still running.
    bool isRecording() const;
    // Seconds of sound written to the file so far.
    double currentTime() const;
    // Frames the capture delivered, paused ones included.
    std::uint64_t capturedFrames() const { return m_capturedFrames; }

    // Average power of channel 0 since the last refresh, in dBFS; -160 while metering is off.
    void updateMeters();
    float averagePower(int channel) const;

private:
    void pump();
    void reportEncodeError(const QString &message);
    void endChildren();

    const QString m_filePath;
    const Format m_format;
    const Devices m_devices;

    std::unique_ptr<ChildProcess> m_capture;
    std::unique_ptr<ChildProcess> m_encoder;
    std::thread m_pumpThread;

    std::atomic<bool> m_meteringEnabled{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_captureEnded{false};
    std::atomic<std::uint64_t> m_capturedFrames{0};
    std::atomic<std::uint64_t> m_writtenFrames{0};
    AudioLevelMeter m_meter;

    std::mutex m_errorMutex;
    std::function<void(const QString &)> m_encodeErrorHandler;
    bool m_errorReported = false;
    QByteArray m_captureErrors; // the tail of each child's standard error
    QByteArray m_encoderErrors;
};

} // namespace quorvel
