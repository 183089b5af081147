#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "CompositionTestSupport.h"
#include "platform/composition/VideoCompositing.h"
#include "platform/player/CompositionSourceReader.h"
#include "platform/player/FrameComposition.h"
#include "platform/player/PlainVideoCompositor.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "shared/config/LaunchEnvironment.h"
#include "platform/foundation/ManualClock.h"
#include "tests/testkit/DecodedFramePixels.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

struct ControllerMedia {
    QTemporaryDir folder;
    QString first;  // 320 × 180, 2 s, colours of seconds 0 and 1
    QString second; // 320 × 180, 2 s, reversed colours
};

ControllerMedia &controllerMedia()
{
    static ControllerMedia *media = [] {
        auto *made = new ControllerMedia;
        made->first = testing::makeColourClip(made->folder.path(), QStringLiteral("first.mp4"), 320, 180, 2, 30);
        made->second = testing::makeColourClip(made->folder.path(), QStringLiteral("second.mp4"), 320, 180, 2, 30, true);
        return made;
    }();
    return *media;
}

AssetModel clipAsset(const QString &path)
{
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.fileURL = QUrl::fromLocalFile(path);
    asset.type = AssetModelType::video;
    asset.duration = 2;
    return asset;
}

SegmentModel segmentOf(const AssetModel &asset, double start, double duration)
{
    SegmentModel segment = testing::clipSegment(start, duration);
    segment.assetKey = asset.assetKey;
    return segment;
}

TrackRowModel mainTrack(const QList<SegmentModel> &segments)
{
    TrackRowModel track;
    track.id = QUuid::createUuid();
    track.type = AssetModelType::video;
    track.trackName = QStringLiteral("Main");
    track.segments = segments;
    return track;
}

// A store with two clips, a player on a manual clock and a null sink, and the controller.
struct ControllerRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    NullAudioSink *sink = nullptr;
    EditorStore store;
    AssetModel first = clipAsset(controllerMedia().first);
    AssetModel second = clipAsset(controllerMedia().second);
    std::shared_ptr<AssetSnapshotManager> snapshots;
    std::shared_ptr<SoftwarePlayer> player;
    std::shared_ptr<MultisourcePlaybackController> controller;
    QList<quint64> applied;

    // `showsFrames` false: the player's surface hidden, as while the edit canvas shows its stills.
    explicit ControllerRig(std::shared_ptr<AssetSnapshotManager> manager = nullptr, bool showsFrames = true)
        : snapshots(std::move(manager))
    {
        store.setDraftSize(320, 180, 30);
        store.assetList().setFallbackAssets({first, second});
        store.setTracks({mainTrack({segmentOf(first, 0, 2), segmentOf(second, 2, 2)})});
        SoftwarePlayer::Options options;
        options.clock = clock;
        options.makeAudioOutput = [this] {
            auto made = std::make_unique<NullAudioSink>(clock);
            sink = made.get();
            return made;
        };
        player = std::make_shared<SoftwarePlayer>(options);
        player->setShowsFrames(showsFrames);
        MultisourcePlaybackController::Options controllerOptions;
        controllerOptions.frameLoader = testing::makeTestFrameLoader();
        if (snapshots)
            controllerOptions.snapshotManager = [manager = snapshots] { return manager; };
        controller = std::make_shared<MultisourcePlaybackController>(player, controllerOptions);
        QObject::connect(controller.get(), &MultisourcePlaybackController::compositionApplied,
                         [this](quint64 id) { applied.append(id); });
        controller->attach(store);
        settle();
    }

    // Every request answered and its events run.
    void settle()
    {
        EXPECT_TRUE(testing::processEventsUntil([this] { return controller->pendingRequestCount() == 0; }, 60s));
        QCoreApplication::processEvents();
    }
    // One tick of the manual clock, once the frame asked for ahead is back: on a loaded machine it
    // would otherwise come back after the tick, late by the clock, and be passed over.
    void step()
    {
        testing::processEventsUntil([this] { return !player->isComposingFrame(); }, 10s);
        clock->advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(SoftwarePlayer::tickSeconds)));
        QCoreApplication::processEvents();
        testing::processEventsUntil([this] { return frameIsCurrent() && soundIsQueued(); }, 10s);
        QCoreApplication::processEvents();
    }
    bool frameIsCurrent() const
    {
        const auto shown = player->presentedFrameTime();
        return shown && std::abs(shown->seconds() - player->currentTime().seconds()) <= 1.0 / 30.0 + 1e-6;
    }
    bool soundIsQueued() const
    {
        const auto item = player->currentItem();
        if (!item || player->timeControlStatus() != SoftwarePlayer::TimeControlStatus::playing)
            return true;
        const bool allSent = player->soundSentUntil() >= item->duration().seconds() && !player->isReadingSound();
        const double left = item->duration().seconds() - player->currentTime().seconds();
        return allSent || sink->queuedSeconds() * player->rate() >= std::min(SoftwarePlayer::tickSeconds * player->rate(), left);
    }
    double itemSeconds() const { return player->currentItem() ? player->currentItem()->duration().seconds() : 0; }
};

