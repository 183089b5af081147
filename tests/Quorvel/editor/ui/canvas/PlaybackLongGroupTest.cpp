// The canvas playing a draft of camera media as encoders write it by default (one key frame in
// 250 pictures), each clip coming in far into its group of pictures under a dissolve: every
// picture and every sound of a counted flash-and-beep clip, at the times the player presents them
// around each transition, at 1x, 2x and 4x, on the player's manual clock.
#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/PlaybackTransportBar.h"
#include "platform/composition/MutableComposition.h"
#include "platform/foundation/ManualClock.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/CompositionSourceReader.h"
#include "platform/player/PlayerItem.h"
#include "platform/player/SoftwarePlayer.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <span>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

constexpr double kTransitionSeconds = 1;
// The draft: the clip from 1 s for 3 s, dissolving into it from 6.3 s for 3 s (189 frames at 30p
// past its only key frame before), dissolving into it from 3.7 s for 2 s played at half its speed.
struct DraftClip {
    double start;
    double duration;
    double sourceStart;
    double speed;
};
constexpr DraftClip kClips[] = {{0, 3, 1, 1}, {3, 3, 6.3, 1}, {6, 2, 3.7, 0.5}};
constexpr double kCuts[] = {3, 6};
constexpr double kDraftSeconds = 8;

bool inTransition(double seconds)
{
    return std::any_of(std::begin(kCuts), std::end(kCuts), [&](double cut) {
        return std::abs(seconds - cut) < kTransitionSeconds / 2 + 1e-6;
    });
}

// The frame number a picture of the counted clip shows (drawn at any size), and whether it flashes.
int shownFrameNumber(const QImage &picture)
{
    if (picture.isNull())
        return -1;
    int number = 0;
    for (int bit = 0; bit < 10; ++bit) {
        const QPoint at(int((bit + 0.5) * picture.width() / 10), picture.height() / 4);
        if (qGray(picture.pixel(at)) > 128)
            number |= 1 << bit;
    }
    return number;
}

bool showsFlash(const QImage &picture)
{
    return !picture.isNull() && qGray(picture.pixel(picture.width() / 2, picture.height() * 3 / 4)) > 128;
}

// What the player presented: each frame's time, number and flash.
struct Presented {
    double seconds;
    int number;
    bool flash;
};

class PlaybackLongGroup : public ::testing::Test {
protected:
    static QString clip(int fps)
    {
        static std::map<int, QString> made;
        static ScratchDir folder;
        if (!made.count(fps))
            made[fps] = makeCountedFlashBeepClip(folder.path(), QStringLiteral("counted-%1.mp4").arg(fps), 12, fps);
        return made[fps];
    }

