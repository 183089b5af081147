/*
 * Runs the microphone recorder service against a generated sound file and a scripted permission,
 * then checks its state, the errors it throws, the lines it logs and the files it leaves on disk.
 * The fixture writes the sound before each test, and service() joins it with the current
 * permission script, so a test sets up that script before it starts a take. Tests that depend on
 * timeouts or delayed checks install a manual clock and move it themselves, while the others wait
 * in real time for audio to accumulate. The last test puts the same service behind the editor
 * store and follows a take into the timeline.
 */
#include "AudioTestKit.h"

#include "Quorvel/editor/services/audio/MicrophoneRecorderService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/ManualClock.h"
#include "shared/config/DeveloperSwitches.h"
#include "tests/Quorvel/editor/store/FakeEditorHosts.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <semaphore>
#include <thread>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Status = MicrophoneAuthorization::Status;
using RecorderError = AudioRecorderService::RecorderError;

// A permission the test decides: its status before and after a request, and how a request is answered.
struct ScriptedAuthorization : MicrophoneAuthorization {
    // Starts out authorized, so tests that leave the script alone record without a request being
    // made.
    Status current = Status::authorized;
    // Takes effect on a grant alone. Left empty, the status stays as it was even after a grant, as
    // when a denied status is answered with yes.
    std::optional<Status> afterGrant;
    // May call the reply at once, later from another thread, or never; the tests below use all
    // three.
    std::function<void(std::function<void(bool)>)> answer = [](std::function<void(bool)> reply) { reply(true); };
    int requests = 0;

    Status status() const override { return current; }
    // The request is counted before it is answered, so one that never gets a reply still counts.
    // On a grant the status changes before the reply is passed on, so a caller that reads status()
    // again after the reply sees the new value. The reply holds a plain pointer to this object,
    // which therefore has to live until the reply has run.
    void requestAccess(std::function<void(bool)> reply) override
    {
        ++requests;
        answer([this, reply](bool granted) {
            if (granted && afterGrant)
                current = *afterGrant;
            reply(granted);
        });
    }
};

struct RecorderServiceFixture : ::testing::Test {
    ScratchDir scratch;
    // Built from scratch, so it must stay declared after it: members are initialized in order of
    // declaration.
    QString tone = scratch.filePath(QStringLiteral("mic.wav"));
    std::shared_ptr<ScriptedAuthorization> authorization = std::make_shared<ScriptedAuthorization>();

    // A fatal failure here keeps the test body from running, so no test starts without its input
    // file.
    void SetUp() override { ASSERT_TRUE(makeWav(tone, sine(440, 0.5), 0.5)); }

    // Passes on the authorization pointer as it is at the time of the call. A test that swaps in a
    // new script must do so before calling this, whereas changes to the fields of the same script
    // still reach a service already built.
    std::shared_ptr<MicrophoneRecorderService> service()
    {
        return std::make_shared<MicrophoneRecorderService>(
            MicrophoneRecorderService::Devices{authorization, MicrophoneSource::file(tone), ffmpegProgram()});
    }

    // Gives the case of the error a start threw, or nothing if the start went through. Other
    // exception types are not caught and fail the test.
    std::optional<RecorderError::Case> startFailure(MicrophoneRecorderService &recorder, const QString &path)
    {
        try {
            recorder.startRecording(path);
        } catch (const RecorderError &error) {
            return error.errorCase();
        }
        return std::nullopt;
    }
};

QString line(const char *text)
{
    return QStringLiteral("AudioRecorderService: ") + QString::fromUtf8(text);
}

} // namespace