TEST(PlaybackControllerTest, OnlyTheLatestOfQuickTrackChangesReachesThePlayer)
{
    ControllerRig rig;
    EXPECT_NEAR(rig.itemSeconds(), 4, 0.05);
    rig.applied.clear();
    rig.store.setTracks({mainTrack({segmentOf(rig.first, 0, 1)})});
    rig.store.setTracks({mainTrack({segmentOf(rig.first, 0, 1), segmentOf(rig.second, 1, 1.5)})});
    const quint64 latest = rig.controller->compositionRequestID();
    rig.settle();
    EXPECT_EQ(rig.applied, QList<quint64>{latest});
    EXPECT_NEAR(rig.itemSeconds(), 2.5, 0.05);
    EXPECT_NEAR(rig.controller->playbackImpliedDurationSeconds(), 2.5, 1e-9);

    // A timeline without segments leaves the player without an item; play only records the wish.
    rig.store.setTracks({mainTrack({})});
    rig.settle();
    EXPECT_FALSE(rig.player->currentItem());
    rig.controller->play();
    EXPECT_TRUE(rig.controller->shouldPlayWhenReady());
    EXPECT_EQ(rig.player->rate(), 0.0f);
}

TEST(PlaybackControllerTest, ThePlayheadFollowsThePlayerBeyondEightMilliseconds)
{
    ControllerRig rig;
    rig.controller->setPlaybackMode(true);
    rig.controller->play();
    for (int i = 0; i < 6; ++i)
        rig.step();
    ASSERT_GT(rig.player->rate(), 0.0f);
    EXPECT_NEAR(rig.store.playhead(), rig.player->currentTime().seconds(), 0.008 + 1.0 / 30);

    struct Case {
        const char *name;
        double offset;
        bool written;
    };
    for (const Case &c : {Case{"0.005 s away is left alone", 0.005, false}, Case{"0.01 s away is written", 0.01, true}}) {
        SCOPED_TRACE(c.name);
        QCoreApplication::processEvents(); // the previous write's echo guard clears
        const double before = rig.store.playhead();
        rig.controller->handlePeriodicTime(CompositionTime::fromSeconds(before + c.offset));
        EXPECT_NEAR(rig.store.playhead(), c.written ? before + c.offset : before, 1.0 / 600);
    }
}