    // The page opened on the draft in edit mode, its playhead at `playhead`, as a project opens.
    void openPage(int fps, double playhead = 0, std::span<const DraftClip> clips = kClips)
    {
        const QString path = clip(fps);
        ASSERT_FALSE(path.isEmpty());
        clipPath = path;
        PreviewFrameLoader::Limits limits;
        limits.mediaDirectory = dir.filePath(QStringLiteral("media"));
        loader = PreviewFrameLoader::create(limits);
        store.playback().setFrameLoader(loader);
        store.setDraftSize(320, 180, fps);
        AssetModel asset;
        asset.assetKey = QUuid::createUuid();
        asset.type = AssetModelType::video;
        asset.duration = 12;
        asset.fileURL = QUrl::fromLocalFile(path);
        asset.workspaceContentMD5 = QStringLiteral("counted-%1").arg(fps);
        asset.hasAudioTrack = true;
        store.assetList().setAssets({AssetModel::make(asset)});
        QList<SegmentModel> segments;
        for (const auto &part : clips) {
            SegmentModel segment;
            segment.id = QUuid::createUuid();
            segment.type = AssetModelType::video;
            segment.trackName = QStringLiteral("Video 1");
            segment.targetStart = part.start;
            segment.duration = part.duration;
            segment.sourceStart = part.sourceStart;
            segment.sourceEnd = part.sourceStart + part.duration * part.speed;
            segment.speed = part.speed;
            segment.assetKey = asset.assetKey;
            if (&part != &clips.back())
                segment.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), kTransitionSeconds};
            segments.append(SegmentModel::make(segment));
        }
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video 1"), std::nullopt,
                                             std::nullopt, segments)});
        store.setPlayhead(playhead);
        view = std::make_unique<CanvasView>(store, QSizeF(320, 180), [clock = clock] {
            SoftwarePlayer::Options options;
            options.clock = clock;
            options.makeAudioOutput = [clock] { return std::make_unique<NullAudioSink>(clock); };
            return std::make_shared<MultisourcePlaybackController>(std::make_shared<SoftwarePlayer>(options));
        });
        view->resize(400, 320);
        view->show();
        ASSERT_TRUE(canvasSpinUntil([&] { return view->playbackController()->pendingRequestCount() == 0; }));
    }

    void play(int fps, float rate)
    {
        openPage(fps);
        if (HasFatalFailure())
            return;
        view->playbackController()->setPlaybackRate(rate);
        view->playbackTransportBar()->playbackButton()->click();
        SoftwarePlayer &player = *view->playbackController()->player();
        // Playing once the first frame is composed as playing composes them.
        ASSERT_TRUE(canvasSpinUntil([&] { return store.playback().isPlaybackOutputReady(); }));
        sink = static_cast<NullAudioSink *>(&player.audioOutput());
        // A tick of the clock at a time, each waited for until the frame due then is on screen.
        const auto tick = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(1.0 / fps));
        const double frame = 1.0 / fps;
        const double end = player.currentItem()->duration().seconds();
        ASSERT_GT(end, kDraftSeconds - 0.5);
        for (int step = 0; player.currentTime().seconds() < end - 2 * rate * frame; ++step) {
            ASSERT_TRUE(store.playback().isPlaying() && step < 2 * kDraftSeconds * fps)
                << "stopped at " << player.currentTime().seconds() << " after " << step << " ticks";
            // The sink plays only what it holds: the sound of the tick is there before it passes.
            ASSERT_TRUE(canvasSpinUntil([&] {
                const bool allRead = player.soundSentUntil() >= end && !player.isReadingSound();
                return allRead || sink->queuedSeconds() >= frame - 1e-9;
            })) << "no sound for the tick at " << player.currentTime().seconds();
            clock->advance(tick);
            const bool due = canvasSpinUntil([&] {
                const double now = player.currentTime().seconds();
                const auto shown = player.presentedFrameTime();
                return shown && std::abs(shown->seconds() - std::floor(now / frame + 1e-6) * frame) < 1e-3;
            });
            ASSERT_TRUE(due) << "the frame due at " << player.currentTime().seconds() << " never came; "
                             << (player.presentedFrameTime() ? player.presentedFrameTime()->seconds() : -1) << " on screen";
            const double at = player.presentedFrameTime()->seconds();
            if (presented.empty() || at > presented.back().seconds + 1e-6)
                presented.push_back({at, shownFrameNumber(player.presentedFrame()), showsFlash(player.presentedFrame())});
        }
        composition = player.currentItem()->composition();
    }

    // The clip's frame its own track shows at `seconds`, from the composition the player plays.
    int expectedNumber(double seconds, int fps) const
    {
        for (const MutableCompositionTrack *track : composition->tracks(CompositionMediaType::video))
            for (const CompositionTrackSegment &segment : track->segments())
                if (!segment.isEmpty() && segment.sourcePath == clipPath && segment.target.containsTime(CompositionTime::fromSeconds(seconds)))
                    return int(std::floor(sourceSecondsAt(segment, CompositionTime::fromSeconds(seconds)) * fps + 1e-3));
        return -1;
    }

    // The composition times the beeps heard begin (loud after 10 ms of quiet), outside the
    // transitions.
    std::vector<double> beepsHeard(float rate) const
    {
        std::vector<double> starts;
        const std::vector<qint16> heard = sink->receivedSamples();
        std::optional<size_t> lastLoud;
        for (size_t frame = 0; frame < heard.size() / 2; ++frame) {
            if (std::abs(int(heard[frame * 2])) <= 3277)
                continue;
            const double at = double(rate) * double(frame) / AudioOutput::sampleRate;
            if ((!lastLoud || frame - *lastLoud > AudioOutput::sampleRate / 100) && !inTransition(at))
                starts.push_back(at);
            lastLoud = frame;
        }
        return starts;
    }

    // The presented times the flashes begin, outside the transitions.
    std::vector<double> flashesShown() const
    {
        std::vector<double> starts;
        for (size_t k = 0; k < presented.size(); ++k)
            if (presented[k].flash && (k == 0 || !presented[k - 1].flash) && !inTransition(presented[k].seconds))
                starts.push_back(presented[k].seconds);
        return starts;
    }

    ScratchDir dir;
    std::shared_ptr<PreviewFrameLoader> loader;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    EditorStore store;
    std::unique_ptr<CanvasView> view;
    NullAudioSink *sink = nullptr;
    std::vector<Presented> presented;
    std::shared_ptr<const MutableComposition> composition;
    QString clipPath;

    void TearDown() override
    {
        view.reset();
        const std::weak_ptr<PreviewFrameLoader> weak = loader;
        store.playback().setFrameLoader(nullptr);
        loader.reset();
        canvasSpinUntil([&] { return weak.expired(); });
    }
};

