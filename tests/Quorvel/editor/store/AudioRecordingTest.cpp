/*
 * Drives an EditorStore through audio recording: preparing a placeholder clip, beginning, moving
 * the playhead, then stopping, cancelling or failing. The fixture puts fakes for the project host,
 * recorder and player behind the store and runs its time on a manual clock, so nothing here needs
 * a microphone or real playback. SetUp takes its snapshot of the tracks before it adds the
 * placeholder; undo, cancel and discard are later compared with that snapshot. The playhead is
 * what drives a running recording: moving it grows the overlay and can end the take. The tests
 * call begin() once the timeline is in place, and tick() where time has to pass.
 */
#include "FakeEditorHosts.h"

#include "platform/foundation/ManualClock.h"
#include "shared/config/DeveloperSwitches.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <variant>

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::testing::FakeProjectHost;
using OverlapMode = FeatureFlags::Developer::AudioRecordingOverlapMode;

namespace {

// A microphone stand-in that writes a real (silent) WAV file with ffmpeg when recording starts
// and keeps the recorder service's rules about its state and its current file.
class WavRecorder : public AudioRecorderService {
public:
    // While set, startRecording throws this case before it touches the disk, so the recorder stays
    // idle and leaves no file behind.
    std::optional<RecorderError::Case> startFailure;
    int stops = 0;

    State state() const override { return m_state; }
    bool hasRecorder() const override { return m_hasRecorder; }
    // Blocks until ffmpeg has written the file, so a test can look for it as soon as the call
    // returns. The state changes come last: a failed start leaves the recorder idle, and it can be
    // started again.
    void startRecording(const QString &filePath) override
    {
        if (m_state != State::idle)
            throw RecorderError(RecorderError::Case::alreadyRecording);
        if (startFailure)
            throw RecorderError(*startFailure);
        // ffmpeg does not create missing directories, and the fixture's path lies in a Recordings
        // folder that may not exist yet.
        QDir().mkpath(QFileInfo(filePath).path());
        // The -y switch lets a new take replace an old file at the same path without a prompt,
        // which would have no one to answer it. A missing ffmpeg also ends here, since
        // QProcess::execute then returns a negative code, not 0.
        const int exit = QProcess::execute(QStringLiteral("ffmpeg"),
                                           {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("anullsrc=r=8000:cl=mono"), QStringLiteral("-t"),
                                            QStringLiteral("0.2"), QStringLiteral("-y"), filePath});
        if (exit != 0)
            throw RecorderError(RecorderError::Case::failedToConfigure);
        m_state = State::recording;
        m_hasRecorder = true;
        m_current = filePath;
    }
    void stopRecording() override
    {
        if (m_state == State::idle || !m_hasRecorder)
            throw RecorderError(RecorderError::Case::notRecording);
        ++stops;
        release();
    }
    // Keeps the recorder and its file, so that resumeRecording can go on from here; only the state
    // changes.
    void pauseRecording() override
    {
        if (m_state != State::recording || !m_hasRecorder)
            throw RecorderError(RecorderError::Case::notRecording);
        m_state = State::paused;
    }
    void resumeRecording() override
    {
        if (m_state != State::paused || !m_hasRecorder)
            throw RecorderError(RecorderError::Case::notRecording);
        m_state = State::recording;
    }
    void stopRecorder() override {}
    // Throws nothing when idle: the path is empty then, so no file is removed and release() has
    // nothing left to change.
    void cancelRecording(bool deleteFile) override
    {
        // The file has to go before release(), which clears the path that names it.
        if (deleteFile && !m_current.isEmpty())
            QFile::remove(m_current);
        release();
    }

private:
    // Shared by stopping and cancelling, so both leave the same idle state and a later start is
    // accepted.
    void release()
    {
        m_hasRecorder = false;
        m_current.clear();
        m_state = State::idle;
    }

    State m_state = State::idle;
    bool m_hasRecorder = false;
    // Path of the take in progress, paused or running; empty while idle.
    QString m_current;
};

struct FakePlayer : MultisourceVideoPlayerController {
    int gateReleases = 0;
    // What the player reports as its speed. At 0 the store's fallback timer has to move the
    // playhead; at 1 it must leave the playhead alone.
    double rate = 0;
    void releasePlaybackGate() override { ++gateReleases; }
    void pause() override {}
    double playerRate() const override { return rate; }
};

// Tells which assets arrived even after the test let the host go.
struct AssetSinkHost : FakeProjectHost {
    // Held through a shared pointer so that a test can keep its own reference and read the list
    // after it has dropped the host.
    std::shared_ptr<QList<QUuid>> arrived = std::make_shared<QList<QUuid>>();
    // This is a plain function that passes on the base class's task, not a coroutine. The key is
    // therefore noted during the call itself, whether or not the returned task is awaited.
    QCoro::Task<> addAsset(AssetModel asset) override
    {
        QCoro::Task<> adding = FakeProjectHost::addAsset(asset);
        arrived->append(asset.assetKey);
        return adding;
    }
};

// Builds an audio clip with a fresh id. A duration of 0 gives the empty placeholder that a
// recording later fills.
SegmentModel audioClip(double start, double duration)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = AssetModelType::audio;
    fields.trackName = QStringLiteral("Audio");
    fields.targetStart = start;
    fields.duration = duration;
    return SegmentModel::make(fields);
}