// With playback diagnostics on, playing writes the player's state at most once per half second of
// playback time, and each change of the player's state as its status, the playhead and the rate.
TEST(PlaybackControllerTest, PlayingLogsItsStateAtMostEveryHalfSecond)
{
    const LaunchEnvironment::ScopedOverride debug({QStringLiteral("--log-debug-playback")}, std::nullopt);
    ControllerRig rig;
    const qsizetype before = testing::loggedText().size();
    rig.controller->setPlaybackMode(true);
    rig.controller->play();
    for (int i = 0; i < 400 && rig.player->currentTime().seconds() < 1.7; ++i)
        rig.step();
    const QString logged = testing::loggedText().mid(before);
    static const QRegularExpression stateLine(
        QStringLiteral(R"(\[PlaybackState\] time=(\d+\.\d{3})s rate=1\.00 itemStatus=ready bufferEmpty=(true|false) )"
                       R"(likelyToKeepUp=(true|false)$)"),
        QRegularExpression::MultilineOption);
    QList<double> times;
    for (auto it = stateLine.globalMatch(logged); it.hasNext();) {
        const auto match = it.next();
        EXPECT_NE(match.captured(2), match.captured(3)) << "the buffer is either empty or keeping up";
        times.append(match.captured(1).toDouble());
    }
    ASSERT_GE(times.size(), 3);
    for (qsizetype i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 0.5 - 1e-9) << times[i];
    static const QRegularExpression statusLine(
        QStringLiteral(R"(\[PlaybackState\] timeControlStatus=playing time=\d+\.\d{3}s rate=1\.00$)"),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(statusLine.match(logged).hasMatch());
}

// With playback diagnostics on, a composition that reaches the player is told by its length and
// then track by track, each edit of a video track with its timeline and source ranges.
TEST(PlaybackControllerTest, AReadyCompositionIsLoggedTrackByTrack)
{
    const LaunchEnvironment::ScopedOverride debug({QStringLiteral("--log-debug-playback")}, std::nullopt);
    const qsizetype before = testing::loggedText().size();
    ControllerRig rig;
    const QString logged = testing::loggedText().mid(before);
    static const QRegularExpression layout(
        QStringLiteral(R"(\[PlaybackState\] Composition ready: duration=4\.000s render=320x180 instructions=1\n)"
                       R"((?:.*\[PlaybackState\] (?:Composition|  seg).*\n)*?)"
                       R"(.*\[PlaybackState\] Composition trackID=(\d+) totalSegments=2 natural=320\.0x180\.0\n)"
                       R"(.*\[PlaybackState\]   seg\[0\] trackID=\1 target=0\.000-2\.000 source=0\.000-2\.000 empty=false\n)"
                       R"(.*\[PlaybackState\]   seg\[1\] trackID=\1 target=2\.000-4\.000 source=0\.000-2\.000 empty=false$)"),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(layout.match(logged).hasMatch()) << logged.toStdString();
}

TEST(PlaybackControllerTest, TheEndInPlaybackModeReturnsTheCanvasToEdit)
{
    ControllerRig rig;
    rig.store.setTracks({mainTrack({segmentOf(rig.first, 0, 1)})});
    rig.settle();
    rig.store.setCanvasMode(EditorStore::CanvasMode::playback);
    rig.store.playback().setIsPlaying(true);
    rig.controller->setPlaybackMode(true);
    rig.controller->play();
    for (int i = 0; i < 120 && rig.store.playback().isPlaying(); ++i)
        rig.step();
    EXPECT_FALSE(rig.store.playback().isPlaying());
    EXPECT_EQ(rig.store.canvasMode(), EditorStore::CanvasMode::edit);
    EXPECT_NEAR(rig.store.playhead(), 1.0, 1.0 / 600);
    EXPECT_EQ(rig.player->rate(), 0.0f);
}

TEST(PlaybackControllerTest, RatesAboveTwoPlayMutedAndARateSetWhilePausedWaitsForTheStart)
{
    ControllerRig rig;
    rig.controller->setPlaybackRate(4);
    EXPECT_EQ(rig.player->rate(), 0.0f);
    EXPECT_TRUE(rig.player->isMuted());
    rig.controller->play();
    EXPECT_EQ(rig.player->rate(), 4.0f);
    EXPECT_TRUE(rig.player->isMuted());
    rig.controller->setPlaybackRate(2);
    EXPECT_EQ(rig.player->rate(), 2.0f);
    EXPECT_FALSE(rig.player->isMuted());
    rig.controller->setMutedDueToRecording(true);
    EXPECT_TRUE(rig.player->isMuted());
}

TEST(PlaybackControllerTest, TheStoresStopAndRecordingGateReachTheController)
{
    ControllerRig rig;
    // A Play asked while no item is there waits for one; the store's release of the recording
    // gate starts nothing without an item, and the next composition starts it.
    rig.controller->stop();
    rig.controller->play();
    EXPECT_EQ(rig.player->rate(), 0.0f);
    EXPECT_TRUE(rig.controller->shouldPlayWhenReady());

    QTemporaryDir scratch;
    AudioRecordingPreparation preparation;
    preparation.filePath = scratch.filePath(QStringLiteral("never-recorded.m4a"));
    rig.store.recording().abandonAudioRecordingPreparation(preparation); // opens the gate
    EXPECT_EQ(rig.player->rate(), 0.0f);
    EXPECT_TRUE(rig.controller->shouldPlayWhenReady());
    rig.controller->requestComposition(rig.store.tracks());
    rig.settle();
    EXPECT_EQ(rig.player->rate(), 1.0f);
    EXPECT_FALSE(rig.controller->shouldPlayWhenReady());

    rig.store.setCanvasMode(EditorStore::CanvasMode::playback);
    rig.store.playback().stopPlayback();
    EXPECT_EQ(rig.player->rate(), 0.0f);
    EXPECT_FALSE(rig.player->currentItem());
    EXPECT_EQ(rig.store.canvasMode(), EditorStore::CanvasMode::edit);
}

// A manager whose clones are plain copies (this volume cannot reflink), counting them.
std::shared_ptr<AssetSnapshotManager> copyingSnapshotManager(std::shared_ptr<std::atomic<int>> clones)
{
    return std::make_shared<AssetSnapshotManager>(QUuid::createUuid(), [clones](const QString &source, const QString &destination) {
        ++*clones;
        return QFile::copy(source, destination) ? 0 : EIO;
    });
}

QStringList snapshotFiles(const AssetSnapshotManager &manager)
{
    return QDir(manager.snapshotDirectory()).entryList(QDir::Files);
}

TEST(PlaybackControllerTest, SnapshotsAreHeldByThePlayingCompositionAndAllReleasedAtTeardown)
{
    auto clones = std::make_shared<std::atomic<int>>(0);
    auto manager = copyingSnapshotManager(clones);
    {
        ControllerRig rig(manager);
        EXPECT_EQ(snapshotFiles(*manager).size(), 2);
        for (int i = 0; i < 5; ++i)
            rig.store.setTracks({mainTrack({segmentOf(rig.first, 0, 1 + 0.1 * i), segmentOf(rig.second, 2, 1)})});
        rig.settle();
        // Exactly the playing composition's two files are held, and it reads them.
        EXPECT_EQ(snapshotFiles(*manager).size(), 2);
        EXPECT_TRUE(manager->snapshotURL(rig.first.assetKey).has_value());
        EXPECT_TRUE(QFileInfo::exists(*manager->snapshotURL(rig.first.assetKey)));
        rig.controller->setPlaybackMode(true);
        rig.controller->play();
        for (int i = 0; i < 10; ++i)
            rig.step();
        EXPECT_TRUE(rig.frameIsCurrent());
    }
    EXPECT_TRUE(snapshotFiles(*manager).isEmpty());
    EXPECT_GE(clones->load(), 2);
}

TEST(PlaybackControllerTest, StoppingAndAnEmptyTimelineKeepTheSnapshotsUntilTheNextRequestReplacesThem)
{
    auto clones = std::make_shared<std::atomic<int>>(0);
    auto manager = copyingSnapshotManager(clones);
    ControllerRig rig(manager);
    ASSERT_EQ(snapshotFiles(*manager).size(), 2);

    rig.controller->stop();
    EXPECT_FALSE(rig.player->currentItem());
    EXPECT_EQ(snapshotFiles(*manager).size(), 2) << "stop keeps them";

    rig.store.setTracks({});
    rig.settle();
    EXPECT_FALSE(rig.player->currentItem());
    EXPECT_EQ(snapshotFiles(*manager).size(), 2) << "the empty build holds its own";
    const std::optional<QString> held = manager->snapshotURL(rig.second.assetKey);
    EXPECT_TRUE(held && QFileInfo::exists(*held));

    rig.store.setTracks({mainTrack({segmentOf(rig.first, 0, 1)})});
    rig.settle();
    EXPECT_TRUE(rig.player->currentItem());
    EXPECT_EQ(snapshotFiles(*manager).size(), 2);
}

TEST(PlaybackControllerTest, AControllerReleasedWhileItsRequestWaitsAppliesNothingAndReleasesItsSnapshots)
{
    auto clones = std::make_shared<std::atomic<int>>(0);
    auto manager = copyingSnapshotManager(clones);
    ControllerRig rig(manager);
    rig.store.setTracks({mainTrack({segmentOf(rig.first, 0, 1.7)})}); // a new request, waiting now
    rig.applied.clear();
    rig.controller.reset();
    ASSERT_TRUE(testing::backgroundWorkSettled());
    EXPECT_TRUE(rig.applied.isEmpty());
    EXPECT_FALSE(rig.player->currentItem());
    EXPECT_TRUE(snapshotFiles(*manager).isEmpty());
}

unsigned centreRgb(const QImage &frame)
{
    return frame.pixel(frame.width() / 2, frame.height() / 2) & 0xFFFFFF;
}

int largestChannelGap(unsigned a, unsigned b)
{
    int gap = 0;
    for (int shift : {0, 8, 16})
        gap = std::max(gap, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return gap;
}

TEST(PlaybackControllerTest, ARealPlayOfADissolveKeepsEveryFrameOnTheAudioClock)
{
    ControllerRig rig;
    SegmentModel outgoing = segmentOf(rig.first, 0, 2);
    outgoing.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1.0};
    rig.store.setTracks({mainTrack({outgoing, segmentOf(rig.second, 2, 1)})});
    rig.settle();
    ASSERT_NEAR(rig.itemSeconds(), 3, 0.05);
    rig.controller->setPlaybackMode(true);
    rig.controller->play();

    double worst = 0;
    for (int i = 0; i < 15; ++i) {
        rig.step();
        const auto shown = rig.player->presentedFrameTime();
        ASSERT_TRUE(shown.has_value());
        worst = std::max(worst, std::abs(shown->seconds() - rig.player->currentTime().seconds()));
    }
    // A seek through the store, then twice the speed.
    rig.store.setPlayhead(1.0);
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.frameIsCurrent() && std::abs(rig.player->currentTime().seconds() - 1.0) < 0.05; }, 10s));
    rig.controller->setPlaybackRate(2);
    for (int i = 0; i < 6; ++i) {
        rig.step();
        const auto shown = rig.player->presentedFrameTime();
        ASSERT_TRUE(shown.has_value());
        worst = std::max(worst, std::abs(shown->seconds() - rig.player->currentTime().seconds()));
    }
    EXPECT_LE(worst, 1.0 / 30 + 1e-6);
    EXPECT_NEAR(rig.store.playhead(), rig.player->currentTime().seconds(), 0.008 + 2.0 / 30);

    // Mid-dissolve (the cut at 2 s) the picture is the exact half-and-half mix of the two clips.
    rig.controller->setPlaybackRate(1);
    rig.player->pause();
    bool sought = false;
    rig.player->seek(CompositionTime::fromSeconds(2.0), CompositionTime::zero(), CompositionTime::zero(),
                     [&sought](bool finished) { sought = finished; });
    ASSERT_TRUE(testing::processEventsUntil([&] { return sought; }, 10s));
    const unsigned blend = centreRgb(rig.player->presentedFrame());
    const unsigned from = testing::colourClipRgb(1);
    const unsigned to = testing::colourClipRgb(0, true);
    for (int shift : {0, 8, 16}) {
        SCOPED_TRACE(shift);
        const int a = int((from >> shift) & 0xFF), b = int((to >> shift) & 0xFF), got = int((blend >> shift) & 0xFF);
        EXPECT_NEAR(got, 0.5 * a + 0.5 * b, 8);
    }
}

