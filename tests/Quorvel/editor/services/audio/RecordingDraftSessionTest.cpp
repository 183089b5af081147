/*
 * Drives a recording session through its whole life against a hand-moved clock: preparing,
 * counting in, recording, pausing, reviewing, playing, adding to the assets, discarding and
 * closing. The fixture feeds the session a WAV file in place of a live microphone and a project
 * host whose project the tests can swap or remove. Two kinds of time run side by side: the
 * session's countdown and take length follow the manual clock, while sound reaches the draft file
 * in real time, so tests wait for the file and then jump the clock. Paths are copied before the
 * step that changes them, because publishing, discarding and closing replace or clear what the
 * session reports.
 */
#include "AudioTestKit.h"

#include "Quorvel/editor/services/audio/RecordingDraftSession.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"
#include "tests/Quorvel/editor/store/FakeEditorHosts.h"
#include "tests/testkit/ScopedLocale.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using DraftKind = RecordingDraftSession::State::Kind;

namespace {

// Member order matters: the scoped clock is built from `clock` and `voice` from `scratch`, so each
// source must be declared first. The clock is installed before a test body can create a session,
// and is taken down after the test's own sessions are gone.
struct DraftSessionFixture : ::testing::Test {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScopedSharedClock scopedClock{clock};
    ScratchDir scratch;
    QString voice = scratch.filePath(QStringLiteral("voice.wav"));
    std::shared_ptr<FixedMicrophonePermission> microphone = std::make_shared<FixedMicrophonePermission>();
    std::shared_ptr<FakeProjectHost> host = std::make_shared<FakeProjectHost>();

    // The WAV has to exist before a session opens it as its microphone. The project supplies the
    // id from which the staging and assets folders are derived.
    void SetUp() override
    {
        ASSERT_TRUE(makeWav(voice, sine(330, 0.5), 0.5));
        host->project = Project::newEmpty(QStringLiteral("Voice-over"));
    }

    // The microphone permission is passed as a shared pointer, so a test that changes
    // `microphone->answer` before making a session changes what that session is told.
    RecordingDraftSession::Devices devices() const
    {
        return {MicrophoneRecorderService::Devices{microphone, MicrophoneSource::file(voice), ffmpegProgram()},
                AudioPlayer::Devices{ffmpegProgram(), fakePath(QStringLiteral("fake-player"))}};
    }

    // The session gets a weak pointer to the host; the fixture's own `host` member is what keeps
    // it alive during the test.
    std::unique_ptr<RecordingDraftSession> session()
    {
        return std::make_unique<RecordingDraftSession>(std::weak_ptr<const EditorProjectHost>(host), devices());
    }

    // Reads the id through `host->project`, so a test must not call this, or `assetsAudio`, after
    // resetting the project.
    QString staging(const QString &folder) const
    {
        return Paths::joined(AppDataPaths::assetStagingDirectory(host->project->id), folder);
    }

    QString assetsAudio() const { return Paths::joined(AppDataPaths::assetsDirectory(host->project->id), QStringLiteral("audio")); }

    // Moves the clock in one jump and then runs the Qt events that are waiting, so that queued
    // work is done before the caller checks the state. A jump of 3600 s is one step here, not 3600
    // small ones.
    void advance(std::chrono::nanoseconds by)
    {
        clock->advance(by);
        QCoreApplication::processEvents();
    }

    // Runs the count-in and starts recording.
    void countIn(RecordingDraftSession &draft)
    {
        // The count is 3 at once, before time passes, and three steps of one second lead through 2
        // and 1 to recording. A failed ASSERT leaves this helper but not the test that called it.
        draft.startTake();
        ASSERT_EQ(draft.state(), RecordingDraftSession::State::countingDown(3));
        advance(std::chrono::seconds(1));
        EXPECT_EQ(draft.state(), RecordingDraftSession::State::countingDown(2));
        advance(std::chrono::seconds(1));
        EXPECT_EQ(draft.state(), RecordingDraftSession::State::countingDown(1));
        advance(std::chrono::seconds(1));
        ASSERT_EQ(draft.state().kind, DraftKind::recording) << draft.transientError().value_or(QString()).toStdString();
    }