// An audio track with a clip at 5 s; the recording's placeholder waits at 2 s before it.
struct AudioRecordingFixture : ::testing::Test {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Members are built in order, so the scoped clock must stand after the clock it takes and
    // before the store, which is then created with the manual clock already in place.
    ScopedSharedClock scopedClock{clock};
    quorvel::testing::ScratchDir scratch;
    std::shared_ptr<AssetSinkHost> host = std::make_shared<AssetSinkHost>();
    std::shared_ptr<WavRecorder> recorder = std::make_shared<WavRecorder>();
    std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();
    EditorStore store;
    // Covers 5 to 7 s, which leaves 2 to 5 s free for a recording that starts at the placeholder.
    SegmentModel later = audioClip(5, 2);
    SegmentModel placeholder = audioClip(2, 0);
    // Holds the later clip alone and is never changed; SetUp adds the placeholder to a copy. Tests
    // can thus use it as the track without a recording.
    TrackRowModel audio = TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio, QStringLiteral("Audio"), {}, {},
                                              {later});
    AudioRecordingPreparation preparation;

    void SetUp() override
    {
        store.project().setProjectHost(host);
        store.recording().setAudioRecorder(recorder);
        store.playback().setPlaybackController(player);
        store.setTracks({audio});
        // History restarts from the timeline without the placeholder, the state an undo of the
        // recording has to bring back.
        store.history().resetYAMLHistory();
        preparation.trackID = audio.id;
        preparation.segmentID = placeholder.id;
        preparation.filePath = scratch.filePath(QStringLiteral("Recordings/take.wav"));
        preparation.startPlayhead = 2;
        preparation.overlapMode = OverlapMode::autoStop;
        // Must be read before the placeholder is added below, or restoring the tracks would leave
        // an empty clip behind.
        preparation.tracksBeforeRecording = store.tracks();
        TrackRowModel withPlaceholder = audio;
        withPlaceholder.segments.append(placeholder);
        store.setTracks({withPlaceholder});
        store.setPlayhead(2);
    }

    // A fatal assertion returns from this helper only, not from the test that called it, so the
    // test's later checks still run after a failed begin.
    void begin()
    {
        const std::optional<AudioRecordingError> error = store.recording().beginAudioRecording(preparation);
        ASSERT_FALSE(error) << error->description().toStdString();
        ASSERT_TRUE(QFileInfo::exists(preparation.filePath));
    }

    // Advancing the clock runs nothing that waits in the event loop; processing events afterwards
    // gives due timers their turn.
    void tick(std::chrono::nanoseconds step)
    {
        clock->advance(step);
        QCoreApplication::processEvents();
    }
};

} // namespace

// Follows one take from start to undo: it begins at 2 s, grows with the playhead and ends by
// itself once the playhead has passed the clip at 5 s.
TEST_F(AudioRecordingFixture, AutoStopAtTheNextClipCommitsOneUndoableRecording)
{
    begin();
    EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::audioRecording);
    EXPECT_TRUE(store.playback().isPlaying());
    EXPECT_EQ(player->gateReleases, 1);
    store.setPlayhead(4);
    ASSERT_TRUE(store.recording().recordingOverlay());
    // The overlay spans from the start to the playhead: 4 - 2 = 2 s.
    EXPECT_DOUBLE_EQ(store.recording().recordingOverlay()->duration, 2);

    // Jumps past the later clip's start at 5 s in one step. The stop happens inside this call, as
    // the checks below run without any event processing in between.
    store.setPlayhead(5.5);
    EXPECT_FALSE(store.recording().audioRecordingState());
    EXPECT_FALSE(store.recording().recordingOverlay());
    EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::edit);
    EXPECT_FALSE(store.playback().isPlaying());
    EXPECT_FALSE(store.recording().isRecordingFallbackTimerRunning());
    // The recorded clip keeps the placeholder's id, so the same id finds it in the selection and
    // in the tracks.
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::segment(placeholder.id));
    EXPECT_EQ(store.history().yamlHistory().last().actionLabel, QStringLiteral("Record Audio (Auto Stop)"));
    const std::optional<SegmentModel> recorded = store.segment(placeholder.id);
    ASSERT_TRUE(recorded);
    EXPECT_DOUBLE_EQ(recorded->duration, 3.5); // the playhead's distance beats the stop at the next clip
    ASSERT_TRUE(recorded->assetKey);
    EXPECT_TRUE(QFileInfo::exists(preparation.filePath));

    // The asset reaches the project even though its view model was let go right after the stop.
    const std::shared_ptr<QList<QUuid>> arrived = host->arrived;
    // Drops the fixture's reference to the host; the list stays readable through the pointer
    // copied above.
    host.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(*arrived, QList<QUuid>{*recorded->assetKey});

    // Undo finishes later through the event loop, so the tracks may be compared only after the
    // restoring flag has cleared.
    store.history().undo();
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return !store.history().isRestoringFromHistory(); }));
    EXPECT_FALSE(store.segment(placeholder.id));
    EXPECT_EQ(store.tracks(), preparation.tracksBeforeRecording);
}