// Paused at the middle of a black fade (the cut at 2 s), the player shows black, as the canvas
// and the export do.
TEST(PlaybackControllerTest, APausedPlayerShowsBlackHalfwayThroughABlackFade)
{
    ControllerRig rig;
    SegmentModel outgoing = segmentOf(rig.first, 0, 2);
    outgoing.transition = SegmentTransitionModel{QStringLiteral("Black_Fade"), 1.0};
    rig.store.setTracks({mainTrack({outgoing, segmentOf(rig.second, 2, 1)})});
    rig.settle();
    for (const double at : {1.75, 2.0}) {
        bool sought = false;
        rig.player->seek(CompositionTime::fromSeconds(at), CompositionTime::zero(), CompositionTime::zero(),
                         [&sought](bool finished) { sought = finished; });
        ASSERT_TRUE(testing::processEventsUntil([&] { return sought; }, 10s));
        const unsigned shown = centreRgb(rig.player->presentedFrame());
        if (at == 2.0) {
            for (int shift : {0, 8, 16})
                EXPECT_LE(int((shown >> shift) & 0xFF), 6) << std::hex << shown;
        } else {
            // A quarter in, the outgoing clip at half strength over black.
            const unsigned from = testing::colourClipRgb(1);
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int((shown >> shift) & 0xFF), 0.5 * int((from >> shift) & 0xFF), 10) << std::hex << shown;
        }
    }
}

