#pragma once

#include "Quorvel/editor/services/audio/ClockTicker.h"
#include "Quorvel/editor/services/audio/MicrophoneRecorderService.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/Clock.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quorvel {

class EditorProjectHost;

// The model behind the voice-over modal: records one take at a time into a draft file after a
// 3-2-1 count-in, pauses and resumes it, stops it (at the latest after 3600 s), plays it back,
// discards it, or adds it to the open project by moving it into the workspace's "assets/audio"
// folder, where the workspace watcher admits it. While nothing records or plays, a throw-away
// recording (the idle monitor, renewed every hour) drives the level meter.
//
// Drafts live in ".asset-staging/audio-recording-drafts" of the project's workspace, the monitor
// in ".asset-staging/audio-recording-idle-monitor" (both in the private temporary folder without
// a project). No operation fails towards the modal: failures end in `transientError`.
//
// Thread rules: a main-thread object. Only the move of an added take runs elsewhere.
class RecordingDraftSession : public QObject {
    Q_OBJECT

public:
    struct State {
        enum class Kind { countingDown, idle, recording, paused, reviewing, playing };
        Kind kind = Kind::idle;
        int count = 0; // countingDown only

        static State countingDown(int number) { return {Kind::countingDown, number}; }
        static State of(Kind kind) { return {kind, 0}; }
        bool operator==(const State &) const = default;
    };

    // Where the session's microphone and player come from; empty fields get the system's.
    struct Devices {
        MicrophoneRecorderService::Devices recording;
        AudioPlayer::Devices playback;
    };

    static constexpr auto tickInterval = std::chrono::milliseconds(80);
    static constexpr int countdownStart = 3;
    static constexpr double shortestKeptTake = 0.05; // a take must be longer than this
    static constexpr double longestTake = 3600;
    static constexpr double idleMonitorRenewal = 3600;
    static inline const QString confirmationText = QStringLiteral("Recording added to assets.");

    explicit RecordingDraftSession(std::weak_ptr<const EditorProjectHost> projectViewModel, Devices devices = {},
                                   QObject *parent = nullptr);
    ~RecordingDraftSession() override;

    // ---- Published ----------------------------------------------------------------------------
    const State &state() const { return m_state; }
    double elapsedSeconds() const { return m_elapsedSeconds; }
    const std::optional<QString> &transientError() const { return m_transientError; }
    bool isPublishing() const { return m_isPublishing; }
    double audioLevel() const { return m_audioLevel; }

    bool didPublishCurrentTake() const { return m_didPublishCurrentTake; }
    const std::optional<QString> &draftFileURL() const { return m_draftFileURL; }
    const std::optional<QString> &idleMonitorFileURL() const { return m_idleMonitorFileURL; }

    // ---- Queries for the modal ------------------------------------------------------------------
    bool canStartTake() const;
    bool canPlayTake() const;
    bool canDiscard() const;
    bool canPublish() const;
    // Seconds of sound the take being recorded has in its file so far; 0 without such a take.
    double recordedSeconds() const;

    // ---- Operations ---------------------------------------------------------------------------
    // Chooses the draft location and starts the idle monitor; the modal calls it once.
    void prepare();
    void startTake();
    void cancelCountdown();
    void togglePause();
    void finishTake();
    void togglePlayback();
    void discardTake();
    // Moves the take into the assets: "Recording added to assets.", or nothing when nothing was
    // added ("Nothing to add" or "Save failed" in transientError).
    QCoro::Task<std::optional<QString>> publishCurrentTake();
    // Stops everything and deletes a draft that was not added.
    void teardown();

    // The free name "voiceover_<yyyyMMdd_HHmmss>.m4a" (then "_2", "_3", ...) in folder: the local
    // date and time of the process clock, written with fixed digits whatever the user's locale.
    static QString uniqueAssetURL(const QString &folder);
    // Moves the draft into the project's "assets/audio" folder, never over a file there; gives
    // the new path. Throws FileSystemError ("Draft file missing" when there is no draft).
    static QString moveDraftIntoAssets(const QString &draftURL, const QUuid &projectID);

signals:
    void stateChanged();
    void elapsedSecondsChanged();
    void transientErrorChanged();
    void isPublishingChanged();
    void audioLevelChanged();

private:
    void setState(State state);
    void setElapsedSeconds(double seconds);
    void setTransientError(std::optional<QString> message);
    void setIsPublishing(bool publishing);
    void setAudioLevel(double level);

    std::optional<QUuid> currentProjectID() const;
    std::optional<QString> makeDraftURL(const QString &folder, const QString &prefix) const;
    void resetToIdle();
    void startTimer();
    void stopTimer();
    void tick();
    void updateElapsed();
    void updateLevel(MicrophoneRecorderService &service);
    void updatePlaybackLevel();
    void startIdleMonitor();
    void stopIdleMonitor();
    void stopActivity(bool keepRecordingFile);
    void stopPlayback();
    void startCountdown();
    QCoro::Task<> runCountdown(CancellationToken cancellation);
    void beginRecording();
    void playbackFinished(quint64 generation);

    State m_state;
    double m_elapsedSeconds = 0;
    std::optional<QString> m_transientError;
    bool m_isPublishing = false;
    double m_audioLevel = 0;

    std::weak_ptr<const EditorProjectHost> m_projectViewModel;
    Devices m_devices;
    std::shared_ptr<MicrophoneRecorderService> m_recorder;
    std::shared_ptr<MicrophoneRecorderService> m_idleMonitorRecorder;
    std::optional<QString> m_draftFileURL;
    std::optional<QString> m_idleMonitorFileURL;
    std::unique_ptr<AudioPlayer> m_audioPlayer;
    quint64 m_playerGeneration = 0;
    ClockTicker m_timer;
    std::optional<CancellationToken> m_countdownTask;
    std::optional<Clock::TimePoint> m_recordingStartedAt;
    std::optional<Clock::TimePoint> m_idleMonitoringStartedAt;
    double m_accumulatedPausedDuration = 0;
    std::optional<Clock::TimePoint> m_pauseStartedAt;
    bool m_finalizedTakeExists = false;
    bool m_didPublishCurrentTake = false;
};

} // namespace quorvel
