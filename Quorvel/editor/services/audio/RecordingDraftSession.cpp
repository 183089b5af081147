/*
 * Leads a voice-over take from a live level display through count-in, recording and review into
 * the project's assets. m_state steers it: a single timer calls tick(), which does the work of the
 * current state, and most actions return early in a state they do not fit. Two recorders take
 * turns, one metering into a throwaway file while idle and one for the take, so the monitor stops
 * before a take begins. prepare() chooses the draft's path and must come first; teardown() stops
 * everything and gives the path up. Publishing moves the draft on the blocking executor.
 */
#include "Quorvel/editor/services/audio/RecordingDraftSession.h"

#include "Quorvel/editor/store/state/EditorStoreHosts.h"
#include "platform/audio/AudioDeviceError.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/FFmpegService.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace quorvel {

namespace {

using Kind = RecordingDraftSession::State::Kind;

const QString kDraftFolder = QStringLiteral("audio-recording-drafts");
const QString kDraftPrefix = QStringLiteral("voiceover_draft_");
const QString kMonitorFolder = QStringLiteral("audio-recording-idle-monitor");
const QString kMonitorPrefix = QStringLiteral("voiceover_idle_");
// The level in dBFS that is shown as 0. It must stay negative, as normalizedLevel() divides by its
// magnitude.
constexpr double kMeterFloor = -50;
// Bounds the retries in moveDraftIntoAssets(), not the number uniqueAssetURL() may append.
constexpr int kLargestNameSuffix = 1000;

double secondsBetween(Clock::TimePoint earlier, Clock::TimePoint later)
{
    return std::chrono::duration<double>(later - earlier).count();
}

// 0 at -50 dBFS and below, 1 at 0 dBFS and above, linear between.
double normalizedLevel(float decibels)
{
    if (decibels >= 0)
        return 1;
    if (decibels < kMeterFloor)
        return 0;
    // For example, -20 dBFS gives (-20 + 50) / 50 = 0.6.
    return (double(decibels) - kMeterFloor) / -kMeterFloor;
}

// Eight characters of a random UUID keep the name short and a clash between two drafts unlikely.
QString draftFileName(const QString &prefix)
{
    return prefix + uuidText(QUuid::createUuid()).left(8) + QStringLiteral(".m4a");
}

} // namespace

// Both recorders are built from the same devices but keep separate states and files. Neither opens
// the microphone until a recording is started.
RecordingDraftSession::RecordingDraftSession(std::weak_ptr<const EditorProjectHost> projectViewModel, Devices devices,
                                             QObject *parent)
    : QObject(parent),
      m_projectViewModel(std::move(projectViewModel)),
      m_devices(std::move(devices)),
      m_recorder(std::make_shared<MicrophoneRecorderService>(m_devices.recording)),
      m_idleMonitorRecorder(std::make_shared<MicrophoneRecorderService>(m_devices.recording)),
      m_timer(this)
{
}

RecordingDraftSession::~RecordingDraftSession()
{
    // A count-in may still be asleep in its coroutine; cancelling ends that wait. Removing the
    // draft file is left to teardown().
    if (m_countdownTask)
        m_countdownTask->cancel();
}

// ---- Published fields ----------------------------------------------------------------------