// A clip's opacity fades in over 2 s and out over 2 s, paused at five times: the white clip is
// presented at the level the fades give it there (over nothing: its colour times its alpha), as
// the canvas and both exports draw it.
TEST(PlaybackControllerTest, APausedPlayerShowsAClipAtTheLevelOfItsOpacityFades)
{
    QTemporaryDir folder;
    const QString white = folder.filePath(QStringLiteral("white.mp4"));
    ASSERT_EQ(testing::runMediaTool("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "color=c=white:s=320x180:r=30:d=6", "-c:v",
                                               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", white}),
              QString());
    ControllerRig rig;
    AssetModel asset = clipAsset(white);
    asset.duration = 6;
    SegmentModel faded = segmentOf(asset, 0, 6);
    faded.opacityFadeIn = 2;
    faded.opacityFadeOut = 2;
    rig.store.assetList().setFallbackAssets({asset});
    rig.store.setTracks({mainTrack({faded})});
    rig.settle();
    for (const int frame : {3, 30, 90, 150, 177}) {
        const double at = frame / 30.0;
        SCOPED_TRACE(at);
        bool sought = false;
        rig.player->seek(CompositionTime::fromSeconds(at), CompositionTime::zero(), CompositionTime::zero(),
                         [&sought](bool finished) { sought = finished; });
        ASSERT_TRUE(testing::processEventsUntil([&] { return sought; }, 10s));
        const QImage presented = rig.player->presentedFrame();
        QImage overBlack(presented.size(), QImage::Format_RGB32);
        overBlack.fill(Qt::black);
        QPainter(&overBlack).drawImage(0, 0, presented);
        const double level = std::min(at / 2, 1.0) * std::min((6 - at) / 2, 1.0);
        EXPECT_NEAR(qRed(overBlack.pixel(overBlack.width() / 2, overBlack.height() / 2)), 255 * level, 4);
    }
}

// After a one-second dissolve at 2 s the incoming clip starts its slot half a second into its
// source, which the window before it showed, and plays the rest of its range (of the file, 2 s,
// without a source end; a trimmed range's, not the file's next second) spread over its whole slot,
// never stopped on its last frame: 1.5 s over 2 s, 0.5 s over 1 s. Its sound follows the same.
TEST(PlaybackControllerTest, APausedPlayerSpreadsTheRestOfAClipAfterATransitionOverItsSlot)
{
    struct Case {
        const char *name;
        double duration;
        std::optional<double> sourceEnd;
        QList<std::pair<double, int>> seconds; // playhead, the second of the reversed clip shown
    };
    const Case cases[] = {
        {"the whole clip", 2, std::nullopt, {{2.55, 0}, {2.6, 0}, {2.8, 1}, {3.6, 1}, {3.95, 1}}},
        {"a trimmed range", 1, 1.0, {{2.55, 0}, {2.75, 0}, {2.95, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        SegmentModel outgoing = segmentOf(rig.first, 0, 2);
        outgoing.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1.0};
        SegmentModel incoming = segmentOf(rig.second, 2, c.duration);
        incoming.sourceEnd = c.sourceEnd;
        rig.store.setTracks({mainTrack({outgoing, incoming})});
        rig.settle();
        for (const auto &[at, second] : c.seconds) {
            SCOPED_TRACE(at);
            bool sought = false;
            rig.player->seek(CompositionTime::fromSeconds(at), CompositionTime::zero(), CompositionTime::zero(),
                             [&sought](bool finished) { sought = finished; });
            ASSERT_TRUE(testing::processEventsUntil([&] { return sought; }, 10s));
            const unsigned shown = centreRgb(rig.player->presentedFrame());
            EXPECT_LT(largestChannelGap(shown, testing::colourClipRgb(second, true)), 11) << std::hex << shown; // the next second lies 22 away
        }
    }
}

// A paused player sought to the very end of the project's timeline, where no clip plays any
// more, or past it, shows the last frame of the clip, pixel for pixel as ffmpeg decodes it, not
// an empty picture.
TEST(PlaybackControllerTest, APausedPlayerSoughtToTheEndOrPastItShowsTheLastFrame)
{
    QTemporaryDir folder;
    const QString clip = testing::makeCameraClip(folder.path(), QStringLiteral("moving.mp4"), 320, 180, 2, 30, 15);
    ASSERT_FALSE(clip.isEmpty());
    const QList<QByteArray> decoded = testing::decodeFramesWithFFmpeg(clip, 320, 180);
    ASSERT_EQ(decoded.size(), 60);
    ControllerRig rig;
    const AssetModel moving = clipAsset(clip);
    rig.store.assetList().setFallbackAssets({rig.first, rig.second, moving});
    rig.store.setTracks({mainTrack({segmentOf(moving, 0, 2)})});
    rig.settle();
    ASSERT_NEAR(rig.itemSeconds(), 2, 1e-3);
    for (const double at : {2.0, 2.5}) {
        SCOPED_TRACE(at);
        bool sought = false;
        rig.player->seek(CompositionTime::fromSeconds(at), CompositionTime::zero(), CompositionTime::zero(),
                         [&sought](bool finished) { sought = finished; });
        ASSERT_TRUE(testing::processEventsUntil([&] { return sought; }, 10s));
        const QImage shown = rig.player->presentedFrame();
        ASSERT_EQ(shown.size(), QSize(320, 180));
        const auto [nearest, difference] = testing::nearestDecodedFrame(shown, decoded, 59, 4);
        EXPECT_EQ(nearest, 59);
        EXPECT_LE(difference, 2.0); // ffmpeg's conversion of the same picture differs by rounding
    }
}

// Inside a transition (the cut at 2 s, the window 1.5 to 2.5 s) the base track is hidden and its
// frames are never decoded; the transition tracks are, and the composed picture is still the
// blend. Before the window the base track is read as usual.
TEST(PlaybackControllerTest, TheBaseTrackHiddenUnderATransitionIsNotDecoded)
{
    for (const QString &type : {QStringLiteral("Dissolve"), QStringLiteral("Wipe_left")}) {
        SCOPED_TRACE(type.toStdString());
        ControllerRig rig;
        SegmentModel outgoing = segmentOf(rig.first, 0, 2);
        outgoing.transition = SegmentTransitionModel{type, 1.0};
        rig.store.setTracks({mainTrack({outgoing, segmentOf(rig.second, 2, 2)})});
        rig.settle();
        const auto item = rig.player->currentItem();
        ASSERT_TRUE(item && item->composition() && item->videoComposition());
        const auto &video = *item->videoComposition();
        const std::shared_ptr<VideoCompositing> compositor = video.customVideoCompositorClass.isEmpty()
                                                                 ? std::make_shared<PlainVideoCompositor>()
                                                                 : VideoCompositorRegistry::make(video.customVideoCompositorClass);
        ASSERT_TRUE(compositor);
        const auto context = std::make_shared<VideoCompositionRenderContext>(QSizeF(320, 180), QTransform());
        CompositionSourceReader reader;
        const auto compose = [&](double seconds) {
            const CompositionTime time = CompositionTime::fromSeconds(seconds);
            std::promise<QImage> made;
            composeFrame(reader, *item->composition(), compositor, context, instructionAt(video, time), time,
                         [&made](QImage frame) { made.set_value(std::move(frame)); });
            return made.get_future().get();
        };

        // The hidden tracks mid-window (the base track, a black background if any): those with a
        // source there and no opacity.
        const CompositionTime middle = CompositionTime::fromSeconds(2.0);
        QList<std::int32_t> hidden;
        QList<std::int32_t> shown;
        for (const auto &layer : instructionAt(video, middle)->layerInstructions()) {
            const auto *track = item->composition()->track(layer->trackID());
            bool playing = false;
            for (const auto &segment : track ? track->segments() : QList<CompositionTrackSegment>())
                playing = playing || (!segment.isEmpty() && segment.target.containsTime(middle));
            if (playing && layer->opacityAt(middle) <= 0)
                hidden.append(layer->trackID());
            else if (playing)
                shown.append(layer->trackID());
        }
        ASSERT_FALSE(hidden.isEmpty());
        ASSERT_EQ(shown.size(), 2);

        for (double at = 1.6; at < 2.45; at += 1.0 / 30)
            ASSERT_FALSE(compose(at).isNull());
        const auto hiddenRead = [&] {
            int read = 0;
            for (const std::int32_t track : hidden)
                read += reader.videoFramesRead(track);
            return read;
        };
        EXPECT_EQ(hiddenRead(), 0);
        for (const std::int32_t track : shown)
            EXPECT_GT(reader.videoFramesRead(track), 20) << track;
        const QImage mid = compose(2.0);
        const unsigned from = testing::colourClipRgb(1);
        const unsigned to = testing::colourClipRgb(0, true);
        const unsigned centre = centreRgb(mid);
        if (type == QStringLiteral("Dissolve")) {
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int((centre >> shift) & 0xFF), 0.5 * int((from >> shift) & 0xFF) + 0.5 * int((to >> shift) & 0xFF), 8);
        } else {
            // Half wiped: one side of the picture is each clip.
            const unsigned left = mid.pixel(mid.width() / 8, mid.height() / 2) & 0xFFFFFF;
            const unsigned right = mid.pixel(mid.width() * 7 / 8, mid.height() / 2) & 0xFFFFFF;
            EXPECT_TRUE((largestChannelGap(left, from) < 24 && largestChannelGap(right, to) < 24)
                        || (largestChannelGap(left, to) < 24 && largestChannelGap(right, from) < 24))
                << std::hex << left << " " << right;
        }
        EXPECT_FALSE(compose(1.0).isNull());
        EXPECT_GT(hiddenRead(), 0);
    }
}

// Playing on from past a one-second dissolve at 3 s, the flash and the beep at 2 s of the clip after
// it are presented together: the clip plays from the half second the window showed, the rest of
// its range (3.5 s) over its 4 s slot, its picture and its sound alike.
TEST(PlaybackControllerTest, PictureAndSoundOfTheClipAfterATransitionArePresentedTogether)
{
    ControllerRig rig;
    QTemporaryDir folder;
    const AssetModel quiet = clipAsset(testing::makeFlashBeepClip(folder.path(), QStringLiteral("a.mp4"), 3, 100));
    const AssetModel flashing = clipAsset(testing::makeFlashBeepClip(folder.path(), QStringLiteral("b.mp4"), 5, 2));
    SegmentModel outgoing = segmentOf(quiet, 0, 3);
    outgoing.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1.0};
    SegmentModel incoming = segmentOf(flashing, 3, 4);
    incoming.sourceEnd = 4;
    rig.store.assetList().setFallbackAssets({quiet, flashing});
    rig.store.setTracks({mainTrack({outgoing, incoming})});
    rig.settle();

    constexpr double from = 3.6;
    const qint64 heardBefore = rig.sink->receivedFrameCount();
    bool sought = false;
    rig.player->seek(CompositionTime::fromSeconds(from), CompositionTime::zero(), CompositionTime::zero(),
                     [&sought](bool finished) { sought = finished; });
    ASSERT_TRUE(testing::processEventsUntil([&] { return sought; }, 10s));
    rig.controller->play();
    double flash = -1;
    for (int i = 0; i < 400 && rig.player->currentTime().seconds() < 5.3; ++i) {
        rig.step();
        const auto shown = rig.player->presentedFrameTime();
        if (flash < 0 && shown && qGray(centreRgb(rig.player->presentedFrame())) > 128)
            flash = shown->seconds();
    }
    const std::vector<qint16> heard = rig.sink->receivedSamples();
    double beep = -1;
    for (size_t frame = size_t(heardBefore); frame < heard.size() / 2 && beep < 0; ++frame)
        if (std::abs(int(heard[frame * 2])) > 3277)
            beep = from + double(frame - size_t(heardBefore)) / AudioOutput::sampleRate;
    EXPECT_NEAR(flash, 3 + 1.5 / 0.875, 1.5 / 30);
    EXPECT_NEAR(beep, flash, 1.5 / 30);
}

// A clip with ten seconds of media before its in-point (its range 10 to 14 s), played on from past
// a one-second dissolve into it at 3 s, plays at its own speed: its flashes and beeps, a second
// apart in its source, are presented a second apart and together.
TEST(PlaybackControllerTest, AClipWithMediaBeforeItsInPointPlaysAtItsOwnSpeedAfterATransition)
{
    ControllerRig rig;
    QTemporaryDir folder;
    const AssetModel quiet = clipAsset(testing::makeFlashBeepClip(folder.path(), QStringLiteral("a.mp4"), 3, 100));
    const AssetModel flashing = clipAsset(testing::makeFlashBeepClip(folder.path(), QStringLiteral("b.mp4"), 16, 0.25, 1));
    SegmentModel outgoing = segmentOf(quiet, 0, 3);
    outgoing.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1.0};
    SegmentModel incoming = segmentOf(flashing, 3, 4);
    incoming.sourceStart = 10;
    incoming.sourceEnd = 14;
    rig.store.assetList().setFallbackAssets({quiet, flashing});
    rig.store.setTracks({mainTrack({outgoing, incoming})});
    rig.settle();

    constexpr double from = 3.6;
    const qint64 heardBefore = rig.sink->receivedFrameCount();
    bool sought = false;
    rig.player->seek(CompositionTime::fromSeconds(from), CompositionTime::zero(), CompositionTime::zero(),
                     [&sought](bool finished) { sought = finished; });
    ASSERT_TRUE(testing::processEventsUntil([&] { return sought; }, 10s));
    rig.controller->play();
    QList<double> flashes;
    bool bright = false;
    for (int i = 0; i < 800 && rig.player->currentTime().seconds() < 5.6; ++i) {
        rig.step();
        const auto shown = rig.player->presentedFrameTime();
        const bool now = shown && qGray(centreRgb(rig.player->presentedFrame())) > 128;
        if (now && !bright)
            flashes << shown->seconds();
        bright = now;
    }
    const std::vector<qint16> heard = rig.sink->receivedSamples();
    QList<double> beeps;
    size_t lastLoud = 0;
    for (size_t frame = size_t(heardBefore); frame < heard.size() / 2; ++frame) {
        if (std::abs(int(heard[frame * 2])) <= 3277)
            continue;
        if (beeps.isEmpty() || frame - lastLoud > AudioOutput::sampleRate / 100)
            beeps << from + double(frame - size_t(heardBefore)) / AudioOutput::sampleRate;
        lastLoud = frame;
    }
    // Its source's 11.25 and 12.25 s.
    testing::expectFlashesWithBeepsASecondApart(flashes, beeps, 4.25, 2);
}