// At 1x every frame is presented at its time, 30p and 60p alike, each the picture of its time;
// around each transition the clip coming in (far into its group of pictures) shows from its first
// frame on; every beep is heard where the clip beeps at its time, in the clip played slower than
// its media too, and every flash within three frames of when it is seen.
// Played fast, a frame in two or four is presented, each a picture of its time or of one before it
// (a source trailing the clock shows its newest picture, up to a second of wall time late), never
// one after it, never going back; at 2x each beep is heard where the clip beeps, at 4x nothing is
// heard.
TEST_F(PlaybackLongGroup, EveryPictureAndSoundIsPresentedAtItsTimeAroundEachTransition)
{
    const struct {
        const char *name;
        int fps;
        float rate;
        int framesBefore; // how many frames before its time a picture may be
    } cases[] = {{"30p at 1x", 30, 1, 0}, {"60p at 1x", 60, 1, 0}, {"30p at 2x", 30, 2, 2 * 30}, {"30p at 4x", 30, 4, 4 * 30}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        presented.clear();
        play(c.fps, c.rate);
        if (HasFatalFailure())
            return;
        const double frame = 1.0 / c.fps;
        ASSERT_GT(presented.size(), size_t(kDraftSeconds / (c.rate * frame) * 0.9));
        for (size_t k = 1; k < presented.size(); ++k) {
            SCOPED_TRACE(presented[k].seconds);
            // Each frame due, a frame or the rate's stride after the one before.
            EXPECT_NEAR(presented[k].seconds - presented[k - 1].seconds, c.rate * frame, 1e-3);
            if (inTransition(presented[k].seconds))
                continue;
            const int expected = expectedNumber(presented[k].seconds, c.fps);
            EXPECT_LE(presented[k].number, expected);
            EXPECT_GE(presented[k].number, expected - c.framesBefore);
            if (!inTransition(presented[k - 1].seconds) && expectedNumber(presented[k - 1].seconds, c.fps) < expected) {
                EXPECT_GE(presented[k].number, presented[k - 1].number);
            }
        }
        // Around each transition: the last frame before it and the first after it are presented,
        // each the picture of its time.
        for (const double cut : kCuts) {
            const auto after = std::find_if(presented.begin(), presented.end(), [&](const Presented &p) {
                return p.seconds >= cut + kTransitionSeconds / 2 - 1e-6;
            });
            ASSERT_TRUE(after != presented.begin() && after != presented.end()) << cut;
            const auto before = std::find_if(presented.begin(), presented.end(), [&](const Presented &p) {
                return p.seconds >= cut - kTransitionSeconds / 2 - 1e-6;
            });
            for (const auto &shown : {*std::prev(before), *after}) {
                SCOPED_TRACE(shown.seconds);
                EXPECT_LT(std::abs(shown.seconds - (shown.seconds < cut ? cut - kTransitionSeconds / 2 : cut + kTransitionSeconds / 2)),
                          c.rate * frame + 1e-6);
                EXPECT_LE(shown.number, expectedNumber(shown.seconds, c.fps));
                EXPECT_GE(shown.number, expectedNumber(shown.seconds, c.fps) - c.framesBefore);
            }
        }
        const std::vector<double> flashes = flashesShown();
        const std::vector<double> beeps = beepsHeard(c.rate);
        // A flash lasts three frames of 30p: at 4x a frame in four is presented, and some fall between.
        EXPECT_GE(flashes.size(), size_t(c.rate <= 2 ? 8 : 4));
        if (c.rate > 2) {
            EXPECT_TRUE(beeps.empty());
            continue;
        }
        // Each beep is heard where the clip beeps at its time, within two frames of the rate.
        EXPECT_GE(beeps.size(), size_t(8));
        for (const double beep : beeps) {
            const double inClip = double(expectedNumber(beep, c.fps)) / c.fps;
            EXPECT_LT(std::abs(std::remainder(inClip, 0.5)), 2 * c.rate * frame + 1e-6) << "a beep heard at " << beep;
        }
        if (c.rate > 1)
            continue;
        // A flash is seen from the first frame at or after its start: in a clip played slower than
        // its media, a frame of the clip lasts more than a frame of the draft.
        for (const double flash : flashes) {
            const auto heard = std::find_if(beeps.begin(), beeps.end(), [&](double beep) { return std::abs(beep - flash) <= 3 * frame; });
            EXPECT_NE(heard, beeps.end()) << "no beep heard with the flash seen at " << flash;
        }
        view.reset();
    }
}

