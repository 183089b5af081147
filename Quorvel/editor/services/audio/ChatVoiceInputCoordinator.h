#pragma once

#include "Quorvel/editor/services/audio/ClockTicker.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class ElevenLabsAudioIsolationService;
class MicrophoneRecorderService;
class TranscriptionServiceProtocol;

// Turns a spoken voice note into text for the chat composer: records the microphone into
// "chat_voice_<UUID>.m4a" in the private temporary folder, stops after a stretch of silence or
// when asked, has the voice cleaned (falling back to the raw recording when that fails), has it
// transcribed and hands the text to its owner. Both files of a note are deleted once it has been
// processed, whether the transcription succeeded or not.
//
// Thread rules: a main-thread object; every operation, tick and callback runs there.
class ChatVoiceInputCoordinator : public QObject {
    Q_OBJECT

public:
    struct State {
        enum class Kind { idle, requestingPermission, recording, processing };
        Kind kind = Kind::idle;
        QDateTime startedAt; // recording only

        static State idle() { return {}; }
        static State recording(const QDateTime &startedAt) { return {Kind::recording, startedAt}; }
        bool operator==(const State &) const = default;
    };

    class VoiceInputError : public QuorvelError {
    public:
        enum class Case { transcriptionFailed, unknown, microphonePermissionDenied, recorderSetupFailed, alreadyRecording };

        static VoiceInputError transcriptionFailed(const QString &message) { return {Case::transcriptionFailed, message}; }
        static VoiceInputError unknown(const QString &message) { return {Case::unknown, message}; }
        static VoiceInputError microphonePermissionDenied() { return {Case::microphonePermissionDenied, {}}; }
        static VoiceInputError recorderSetupFailed() { return {Case::recorderSetupFailed, {}}; }
        static VoiceInputError alreadyRecording() { return {Case::alreadyRecording, {}}; }

        Case errorCase() const { return m_case; }
        const QString &message() const { return m_message; }
        QString description() const;
        const char *what() const noexcept override { return m_what.constData(); }
        bool operator==(const VoiceInputError &other) const
        {
            return m_case == other.m_case && m_message == other.m_message;
        }

    private:
        VoiceInputError(Case errorCase, QString message);

        Case m_case;
        QString m_message;
        QByteArray m_what;
    };

    // The values the chat column uses.
    static constexpr float defaultSilenceThreshold = -40.0f;
    static constexpr double defaultSilenceDuration = 1.6;
    static constexpr double defaultMeterUpdateInterval = 0.2;

    ChatVoiceInputCoordinator(std::shared_ptr<MicrophoneRecorderService> recorderService,
                              std::shared_ptr<ElevenLabsAudioIsolationService> isolationService,
                              std::shared_ptr<TranscriptionServiceProtocol> transcriptionService,
                              float silenceThreshold = defaultSilenceThreshold,
                              double silenceDuration = defaultSilenceDuration,
                              double meterUpdateInterval = defaultMeterUpdateInterval, QObject *parent = nullptr);
    ~ChatVoiceInputCoordinator() override;

    // ---- Published ----------------------------------------------------------------------------
    const State &state() const { return m_state; }
    const std::optional<QString> &statusText() const { return m_statusText; }
    // The text of the last failure reported through onError; the voice input itself never clears
    // it, the view that showed it does once its alert is dismissed.
    const std::optional<QString> &lastErrorMessage() const { return m_lastErrorMessage; }
    void clearLastErrorMessage();
    float silenceThreshold() const { return m_silenceThreshold; }
    void setSilenceThreshold(float decibels);
    double silenceDuration() const { return m_silenceDuration; }
    void setSilenceDuration(double seconds);
    // Recording, asking for permission or processing.
    bool isActive() const { return m_state.kind != State::Kind::idle; }

    // Receive the transcript, or a failure of the processing; called on the main thread.
    std::function<void(const QString &)> onTranscription;
    std::function<void(const VoiceInputError &)> onError;

    // Gives the isolation client the user's id, and the transcription service when it is also a
    // UserIdConfigurableTranscriptionService.
    void configureUserId(const std::optional<QString> &userId);

    // Starts a note; gives the error the caller shows (its description, or "Voice input failed")
    // when the recorder cannot start. Start failures do not reach onError or lastErrorMessage.
    std::optional<VoiceInputError> startRecording();
    // Stops and processes in the background; ends in onTranscription or onError.
    void stopRecording();

    // The file of the note being recorded or processed.
    const std::optional<QString> &activeRecordingURL() const { return m_activeRecordingURL; }
    static QString makeRecordingURL();

signals:
    void stateChanged();
    void statusTextChanged();
    void lastErrorMessageChanged();
    void silenceThresholdChanged();
    void silenceDurationChanged();

private:
    void setState(State state);
    void setStatusText(std::optional<QString> text);
    void handleMeterTick();
    void handleError(const VoiceInputError &error);
    void cleanUpRecording(bool deleteRecording, const std::optional<QString> &cleanedFileURL);
    QCoro::Task<> processRecording(QString recordingPath);

    State m_state;
    std::optional<QString> m_statusText;
    std::optional<QString> m_lastErrorMessage;
    float m_silenceThreshold;
    double m_silenceDuration;
    std::shared_ptr<MicrophoneRecorderService> m_recorderService;
    std::shared_ptr<ElevenLabsAudioIsolationService> m_isolationService;
    std::shared_ptr<TranscriptionServiceProtocol> m_transcriptionService;
    double m_meterUpdateInterval;
    ClockTicker m_meterTimer;
    std::optional<Clock::TimePoint> m_silenceBeganAt;
    std::optional<QString> m_activeRecordingURL;
};

} // namespace quorvel