void RecordingDraftSession::setState(State state)
{
    // An equal value sends no signal, which keeps repeated ticks quiet. The member changes before
    // the signal goes out, so a handler that reads it back gets the new value. The other setters
    // work the same way.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void RecordingDraftSession::setElapsedSeconds(double seconds)
{
    if (m_elapsedSeconds == seconds)
        return;
    m_elapsedSeconds = seconds;
    emit elapsedSecondsChanged();
}

void RecordingDraftSession::setTransientError(std::optional<QString> message)
{
    if (m_transientError == message)
        return;
    m_transientError = std::move(message);
    emit transientErrorChanged();
}

void RecordingDraftSession::setIsPublishing(bool publishing)
{
    if (m_isPublishing == publishing)
        return;
    m_isPublishing = publishing;
    emit isPublishingChanged();
}

void RecordingDraftSession::setAudioLevel(double level)
{
    if (m_audioLevel == level)
        return;
    m_audioLevel = level;
    emit audioLevelChanged();
}

// ---- Queries -------------------------------------------------------------------------------

bool RecordingDraftSession::canStartTake() const
{
    // startTake() tests the same condition itself, so the two must change together.
    return !m_isPublishing && (m_state.kind == Kind::idle || m_state.kind == Kind::reviewing);
}

bool RecordingDraftSession::canPlayTake() const
{
    return m_finalizedTakeExists && !m_isPublishing;
}

bool RecordingDraftSession::canDiscard() const
{
    return m_finalizedTakeExists && !m_isPublishing && m_state.kind != Kind::recording && m_state.kind != Kind::paused;
}

bool RecordingDraftSession::canPublish() const
{
    // Also true while the take plays; publishCurrentTake() then stops the player.
    return m_finalizedTakeExists && !m_isPublishing && currentProjectID().has_value();
}

double RecordingDraftSession::recordedSeconds() const
{
    // The recorder's own count, unlike the elapsed time, which is worked out from the clock. It
    // falls to 0 as soon as the recorder is dropped.
    const AudioRecorder *recorder = m_recorder->recorder();
    return recorder ? recorder->currentTime() : 0;
}

std::optional<QUuid> RecordingDraftSession::currentProjectID() const
{
    // Locked just for this lookup, so the session does not keep the host alive. A host that is
    // gone counts as no open project.
    const std::shared_ptr<const EditorProjectHost> host = m_projectViewModel.lock();
    if (!host)
        return std::nullopt;
    const std::optional<Project> project = host->currentProject();
    return project ? std::optional<QUuid>(project->id) : std::nullopt;
}

// ---- Locations -----------------------------------------------------------------------------

std::optional<QString> RecordingDraftSession::makeDraftURL(const QString &folder, const QString &prefix) const
{
    // Prefers the staging folder of the open project and falls back to the private temporary root
    // when no project is open or its staging folder is not available. The result is empty only
    // when that root fails too.
    const QString name = draftFileName(prefix);
    if (const std::optional<QUuid> projectID = currentProjectID()) {
        try {
            const QString staging = AppDataPaths::assetStagingDirectory(*projectID);
            QString target = Paths::joined(staging, folder);
            try {
                // A real folder inside the workspace, never a link an agent left in its place.
                target = FileOps::makeFolderInside(staging, folder);
            } catch (const FileSystemError &) {
            }
            return Paths::joined(target, name);
        } catch (const FileSystemError &) {
        }
    }
    try {
        return Paths::joined(Paths::privateTemporaryRoot(), name);
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
}

QString RecordingDraftSession::uniqueAssetURL(const QString &folder)
{
    const QDateTime local = Clock::shared()->wallNowDateTime().toLocalTime();
    // The C locale keeps the digits plain whatever language the user has set.
    const QString stamp = QLocale::c().toString(local, QStringLiteral("yyyyMMdd_HHmmss"));
    const QString first = Paths::joined(folder, QStringLiteral("voiceover_") + stamp + QStringLiteral(".m4a"));
    if (!FileOps::itemExists(first))
        return first;
    // Numbering starts at 2, because the name without a number is the first. The result is only a
    // proposal: the name can be taken before the move happens.
    for (int number = 2;; ++number) {
        const QString candidate =
            Paths::joined(folder, QStringLiteral("voiceover_%1_%2.m4a").arg(stamp).arg(number));
        if (!FileOps::itemExists(candidate))
            return candidate;
    }
}

// Runs on the blocking executor, so it works from its arguments and touches no session member.
QString RecordingDraftSession::moveDraftIntoAssets(const QString &draftURL, const QUuid &projectID)
{
    if (FileOps::itemKind(draftURL) != FileOps::ItemKind::regularFile)
        throw FileSystemError(FileSystemError::Kind::ioFailed, draftURL, ENOENT, QStringLiteral("Draft file missing"));
    const QString assets = AppDataPaths::assetsDirectory(projectID);
    const QString audio = FileOps::makeFolderInside(assets, QStringLiteral("audio"));
    // A name taken between the choice and the move (another take in the same second) gives way to
    // the next one; nothing in the folder is ever replaced.
    for (int attempt = 0;; ++attempt) {
        const QString destination = uniqueAssetURL(audio);
        try {
            FileOps::moveItemNoReplace(draftURL, destination);
            return destination;
        } catch (const FileSystemError &error) {
            // Only a taken name is worth another round, with a newly chosen name; other errors go
            // straight to the caller. The counter starts at 0, so the 1001st clash is the one that
            // is thrown.
            if (error.kind() != FileSystemError::Kind::itemExists || attempt >= kLargestNameSuffix)
                throw;
        }
    }
}

// ---- Timer and meters ----------------------------------------------------------------------

void RecordingDraftSession::startTimer()
{
    m_timer.stop();
    m_timer.start(tickInterval, [this] { tick(); });
}

void RecordingDraftSession::stopTimer()
{
    m_timer.stop();
}

void RecordingDraftSession::tick()
{
    switch (m_state.kind) {
    case Kind::idle:
        updateLevel(*m_idleMonitorRecorder);
        // Replaces the monitor's recording at intervals, so its throwaway file cannot grow for as
        // long as the panel stays idle. Stopping deletes the old file and also halts this timer,
        // which a successful start sets going again.
        if (m_idleMonitoringStartedAt
            && secondsBetween(*m_idleMonitoringStartedAt, Clock::shared()->now()) >= idleMonitorRenewal) {
            stopIdleMonitor();
            startIdleMonitor();
        }
        break;
    case Kind::recording:
        updateElapsed();
        updateLevel(*m_recorder);
        // The limit applies to elapsed time without pauses, so updateElapsed() has to run first.
        if (m_elapsedSeconds >= longestTake)
            finishTake();
        break;
    case Kind::paused:
        if (m_elapsedSeconds >= longestTake)
            finishTake();
        break;
    case Kind::playing:
        // During playback the elapsed field shows the player's position. Whether a take exists is
        // therefore kept in its own flag and not worked out from this field again.
        if (m_audioPlayer)
            setElapsedSeconds(m_audioPlayer->currentTime());
        updatePlaybackLevel();
        break;
    case Kind::countingDown:
    case Kind::reviewing:
        break;
    }
}

void RecordingDraftSession::updateElapsed()
{
    if (!m_recordingStartedAt)
        return;
    // Started at 0 s, paused from 10 s to 15 s and read at 20 s, this gives 20 - 5 = 15 s. The
    // lower bound keeps a negative difference from showing.
    setElapsedSeconds(
        std::max(0.0, secondsBetween(*m_recordingStartedAt, Clock::shared()->now()) - m_accumulatedPausedDuration));
}

void RecordingDraftSession::updateLevel(MicrophoneRecorderService &service)
{
    AudioRecorder *recorder = service.recorder();
    // stopRecorder() leaves the recorder in place, so its presence alone does not mean there is a
    // level to read.
    if (!recorder || service.state() == AudioRecorderService::State::idle) {
        setAudioLevel(0);
        return;
    }
    recorder->updateMeters();
    // Smooths the display by keeping 30 percent of the previous value: a jump from silence to full
    // level shows 0.7, then 0.91, then 0.973.
    setAudioLevel(0.7 * normalizedLevel(recorder->averagePower(0)) + 0.3 * m_audioLevel);
}

void RecordingDraftSession::updatePlaybackLevel()
{
    if (!m_audioPlayer || !m_audioPlayer->isPlaying()) {
        setAudioLevel(0);
        return;
    }
    m_audioPlayer->updateMeters();
    setAudioLevel(0.7 * normalizedLevel(m_audioPlayer->averagePower(0)) + 0.3 * m_audioLevel);
}

// ---- Idle monitor --------------------------------------------------------------------------

void RecordingDraftSession::startIdleMonitor()
{
    // Callers must set the idle state first, otherwise this does nothing.
    if (m_state.kind != Kind::idle)
        return;
    if (m_idleMonitorRecorder->state() != AudioRecorderService::State::idle)
        stopIdleMonitor();
    const std::optional<QString> url = makeDraftURL(kMonitorFolder, kMonitorPrefix);
    bool started = false;
    if (url) {
        // Clears whatever may stand at the path before the recorder writes there.
        FileOps::discardItem(*url);
        try {
            m_idleMonitorRecorder->startRecording(*url);
            started = true;
        } catch (const AudioRecorderService::RecorderError &) {
        }
    }
    // All causes, from a missing path to a refused permission, end in the same message. The timer
    // is not started, so tick() makes no further attempt by itself.
    if (!started) {
        m_idleMonitorFileURL.reset();
        m_idleMonitoringStartedAt.reset();
        setAudioLevel(0);
        setTransientError(QStringLiteral("Mic unavailable"));
        return;
    }
    m_idleMonitorFileURL = url;
    m_idleMonitoringStartedAt = Clock::shared()->now();
    setAudioLevel(0);
    startTimer();
}

void RecordingDraftSession::stopIdleMonitor()
{
    // Stopping comes first because cancelRecording() merely drops the recorder. The cancel then
    // deletes the file and returns the service to idle.
    if (m_idleMonitorRecorder->hasRecorder())
        m_idleMonitorRecorder->stopRecorder();
    m_idleMonitorRecorder->cancelRecording(true);
    if (m_idleMonitorFileURL && FileOps::itemExists(*m_idleMonitorFileURL))
        FileOps::discardItem(*m_idleMonitorFileURL);
    m_idleMonitorFileURL.reset();
    m_idleMonitoringStartedAt.reset();
    setAudioLevel(0);
    // The timer is shared by all states, so it is halted here only if it was serving the monitor.
    if (m_state.kind == Kind::idle)
        stopTimer();
}

// ---- Lifecycle -----------------------------------------------------------------------------

void RecordingDraftSession::prepare()
{
    // The order matters: the monitor refuses to start unless the state is idle, and a reset after
    // it would wipe out its "Mic unavailable" message.
    m_draftFileURL = makeDraftURL(kDraftFolder, kDraftPrefix);
    resetToIdle();
    startIdleMonitor();
}

void RecordingDraftSession::resetToIdle()
{
    // Resets fields only. Recorders, player and timer are not stopped here, so anything still
    // running must be stopped beforehand, as discardTake() does.
    setState(State::of(Kind::idle));
    setElapsedSeconds(0);
    m_accumulatedPausedDuration = 0;
    m_pauseStartedAt.reset();
    m_recordingStartedAt.reset();
    m_finalizedTakeExists = false;
    setTransientError(std::nullopt);
    setAudioLevel(0);
}

void RecordingDraftSession::stopActivity(bool keepRecordingFile)
{
    // Stops whatever is running but leaves m_state alone; the caller sets the state that follows.
    if (m_countdownTask) {
        m_countdownTask->cancel();
        m_countdownTask.reset();
    }
    stopIdleMonitor();
    if (m_state.kind == Kind::recording || m_state.kind == Kind::paused) {
        if (m_recorder->hasRecorder())
            m_recorder->stopRecorder();
        // The flag is turned round here: keeping the file means cancelling without deletion.
        m_recorder->cancelRecording(!keepRecordingFile);
    }
    stopPlayback();
    stopTimer();
}

void RecordingDraftSession::stopPlayback()
{
    if (m_audioPlayer) {
        m_audioPlayer->stop();
        m_audioPlayer.reset();
    }
    // Raised even when there is no player, so a finish notice still in the event queue no longer
    // matches and playbackFinished() ignores it.
    ++m_playerGeneration;
    stopTimer();
    setAudioLevel(0);
}

void RecordingDraftSession::teardown()
{
    stopIdleMonitor();
    // Keeps the file at this point, because the check below decides whether the draft may be
    // deleted.
    stopActivity(true);
    // A take on its way into the assets is never deleted under the move.
    if (!m_didPublishCurrentTake && !m_isPublishing && m_draftFileURL)
        FileOps::discardItem(*m_draftFileURL);
    // An empty path also tells a publish still waiting for its move that the session was torn
    // down.
    m_draftFileURL.reset();
}

// ---- Takes ---------------------------------------------------------------------------------

void RecordingDraftSession::startTake()
{
    if (m_isPublishing || (m_state.kind != Kind::idle && m_state.kind != Kind::reviewing))
        return;
    // Frees the microphone from the monitor while the state is still idle, so the shared timer
    // halts as well.
    stopIdleMonitor();
    stopActivity(true);
    setElapsedSeconds(0);
    m_accumulatedPausedDuration = 0;
    m_pauseStartedAt.reset();
    // A retake gives the earlier take up here, before the count-in. Its file stays until
    // beginRecording() clears the path.
    m_finalizedTakeExists = false;
    m_didPublishCurrentTake = false;
    setTransientError(std::nullopt);
    startCountdown();
}

void RecordingDraftSession::startCountdown()
{
    if (m_countdownTask)
        m_countdownTask->cancel();
    // Set before the coroutine runs; its first pass sets the same number again, which sends no
    // second signal.
    setState(State::countingDown(countdownStart));
    setAudioLevel(0);
    const CancellationToken cancellation;
    // The member and the coroutine hold copies of one token, so cancelling through the member ends
    // the coroutine's wait.
    m_countdownTask = cancellation;
    (void)runCountdown(cancellation);
}

// A cancelled wait ends the count-in before it changes anything.
QCoro::Task<> RecordingDraftSession::runCountdown(CancellationToken cancellation)
{
    // The session may be destroyed during any of the waits, so this pointer is tested before a
    // member is touched again.
    const QPointer<RecordingDraftSession> self(this);
    // Each number stands for one second: a start value of 3 shows 3, 2 and 1 and begins recording
    // after three seconds.
    for (int number = countdownStart; number >= 1; --number) {
        if (!self || cancellation.isCancelled())
            co_return;
        setState(State::countingDown(number));
        try {
            QCoro::Task<> second = sleep(std::chrono::seconds(1), cancellation);
            co_await std::move(second);
        } catch (const CancelledError &) {
            co_return;
        }
    }
    if (!self || cancellation.isCancelled())
        co_return;
    // The count-in is over, so later calls to stopActivity() have no token left to cancel.
    m_countdownTask.reset();
    beginRecording();
}

void RecordingDraftSession::beginRecording()
{
    // Empty if prepare() has not run or found no usable folder. The monitor starts last in both
    // failure branches, as it needs the idle state.
    if (!m_draftFileURL) {
        setTransientError(QStringLiteral("Setup failed"));
        setState(State::of(Kind::idle));
        startIdleMonitor();
        return;
    }
    // A retake uses the same path, so the earlier take's file is removed here.
    FileOps::discardItem(*m_draftFileURL);
    try {
        m_recorder->startRecording(*m_draftFileURL);
    } catch (const AudioRecorderService::RecorderError &) {
        setState(State::of(Kind::idle));
        setTransientError(QStringLiteral("Mic unavailable"));
        startIdleMonitor();
        return;
    }
    // Taken after startRecording() returns, which can block for a permission answer; that wait
    // must not count as recorded time.
    m_recordingStartedAt = Clock::shared()->now();
    setState(State::of(Kind::recording));
    setTransientError(std::nullopt);
    startTimer();
}

void RecordingDraftSession::cancelCountdown()
{
    // A second cancel, or one that comes after recording began, has no effect.
    if (m_state.kind != Kind::countingDown)
        return;
    if (m_countdownTask) {
        m_countdownTask->cancel();
        m_countdownTask.reset();
    }
    resetToIdle();
    startIdleMonitor();
}

void RecordingDraftSession::togglePause()
{
    if (m_state.kind == Kind::recording) {
        // pauseRecording() throws in exactly these cases and is not caught below, so they are
        // ruled out first.
        if (m_recorder->state() != AudioRecorderService::State::recording || !m_recorder->hasRecorder()) {
            setTransientError(QStringLiteral("Pause failed"));
            return;
        }
        m_recorder->pauseRecording();
        m_pauseStartedAt = Clock::shared()->now();
        setState(State::of(Kind::paused));
        setTransientError(std::nullopt);
        // With the timer halted, the elapsed time and the level keep their last values during the
        // pause.
        stopTimer();
    } else if (m_state.kind == Kind::paused) {
        try {
            m_recorder->resumeRecording();
        } catch (const AudioRecorderService::RecorderError &) {
            setTransientError(QStringLiteral("Resume failed"));
            return;
        }
        // The pause is added only once the recorder has really resumed. After a failed resume it
        // is still open and goes on counting as paused time.
        if (m_pauseStartedAt)
            m_accumulatedPausedDuration += secondsBetween(*m_pauseStartedAt, Clock::shared()->now());
        m_pauseStartedAt.reset();
        setState(State::of(Kind::recording));
        setTransientError(std::nullopt);
        startTimer();
    }
}

void RecordingDraftSession::finishTake()
{
    if (m_state.kind != Kind::recording && m_state.kind != Kind::paused)
        return;
    // Stopping throws when no recorder is left. The take still goes to review and is judged by its
    // length alone.
    try {
        m_recorder->stopRecording();
    } catch (const AudioRecorderService::RecorderError &) {
    }
    // A take finished while paused has a pause still open. It must be added before
    // updateElapsed(), or the paused time would count as recorded.
    if (m_state.kind == Kind::paused && m_pauseStartedAt) {
        m_accumulatedPausedDuration += secondsBetween(*m_pauseStartedAt, Clock::shared()->now());
        m_pauseStartedAt.reset();
    }
    stopTimer();
    updateElapsed();
    // A take of exactly the shortest length counts as too short.
    m_finalizedTakeExists = m_elapsedSeconds > shortestKeptTake;
    setState(State::of(Kind::reviewing));
    setTransientError(m_finalizedTakeExists ? std::nullopt : std::optional<QString>(QStringLiteral("Take too short")));
}

void RecordingDraftSession::togglePlayback()
{
    if (!m_draftFileURL || !m_finalizedTakeExists)
        return;
    if (m_state.kind == Kind::playing) {
        stopPlayback();
        setState(State::of(Kind::reviewing));
        setTransientError(std::nullopt);
        return;
    }
    // Clears the timer and any earlier player, and moves the generation on, before a new player is
    // made.
    stopActivity(true);
    AudioPlayer::Devices devices = m_devices.playback;
    if (devices.ffmpegProgram.isEmpty())
        if (const std::optional<QUrl> found = FFmpegService::executableURL())
            devices.ffmpegProgram = found->toLocalFile();
    std::unique_ptr<AudioPlayer> player;
    try {
        player = std::make_unique<AudioPlayer>(*m_draftFileURL, devices);
    } catch (const AudioDeviceError &) {
        setTransientError(QStringLiteral("Playback failed"));
        return;
    }
    // Names this player. If it is number 5 and gets stopped, the counter moves to 6 and its late
    // finish notice, still carrying 5, is dropped.
    const quint64 generation = ++m_playerGeneration;
    const QPointer<RecordingDraftSession> self(this);
    player->setFinishedHandler([self, generation](bool) {
        // Queued, because playbackFinished() destroys the player and must not do so from inside
        // the player's own callback.
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation] {
                if (self)
                    self->playbackFinished(generation);
            },
            Qt::QueuedConnection);
    });
    player->setMeteringEnabled(true);
    player->prepareToPlay();
    m_audioPlayer = std::move(player);
    // The state has not changed yet, so a failure leaves the session in review with the take
    // intact.
    if (!m_audioPlayer->play()) {
        m_audioPlayer.reset();
        setTransientError(QStringLiteral("Playback failed"));
        return;
    }
    setState(State::of(Kind::playing));
    setTransientError(std::nullopt);
    startTimer();
}