TEST_F(RecorderServiceFixture, RecordsPausesResumesAndStopsOnTheFileInput)
{
    SystemLogCapture log(QStringLiteral("AudioRecorderService"));
    const auto recorder = service();
    // Neither folder exists yet, so the start has to create both before it can open the file.
    const QString path = scratch.filePath(QStringLiteral("nested/deeper/take.m4a"));
    recorder->startRecording(path);
    EXPECT_EQ(recorder->state(), AudioRecorderService::State::recording);
    EXPECT_EQ(recorder->currentURL(), path);
    ASSERT_TRUE(recorder->recorder());
    EXPECT_TRUE(recorder->recorder()->isMeteringEnabled());
    EXPECT_EQ(authorization->requests, 0);
    // The whole log of a start, in order: a line added, dropped or moved in the service breaks
    // this comparison.
    const QStringList expected{
        line("Starting recording to ") + path,
        line("Created directory: ") + QFileInfo(path).absolutePath(),
        line("Initial authorization status: 3 (0=notDetermined, 1=restricted, 2=denied, 3=authorized)"),
        line("✓ Permission authorized - proceeding with recording"),
        line("macOS - no audio session setup needed"),
        line("Creating AVAudioRecorder with settings: [\"AVFormatIDKey\": 1633772320, \"AVSampleRateKey\": 48000, "
             "\"AVNumberOfChannelsKey\": 1, \"AVEncoderAudioQualityKey\": 96]"),
        line("AVAudioRecorder created successfully"),
        line("Calling prepareToRecord()..."),
        line("prepareToRecord() succeeded"),
        line("Calling record()..."),
        line("record() returned true"),
    };
    // Compared before any events are processed here, because the confirmation line comes from a
    // delayed check and would make the list one longer.
    EXPECT_EQ(log.lines(), expected);
    ASSERT_TRUE(processEventsUntil([&] { return log.contains(line("✓ Recording confirmed active. URL: ") + path); }));

    // Waits for 0.3 s of sound so that the finished file clears the 0.25 s checked below with some
    // room to spare.
    ASSERT_TRUE(eventually([&] { return recorder->recorder()->currentTime() >= 0.3; }));
    recorder->pauseRecording();
    EXPECT_EQ(recorder->state(), AudioRecorderService::State::paused);
    EXPECT_FALSE(recorder->recorder()->isRecording());
    recorder->resumeRecording();
    EXPECT_EQ(recorder->state(), AudioRecorderService::State::recording);
    recorder->stopRecording();
    EXPECT_EQ(recorder->state(), AudioRecorderService::State::idle);
    EXPECT_FALSE(recorder->hasRecorder());
    // Stopping clears the service's own URL but leaves the file, which is why the duration is
    // probed through the local path.
    EXPECT_FALSE(recorder->currentURL());
    EXPECT_GT(probedDuration(path), 0.25);

    // A second start of the same service sets nothing up again.
    recorder->startRecording(scratch.filePath(QStringLiteral("second.m4a")));
    // The capture has been running since before the first start, so a count of 1 covers both
    // starts.
    EXPECT_EQ(log.lines().count(line("macOS - no audio session setup needed")), 1);
    recorder->stopRecorder();
    // With false the file must survive the cancel. The next test makes the same pair of calls with
    // true and expects the file to be gone.
    recorder->cancelRecording(false);
    EXPECT_TRUE(QFileInfo::exists(scratch.filePath(QStringLiteral("second.m4a"))));
}

TEST_F(RecorderServiceFixture, OperationsOutOfTurnFailAsTheyShould)
{
    // The check 0.2 s after a start comes when the test moves this clock.
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    const auto recorder = service();
    // Like startFailure, but for any operation: the error case, or nothing if no RecorderError was
    // thrown.
    auto failureOf = [](const std::function<void()> &operation) -> std::optional<RecorderError::Case> {
        try {
            operation();
        } catch (const RecorderError &error) {
            return error.errorCase();
        }
        return std::nullopt;
    };
    EXPECT_EQ(failureOf([&] { recorder->stopRecording(); }), RecorderError::Case::notRecording);
    EXPECT_EQ(failureOf([&] { recorder->pauseRecording(); }), RecorderError::Case::notRecording);
    EXPECT_EQ(failureOf([&] { recorder->resumeRecording(); }), RecorderError::Case::notRecording);

    const QString take = scratch.filePath(QStringLiteral("take.m4a"));
    SystemLogCapture log(QStringLiteral("AudioRecorderService"));
    recorder->startRecording(take);
    // Stopped within 0.2 s: the delayed check finds no recorder and says nothing.
    recorder->stopRecording();
    // Marks where the first take's log ends. The check at the end of the test skips this many
    // lines and so sees what came later.
    const qsizetype linesAfterStop = log.lines().size();
    EXPECT_EQ(failureOf([&] { recorder->stopRecording(); }), RecorderError::Case::notRecording);

    recorder->startRecording(take);
    const qsizetype linesBefore = log.lines().size();
    EXPECT_EQ(startFailure(*recorder, take), RecorderError::Case::alreadyRecording);
    // Resuming needs a paused take; while one is running it is refused with the same case as when
    // there is none.
    EXPECT_EQ(failureOf([&] { recorder->resumeRecording(); }), RecorderError::Case::notRecording);
    recorder->pauseRecording();
    // A paused take still holds the service, so a new start is refused just as during recording.
    EXPECT_EQ(startFailure(*recorder, take), RecorderError::Case::alreadyRecording);
    // The count also spans the refused resume and the successful pause, so those must stay silent
    // as well.
    EXPECT_EQ(log.lines().size(), linesBefore); // a refused start logs nothing
    recorder->stopRecorder();
    recorder->cancelRecording(true);
    EXPECT_EQ(recorder->state(), AudioRecorderService::State::idle);
    EXPECT_FALSE(QFileInfo::exists(take));
    // 300 ms takes the clock past the 0.2 s delay of both starts, and processing events then lets
    // whatever has fallen due run.
    clock->advance(std::chrono::milliseconds(300));
    QCoreApplication::processEvents();
    EXPECT_FALSE(log.lines().mid(linesAfterStop).filter(QStringLiteral("confirmed active")).size() > 1);

    // Equal by case alone.
    EXPECT_EQ(RecorderError(RecorderError::Case::failedToConfigure).errorCase(),
              RecorderError(RecorderError::Case::failedToConfigure).errorCase());
    // Different reasons still compare equal. A test that cares about the reason has to read
    // underlyingError(), as the next one does.
    EXPECT_EQ(RecorderError(RecorderError::Case::failedToConfigure, QStringLiteral("Not a directory")),
              RecorderError(RecorderError::Case::failedToConfigure, QStringLiteral("Permission denied")));
}

