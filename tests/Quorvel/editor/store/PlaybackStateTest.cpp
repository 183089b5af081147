/*
 * Drives an EditorStore and its playback() state through prerendering, frame prewarming and
 * stopping, with fakes in place of the frame loader, player and retouch pipeline. The tests change
 * the store's mode, playhead and flags, then read the results from those fakes, from the store or
 * from the application log. Time comes from a ManualClock that moves when a test advances it, so
 * the eight-second watchdog is exercised without waiting. Frame loads run on other threads, so
 * tests that count them poll until the expected number has arrived.
 */
#include "Quorvel/editor/store/EditorStore.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/ManualClock.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/ClearedLog.h"
#include "tests/testkit/ExecutorHold.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/ThreadGate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace quorvel;

namespace {

// Returns the text after the category marker for each matching log line, in file order. A log file
// that cannot be opened gives an empty list, which looks the same as a log without messages of
// that category.
QStringList logMessages(const QString &category)
{
    // Tests read the log right after the call that writes to it, so logging is drained before the
    // file is opened.
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    QStringList messages;
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    // The marker starts with the bracket that closes the field before the category. A line ending
    // in "] [InspectorFreezeDiag] Prerender started" thus yields "Prerender started".
    const QString marker = QStringLiteral("] [") + category + QStringLiteral("] ");
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (const qsizetype at = line.indexOf(marker); at >= 0)
            messages.append(line.mid(at + marker.size()));
    return messages;
}

// Matching by prefix lets a test pin the fixed start of a message and ignore whatever details
// follow it.
qsizetype countStartingWith(const QStringList &lines, const QString &prefix)
{
    return std::count_if(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(prefix); });
}

// Loads are recorded from executor threads while the test thread polls, so times and paths are
// read and written under the mutex. Both are appended under one lock, which keeps index i of each
// list about the same load.
struct RecordingLoader : VideoFrameLoader {
    mutable std::mutex mutex;
    QList<double> times;
    QStringList paths;
    QList<double> evictions;
    void loadFrame(const QString &, const QString &path, double time) override
    {
        const std::lock_guard lock(mutex);
        times.append(time);
        paths.append(path);
    }
    void evictOldestFrames(double fraction) override { evictions.append(fraction); }
    void invalidate(const QString &) override {}
    qsizetype loadCount() const
    {
        // This takes the mutex itself, and std::mutex is not recursive: a test must not call it
        // while holding the lock to inspect the lists.
        const std::lock_guard lock(mutex);
        return times.size();
    }
};

struct PlaybackFakePlayer : MultisourceVideoPlayerController {
    int gateReleases = 0;
    int pauses = 0;
    double rate = 0;
    void releasePlaybackGate() override { ++gateReleases; }
    void pause() override { ++pauses; }
    double playerRate() const override { return rate; }
};

// Keeps resets of one segment's history apart from clears of the whole history, so a test can tell
// which of the two was requested.
struct FakeRetouch : BeautyFilterPipeline {
    QList<QUuid> resets;
    int clears = 0;
    void resetLandmarkHistory(const QUuid &segmentID) override { resets.append(segmentID); }
    void clearLandmarkHistory() override { ++clears; }
};

// With the default speed of 1 and source start of 0, a clip's source time equals the distance of
// the playhead from its start. The duration is passed on unchecked, so a test can ask for a
// negative one.
SegmentModel videoClip(double start, double duration, const QUuid &assetKey, double speed = 1, double sourceStart = 0)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = AssetModelType::video;
    fields.trackName = QStringLiteral("main");
    fields.targetStart = start;
    fields.duration = duration;
    fields.speed = speed;
    fields.sourceStart = sourceStart;
    fields.assetKey = assetKey;
    return SegmentModel::make(fields);
}

// Passing nullopt makes an asset without a content hash, which prewarming leaves out. The fake
// loaders record the path without opening it, so the file need not exist.
AssetModel hashedAsset(std::optional<QString> hash)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/media/clip.mov"));
    fields.workspaceContentMD5 = hash;
    return AssetModel::make(fields);
}

// Member order matters: the manual clock is installed before the store is constructed, and the
// store is destroyed while that clock is still in place.
struct PlaybackFixture : ::testing::Test {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScopedSharedClock scopedClock{clock};
    EditorStore store;

    void SetUp() override
    {
        // Message counts in the tests are absolute, so each test has to start from an empty log.
        quorvel::testing::clearApplicationLog();
    }

