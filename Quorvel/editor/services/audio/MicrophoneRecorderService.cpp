/*
 * Takes one microphone recording at a time from permission check to finished file. A start runs
 * through a fixed chain (folder, permission, recorder, prepare, record), and a failing link throws
 * a RecorderError with the state still idle, because m_state changes last. Pausing, resuming and
 * stopping check the state first, whereas cancelling works from any state. The permission answer
 * travels through a shared, mutex-guarded struct, since it may arrive after the start has given up
 * waiting.
 */
#include "Quorvel/editor/services/audio/MicrophoneRecorderService.h"

#include "platform/audio/AudioDeviceError.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/ThreadHop.h"
#include "platform/systemlog/SystemLog.h"
#include "shared/process/FFmpegService.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace quorvel {

namespace {

using Status = MicrophoneAuthorization::Status;
using RecorderError = AudioRecorderService::RecorderError;

// The warning in scheduleRecordingCheck() spells this delay out as "0.2s", so the two change
// together.
constexpr auto kRecordingCheckDelay = std::chrono::milliseconds(200);
// One pass of the permission wait. It also sets how late a timeout can be noticed, normally no
// more than this slice after the deadline.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
// A refusal quicker than this is logged as probably not a fresh decision by the user; it changes
// nothing but the log.
constexpr double kImmediateRefusalSeconds = 0.5;

void sayRecorder(const QString &line)
{
    SystemLog::write(QStringLiteral("AudioRecorderService: ") + line);
}

// The log line for the initial status lists the meaning of 0 to 3, so the enumerators must keep
// those numbers.
int rawValue(Status status)
{
    return int(status);
}

double secondsOnClockSince(Clock::TimePoint start)
{
    return std::chrono::duration<double>(Clock::shared()->now() - start).count();
}

// False as well when no application object exists; requestPermission() then waits on the condition
// variable instead of an event loop.
bool onMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// The answer of one permission request, signalled by the platform on any thread.
struct PermissionAnswer {
    std::mutex mutex;
    std::condition_variable answered;
    // Tells "no answer yet" apart from a refusal, as granted is false in both cases.
    bool hasAnswer = false;
    bool granted = false;
};

void logGuidance()
{
    sayRecorder(QStringLiteral("Permission denied - cannot proceed"));
    sayRecorder(QStringLiteral("To grant permission, please:"));
    sayRecorder(QStringLiteral("1. Open System Settings > Privacy & Security > Microphone"));
    sayRecorder(QStringLiteral("2. Toggle Quorvel OFF and then back ON (this refreshes the permission)"));
    sayRecorder(QStringLiteral("3. If Quorvel is not in the list, restart the app"));
}

} // namespace

MicrophoneRecorderService::MicrophoneRecorderService(Devices devices) : m_devices(std::move(devices))
{
    // Only the authorization is filled in here. The source and the ffmpeg program stay empty and
    // are looked up in createRecorder(), so each start sees the defaults of that moment.
    if (!m_devices.authorization)
        m_devices.authorization = MicrophoneAuthorization::system();
    // Feeds the log line and the accessor. createRecorder() passes its own 48000 and 1 to the
    // recorder, so a new rate or channel count has to be set in both places.
    m_recordingSettings = {
        {QStringLiteral("AVFormatIDKey"), 1633772320}, // 'aac ': MPEG-4 AAC
        {QStringLiteral("AVSampleRateKey"), 48000},
        {QStringLiteral("AVNumberOfChannelsKey"), 1},
        {QStringLiteral("AVEncoderAudioQualityKey"), 96}, // high
    };
}

MicrophoneRecorderService::~MicrophoneRecorderService() = default;