TEST_F(RecorderServiceFixture, AFolderThatCannotBeMadeFailsWithTheSystemsReason)
{
    // A plain file stands where a parent folder is needed, so creating anything beneath it fails
    // with the system's own "Not a directory".
    const QString blocker = scratch.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = blocker + QStringLiteral("/takes/take.m4a");
    SystemLogCapture log(QStringLiteral("AudioRecorderService"));
    const auto recorder = service();
    // Keeps the whole error, since startFailure would return its case and drop the reason.
    std::optional<RecorderError> failure;
    try {
        recorder->startRecording(path);
    } catch (const RecorderError &error) {
        failure = error;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), RecorderError::Case::failedToConfigure);
    ASSERT_TRUE(failure->underlyingError());
    EXPECT_EQ(*failure->underlyingError(), QStringLiteral("Not a directory"));
    EXPECT_TRUE(log.contains(line("Failed to create directory: Not a directory")));
    EXPECT_EQ(recorder->state(), AudioRecorderService::State::idle);
    EXPECT_FALSE(recorder->hasRecorder());
}

TEST_F(RecorderServiceFixture, PermissionFlows)
{
    struct Case {
        const char *name;
        Status initial;
        std::optional<bool> answer; // absent: the request is made and never answered
        std::optional<Status> afterGrant;
        // Absent: the start is expected to succeed.
        std::optional<RecorderError::Case> failure;
        int requests;
        // Lines that must appear somewhere in the log; others may stand between them.
        QStringList mustLog;
    };
    const QStringList guidance{line("Permission denied - cannot proceed"), line("To grant permission, please:"),
                               line("1. Open System Settings > Privacy & Security > Microphone"),
                               line("2. Toggle Quorvel OFF and then back ON (this refreshes the permission)"),
                               line("3. If Quorvel is not in the list, restart the app")};
    // A restricted status ends the start without a request, and also overrides a grant if it shows
    // up afterwards. A denied status is still asked about once, and a yes then wins over a status
    // that goes on saying denied. The times read 0.00s because the manual clock stands still while
    // an answer is given.
    const Case cases[] = {
        {"restricted: no request", Status::restricted, std::nullopt, std::nullopt, RecorderError::Case::permissionDenied, 0,
         {line("Permission is restricted (parental controls or similar)")}},
        {"denied before, refused at once", Status::denied, false, std::nullopt, RecorderError::Case::permissionDenied, 1,
         QStringList{line("Requesting microphone permission (status was 2)..."),
                     line("✗ Microphone access denied by user (after 0.00s)"),
                     line("⚠️ Permission denied immediately - may be stale TCC entry or previously denied")}
             + guidance},
        {"undecided, granted", Status::notDetermined, true, Status::authorized, std::nullopt, 1,
         {line("✓ Microphone access granted by user (after 0.00s)"), line("Authorization status after request: 3"),
          line("✓ Permission authorized - proceeding with recording")}},
        {"granted while the status still says denied", Status::denied, true, Status::denied, std::nullopt, 1,
         {line("⚠️ authorizationStatus reports 2 but requestAccess succeeded - proceeding (likely stale TCC entry)")}},
        {"granted, then restricted", Status::notDetermined, true, Status::restricted, RecorderError::Case::permissionDenied,
         1, {line("Permission is restricted (parental controls or similar)")}},
        {"no answer within 30 s", Status::notDetermined, std::nullopt, std::nullopt, RecorderError::Case::permissionDenied,
         1, {line("Permission request timed out")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new clock for each row, so the 31 s spent by an unanswered request do not carry over.
        auto clock = std::make_shared<ManualClock>();
        ScopedSharedClock scoped(clock);
        // A new script brings the request count back to 0, and has to be in place before service()
        // hands it to the recorder.
        authorization = std::make_shared<ScriptedAuthorization>();
        authorization->current = c.initial;
        authorization->afterGrant = c.afterGrant;
        const std::optional<bool> answer = c.answer;
        // Runs inside requestAccess, so a yes or no is there before the start begins to wait.
        // Without an answer the clock jumps 31 s, past the 30 s limit, and the timeout is reached
        // without waiting in real time.
        authorization->answer = [clock, answer](std::function<void(bool)> reply) {
            if (answer)
                reply(*answer);
            else
                clock->advance(std::chrono::seconds(31)); // the user never answers
        };
        SystemLogCapture log(QStringLiteral("AudioRecorderService"));
        const auto recorder = service();
        EXPECT_EQ(startFailure(*recorder, scratch.filePath(QStringLiteral("p.m4a"))), c.failure);
        EXPECT_EQ(authorization->requests, c.requests);
        for (const QString &expected : c.mustLog)
            EXPECT_TRUE(log.contains(expected)) << expected.toStdString() << "\n" << log.lines().join('\n').toStdString();
        // A refusal's log ends with the guidance, nothing after it.
        if (c.mustLog.endsWith(guidance.last())) {
            // Takes as many lines from the end as the guidance has, five, so a single line logged
            // after it would shift the window and fail.
            EXPECT_EQ(log.lines().mid(log.lines().size() - guidance.size()), guidance) << log.lines().join('\n').toStdString();
        }
        if (!c.failure) {
            EXPECT_EQ(recorder->state(), AudioRecorderService::State::recording);
            // Ends the take before the next row, which starts on the same p.m4a.
            recorder->stopRecording();
        } else {
            EXPECT_EQ(recorder->state(), AudioRecorderService::State::idle);
            EXPECT_FALSE(recorder->hasRecorder());
        }
    }
}

// The platform answers later, on a thread of its own, while the main thread waits for it: the
// answer is let go by an event of the main thread's loop, which only the waiting start turns.
TEST_F(RecorderServiceFixture, AnAnswerFromAnotherThreadArrivesWhileTheStartWaits)
{
    authorization->current = Status::notDetermined;
    authorization->afterGrant = Status::authorized;
    // Starts at 0, so the answering thread blocks until the queued event releases it.
    std::binary_semaphore letGo{0};
    bool letGoDuringTheStart = false;
    std::thread answering;
    authorization->answer = [&](std::function<void(bool)> reply) {
        // The thread keeps its own copy of reply but refers to letGo, so it must be joined before
        // this test's locals go away.
        answering = std::thread([reply, &letGo] {
            if (letGo.try_acquire_for(startupWait()))
                reply(true);
        });
    };
    // Queued before the start, yet it cannot run until the main loop turns. If the start blocked
    // without processing events, the semaphore would stay closed, the thread would give up after
    // startupWait() and no reply would come.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            // The thread becomes joinable once the request has been made, so true here shows that
            // the event ran after the request rather than before it.
            letGoDuringTheStart = answering.joinable();
            letGo.release();
        },
        Qt::QueuedConnection);
    const auto recorder = service();
    recorder->startRecording(scratch.filePath(QStringLiteral("late.m4a")));
    answering.join();
    EXPECT_TRUE(letGoDuringTheStart);
    EXPECT_EQ(recorder->state(), AudioRecorderService::State::recording);
    recorder->stopRecording();
}

