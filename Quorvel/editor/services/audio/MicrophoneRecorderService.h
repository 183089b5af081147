#pragma once

#include "Quorvel/editor/store/state/EditorStoreServices.h"
#include "platform/audio/AudioRecorder.h"
#include "platform/audio/MicrophoneAuthorization.h"
#include "platform/audio/MicrophoneSource.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorvel {

// Records the microphone into an AAC file (48 kHz, one channel) for one client: the editor
// store, a chat voice note or the voice-over session each own an instance. It checks and, when
// needed, asks for microphone permission (waiting up to 30 s for the answer), creates the target
// folder, starts the platform recorder with metering on and checks 0.2 s later that it really
// records. Every step is written to the system log, as one line beginning "AudioRecorderService".
//
// Thread rules: a main-thread object, like its clients; the permission answer and the recorder's
// encode errors may arrive on any thread and only log or signal the waiting start.
class MicrophoneRecorderService final : public AudioRecorderService {
public:
    // Where the service's devices come from; empty fields get the system's.
    struct Devices {
        std::shared_ptr<MicrophoneAuthorization> authorization;
        std::optional<MicrophoneSource> source;
        std::optional<QString> ffmpegProgram;
    };

    explicit MicrophoneRecorderService(Devices devices = {});
    ~MicrophoneRecorderService() override;

    State state() const override { return m_state; }
    bool hasRecorder() const override { return m_recorder != nullptr; }
    // Throws RecorderError: alreadyRecording (nothing logged), failedToConfigure (the folder or
    // the recorder could not be made), permissionDenied (restricted, refused or no answer within
    // 30 s), failedToStart (the recorder would not prepare or record). Blocks while permission
    // is asked; on the main thread it keeps the event loop turning in 0.1 s slices.
    void startRecording(const QString &filePath) override;
    void stopRecording() override;
    void pauseRecording() override;
    void resumeRecording() override;
    void stopRecorder() override;
    void cancelRecording(bool deleteFile) override;

    // The platform recorder, for its meters (refresh, then read channel 0) while recording.
    AudioRecorder *recorder() const { return m_recorder.get(); }
    const std::optional<QString> &currentURL() const { return m_currentURL; }
    bool hasSetupAudioSession() const { return m_hasSetupAudioSession; }
    // Format, sample rate, channels and encoder quality, in this order, as the recorder gets them.
    const QList<std::pair<QString, int>> &recordingSettings() const { return m_recordingSettings; }

    // Permission for a recording to come, asked of the user when not decided yet: true when
    // granted. There is no time limit; the caller waits for the answer.
    static QCoro::Task<bool> ensureMicrophonePermission(
        std::shared_ptr<MicrophoneAuthorization> authorization = MicrophoneAuthorization::system());

    // How long a start waits for a permission answer.
    static constexpr auto permissionWait = std::chrono::seconds(30);

private:
    void createTargetFolder(const QString &filePath);
    void ensurePermission();
    // Whether access was granted; throws RecorderError(permissionDenied) on a timeout.
    bool requestPermission(MicrophoneAuthorization::Status initial);
    void createRecorder(const QString &filePath);
    void scheduleRecordingCheck(const QString &filePath);
    QString settingsText() const;

    Devices m_devices;
    State m_state = State::idle;
    std::unique_ptr<AudioRecorder> m_recorder;
    std::optional<QString> m_currentURL;
    bool m_hasSetupAudioSession = false;
    QList<std::pair<QString, int>> m_recordingSettings;
    // Lets the delayed check know whether the service still exists.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace quorvel
