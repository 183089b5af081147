/*
 * Carries one voice note at a time from microphone to text on a state value that moves from idle
 * through requesting permission, recording and processing, then back to idle. While recording, a
 * repeating tick reads the input level and ends the note after enough silence; a direct call can
 * end it too. Processing is a coroutine that awaits voice cleaning, then transcription, and
 * reports through one of two callbacks. The path of the active recording ties the steps together:
 * it is set once the recorder has started and cleared by the clean-up.
 */
#include "Quorvel/editor/services/audio/ChatVoiceInputCoordinator.h"

#include "Quorvel/editor/services/audio/ElevenLabsAudioIsolationService.h"
#include "Quorvel/editor/services/audio/MicrophoneRecorderService.h"
#include "Quorvel/editor/services/audio/TranscriptionResult.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"
#include "platform/systemlog/SystemLog.h"
#include "shared/config/ErrorText.h"

#include <QPointer>

namespace quorvel {

namespace {

void sayCoordinator(const QString &line)
{
    SystemLog::write(QStringLiteral("ChatVoiceInputCoordinator: ") + line);
}

// Translates the recorder's failure into one the composer can show. Cases without a counterpart
// here, including ones added to the recorder later, are reported as a failed setup.
ChatVoiceInputCoordinator::VoiceInputError startError(AudioRecorderService::RecorderError::Case recorderCase)
{
    using Case = AudioRecorderService::RecorderError::Case;
    using VoiceInputError = ChatVoiceInputCoordinator::VoiceInputError;
    switch (recorderCase) {
    case Case::permissionDenied:
        return VoiceInputError::microphonePermissionDenied();
    case Case::alreadyRecording:
        return VoiceInputError::alreadyRecording();
    default:
        return VoiceInputError::recorderSetupFailed();
    }
}

} // namespace

// ---- VoiceInputError -------------------------------------------------------------------------

ChatVoiceInputCoordinator::VoiceInputError::VoiceInputError(Case errorCase, QString message)
    : m_case(errorCase), m_message(std::move(message))
{
    // what() hands out a raw pointer, so the UTF-8 text has to live in the error itself. It is
    // built in the body because description() reads the case and message initialised above.
    m_what = description().toUtf8();
}

QString ChatVoiceInputCoordinator::VoiceInputError::description() const
{
    // There is no default, so a compiler that checks enum switches can point out a case added
    // without a text. Only transcriptionFailed and unknown use the stored message: "timeout"
    // becomes "Transcription failed: timeout" for the first and stays "timeout" for the second.
    switch (m_case) {
    case Case::transcriptionFailed:
        return QStringLiteral("Transcription failed: ") + m_message;
    case Case::unknown:
        return m_message;
    case Case::microphonePermissionDenied:
        return QStringLiteral("Quorvel needs microphone access to record voice notes.");
    case Case::recorderSetupFailed:
        return QStringLiteral("We could not configure the microphone for recording.");
    case Case::alreadyRecording:
        return QStringLiteral("A recording is already in progress.");
    }
    return {};
}

// ---- The coordinator -------------------------------------------------------------------------

ChatVoiceInputCoordinator::ChatVoiceInputCoordinator(std::shared_ptr<MicrophoneRecorderService> recorderService,
                                                     std::shared_ptr<ElevenLabsAudioIsolationService> isolationService,
                                                     std::shared_ptr<TranscriptionServiceProtocol> transcriptionService,
                                                     float silenceThreshold, double silenceDuration,
                                                     double meterUpdateInterval, QObject *parent)
    : QObject(parent),
      m_silenceThreshold(silenceThreshold),
      m_silenceDuration(silenceDuration),
      m_recorderService(std::move(recorderService)),
      m_isolationService(std::move(isolationService)),
      m_transcriptionService(std::move(transcriptionService)),
      m_meterUpdateInterval(meterUpdateInterval),
      m_meterTimer(this)
{
}

// A note still recording is finished into its file, which stays in the temporary folder, like
// the file of a note whose processing had not begun: only processing deletes a note's files.
ChatVoiceInputCoordinator::~ChatVoiceInputCoordinator()
{
    // A note in processing is left alone: stopRecording has already told the recorder to stop, and
    // processRecording learns of the destruction through its QPointer.
    if (m_state.kind == State::Kind::recording && m_recorderService->state() != AudioRecorderService::State::idle) {
        m_recorderService->stopRecorder();
        m_recorderService->cancelRecording(false);
    }
}

// The fresh UUID keeps the files of two notes apart, and also their cleaned versions, since the
// isolation service derives its output name from this one: "chat_voice_X.m4a" gives
// "chat_voice_X_cleaned.m4a".
QString ChatVoiceInputCoordinator::makeRecordingURL()
{
    return Paths::joined(Paths::privateTemporaryRoot(),
                         QStringLiteral("chat_voice_") + uuidText(QUuid::createUuid()) + QStringLiteral(".m4a"));
}

void ChatVoiceInputCoordinator::setState(State state)
{
    // Equality includes startedAt, so a recording state with another start time still counts as a
    // change, while setting idle twice emits once.
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void ChatVoiceInputCoordinator::setStatusText(std::optional<QString> text)
{
    if (m_statusText == text)
        return;
    m_statusText = std::move(text);
    emit statusTextChanged();
}

void ChatVoiceInputCoordinator::setSilenceThreshold(float decibels)
{
    // The meter tick reads this member afresh, so a new threshold applies from the next tick, even
    // in the middle of a note.
    m_silenceThreshold = decibels;
    emit silenceThresholdChanged();
}

void ChatVoiceInputCoordinator::setSilenceDuration(double seconds)
{
    m_silenceDuration = seconds;
    emit silenceDurationChanged();
}

void ChatVoiceInputCoordinator::configureUserId(const std::optional<QString> &userId)
{
    // isolateAudio copies the id when it is called, so a change made during a request takes effect
    // with the next note.
    m_isolationService->userId = userId;
    if (auto *configurable = dynamic_cast<UserIdConfigurableTranscriptionService *>(m_transcriptionService.get()))
        configurable->setUserId(userId);
    else
        sayCoordinator(QStringLiteral("Transcription service does not support user ID configuration."));
}

std::optional<ChatVoiceInputCoordinator::VoiceInputError> ChatVoiceInputCoordinator::startRecording()
{
    // The refusal covers all states but idle: a note still being transcribed also answers
    // alreadyRecording.
    if (m_state.kind != State::Kind::idle)
        return VoiceInputError::alreadyRecording();
    setStatusText(QStringLiteral("Requesting microphone access…"));
    // Leaving idle before the recorder is asked means that a nested call, for instance from a
    // listener of stateChanged, is refused instead of starting a second note.
    setState(State{State::Kind::requestingPermission, {}});
    QString url;
    try {
        url = makeRecordingURL();
        m_recorderService->startRecording(url);
    } catch (const AudioRecorderService::RecorderError &error) {
        // The new file is not the active recording yet: whatever the recorder left there stays.
        cleanUpRecording(true, std::nullopt);
        setState(State::idle());
        setStatusText(std::nullopt);
        return startError(error.errorCase());
    } catch (const FileSystemError &) {
        // No private temporary folder to record into.
        setState(State::idle());
        setStatusText(std::nullopt);
        return VoiceInputError::recorderSetupFailed();
    }
    // Set only after the recorder has started without throwing. From here on cleanUpRecording may
    // delete the file, and stopRecording has something to process.
    m_activeRecordingURL = url;
    m_silenceBeganAt.reset();
    setState(State::recording(Clock::shared()->wallNowDateTime()));
    setStatusText(QStringLiteral("Recording…"));
    m_meterTimer.stop();
    // The interval is kept in seconds as a double and cut to whole nanoseconds here: 0.2 becomes
    // 200 000 000.
    m_meterTimer.start(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::duration<double>(m_meterUpdateInterval)),
                       [this] { handleMeterTick(); });
    return std::nullopt;
}

void ChatVoiceInputCoordinator::handleMeterTick()
{
    if (m_state.kind != State::Kind::recording || !m_recorderService->recorder()
        || m_recorderService->state() == AudioRecorderService::State::idle)
        return;
    AudioRecorder *recorder = m_recorderService->recorder();
    recorder->updateMeters();
    // A level at the threshold counts as sound.
    if (!(recorder->averagePower(0) < m_silenceThreshold)) {
        m_silenceBeganAt.reset();
        return;
    }
    const Clock::TimePoint now = Clock::shared()->now();
    if (!m_silenceBeganAt)
        m_silenceBeganAt = now;
    // With the default 1.6 seconds, silence first seen at 10.0 ends the note at the first tick at
    // or after 11.6, provided that each tick between was quiet too. The first quiet tick measures
    // zero, so a duration of zero stops at once.
    if (std::chrono::duration<double>(now - *m_silenceBeganAt).count() >= m_silenceDuration)
        stopRecording();
}

void ChatVoiceInputCoordinator::stopRecording()
{
    // Reached when no recorder has been started for a note. The failure goes through onError,
    // unlike those of startRecording, which are returned.
    if (!m_activeRecordingURL) {
        handleError(VoiceInputError::unknown(QStringLiteral("Voice input finished but no recording URL was captured.")));
        return;
    }
    // May run inside a meter tick. The ticker has scheduled its next call before running the tick,
    // so this stop is what cancels it.
    m_meterTimer.stop();
    m_silenceBeganAt.reset();
    setState(State{State::Kind::processing, {}});
    setStatusText(QStringLiteral("Cleaning audio…"));
    try {
        m_recorderService->stopRecording();
    } catch (const AudioRecorderService::RecorderError &) {
        sayCoordinator(QStringLiteral("Failed to stop recorder cleanly; proceeding with available file."));
    }
    const QString recording = *m_activeRecordingURL;
    // Queued so that the caller, possibly a meter tick, returns before processing begins. With
    // this object as context, Qt drops the call if the coordinator is destroyed first.
    QMetaObject::invokeMethod(this, [this, recording] { (void)processRecording(recording); }, Qt::QueuedConnection);
}

// The path is taken by value and the services are held by local shared pointers because the
// coroutine can outlive the coordinator. After each await, self must be checked before a member is
// touched.
QCoro::Task<> ChatVoiceInputCoordinator::processRecording(QString recordingPath)
{
    const QPointer<ChatVoiceInputCoordinator> self(this);
    const std::shared_ptr<ElevenLabsAudioIsolationService> isolation = m_isolationService;
    const std::shared_ptr<TranscriptionServiceProtocol> transcriber = m_transcriptionService;

    std::optional<QString> cleaned;
    try {
        QCoro::Task<QString> isolating = isolation->isolateAudio(recordingPath);
        cleaned = co_await std::move(isolating);
    } catch (...) {
        // Failed cleaning does not end the note: cleaned stays empty, and the transcriber gets the
        // raw recording through value_or below.
        sayCoordinator(QStringLiteral("Audio isolation failed – proceeding with raw audio. Error: ") + errorText(std::current_exception()));
    }
    if (self)
        setStatusText(QStringLiteral("Transcribing…"));

    std::optional<QString> transcript;
    std::optional<VoiceInputError> failure;
    try {
        const QUrl audio = QUrl::fromLocalFile(cleaned.value_or(recordingPath));
        QCoro::Task<TranscriptionResult> transcribing = transcriber->transcribe(audio);
        const TranscriptionResult result = co_await std::move(transcribing);
        // Only the transcript's text is the note's.
        transcript = result.text;
    } catch (const VoiceInputError &error) {
        failure = error;
    } catch (...) {
        failure = VoiceInputError::transcriptionFailed(errorText(std::current_exception()));
    }
    if (!self) {
        // The owner went away meanwhile; the note's files still go.
        FileOps::discardItem(recordingPath);
        if (cleaned)
            FileOps::discardItem(*cleaned);
        co_return;
    }
    if (transcript) {
        if (onTranscription)
            onTranscription(*transcript);
        // The owner's callback may have destroyed the coordinator, so self is tested again before
        // the members below are used.
        if (!self)
            co_return;
        setStatusText(std::nullopt);
    } else {
        // Both catch blocks above fill failure, which is why it can be dereferenced when there is
        // no transcript.
        handleError(*failure);
        if (!self)
            co_return;
    }
    cleanUpRecording(true, cleaned);
    // Comes after the clean-up, so on success listeners of this change find activeRecordingURL
    // already empty and may start the next note.
    setState(State::idle());
}

void ChatVoiceInputCoordinator::clearLastErrorMessage()
{
    if (!m_lastErrorMessage)
        return;
    m_lastErrorMessage.reset();
    emit lastErrorMessageChanged();
}

void ChatVoiceInputCoordinator::handleError(const VoiceInputError &error)
{
    const QString text = error.description();
    // The fallback is for an unknown error created without a message, the one case whose
    // description can be empty.
    m_lastErrorMessage = text.isEmpty() ? QStringLiteral("Voice input failed") : text;
    emit lastErrorMessageChanged();
    // Called while the state is still the one the failure occurred in, so after failed processing
    // a startRecording made directly from this callback is refused.
    if (onError)
        onError(error);
    setState(State::idle());
    setStatusText(std::nullopt);
}

void ChatVoiceInputCoordinator::cleanUpRecording(bool deleteRecording, const std::optional<QString> &cleanedFileURL)
{
    if (deleteRecording && m_activeRecordingURL)
        FileOps::discardItem(*m_activeRecordingURL);
    // The comparison avoids discarding one path twice should the cleaned file be the recording
    // itself.
    if (cleanedFileURL && cleanedFileURL != m_activeRecordingURL)
        FileOps::discardItem(*cleanedFileURL);
    m_activeRecordingURL.reset();
    m_meterTimer.stop();
    m_silenceBeganAt.reset();
    // Outside processing the status text is left to the caller: a failed start arrives here in
    // requestingPermission and clears the text itself.
    if (m_state.kind == State::Kind::processing)
        setStatusText(std::nullopt);
}

} // namespace quorvel