// The middle of a one-second dissolve from red to blue at 1080p is the half mix of the two clips'
// pictures as ffmpeg decodes them, within a few levels, as the canvas and both exports draw it:
// of pure colours, and of colours whose YUV holds more than RGB can.
TEST(PlaybackControllerTest, TheMiddleOfADissolveIsTheHalfMixOfItsClips)
{
    QTemporaryDir folder;
    for (const bool beyondRGB : {false, true}) {
        SCOPED_TRACE(beyondRGB ? "beyond RGB" : "pure colours");
        const testing::DissolveColourClips clips = testing::makeDissolveColourClips(folder.path(), beyondRGB);
        ASSERT_FALSE(clips.red.isEmpty() || clips.blue.isEmpty());
        ControllerRig rig;
        const QList<AssetModel> assets{clipAsset(clips.red), clipAsset(clips.blue)};
        SegmentModel outgoing = segmentOf(assets[0], 0, 2);
        outgoing.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1.0};
        rig.store.setDraftSize(1920, 1080, 30);
        rig.store.assetList().setFallbackAssets(assets);
        rig.store.setTracks({mainTrack({outgoing, segmentOf(assets[1], 2, 2)})});
        rig.settle();
        bool sought = false;
        rig.player->seek(CompositionTime::fromSeconds(2.0), CompositionTime::zero(), CompositionTime::zero(),
                         [&sought](bool finished) { sought = finished; });
        ASSERT_TRUE(testing::processEventsUntil([&] { return sought; }, 10s));
        const unsigned shown = centreRgb(rig.player->presentedFrame());
        EXPECT_LE(largestChannelGap(shown, clips.halfMix), 4) << std::hex << shown << " " << clips.halfMix;
    }
}