// Each row sets up one reason to refuse, then checks the exact message and that the tracks are the
// same before and after the call.
TEST_F(AudioRecordingFixture, PreparingRefusesInWordsAndLeavesTheTimelineAlone)
{
    const TrackRowModel video = TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("main"), 1,
                                                    {}, {});
    struct Case {
        const char *name;
        std::optional<TimelineSelection> selection;
        double playhead;
        bool recording;
        bool applyingYAML;
        const char *refusal;
    };
    const char *missing = "Select an audio track in the inspector before recording.";
    const char *notAudio = "The selected item is not an audio track. Choose an audio track and try again.";
    const char *occupied = "Move the playhead to an empty portion of the track before recording.";
    // The first row records with the fixture's placeholder in place; the rest start from no recording.
    const Case cases[] = {
        {"while recording", TimelineSelection::track(audio.id), 2, true, false, "Audio recording is already in progress."},
        {"nothing selected", std::nullopt, 2, false, false, missing},
        {"a track that is gone", TimelineSelection::track(QUuid::createUuid()), 2, false, false, missing},
        {"a video track", TimelineSelection::track(video.id), 2, false, false, notAudio},
        {"a storyline edge", TimelineSelection::storylineEdge({}), 2, false, false, notAudio},
        {"inside a clip", TimelineSelection::track(audio.id), 6, false, false, occupied},
        {"where a clip starts", TimelineSelection::segment(later.id), 5, false, false, occupied},
        {"while agent YAML is applied", TimelineSelection::track(audio.id), 2, false, true,
         "Please wait for timeline sync to finish before starting a recording."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The recording row has to run first: the other rows replace the tracks with a set that
        // lacks the placeholder, which begin() relies on.
        if (c.recording)
            begin();
        else
            store.setTracks({audio, video});
        store.setApplyingYAML(c.applyingYAML);
        store.selection().setSelectedTimelineElement(c.selection);
        store.setPlayhead(c.playhead);
        // Taken after the row's own setup, so the comparison below covers prepareAudioRecording
        // and nothing else.
        const QList<TrackRowModel> before = store.tracks();

        const auto prepared = store.recording().prepareAudioRecording();
        ASSERT_TRUE(std::holds_alternative<AudioRecordingError>(prepared));
        EXPECT_EQ(std::get<AudioRecordingError>(prepared).description().toStdString(), c.refusal);
        EXPECT_EQ(store.tracks(), before);
        store.setApplyingYAML(false);
        // Ends the take of the first row; otherwise the rows after it would be refused because a
        // recording is running.
        if (c.recording)
            store.recording().cancelAudioRecording(*store.recording().audioRecordingState());
    }
}