    // A 4 s video clip of asset "abc" under the playhead, put at 0.1 s, the frames around it loaded
    // by `loader`.
    void playheadOverAVideoClip(const std::shared_ptr<VideoFrameLoader> &loader)
    {
        store.playback().setFrameLoader(loader);
        const AssetModel asset = hashedAsset(QStringLiteral("abc"));
        store.assetList().setFallbackAssets({asset});
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("main"), {}, {},
                                             {videoClip(0, 4, asset.assetKey)})});
        // The loader, the asset and the track are set before this call because moving the playhead
        // is what starts the loads.
        store.setPlayhead(0.1);
    }

    QStringList stillActiveWarnings()
    {
        // Pending events run first, so a warning whose delivery passes through the event loop is
        // in the log before it is read.
        QCoreApplication::processEvents();
        // The result covers everything logged since SetUp, so an unchanged size means no new
        // warning, not that there was none.
        return logMessages(QStringLiteral("InspectorFreezeDiag")).filter(QStringLiteral("Prerender still active after 8s"));
    }
};

} // namespace

TEST_F(PlaybackFixture, WatchdogWarnsOnceAfterEightSecondsUnlessCleared)
{
    store.setIsPrerending(true);
    // Starting a prerender in edit mode is logged at once, and "nil" stands where the request
    // would be because none has been set yet.
    EXPECT_EQ(countStartingWith(logMessages(QStringLiteral("InspectorFreezeDiag")),
                                QStringLiteral("Prerender started while canvasMode is edit request=nil ")),
              1);
    clock->advance(std::chrono::milliseconds(7999));
    EXPECT_TRUE(stillActiveWarnings().isEmpty());
    // Setting it again changes nothing: the first watchdog keeps its time.
    store.setIsPrerending(true);
    // This completes 8000 ms from the first call. Had the repeated call restarted the watchdog, it
    // would be due at 15999 ms and the next check would find nothing.
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(stillActiveWarnings().size(), 1);
    // The prerender is still on, so this shows that the watchdog fires once and does not repeat
    // every eight seconds.
    clock->advance(std::chrono::seconds(30));
    EXPECT_EQ(stillActiveWarnings().size(), 1);

    store.setIsPrerending(false);
    EXPECT_FALSE(store.playback().hasPrerenderWatchdog());
    store.playback().setActivePlaybackPrerenderRequestID(QUuid::fromString(QStringLiteral("{1234abcd-0000-0000-0000-000000000000}")));
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    store.setIsPrerending(true);
    store.setIsPrerending(false);
    // The second prerender was switched off before its eight seconds began to pass. The single
    // warning found below is the one from the first prerender.
    clock->advance(std::chrono::seconds(8));
    EXPECT_EQ(stillActiveWarnings().size(), 1);
}

TEST_F(PlaybackFixture, WatchdogNamesTheRequestRunningWhenItFires)
{
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    store.setIsPrerending(true);
    // The request is set after the prerender started, so the warning can name it only if the
    // watchdog reads the ID when it fires, not when it is armed.
    store.playback().setActivePlaybackPrerenderRequestID(QUuid::fromString(QStringLiteral("{1234abcd-0000-0000-0000-000000000000}")));
    clock->advance(std::chrono::seconds(8));
    const QStringList warnings = stillActiveWarnings();
    ASSERT_EQ(warnings.size(), 1);
    // The log shows the first eight hex digits of the ID in upper case: 1234abcd becomes 1234ABCD.
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Prerender still active after 8s request=1234ABCD ")));
    EXPECT_TRUE(countStartingWith(logMessages(QStringLiteral("InspectorFreezeDiag")),
                                  QStringLiteral("Prerender started while canvasMode")) == 0);
}