// Out of playback mode the player stays where it was, and once the playhead rests half a second
// (not while it moves) its decoders are readied there, the file shown there opened and read to it;
// nothing is shown meanwhile. Play then starts there, from those decoders, on the right frame.
TEST(PlaybackControllerTest, OutOfPlaybackModeThePlayerIsReadiedWhereThePlayheadRests)
{
    const auto shared = std::make_shared<ManualClock>();
    const ScopedSharedClock useShared(shared);
    ControllerRig rig;
    // The still at the item's start, of the first clip.
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.player->presentedFrameTime() && !rig.player->isComposingFrame(); }, 10s));
    ASSERT_EQ(rig.player->openFileCount(), 1);
    const auto rest = [&](int milliseconds) {
        shared->advance(std::chrono::milliseconds(milliseconds));
        testing::runEventsPostedSoFar();
    };
    for (const double playhead : {2.5, 2.8, 3.2}) {
        rig.store.setPlayhead(playhead);
        rest(300);
    }
    EXPECT_EQ(rig.player->openFileCount(), 1) << "readied while the playhead moved";
    rest(250);
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.player->openFileCount() == 2; }, 10s));
    EXPECT_EQ(rig.player->currentTime().seconds(), 0);
    ASSERT_TRUE(rig.player->presentedFrameTime());
    EXPECT_EQ(rig.player->presentedFrameTime()->seconds(), 0);

    rig.controller->setPlaybackMode(true);
    rig.controller->play();
    rig.step();
    ASSERT_TRUE(rig.player->presentedFrameTime());
    EXPECT_NEAR(rig.player->presentedFrameTime()->seconds(), 3.2, 1.0 / 30 + 1e-6);
    const unsigned shown = centreRgb(rig.player->presentedFrame());
    EXPECT_LT(largestChannelGap(shown, testing::colourClipRgb(1, true)), 11) << std::hex << shown;
}