void RecordingDraftSession::playbackFinished(quint64 generation)
{
    // Lets through only the notice of the current player; a stopped or replaced one must not end
    // the playback that followed it.
    if (generation != m_playerGeneration)
        return;
    stopPlayback();
    setState(State::of(Kind::reviewing));
    setTransientError(std::nullopt);
}

void RecordingDraftSession::discardTake()
{
    if (!m_finalizedTakeExists)
        return;
    // Stops playback first, so the player is gone before its file is deleted.
    stopActivity(false);
    if (m_draftFileURL)
        FileOps::discardItem(*m_draftFileURL);
    // Looks the project up anew, so the next draft goes to the staging folder of the project open
    // now.
    m_draftFileURL = makeDraftURL(kDraftFolder, kDraftPrefix);
    resetToIdle();
    startIdleMonitor();
}

QCoro::Task<std::optional<QString>> RecordingDraftSession::publishCurrentTake()
{
    const std::optional<QUuid> projectID = currentProjectID();
    if (!m_draftFileURL || !m_finalizedTakeExists || !projectID) {
        setTransientError(QStringLiteral("Nothing to add"));
        co_return std::nullopt;
    }
    // While this is set, startTake() refuses to start and teardown() leaves the draft file alone.
    setIsPublishing(true);
    setTransientError(std::nullopt);
    const QPointer<RecordingDraftSession> self(this);
    // Copies for the worker, as teardown() can clear the member and the user can switch projects
    // during the move.
    const QString draft = *m_draftFileURL;
    const QUuid project = *projectID;
    QCoro::Task<bool> moving = BlockingExecutor::shared().runBlocking([draft, project] {
        try {
            moveDraftIntoAssets(draft, project);
            return true;
        } catch (const FileSystemError &) {
            return false;
        }
    });
    const bool moved = co_await std::move(moving);
    // The session may have been destroyed during the wait, so no member is read before this test.
    if (!self)
        co_return std::nullopt;
    setIsPublishing(false);
    // Torn down meanwhile: nothing more to say.
    if (!m_draftFileURL)
        co_return std::nullopt;
    // The take flag and the path are untouched, so the user can try again with the same draft.
    if (!moved) {
        setTransientError(QStringLiteral("Save failed"));
        co_return std::nullopt;
    }
    // Tells teardown() that there is no draft to delete; startTake() clears it for the next take.
    m_didPublishCurrentTake = true;
    // A take added while it plays stops playing: its file has moved into the assets.
    stopPlayback();
    m_draftFileURL = makeDraftURL(kDraftFolder, kDraftPrefix);
    // The monitor needs the idle state, so the reset comes before it.
    resetToIdle();
    startIdleMonitor();
    co_return std::optional<QString>(confirmationText);
}

} // namespace quorvel