TEST_F(RecorderServiceFixture, EnsuringPermissionAsksOnlyWhenUndecided)
{
    struct Case {
        const char *name;
        Status status;
        bool answer;
        bool granted;
        int requests;
    };
    // The scripted answers for restricted and authorized contradict the expected results, which
    // shows that the status alone decides those two. A denied status is asked about again, and the
    // result follows the answer although the status itself never changes.
    const Case cases[] = {{"restricted", Status::restricted, true, false, 0},
                          {"authorized", Status::authorized, false, true, 0},
                          {"denied asks again", Status::denied, true, true, 1},
                          {"undecided, refused", Status::notDetermined, false, false, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        authorization = std::make_shared<ScriptedAuthorization>();
        authorization->current = c.status;
        const bool answer = c.answer;
        // Replies from a detached thread, so everything it needs is captured by copy and outlives
        // this call.
        authorization->answer = [answer](std::function<void(bool)> reply) {
            std::thread([reply, answer] { reply(answer); }).detach();
        };
        EXPECT_EQ(runTask(MicrophoneRecorderService::ensureMicrophonePermission(authorization)), c.granted);
        EXPECT_EQ(authorization->requests, c.requests);
    }
}

// The editor store's timeline recording, end to end on the real recorder: the committed clip's
// asset is the file the microphone filled.
TEST_F(RecorderServiceFixture, TheStoresRecordingCommitGetsARealTake)
{
    const auto host = std::make_shared<FakeProjectHost>();
    EditorStore store;
    store.project().setProjectHost(host);
    const auto recorder = service();
    store.recording().setAudioRecorder(recorder);
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = AssetModelType::audio;
    fields.trackName = QStringLiteral("Audio");
    // The clip begins at 1, matching the start playhead and the store's playhead set below.
    fields.targetStart = 1;
    const SegmentModel placeholder = SegmentModel::make(fields);
    const TrackRowModel audio = TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio, QStringLiteral("Audio"));
    store.setTracks({audio});
    store.history().resetYAMLHistory();
    AudioRecordingPreparation preparation;
    preparation.trackID = audio.id;
    // The placeholder's id ties the take to its clip; the committed segment is looked up by the
    // same id after the stop.
    preparation.segmentID = placeholder.id;
    preparation.filePath = scratch.filePath(QStringLiteral("Recordings/timeline.m4a"));
    preparation.startPlayhead = 1;
    preparation.overlapMode = FeatureFlags::Developer::AudioRecordingOverlapMode::autoStop;
    // The snapshot has to be taken before the placeholder goes into the store, so that it shows
    // the track still empty.
    preparation.tracksBeforeRecording = store.tracks();
    TrackRowModel withPlaceholder = audio;
    withPlaceholder.segments.append(placeholder);
    store.setTracks({withPlaceholder});
    store.setPlayhead(1);

    const std::optional<AudioRecordingError> error = store.recording().beginAudioRecording(preparation);
    ASSERT_FALSE(error) << error->description().toStdString();
    EXPECT_EQ(recorder->state(), AudioRecorderService::State::recording);
    ASSERT_TRUE(eventually([&] { return recorder->recorder()->currentTime() >= 0.5; }));
    // Moves the playhead by the recorded length, from 1 to 1.5, to match the 0.5 s just waited
    // for.
    store.setPlayhead(1.5);
    store.recording().stopAudioRecording(false);
    EXPECT_EQ(recorder->state(), AudioRecorderService::State::idle);
    EXPECT_EQ(store.history().yamlHistory().last().actionLabel, QStringLiteral("Record Audio"));
    const std::optional<SegmentModel> recorded = store.segment(placeholder.id);
    ASSERT_TRUE(recorded && recorded->assetKey);
    EXPECT_GT(probedDuration(preparation.filePath), 0.4);
    // Lets queued work run first, so that an asset handed over through the event loop is counted
    // as well.
    QCoreApplication::processEvents();
    ASSERT_EQ(host->addedAssets.size(), 1);
    EXPECT_EQ(host->addedAssets.first().fileURL.toLocalFile(), preparation.filePath);

    // A refused microphone reaches the store as its own error, with nothing left behind.
    authorization->current = Status::restricted;
    // Puts the placeholder track back in place of the committed clip, so that the same preparation
    // can be used again.
    store.setTracks({withPlaceholder});
    const std::optional<AudioRecordingError> refused = store.recording().beginAudioRecording(preparation);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorCase(), AudioRecordingError::Case::microphonePermissionDenied);
}