    // A counted-in take that the microphone's sound has reached: once the file holds 0.3 s of the
    // tone, the meter, ticking on, shows it (about -9 dBFS). Gives the take's length on the clock
    // by then.
    double recordTake(RecordingDraftSession &draft)
    {
        // Returns a value, so it uses EXPECT: gtest's ASSERT macros need a function returning
        // void.
        countIn(draft);
        EXPECT_TRUE(processEventsUntil([&] { return draft.recordedSeconds() >= 0.3; }, startupWait()));
        // At most ten ticks are spent waiting for the meter, and how many are needed can differ
        // between runs. The take's length on return therefore varies, which is why callers compare
        // against the returned value and not a fixed number.
        for (int tick = 0; tick < 10 && draft.audioLevel() <= 0.3; ++tick)
            advance(RecordingDraftSession::tickInterval);
        EXPECT_GT(draft.audioLevel(), 0.3);
        return draft.elapsedSeconds();
    }
};

// Builds the time part of an asset's name just as the tests expect it, with the C locale's digits
// in local time. It reads the shared manual clock, so the second cannot change between publishing
// a take and computing the name to look for.
QString stampNow()
{
    return QLocale::c().toString(Clock::shared()->wallNowDateTime().toLocalTime(), QStringLiteral("yyyyMMdd_HHmmss"));
}

} // namespace