// Joins the entries in list order, giving a text that begins ["AVFormatIDKey": 1633772320,
// "AVSampleRateKey": 48000.
QString MicrophoneRecorderService::settingsText() const
{
    QStringList entries;
    for (const auto &[key, value] : m_recordingSettings)
        entries << QStringLiteral("\"%1\": %2").arg(key).arg(value);
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

void MicrophoneRecorderService::startRecording(const QString &filePath)
{
    // A paused recording counts as running too: it must be stopped or cancelled before the next
    // start.
    if (m_state != State::idle)
        throw RecorderError(RecorderError::Case::alreadyRecording);
    sayRecorder(QStringLiteral("Starting recording to ") + filePath);
    // Comes before the permission step, so a folder that cannot be made fails the start without a
    // prompt to the user.
    createTargetFolder(filePath);
    ensurePermission();
    // The flag makes this log line appear once per instance; nothing is configured.
    if (!m_hasSetupAudioSession) {
        sayRecorder(QStringLiteral("macOS - no audio session setup needed"));
        m_hasSetupAudioSession = true;
    }
    sayRecorder(QStringLiteral("Creating AVAudioRecorder with settings: ") + settingsText());
    createRecorder(filePath);

    sayRecorder(QStringLiteral("Calling prepareToRecord()..."));
    if (!m_recorder->prepareToRecord()) {
        sayRecorder(QStringLiteral("prepareToRecord() returned false"));
        // Without a recorder hasRecorder() is false again and another start can be tried.
        m_recorder.reset();
        throw RecorderError(RecorderError::Case::failedToStart);
    }
    sayRecorder(QStringLiteral("prepareToRecord() succeeded"));
    sayRecorder(QStringLiteral("Calling record()..."));
    if (!m_recorder->record()) {
        sayRecorder(QStringLiteral("record() returned false - failed to start"));
        // Preparation has already succeeded at this point, so the recorder is stopped before it is
        // destroyed.
        m_recorder->stop();
        m_recorder.reset();
        throw RecorderError(RecorderError::Case::failedToStart);
    }
    sayRecorder(QStringLiteral("record() returned true"));
    scheduleRecordingCheck(filePath);
    // Set only once recording has begun. After a failed start the path is still empty, so
    // cancelRecording(true) has nothing to delete.
    m_currentURL = filePath;
    m_state = State::recording;
}

void MicrophoneRecorderService::createTargetFolder(const QString &filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (FileOps::itemExists(folder))
        return;
    // The error_code overload reports instead of throwing, which lets callers see a RecorderError
    // and no std::filesystem exception. Missing parent folders are created as well.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (error) {
        const QString reason = QString::fromStdString(error.message());
        sayRecorder(QStringLiteral("Failed to create directory: ") + reason);
        throw RecorderError(RecorderError::Case::failedToConfigure, reason);
    }
    sayRecorder(QStringLiteral("Created directory: ") + folder);
}

void MicrophoneRecorderService::ensurePermission()
{
    const Status initial = m_devices.authorization->status();
    sayRecorder(QStringLiteral("Initial authorization status: %1 (0=notDetermined, 1=restricted, 2=denied, 3=authorized)")
            .arg(rawValue(initial)));
    if (initial == Status::authorized) {
        sayRecorder(QStringLiteral("✓ Permission authorized - proceeding with recording"));
        return;
    }
    // Restricted is the one status that is refused without asking.
    if (initial == Status::restricted) {
        sayRecorder(QStringLiteral("Permission is restricted (parental controls or similar)"));
        throw RecorderError(RecorderError::Case::permissionDenied);
    }
    // Reached for both notDetermined and denied: an earlier denial is asked about again, not taken
    // as final.
    if (!requestPermission(initial)) {
        logGuidance();
        throw RecorderError(RecorderError::Case::permissionDenied);
    }
    // The answer outweighs the status read afterwards. If access was granted but the status still
    // says 2 (denied), the recording goes ahead; only restricted overrules the grant.
    const Status after = m_devices.authorization->status();
    sayRecorder(QStringLiteral("Authorization status after request: %1").arg(rawValue(after)));
    if (after == Status::authorized) {
        sayRecorder(QStringLiteral("✓ Permission authorized - proceeding with recording"));
    } else if (after == Status::restricted) {
        sayRecorder(QStringLiteral("Permission is restricted (parental controls or similar)"));
        throw RecorderError(RecorderError::Case::permissionDenied);
    } else {
        sayRecorder(QStringLiteral("⚠️ authorizationStatus reports %1 but requestAccess succeeded - proceeding (likely stale TCC entry)")
                .arg(rawValue(after)));
    }
}