TEST_F(PlaybackFixture, PrewarmAsksForTheSourceTimeOfEveryVideoClipUnderThePlayhead)
{
    const AssetModel asset = hashedAsset(QStringLiteral("abc"));
    const AssetModel unhashed = hashedAsset(std::nullopt);
    store.assetList().setFallbackAssets({asset, unhashed});
    const SegmentModel first = videoClip(0, 4, asset.assetKey);
    // Source time is the source start plus the distance into the clip times its speed: at playhead
    // 11 that is 5 + (11 - 10) * 2 = 7.
    const SegmentModel fast = videoClip(10, 4, asset.assetKey, 2, 5);
    const SegmentModel backwards = videoClip(20, -1, asset.assetKey);
    // This clip covers the same range as the first one, so the single time expected at 0.1 and at
    // 4 also shows that an asset without a hash produces no request.
    const SegmentModel noHash = videoClip(0, 4, unhashed.assetKey);
    // A video clip with a hashed asset, placed on image, audio and untyped tracks: its own type is
    // not enough, the track must be a video track as well.
    SegmentModel onImageTrack = videoClip(0, 4, asset.assetKey);
    const auto track = [](std::optional<AssetModelType> type, QList<SegmentModel> segments) {
        return TrackRowModel::make(QUuid::createUuid(), type, QStringLiteral("t"), {}, {}, std::move(segments));
    };
    store.setTracks({track(AssetModelType::video, {first, fast, backwards}), track(AssetModelType::video, {noHash}),
                     track(AssetModelType::image, {onImageTrack}), track(AssetModelType::audio, {onImageTrack}),
                     track(std::nullopt, {onImageTrack})});

    struct Case {
        const char *name;
        double playhead;
        EditorStore::CanvasMode mode;
        bool playing;
        QList<double> sourceTimes;
    };
    const auto edit = EditorStore::CanvasMode::edit;
    // Both ends of a clip count as under the playhead. A negative duration leaves just the start,
    // so 20 matches and 20.01 does not. Playing and playback mode each suppress prewarming by
    // themselves, while recording does not.
    const Case cases[] = {
        {"first clip", 0.1, edit, false, {0.1}},
        {"end of the first clip included", 4, edit, false, {4}},
        {"faster clip", 11, edit, false, {7}},
        {"negative duration at its start", 20, edit, false, {0}},
        {"negative duration after its start", 20.01, edit, false, {}},
        {"while playing", 0.1, edit, true, {}},
        {"in playback mode", 0.1, EditorStore::CanvasMode::playback, false, {}},
        {"while recording", 0.1, EditorStore::CanvasMode::audioRecording, false, {0.1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.setCanvasMode(c.mode);
        store.playback().setIsPlaying(c.playing);
        store.setPlayhead(c.playhead);
        QList<double> times;
        for (const PlaybackState::FramePrewarmRequest &request : store.playback().framePrewarmRequests()) {
            times.append(request.sourceTime);
            EXPECT_EQ(request.contentHash, QStringLiteral("abc"));
            EXPECT_EQ(request.path, QStringLiteral("/media/clip.mov"));
        }
        // Stops the test on a size mismatch, since the loop below indexes both lists with the same
        // counter.
        ASSERT_EQ(times.size(), c.sourceTimes.size());
        for (qsizetype i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], c.sourceTimes[i], 1e-9);
    }
}

TEST_F(PlaybackFixture, MovingThePlayheadLoadsTheFramesAroundItWithoutNegativeTimes)
{
    const auto loader = std::make_shared<RecordingLoader>();
    playheadOverAVideoClip(loader);
    ASSERT_TRUE(quorvel::testing::eventually([&] { return loader->loadCount() == 5; }));
    const std::lock_guard lock(loader->mutex);
    // The playhead is at 0.1 and frames are 0.1 s apart, so the first load is at 0.0 and none lies
    // before it. The comparison is by index, so the ascending order of the loads is checked too.
    const QList<double> expected{0.0, 0.1, 0.2, 0.3, 0.4};
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(loader->times[i], expected[i], 1e-9);
}

// The frames loaded around the playhead wait for their decodes on threads of the idle class, which
// a busy machine may hold for long: while they wait, every utility thread stays free for the work
// someone waits for (a workspace deployed, an upload), where two of them waited with the loads.
TEST_F(PlaybackFixture, FramesLoadedAroundThePlayheadHoldNoUtilityThreadWhileTheyWait)
{
    // Counts a load before blocking on the gate and records it afterwards, so started tells that a
    // load occupies a thread while loadCount() still leaves it out.
    struct HeldLoader : RecordingLoader {
        quorvel::testing::ThreadGate decoded;
        std::atomic<int> started{0};
        void loadFrame(const QString &hash, const QString &path, double time) override
        {
            ++started;
            decoded.waitOpen();
            RecordingLoader::loadFrame(hash, path, time);
        }
    };
    const auto loader = std::make_shared<HeldLoader>();
    playheadOverAVideoClip(loader);
    // Filling the utility threads proves something only once a load is really waiting on its gate.
    ASSERT_TRUE(quorvel::testing::eventually([&] { return loader->started.load() > 0; }));
    quorvel::testing::ExecutorHold utility;
    // The result is kept and checked later, because the gate and the held threads must be released
    // first even when the check is going to fail.
    const bool utilityFree = utility.fill(BlockingExecutor::utility());
    loader->decoded = true;
    utility.open();
    EXPECT_TRUE(utilityFree) << "utility threads waited with the loads";
    EXPECT_TRUE(quorvel::testing::eventually([&] { return loader->loadCount() == 5; }));
}

TEST_F(PlaybackFixture, LeavingPlaybackClearsItsFlags)
{
    QStringList writes;
    QObject::connect(&store, &EditorStore::observedWrite, &store, [&](const QString &field) { writes.append(field); });
    // Outside playback mode the call must return false and leave the mode alone, without a single
    // observed write.
    for (const auto mode : {EditorStore::CanvasMode::edit, EditorStore::CanvasMode::audioRecording}) {
        store.setCanvasMode(mode);
        // Setting the mode may itself report a write, so the list is emptied just before the call
        // under test.
        writes.clear();
        EXPECT_FALSE(store.exitPlaybackModeIfNeeded());
        EXPECT_TRUE(writes.isEmpty());
    }

    int cancelled = 0;
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    store.playback().setIsPlaying(true);
    store.setIsPrerending(true);
    store.playback().setIsPlaybackOutputReady(true);
    store.playback().setActivePlaybackPrerenderRequestID(QUuid::createUuid());
    // The stored task is a callback that cancels the work. Leaving playback must run it once and
    // then drop it.
    store.playback().setActivePlaybackPrerenderTask([&] { ++cancelled; });
    EXPECT_TRUE(store.exitPlaybackModeIfNeeded());
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(store.playback().isPlaying());
    EXPECT_FALSE(store.isPrerending());
    EXPECT_FALSE(store.playback().isPlaybackOutputReady());
    EXPECT_FALSE(store.playback().activePlaybackPrerenderRequestID());
    EXPECT_FALSE(store.playback().hasActivePlaybackPrerenderTask());
    EXPECT_FALSE(store.playback().hasPrerenderWatchdog());
    EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::edit);
    EXPECT_FALSE(store.exitPlaybackModeIfNeeded());
}