TEST_F(DraftSessionFixture, ACountedInTakeIsPausedStoppedAndAddedToTheAssets)
{
    const auto draft = session();
    draft->prepare();
    EXPECT_EQ(draft->state().kind, DraftKind::idle);
    ASSERT_TRUE(draft->draftFileURL());
    EXPECT_EQ(QFileInfo(*draft->draftFileURL()).path(), staging(QStringLiteral("audio-recording-drafts")));
    EXPECT_TRUE(QFileInfo(*draft->draftFileURL()).fileName().contains(QRegularExpression(QStringLiteral("^voiceover_draft_[0-9A-F]{8}\\.m4a$"))));
    ASSERT_TRUE(draft->idleMonitorFileURL());
    EXPECT_EQ(QFileInfo(*draft->idleMonitorFileURL()).path(), staging(QStringLiteral("audio-recording-idle-monitor")));
    // Copied now because the session stops reporting a monitor file once the take starts, and the
    // path is needed to check that the file itself is gone.
    const QString monitor = *draft->idleMonitorFileURL();
    EXPECT_TRUE(draft->canStartTake());
    EXPECT_FALSE(draft->canPublish());

    const double start = recordTake(*draft);
    EXPECT_FALSE(draft->idleMonitorFileURL());
    EXPECT_FALSE(QFileInfo::exists(monitor)); // the monitor never outlives itself
    advance(std::chrono::seconds(10));
    EXPECT_NEAR(draft->elapsedSeconds(), start + 10, 1e-9);
    draft->togglePause();
    EXPECT_EQ(draft->state().kind, DraftKind::paused);
    advance(std::chrono::seconds(10));
    EXPECT_NEAR(draft->elapsedSeconds(), start + 10, 1e-9); // the clock stands still while paused
    draft->togglePause();
    EXPECT_EQ(draft->state().kind, DraftKind::recording);
    advance(std::chrono::seconds(10));
    draft->finishTake();
    EXPECT_EQ(draft->state().kind, DraftKind::reviewing);
    // Thirty seconds have passed since `start`, but the ten spent paused do not count: start + 10
    // + 10.
    EXPECT_NEAR(draft->elapsedSeconds(), start + 20, 1e-9);
    EXPECT_FALSE(draft->transientError());
    EXPECT_TRUE(draft->canPlayTake());
    EXPECT_TRUE(draft->canDiscard());
    EXPECT_TRUE(draft->canPublish());
    // Publishing moves the session on to a new draft name, so the finished take's path has to be
    // kept beforehand.
    const QString take = *draft->draftFileURL();

    EXPECT_EQ(runTask(draft->publishCurrentTake()), QStringLiteral("Recording added to assets."));
    const QString added = Paths::joined(assetsAudio(), QStringLiteral("voiceover_") + stampNow() + QStringLiteral(".m4a"));
    EXPECT_TRUE(QFileInfo::exists(added));
    // The bound is loose because the file holds the sound really captured, not the clock's
    // twenty-odd seconds; those were jumped over.
    EXPECT_GT(probedDuration(added), 0.1);
    EXPECT_FALSE(QFileInfo::exists(take));
    EXPECT_TRUE(draft->didPublishCurrentTake());
    // After adding, the session is ready for the next take without another `prepare`: idle, with a
    // fresh draft name and a monitor running again.
    EXPECT_EQ(draft->state().kind, DraftKind::idle);
    EXPECT_NE(draft->draftFileURL(), take);
    EXPECT_TRUE(draft->idleMonitorFileURL());

    // A take added while its name of this second is taken gets "_2", and never replaces the file there.
    recordTake(*draft);
    advance(std::chrono::milliseconds(500));
    draft->finishTake();
    // Computed after the last clock step, so it is the very name that publishing would choose. The
    // count-in alone has moved the clock three seconds on, so it differs from the first take's
    // name.
    const QString taken = Paths::joined(assetsAudio(), QStringLiteral("voiceover_") + stampNow() + QStringLiteral(".m4a"));
    QFile other(taken);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("another take");
    other.close();
    EXPECT_EQ(runTask(draft->publishCurrentTake()), QStringLiteral("Recording added to assets."));
    EXPECT_TRUE(QFileInfo::exists(Paths::joined(assetsAudio(), QStringLiteral("voiceover_") + stampNow() + QStringLiteral("_2.m4a"))));
    // "another take" is 12 bytes long, so this size shows the file was left as written.
    EXPECT_EQ(QFileInfo(taken).size(), 12);

    // Closing after adding keeps the added files and leaves nothing in staging.
    draft->teardown();
    // The three are the first take, the file written by hand and the "_2" take.
    EXPECT_EQ(QDir(assetsAudio()).entryList(QDir::Files).size(), 3);
    // QDir lists a folder that does not exist as empty too, so this asks that no files are left,
    // not that the folder remains.
    EXPECT_TRUE(QDir(staging(QStringLiteral("audio-recording-drafts"))).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(staging(QStringLiteral("audio-recording-idle-monitor"))).entryList(QDir::Files).isEmpty());
}