// Lets the store make its own preparation, once with the track selected and once with a clip on
// it, and then records through it. Both ways must lead to the same track.
TEST_F(AudioRecordingFixture, APreparedRecordingWaitsOnTheChosenTrackAndUndoesToTheTimelineBeforeIt)
{
    const TrackRowModel video = TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("main"), 1,
                                                    {}, {});
    struct Case {
        const char *name;
        TimelineSelection selection;
        bool viaSegment;
    };
    for (const Case &c : {Case{"the audio track", TimelineSelection::track(audio.id), false},
                          Case{"a clip of it", TimelineSelection::segment(later.id), true}}) {
        SCOPED_TRACE(c.name);
        store.setTracks({audio, video});
        store.history().resetYAMLHistory();
        store.selection().setSelectedTimelineElement(c.selection);
        store.setPlayhead(3);
        // Holds the timeline without the placeholder. It is compared twice: with the snapshot
        // inside the preparation and with the tracks after the undo.
        const QList<TrackRowModel> before = store.tracks();

        auto prepared = store.recording().prepareAudioRecording();
        ASSERT_TRUE(std::holds_alternative<AudioRecordingPreparation>(prepared));
        const AudioRecordingPreparation ready = std::get<AudioRecordingPreparation>(prepared);
        EXPECT_EQ(ready.trackID, audio.id);
        EXPECT_EQ(ready.viaSegmentSelection, c.viaSegment);
        EXPECT_FALSE(ready.createdNewTrack);
        EXPECT_EQ(ready.overlapMode, OverlapMode::autoStop);
        EXPECT_DOUBLE_EQ(ready.startPlayhead, 3);
        EXPECT_EQ(ready.tracksBeforeRecording, before);
        EXPECT_FALSE(QFileInfo::exists(ready.filePath)) << "the microphone gets a file of its own";
        const std::optional<SegmentModel> waiting = store.segment(ready.segmentID);
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting->type, AssetModelType::audio);
        EXPECT_DOUBLE_EQ(waiting->targetStart, 3);
        EXPECT_EQ(store.history().editorHistory().undoStack().size(), 0) << "preparing is no edit of its own";

        ASSERT_FALSE(store.recording().beginAudioRecording(ready));
        // 4.5 s lies before the clip at 5 s, so the take is still running and the explicit stop
        // below ends it, with 4.5 - 3 = 1.5 s recorded.
        store.setPlayhead(4.5);
        store.recording().stopAudioRecording(true);
        const std::optional<SegmentModel> recorded = store.segment(ready.segmentID);
        ASSERT_TRUE(recorded);
        EXPECT_DOUBLE_EQ(recorded->duration, 1.5);
        store.history().undo();
        ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return !store.history().isRestoringFromHistory(); }));
        EXPECT_EQ(store.tracks(), before);
        // prepareAudioRecording chose this path, not the fixture, so the test removes the file
        // itself.
        QFile::remove(ready.filePath);
    }
}

// The limit is inclusive: stopping at 2.1 s after a start at 2 s keeps the clip, while 2.0999 s
// gives 0.0999 s and drops it. The audio file remains in both cases.
TEST_F(AudioRecordingFixture, RecordingsShorterThanATenthAreDiscardedButTheirFileStays)
{
    struct Case {
        const char *name;
        double stopPlayhead;
        bool kept;
    };
    const Case cases[] = {{"0.1 s kept", 2.1, true}, {"0.0999 s discarded", 2.0999, false}};
    // Each round changes or removes the placeholder, so every round starts again from this copy.
    const QList<TrackRowModel> withPlaceholder = store.tracks();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.setTracks(withPlaceholder);
        store.setPlayhead(2);
        begin();
        store.setPlayhead(c.stopPlayhead);
        store.recording().stopAudioRecording(false);
        EXPECT_FALSE(store.recording().audioRecordingState());
        EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::edit);
        EXPECT_TRUE(QFileInfo::exists(preparation.filePath)) << "nothing of the user's is deleted";
        const std::optional<SegmentModel> recorded = store.segment(placeholder.id);
        EXPECT_EQ(recorded.has_value(), c.kept);
        if (c.kept) {
            // 2.1 - 2 is not exactly 0.1 in a double, hence the tolerance.
            EXPECT_NEAR(recorded->duration, 0.1, 1e-9);
            EXPECT_EQ(store.history().yamlHistory().last().actionLabel, QStringLiteral("Record Audio"));
        } else {
            EXPECT_EQ(store.tracks(), preparation.tracksBeforeRecording);
            // The placeholder is gone from the timeline, so the selection moves to the track that
            // held it.
            EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::track(audio.id));
        }
        // Both rounds write to the same path. Without the removal, a file left from the first
        // round would satisfy the existence checks of the second.
        QFile::remove(preparation.filePath);
    }
}

// Cancelling, unlike discarding a short take, deletes the audio file as well. The history must
// keep its length, so there is no step to undo.
TEST_F(AudioRecordingFixture, CancelRestoresTheTracksWithoutHistory)
{
    const qsizetype historyBefore = store.history().yamlHistory().size();
    begin();
    store.setPlayhead(3);
    store.recording().cancelAudioRecording(*store.recording().audioRecordingState());
    EXPECT_EQ(store.tracks(), preparation.tracksBeforeRecording);
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::track(audio.id));
    EXPECT_EQ(store.history().yamlHistory().size(), historyBefore);
    EXPECT_FALSE(QFileInfo::exists(preparation.filePath));
    EXPECT_FALSE(store.recording().isRecordingFallbackTimerRunning());
    EXPECT_FALSE(store.playback().isPlaying());
}