bool MicrophoneRecorderService::requestPermission(Status initial)
{
    sayRecorder(QStringLiteral("Requesting microphone permission (status was %1)...").arg(rawValue(initial)));
    const Clock::TimePoint requestedAt = Clock::shared()->now();
    // Shared with the callback, which may run after a timeout has thrown and this frame is gone.
    // For the same reason the callback captures no service pointer.
    auto answer = std::make_shared<PermissionAnswer>();
    m_devices.authorization->requestAccess([answer, requestedAt](bool granted) {
        const double seconds = secondsOnClockSince(requestedAt);
        const QString after = formatFixed(seconds, 2) + QStringLiteral("s)");
        if (granted) {
            sayRecorder(QStringLiteral("✓ Microphone access granted by user (after ") + after);
        } else {
            sayRecorder(QStringLiteral("✗ Microphone access denied by user (after ") + after);
            if (seconds < kImmediateRefusalSeconds)
                sayRecorder(QStringLiteral("⚠️ Permission denied immediately - may be stale TCC entry or previously denied"));
        }
        {
            // Both fields change under one lock, so the waiting side cannot see hasAnswer without
            // the matching granted. The lock ends before the notification, so the woken thread
            // need not wait for it.
            std::lock_guard lock(answer->mutex);
            answer->granted = granted;
            answer->hasAnswer = true;
        }
        answer->answered.notify_all();
    });

    // On the main thread the prompt and its answer need the event loop, which keeps turning.
    const Clock::TimePoint deadline = addSaturating(requestedAt, permissionWait);
    const bool turnEventLoop = onMainThread();
    for (;;) {
        {
            // The lock must be released before the event loop below turns: the callback may run
            // inside that loop on this same thread and would block for good on a mutex already
            // held here.
            std::unique_lock lock(answer->mutex);
            if (answer->hasAnswer)
                return answer->granted;
            if (!turnEventLoop)
                answer->answered.wait_for(lock, kWaitSlice, [&] { return answer->hasAnswer; });
            if (answer->hasAnswer)
                return answer->granted;
        }
        // Tested after the answer, so an answer that came in during the last slice wins over the
        // timeout.
        if (Clock::shared()->now() >= deadline) {
            sayRecorder(QStringLiteral("Permission request timed out"));
            throw RecorderError(RecorderError::Case::permissionDenied);
        }
        if (turnEventLoop) {
            // The timer ends this loop after one slice whether or not an answer came; the callback
            // does not quit it, and the next pass picks the answer up.
            QEventLoop loop;
            QTimer::singleShot(kWaitSlice, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
}

void MicrophoneRecorderService::createRecorder(const QString &filePath)
{
    QString ffmpeg;
    // A program given by the caller wins without a search. When neither source yields one, the
    // empty string is handed on.
    if (m_devices.ffmpegProgram) {
        ffmpeg = *m_devices.ffmpegProgram;
    } else if (const std::optional<QUrl> found = FFmpegService::executableURL()) {
        ffmpeg = found->toLocalFile();
    }
    try {
        m_recorder = std::make_unique<AudioRecorder>(
            filePath, AudioRecorder::Format{48000, 1},
            AudioRecorder::Devices{ffmpeg, m_devices.source.value_or(MicrophoneSource::systemDefault())});
    } catch (const AudioDeviceError &error) {
        sayRecorder(QStringLiteral("Failed to create AVAudioRecorder: ") + error.description());
        throw RecorderError(RecorderError::Case::failedToConfigure, error.description());
    }
    sayRecorder(QStringLiteral("AVAudioRecorder created successfully"));
    m_recorder->setMeteringEnabled(true);
    // The handler captures nothing of the service, so it does not matter which thread runs it or
    // whether the service still exists.
    m_recorder->setEncodeErrorHandler([](const QString &message) {
        SystemLog::write(QStringLiteral("AudioRecorderService encode error: ") + (message.isEmpty() ? QStringLiteral("Unknown error") : message));
    });
}

void MicrophoneRecorderService::scheduleRecordingCheck(const QString &filePath)
{
    // The callback first hops back to the calling thread and tests the token there. As the service
    // lives on that thread, it cannot be destroyed between the test and the use of its members. A
    // recording stopped within the delay has no recorder left and logs nothing.
    const std::weak_ptr<int> alive = m_lifetime;
    const ThreadHop home = ThreadHop::current();
    Clock::shared()->scheduleAfter(kRecordingCheckDelay, [this, alive, home, filePath] {
        home.post([this, alive, filePath] {
            if (alive.expired() || !m_recorder)
                return;
            if (m_recorder->isRecording())
                sayRecorder(QStringLiteral("✓ Recording confirmed active. URL: ") + filePath);
            else
                sayRecorder(QStringLiteral("✗ WARNING - record() returned true but recorder.isRecording is false after 0.2s!"));
        });
    });
}

void MicrophoneRecorderService::stopRecording()
{
    // Accepts a paused recording as well as a running one. The file stays on disk; only
    // cancelRecording(true) deletes it.
    if (m_state == State::idle || !m_recorder)
        throw RecorderError(RecorderError::Case::notRecording);
    m_recorder->stop();
    m_recorder.reset();
    m_currentURL.reset();
    m_state = State::idle;
}

void MicrophoneRecorderService::pauseRecording()
{
    if (m_state != State::recording || !m_recorder)
        throw RecorderError(RecorderError::Case::notRecording);
    m_recorder->pause();
    m_state = State::paused;
}

void MicrophoneRecorderService::resumeRecording()
{
    if (m_state != State::paused || !m_recorder)
        throw RecorderError(RecorderError::Case::notRecording);
    // A refusal leaves the state paused, so the caller can try again, stop or cancel.
    if (!m_recorder->record())
        throw RecorderError(RecorderError::Case::failedToStart);
    m_state = State::recording;
}

// Halts the recorder but keeps the state and the path, so cancelRecording() can still find the
// file. A caller uses it as the first half of that pair.
void MicrophoneRecorderService::stopRecorder()
{
    if (m_recorder)
        m_recorder->stop();
}

// Has no state check and is harmless when idle. It drops the recorder without calling stop(),
// which stopRecorder() does beforehand where that is wanted.
void MicrophoneRecorderService::cancelRecording(bool deleteFile)
{
    if (deleteFile && m_currentURL)
        FileOps::discardItem(*m_currentURL);
    m_recorder.reset();
    m_currentURL.reset();
    m_state = State::idle;
}

// Takes the authorization by value: the coroutine's own share keeps it alive while the answer is
// awaited.
QCoro::Task<bool> MicrophoneRecorderService::ensureMicrophonePermission(std::shared_ptr<MicrophoneAuthorization> authorization)
{
    const Status initial = authorization->status();
    if (initial == Status::restricted)
        co_return false;
    if (initial == Status::authorized)
        co_return true;
    const Status current = authorization->status();
    if (current == Status::authorized)
        co_return true;
    if (current == Status::restricted || current == Status::denied)
        sayRecorder(QStringLiteral("Permission previously denied - requesting again to make app appear in System Preferences"));
    OneShot<bool> answer;
    // Captured before the request, so the coroutine resumes on the thread that asked, whichever
    // thread delivers the answer.
    const ThreadHop home = ThreadHop::current();
    authorization->requestAccess([answer, home](bool granted) {
        home.post([answer, granted] {
            sayRecorder(granted ? QStringLiteral("✓ Microphone permission granted")
                        : QStringLiteral("✗ Microphone permission denied - app should now appear in System Preferences"));
            answer.resume(granted);
        });
    });
    QCoro::Task<bool> waiting = answer.wait();
    co_return co_await std::move(waiting);
}

} // namespace quorvel