TEST_F(DraftSessionFixture, ShortTakesCapsCancellingAndDiscarding)
{
    const auto draft = session();
    draft->prepare();

    // Stopped at once: too short to keep.
    countIn(*draft);
    // The take ends in review even when it is refused; from there a new take can be started, but
    // there is nothing to play, discard or add.
    advance(std::chrono::milliseconds(40));
    draft->finishTake();
    EXPECT_EQ(draft->state().kind, DraftKind::reviewing);
    EXPECT_EQ(draft->transientError(), QStringLiteral("Take too short"));
    EXPECT_FALSE(draft->canPlayTake());
    EXPECT_FALSE(draft->canDiscard());
    EXPECT_FALSE(draft->canPublish());
    EXPECT_TRUE(draft->canStartTake());

    // Still recording when an hour is reached: stopped at that tick and kept.
    countIn(*draft);
    advance(std::chrono::seconds(3600));
    EXPECT_EQ(draft->state().kind, DraftKind::reviewing);
    EXPECT_DOUBLE_EQ(draft->elapsedSeconds(), 3600);
    EXPECT_TRUE(draft->canPlayTake());

    // Cancelling the count-in at 2 records nothing and brings the monitor back.
    const QString kept = *draft->draftFileURL();
    draft->startTake();
    advance(std::chrono::seconds(1));
    ASSERT_EQ(draft->state(), RecordingDraftSession::State::countingDown(2));
    draft->cancelCountdown();
    EXPECT_EQ(draft->state().kind, DraftKind::idle);
    // Waits longer than the two seconds that were left, so a countdown still running after the
    // cancel would show up as a recording.
    advance(std::chrono::seconds(5));
    EXPECT_EQ(draft->state().kind, DraftKind::idle);
    EXPECT_TRUE(draft->idleMonitorFileURL());
    EXPECT_TRUE(QFileInfo::exists(kept)); // an earlier take's draft stays where it is

    // Discarding deletes the draft and picks a new name.
    countIn(*draft);
    advance(std::chrono::seconds(1));
    draft->finishTake();
    draft->discardTake();
    // `kept` was read before the cancelled count-in, so this also shows that the hour-long take's
    // file does not survive the discard.
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_NE(draft->draftFileURL(), kept);
    EXPECT_EQ(draft->state().kind, DraftKind::idle);

    // Closing with a take that was not added deletes its draft.
    countIn(*draft);
    advance(std::chrono::seconds(1));
    draft->finishTake();
    // Closing clears the reported draft, so the path must be read first.
    const QString unpublished = *draft->draftFileURL();
    draft->teardown();
    EXPECT_FALSE(QFileInfo::exists(unpublished));
    EXPECT_FALSE(draft->draftFileURL());
}

TEST_F(DraftSessionFixture, WhatCannotBeAddedSaysSo)
{
    // Without a project the files lie in the private temporary folder and nothing can be added.
    host->project.reset();
    auto loose = session();
    loose->prepare();
    ASSERT_TRUE(loose->draftFileURL());
    EXPECT_EQ(QFileInfo(*loose->draftFileURL()).path(), Paths::privateTemporaryRoot());
    countIn(*loose);
    advance(std::chrono::seconds(1));
    loose->finishTake();
    EXPECT_FALSE(loose->canPublish());
    EXPECT_FALSE(runTask(loose->publishCurrentTake()));
    EXPECT_EQ(loose->transientError(), QStringLiteral("Nothing to add"));
    loose->teardown();

    // A draft removed behind the session's back: "Save failed", and the take can be tried again.
    host->project = Project::newEmpty(QStringLiteral("Again"));
    const auto draft = session();
    draft->prepare();
    countIn(*draft);
    advance(std::chrono::seconds(1));
    draft->finishTake();
    // With the file gone, publishing has to fail after it has begun. The session must stay in
    // review with the publishing flag cleared, or the take could not be tried again.
    ASSERT_TRUE(QFile::remove(*draft->draftFileURL()));
    EXPECT_FALSE(runTask(draft->publishCurrentTake()));
    EXPECT_EQ(draft->transientError(), QStringLiteral("Save failed"));
    EXPECT_EQ(draft->state().kind, DraftKind::reviewing);
    EXPECT_TRUE(draft->canPublish());
    EXPECT_FALSE(draft->isPublishing());
    draft->teardown();

    // A refused microphone: no monitor, a meter at 0 and the message.
    microphone->answer = MicrophoneAuthorization::Status::denied;
    const auto deaf = session();
    deaf->prepare();
    EXPECT_FALSE(deaf->idleMonitorFileURL());
    EXPECT_EQ(deaf->transientError(), QStringLiteral("Mic unavailable"));
    deaf->teardown();
}