// The first Play after the project opens, the playhead resting far into a long group of 60p
// pictures, starts from what the page readied at rest: it moves on the first tick of the clock,
// decoding no more than the few pictures left of that readying and the tick's own, where a player
// readied only once Play is pressed builds the composition then and decodes from the key frame.
TEST_F(PlaybackLongGroup, FirstPlayAfterOpeningMovesFromThePicturesReadiedAtRest)
{
    constexpr int fps = 60;
    constexpr double playhead = 2; // 3 s into the clip: 180 pictures past its key frame
    constexpr DraftClip clip[] = {{0, 4, 1, 1}};
    openPage(fps, playhead, clip);
    if (HasFatalFailure())
        return;
    SoftwarePlayer &player = *view->playbackController()->player();
    // Readied at rest: the still at the clip's start, then the group decoded on to the playhead
    // (113 pictures in all: those nothing refers to before the playhead are passed over).
    ASSERT_TRUE(canvasSpinUntil([&] { return player.videoPicturesDecoded() >= 100; }))
        << "nothing readied at rest: " << player.videoPicturesDecoded() << " pictures decoded";
    const quint64 readied = player.videoPicturesDecoded();
    view->playbackTransportBar()->playbackButton()->click();
    ASSERT_TRUE(canvasSpinUntil([&] { return store.playback().isPlaybackOutputReady(); }));
    const auto *sound = static_cast<NullAudioSink *>(&player.audioOutput());
    // The clock moves a tick once the sink holds that tick's sound, as a device plays it.
    ASSERT_TRUE(canvasSpinUntil([&] { return sound->queuedSeconds() >= 1.0 / fps - 1e-9; })) << "no sound";
    clock->advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(1.0 / fps)));
    ASSERT_TRUE(canvasSpinUntil([&] {
        const auto shown = player.presentedFrameTime();
        return shown && shown->seconds() > playhead + 1e-6;
    })) << "the picture never moved";
    composition = player.currentItem()->composition();
    EXPECT_EQ(shownFrameNumber(player.presentedFrame()), expectedNumber(player.presentedFrameTime()->seconds(), fps));
    EXPECT_LT(player.videoPicturesDecoded() - readied, quint64(fps / 2))
        << "pictures decoded between the click and the first moving frame";
}

} // namespace