TEST_F(AudioRecordingFixture, OtherOverlapModesAndAVanishedPlaceholderCancel)
{
    preparation.overlapMode = OverlapMode::push;
    begin();
    store.setPlayhead(1); // before the start: nothing happens yet
    EXPECT_TRUE(store.recording().audioRecordingState());
    // In push mode the first playhead position past the start at 2 s cancels the take, although
    // the next clip is still 2.5 s away, and the tracks return to the snapshot.
    store.setPlayhead(2.5);
    EXPECT_FALSE(store.recording().audioRecordingState());
    EXPECT_EQ(store.tracks(), preparation.tracksBeforeRecording);
}

// Makes the recorder refuse in three ways and checks which error the store reports for each. The
// placeholder and the track created for the take must both be gone afterwards.
TEST_F(AudioRecordingFixture, BeginFailuresUndoEverythingButTheSelection)
{
    const TrackRowModel created =
        TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio, QStringLiteral("Audio_2"), {}, {}, {});
    struct Case {
        const char *name;
        AudioRecorderService::RecorderError::Case recorderError;
        AudioRecordingError::Case error;
    };
    const Case cases[] = {
        {"permission", AudioRecorderService::RecorderError::Case::permissionDenied,
         AudioRecordingError::Case::microphonePermissionDenied},
        {"busy", AudioRecorderService::RecorderError::Case::alreadyRecording, AudioRecordingError::Case::alreadyRecording},
        {"start refused", AudioRecorderService::RecorderError::Case::failedToStart,
         AudioRecordingError::Case::recorderSetupFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A failed begin strips the placeholder and the created track, so they are put back for
        // each round.
        TrackRowModel withPlaceholder = audio;
        withPlaceholder.segments.append(placeholder);
        store.setTracks({withPlaceholder, created});
        preparation.createdNewTrack = true;
        preparation.createdTrackID = created.id;
        recorder->startFailure = c.recorderError;
        const std::optional<AudioRecordingError> error = store.recording().beginAudioRecording(preparation);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), c.error);
        EXPECT_EQ(store.tracks(), QList<TrackRowModel>{audio});
        EXPECT_FALSE(store.recording().audioRecordingState());
        EXPECT_FALSE(store.recording().recordingOverlay());
        EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::edit);
        EXPECT_FALSE(store.playback().isPlaying());
        // The selection still names the placeholder, even though no track holds it any more.
        EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::segment(placeholder.id));
    }
    EXPECT_EQ(AudioRecordingError(AudioRecordingError::Case::recorderSetupFailed).description(),
              QStringLiteral("Failed to configure the microphone. Try again or check your audio settings."));
}

TEST_F(AudioRecordingFixture, FallbackClockMovesThePlayheadOnlyWhileCapturingWithoutPlayback)
{
    begin();
    // Integer division gives 33,333,333 ns. Fifteen such frames make 0.499999995 s, a little under
    // half a second, which is why the playhead is compared with a tolerance of 1e-6.
    const auto frame = std::chrono::nanoseconds(1'000'000'000 / 30);
    for (int i = 0; i < 15; ++i)
        tick(frame);
    EXPECT_NEAR(store.playhead(), 2.5, 1e-6);

    store.recording().pauseAudioRecording();
    EXPECT_FALSE(store.recording().isRecordingFallbackTimerRunning());
    EXPECT_FALSE(store.playback().isPlaying());
    // A whole second passes while paused; it must neither move the playhead now nor be made up for
    // after resuming.
    tick(std::chrono::seconds(1));
    EXPECT_NEAR(store.playhead(), 2.5, 1e-6);

    // Resuming starts the clock from the moment of resuming: the paused second never counts.
    store.recording().resumeAudioRecording();
    EXPECT_TRUE(store.playback().isPlaying());
    tick(frame);
    EXPECT_NEAR(store.playhead(), 2.5 + 1.0 / 30, 1e-6);

    // Real playback moves the playhead itself.
    player->rate = 1;
    tick(frame);
    tick(frame);
    EXPECT_NEAR(store.playhead(), 2.5 + 1.0 / 30, 1e-6);
    store.recording().startRecordingFallbackTimer(); // a running timer is only reset
    player->rate = 0;
    tick(frame);
    // One frame further than before, not three: the two frames that passed during real playback
    // are not added later.
    EXPECT_NEAR(store.playhead(), 2.5 + 2.0 / 30, 1e-6);
}