TEST_F(DraftSessionFixture, TheIdleMonitorIsRenewedEveryHour)
{
    const auto draft = session();
    draft->prepare();
    const QString first = *draft->idleMonitorFileURL();
    // Half of the hour leaves the file alone; the second half brings the total to 3600 s, when a
    // new file takes over and the old one is deleted.
    advance(std::chrono::seconds(1800));
    EXPECT_EQ(draft->idleMonitorFileURL(), first);
    advance(std::chrono::seconds(1800));
    ASSERT_TRUE(draft->idleMonitorFileURL());
    EXPECT_NE(*draft->idleMonitorFileURL(), first);
    EXPECT_FALSE(QFileInfo::exists(first));
    draft->teardown();
    EXPECT_TRUE(QDir(staging(QStringLiteral("audio-recording-idle-monitor"))).entryList(QDir::Files).isEmpty());
}

TEST_F(DraftSessionFixture, ATakePlaysBackToItsEnd)
{
    const auto draft = session();
    draft->prepare();
    recordTake(*draft);
    // Adds a second to the clock so that the take is not turned down as too short, which would
    // leave nothing to play.
    advance(std::chrono::seconds(1));
    draft->finishTake();
    draft->togglePlayback();
    ASSERT_EQ(draft->state().kind, DraftKind::playing) << draft->transientError().value_or(QString()).toStdString();
    EXPECT_FALSE(draft->canStartTake());
    advance(std::chrono::milliseconds(80));
    EXPECT_GT(draft->elapsedSeconds(), 0.0);
    // Nobody stops the playback here: the session has to notice the end by itself and return to
    // review.
    ASSERT_TRUE(processEventsUntil([&] { return draft->state().kind == DraftKind::reviewing; }));
    EXPECT_FALSE(draft->transientError());
    const double lastPosition = draft->elapsedSeconds();
    EXPECT_GT(lastPosition, 0.0); // the last playback position stays on the clock
    EXPECT_EQ(draft->audioLevel(), 0);

    // Stopped by hand, then the draft goes missing: it cannot be played.
    draft->togglePlayback();
    ASSERT_EQ(draft->state().kind, DraftKind::playing);
    draft->togglePlayback();
    EXPECT_EQ(draft->state().kind, DraftKind::reviewing);
    QFile::remove(*draft->draftFileURL());
    draft->togglePlayback();
    EXPECT_EQ(draft->transientError(), QStringLiteral("Playback failed"));
    EXPECT_EQ(draft->state().kind, DraftKind::reviewing);
    draft->teardown();
}

TEST(RecordingDraftSessionNames, TheTakesNameUsesFixedDigitsInTheLocalTimeZone)
{
    // 1718445045 s after the epoch is 09:50:45 UTC on 15 June 2024. Five and a half hours more
    // give 15:20:45 in Kolkata, hence 20240615_152045.
    auto clock = std::make_shared<ManualClock>(std::chrono::system_clock::time_point(std::chrono::seconds(1718445045)));
    ScopedSharedClock scoped(clock);
    ScopedLocale locale("de_DE.UTF-8");
    // Formatting with the default locale could give Arabic-Indic digits here, so the expected name
    // shows that neither this locale nor the German one reaches the file name.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Asia/Kolkata"); // UTC+05:30, no summer time
    // The C library may hold on to the zone it has read; `tzset` makes it read TZ again, here and
    // after the old value is put back.
    tzset();
    ScratchDir scratch;
    EXPECT_EQ(RecordingDraftSession::uniqueAssetURL(scratch.path()), scratch.filePath(QStringLiteral("voiceover_20240615_152045.m4a")));
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. With the plain name and "_2" both taken, the next free suffix is 3.
    QFile(scratch.filePath(QStringLiteral("voiceover_20240615_152045.m4a"))).open(QIODevice::WriteOnly);
    QFile(scratch.filePath(QStringLiteral("voiceover_20240615_152045_2.m4a"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(RecordingDraftSession::uniqueAssetURL(scratch.path()), scratch.filePath(QStringLiteral("voiceover_20240615_152045_3.m4a")));
    // `qgetenv` gives an empty array for an unset variable as well as an empty one, so both end up
    // unset.
    if (zone.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}