// A project just opened, the player's surface hidden (the edit canvas shows its stills): the
// decoders of the frame at the playhead are readied at once, where they waited for the head to
// rest half a second and a Play pressed as the project opened found them cold; the clip after the
// cut is readied once the head has rested. Play then starts there, on the right frame.
TEST(PlaybackControllerTest, AProjectJustOpenedHasThePlayerReadiedAtThePlayheadAtOnce)
{
    const auto shared = std::make_shared<ManualClock>();
    const ScopedSharedClock useShared(shared);
    ControllerRig rig(nullptr, false);
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.player->openFileCount() == 1; }, 10s))
        << "not readied before the head has rested";
    EXPECT_FALSE(rig.player->presentedFrameTime()) << "a still composed for a hidden surface";
    rig.store.setPlayhead(1.5);
    shared->advance(std::chrono::milliseconds(600));
    testing::runEventsPostedSoFar();
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.player->openFileCount() == 2; }, 10s))
        << "the clip after the cut is not readied once the head rests";

    rig.player->setShowsFrames(true);
    rig.controller->setPlaybackMode(true);
    rig.controller->play();
    rig.step();
    ASSERT_TRUE(rig.player->presentedFrameTime());
    EXPECT_NEAR(rig.player->presentedFrameTime()->seconds(), 1.5, 1.0 / 30 + 1e-6);
    const unsigned shown = centreRgb(rig.player->presentedFrame());
    EXPECT_LT(largestChannelGap(shown, testing::colourClipRgb(1)), 11) << std::hex << shown;
}

// Resting before a cut, the clip after it is readied as well (its file opened and read to its
// first frame), so that a Play from there has nothing to decode from a key frame when the cut
// comes; played, the cut shows that clip from its first frame on.
TEST(PlaybackControllerTest, OutOfPlaybackModeTheClipComingSoonAfterTheRestingPlayheadIsReadiedToo)
{
    const auto shared = std::make_shared<ManualClock>();
    const ScopedSharedClock useShared(shared);
    ControllerRig rig;
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.player->presentedFrameTime() && !rig.player->isComposingFrame(); }, 10s));
    ASSERT_EQ(rig.player->openFileCount(), 1);
    rig.store.setPlayhead(1.5);
    shared->advance(std::chrono::milliseconds(600));
    testing::runEventsPostedSoFar();
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.player->openFileCount() == 2; }, 10s))
        << "the clip after the cut is not readied";
    ASSERT_TRUE(rig.player->presentedFrameTime());
    EXPECT_EQ(rig.player->presentedFrameTime()->seconds(), 0);

    rig.controller->setPlaybackMode(true);
    rig.controller->play();
    for (int step = 0; step < 120 && rig.player->currentTime().seconds() < 2.0 + 1e-6; ++step)
        rig.step();
    ASSERT_TRUE(rig.player->presentedFrameTime());
    EXPECT_GE(rig.player->presentedFrameTime()->seconds(), 2.0 - 1e-6);
    const unsigned shown = centreRgb(rig.player->presentedFrame());
    EXPECT_LT(largestChannelGap(shown, testing::colourClipRgb(0, true)), 11) << std::hex << shown;
}

} // namespace
} // namespace quorvel