TEST_F(PlaybackFixture, CancellingAPrerenderOnlyWhenOneIsPending)
{
    // With nothing pending, cancelling must not throw away output that is already prepared.
    store.playback().setIsPlaybackOutputReady(true);
    EXPECT_FALSE(store.playback().cancelPlaybackPrerender());
    EXPECT_TRUE(store.playback().isPlaybackOutputReady());

    // The prerendering flag alone counts as pending here; neither a request ID nor a task is set.
    store.setIsPrerending(true);
    EXPECT_TRUE(store.playback().cancelPlaybackPrerender());
    EXPECT_FALSE(store.isPrerending());
    EXPECT_FALSE(store.playback().isPlaybackOutputReady());
}

TEST_F(PlaybackFixture, StopPlaybackFreesTheCachesInEveryModeAndLeavesOnlyPlayback)
{
    const auto loader = std::make_shared<RecordingLoader>();
    const auto player = std::make_shared<PlaybackFakePlayer>();
    const auto retouch = std::make_shared<FakeRetouch>();
    store.playback().setFrameLoader(loader);
    store.playback().setPlaybackController(player);
    store.playback().setBeautyFilterPipeline(retouch);

    store.playback().setIsPlaying(true);
    store.playback().stopPlayback();
    EXPECT_EQ(player->pauses, 1);
    EXPECT_EQ(loader->evictions, QList<double>{1.0});
    EXPECT_EQ(retouch->clears, 1);
    // In edit mode stopPlayback() pauses the player and frees the caches but leaves the playing
    // flag as it was. The same call in playback mode, below, resets it.
    EXPECT_TRUE(store.playback().isPlaying());

    store.setCanvasMode(EditorStore::CanvasMode::playback);
    store.playback().setIsPlaybackOutputReady(true);
    store.playback().stopPlayback();
    EXPECT_EQ(player->pauses, 2);
    EXPECT_FALSE(store.playback().isPlaying());
    EXPECT_FALSE(store.playback().isPlaybackOutputReady());
    EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::edit);
}
