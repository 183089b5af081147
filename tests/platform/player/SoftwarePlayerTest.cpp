#include "tests/platform/player/PlayerTestMedia.h"

namespace quorvel {
namespace {

TEST(SoftwarePlayerTest, ShowsFramesOnTheAudioClockThroughSeeksAndPausesAtTheEnd)
{
    PlayerRig rig;
    auto item = std::make_shared<PlayerItem>(compositionOf(playerMedia().colourClip, CompositionMediaType::video, 3));
    rig.player->replaceCurrentItem(item);
    int ends = 0;
    QObject::connect(rig.player.get(), &SoftwarePlayer::itemDidPlayToEndTime, [&ends](PlayerItem *) { ++ends; });
    int observed = 0;
    rig.player->addPeriodicTimeObserver(CompositionTime::fromSeconds(1.0 / 30), [&observed](const CompositionTime &) { ++observed; });

    rig.player->play();
    EXPECT_NE(rig.player->timeControlStatus(), SoftwarePlayer::TimeControlStatus::paused);
    rig.runUntil([&] { return rig.player->currentTime().seconds() >= 0.5; });
    EXPECT_EQ(rig.player->timeControlStatus(), SoftwarePlayer::TimeControlStatus::playing);
    EXPECT_TRUE(rig.frameIsCurrent());
    EXPECT_NEAR(rig.player->currentTime().seconds(), rig.sink->playedSeconds(), 1.0 / 30);
    EXPECT_TRUE(closeColour(rgbAt(rig.player->presentedFrame()), testing::colourClipRgb(0)));
    EXPECT_GT(observed, 10);

    bool seekFinished = false;
    rig.player->seek(CompositionTime::fromSeconds(1.5), CompositionTime::zero(), CompositionTime::zero(),
                     [&seekFinished](bool finished) { seekFinished = finished; });
    ASSERT_TRUE(testing::processEventsUntil([&] { return seekFinished; }, 10s));
    EXPECT_NEAR(rig.player->presentedFrameTime()->seconds(), 1.5, 1.0 / 30);
    EXPECT_TRUE(closeColour(rgbAt(rig.player->presentedFrame()), testing::colourClipRgb(1)));

    // At 2× the item moves twice as far as the output plays, whatever the output's start-up.
    rig.player->setRate(2.0f);
    const double before = rig.player->currentTime().seconds();
    for (int i = 0; i < 9; ++i)
        rig.step();
    EXPECT_GT(rig.player->currentTime().seconds() - before, 0.3);
    EXPECT_NEAR(rig.player->currentTime().seconds() - before, 2 * rig.sink->playedSeconds(), 1e-6);
    EXPECT_TRUE(rig.frameIsCurrent());

    rig.runUntil([&] { return ends > 0; });
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(rig.player->rate(), 0.0f);
    EXPECT_EQ(rig.player->timeControlStatus(), SoftwarePlayer::TimeControlStatus::paused);
    EXPECT_NEAR(rig.player->currentTime().seconds(), 3.0, 1e-3);
}

// The tone's left channel: how often it crosses zero upwards per second.
double dominantFrequency(const std::vector<qint16> &stereo, int sampleRate)
{
    int crossings = 0;
    const size_t frames = stereo.size() / 2;
    for (size_t i = 1; i < frames; ++i)
        if (stereo[(i - 1) * 2] < 0 && stereo[i * 2] >= 0)
            ++crossings;
    return frames ? crossings / (double(frames) / sampleRate) : 0;
}

TEST(SoftwarePlayerTest, PlaysTwiceAsFastWithHalfTheSamplesAtTheSamePitch)
{
    struct Case {
        const char *name;
        float rate;
        double expectedOutputSeconds;
    };
    for (const Case &c : {Case{"normal speed", 1.0f, 3.0}, Case{"double speed keeps the pitch", 2.0f, 1.5}}) {
        SCOPED_TRACE(c.name);
        PlayerRig rig;
        rig.player->replaceCurrentItem(
            std::make_shared<PlayerItem>(compositionOf(playerMedia().toneClip, CompositionMediaType::audio, 3)));
        bool ended = false;
        QObject::connect(rig.player.get(), &SoftwarePlayer::itemDidPlayToEndTime, [&ended](PlayerItem *) { ended = true; });
        rig.player->setRate(c.rate);
        rig.runUntil([&] { return ended; });
        ASSERT_TRUE(ended);
        testing::processEventsUntil([] { return false; }, 200ms);
        const std::vector<qint16> heard = rig.sink->receivedSamples();
        const double seconds = double(heard.size() / 2) / AudioOutput::sampleRate;
        EXPECT_NEAR(seconds, c.expectedOutputSeconds, c.expectedOutputSeconds * 0.05);
        EXPECT_NEAR(dominantFrequency(heard, AudioOutput::sampleRate), 440, 15);
    }
}

TEST(SoftwarePlayerTest, EverySpeedOfThePickerMovesThePlayheadAtItsPace)
{
    struct Case {
        const char *name;
        float rate;
        bool withSound;
    };
    for (const Case &c : {Case{"4x with sound", 4.0f, true}, Case{"4x, pictures only", 4.0f, false},
                          Case{"half speed with sound", 0.5f, true}, Case{"half speed, pictures only", 0.5f, false},
                          Case{"8x, past what one stage of the tempo filter takes", 8.0f, true}}) {
        SCOPED_TRACE(c.name);
        PlayerRig rig;
        auto composition = compositionOf(playerMedia().colourClip, CompositionMediaType::video, 3);
        if (c.withSound) {
            const auto tone = MediaAsset::open(playerMedia().toneClip);
            ASSERT_TRUE(tone.ok());
            const auto source = CompositionSourceTrack::audio(*tone.value());
            ASSERT_TRUE(source.has_value());
            ASSERT_FALSE(composition->addMutableTrack(CompositionMediaType::audio)
                             ->insertTimeRange({CompositionTime::zero(), CompositionTime::fromSeconds(3)}, *source, CompositionTime::zero())
                             .has_value());
        }
        rig.player->replaceCurrentItem(std::make_shared<PlayerItem>(composition));
        ASSERT_TRUE(testing::processEventsUntil([&] { return rig.player->presentedFrameTime().has_value(); }, 10s));
        rig.player->setRate(c.rate);
        // The clock starts with the first frame composed at this pace.
        ASSERT_TRUE(testing::processEventsUntil(
            [&] { return rig.player->timeControlStatus() == SoftwarePlayer::TimeControlStatus::playing; }, 10s));
        // Ten ticks of the clock: the output plays about a third of a second, and the playhead
        // moves the rate times as far.
        for (int i = 0; i < 10; ++i)
            rig.step();
        EXPECT_EQ(rig.player->timeControlStatus(), SoftwarePlayer::TimeControlStatus::playing);
        EXPECT_GE(rig.sink->playedSeconds(), 9 * SoftwarePlayer::tickSeconds - 1e-6);
        EXPECT_NEAR(rig.player->currentTime().seconds(), c.rate * rig.sink->playedSeconds(), 1e-6);
        EXPECT_TRUE(rig.frameIsCurrent());
    }
}

TEST(SoftwarePlayerTest, AClipPlayedWithoutAVideoCompositionStandsAsItsTrackIsTurned)
{
    QTemporaryDir folder;
    const QString clip = testing::makeRotatedClip(folder.path());
    ASSERT_FALSE(clip.isEmpty());
    // ffmpeg shows the 320 × 240 pattern turned a quarter clockwise.
    const QList<QByteArray> upright = testing::decodeFramesWithFFmpeg(clip, 240, 320);
    ASSERT_EQ(upright.size(), 30);
    const auto asset = MediaAsset::open(clip);
    ASSERT_TRUE(asset.ok());
    const auto source = CompositionSourceTrack::video(*asset.value());
    ASSERT_TRUE(source.has_value());
    auto composition = std::make_shared<MutableComposition>();
    MutableCompositionTrack *track = composition->addMutableTrack(CompositionMediaType::video);
    track->setPreferredTransform(source->preferredTransform);
    ASSERT_FALSE(track->insertTimeRange({CompositionTime::zero(), CompositionTime::fromSeconds(1)}, *source, CompositionTime::zero())
                     .has_value());

    PlayerRig rig;
    rig.player->replaceCurrentItem(std::make_shared<PlayerItem>(composition));
    rig.player->play();
    for (int i = 0; i < 6; ++i)
        rig.step();
    const QImage shown = rig.player->presentedFrame();
    ASSERT_EQ(shown.size(), QSize(240, 320));
    const int index = int(std::floor(rig.player->presentedFrameTime()->seconds() * 30 + 1e-6));
    EXPECT_LT(testing::nearestDecodedFrame(shown, upright, index).second, kConversionTolerance * 2);
}

TEST(SoftwarePlayerTest, MutedPlaybackSendsSilenceAndAReplacedItemClosesItsFiles)
{
    PlayerRig rig;
    rig.player->replaceCurrentItem(
        std::make_shared<PlayerItem>(compositionOf(playerMedia().toneClip, CompositionMediaType::audio, 3)));
    rig.player->setMuted(true);
    rig.player->play();
    for (int i = 0; i < 15; ++i)
        rig.step();
    testing::processEventsUntil([&] { return rig.sink->receivedFrameCount() > 0; }, 5s);
    const auto heard = rig.sink->receivedSamples();
    ASSERT_FALSE(heard.empty());
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](qint16 s) { return s == 0; }));
    EXPECT_GT(rig.player->openFileCount(), 0);

    rig.player->replaceCurrentItem(nullptr);
    EXPECT_TRUE(testing::processEventsUntil([&] { return rig.player->openFileCount() == 0; }, 5s));
}

// The output holds most of a second ahead: muting while playing is heard at once, not once
// that has played out, and the clock plays on.
TEST(SoftwarePlayerTest, MutingWhilePlayingSilencesTheSoundAtOnce)
{
    PlayerRig rig;
    rig.player->replaceCurrentItem(
        std::make_shared<PlayerItem>(compositionOf(playerMedia().toneClip, CompositionMediaType::audio, 3)));
    rig.player->play();
    for (int i = 0; i < 10; ++i)
        rig.step();
    const double before = rig.player->currentTime().seconds();
    const qint64 sentBefore = rig.sink->receivedFrameCount();
    rig.player->setMuted(true);
    for (int i = 0; i < 5; ++i)
        rig.step();
    EXPECT_NEAR(rig.player->currentTime().seconds() - before, 5 * SoftwarePlayer::tickSeconds, 1.0 / 30);
    // What the output plays now is what was sent after the mute: silence only.
    const auto heard = rig.sink->receivedSamples();
    ASSERT_GT(qint64(heard.size()) / 2, sentBefore);
    EXPECT_LE(rig.sink->queuedSeconds(), double(qint64(heard.size()) / 2 - sentBefore) / AudioOutput::sampleRate + 1e-6);
    EXPECT_TRUE(std::all_of(heard.begin() + sentBefore * 2, heard.end(), [](qint16 s) { return s == 0; }));
}

TEST(SoftwarePlayerTest, APlayerDestroyedWhileAFrameIsBeingMadeRunsNothingAfterwards)
{
    auto clock = std::make_shared<ManualClock>();
    int observed = 0;
    int frames = 0;
    {
        SoftwarePlayer::Options options;
        options.clock = clock;
        options.makeAudioOutput = [clock] { return std::make_unique<NullAudioSink>(clock); };
        SoftwarePlayer player(options);
        player.replaceCurrentItem(
            std::make_shared<PlayerItem>(compositionOf(playerMedia().colourClip, CompositionMediaType::video, 3)));
        QObject::connect(&player, &SoftwarePlayer::frameChanged, [&frames] { ++frames; });
        player.addPeriodicTimeObserver(CompositionTime::fromSeconds(1.0 / 30), [&observed](const CompositionTime &) { ++observed; });
        player.play(); // waiting for its first frame, which is being decoded now
    }
    for (int i = 0; i < 10; ++i)
        clock->advance(std::chrono::milliseconds(34));
    testing::processEventsUntil([] { return false; }, 300ms);
    EXPECT_EQ(observed, 0);
    EXPECT_EQ(frames, 0);
}

TEST(SoftwarePlayerTest, PlaysAtThePreviewSizeAndShowsTheStillAtFullSizeWhenPaused)
{
    PlayerRig rig;
    auto composition = compositionOf(playerMedia().colourClip, CompositionMediaType::video, 3);
    const std::int32_t track = composition->tracks(CompositionMediaType::video).first()->trackID();
    auto item = std::make_shared<PlayerItem>(composition);
    VideoComposition video;
    video.renderSize = QSizeF(320, 180);
    video.frameDuration = CompositionTime::fromSeconds(1.0 / 30);
    video.instructions = {std::make_shared<VideoCompositionInstruction>(
        CompositionTimeRange{CompositionTime::zero(), CompositionTime::fromSeconds(3)},
        LayerInstructionList{std::make_shared<VideoCompositionLayerInstruction>(track)})};
    item->setVideoComposition(video);
    rig.player->setPreviewSize(QSize(200, 200)); // a square view: the frame's shape within it
    rig.player->replaceCurrentItem(item);

    rig.player->play();
    rig.runUntil([&] { return rig.player->currentTime().seconds() >= 1.2; });
    ASSERT_TRUE(rig.frameIsCurrent());
    EXPECT_EQ(rig.player->presentedFrame().size(), QSize(200, 113));
    EXPECT_TRUE(closeColour(rgbAt(rig.player->presentedFrame()), testing::colourClipRgb(1)));
    // The source, converted at the preview's scale, still fills the frame to its corners.
    for (const QPoint corner : {QPoint(1, 1), QPoint(198, 111)})
        EXPECT_TRUE(closeColour(rig.player->presentedFrame().pixel(corner) & 0xFFFFFF, testing::colourClipRgb(1)));

    rig.player->pause();
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.player->presentedFrame().size() == QSize(320, 180); }, 10s));
    EXPECT_TRUE(closeColour(rgbAt(rig.player->presentedFrame()), testing::colourClipRgb(1)));
    EXPECT_NEAR(rig.player->presentedFrameTime()->seconds(), rig.player->currentTime().seconds(), 1.0 / 30);

    // A view as large as the render: full size while playing too.
    rig.player->setPreviewSize(QSize(640, 360));
    rig.player->play();
    rig.runUntil([&] { return rig.player->currentTime().seconds() >= 1.6; });
    EXPECT_EQ(rig.player->presentedFrame().size(), QSize(320, 180));
}

// A compositor as slow as the test makes it: each request waits until the test lets it finish,
// with the first track's frame as it is.
class HeldCompositor : public VideoCompositing {
public:
    void startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override
    {
        const std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(request));
    }
    int pendingCount() const
    {
        const std::lock_guard lock(m_mutex);
        return int(m_pending.size());
    }
    // The item time of the oldest request held.
    double pendingSeconds() const
    {
        const std::lock_guard lock(m_mutex);
        return m_pending.front()->compositionTime().seconds();
    }
    void finishOne()
    {
        std::shared_ptr<AsynchronousVideoCompositionRequest> request;
        {
            const std::lock_guard lock(m_mutex);
            request = m_pending.front();
            m_pending.pop_front();
        }
        const QList<std::int32_t> tracks = request->sourceTrackIDs();
        request->finishWithComposedVideoFrame(tracks.isEmpty() ? QImage() : *request->sourceFrameByTrackID(tracks.first()));
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::shared_ptr<AsynchronousVideoCompositionRequest>> m_pending;
};

// A player of the colour clip through a held compositor registered under `name`, with a tick of
// the clock as the output plays it.
struct HeldPlayback {
    std::shared_ptr<HeldCompositor> compositor;
    PlayerRig rig;

    // `withSound`: the tone under the colour clip.
    explicit HeldPlayback(const QString &name, bool withSound = false) : compositor(std::make_shared<HeldCompositor>())
    {
        VideoCompositorRegistry::registerClass(name, [held = compositor] { return held; });
        const auto composition = compositionOf(playerMedia().colourClip, CompositionMediaType::video, 3);
        if (withSound) {
            const auto tone = MediaAsset::open(playerMedia().toneClip);
            const auto sound = tone ? CompositionSourceTrack::audio(*tone.value()) : std::nullopt;
            EXPECT_TRUE(sound.has_value());
            if (sound) {
                EXPECT_FALSE(composition->addMutableTrack(CompositionMediaType::audio)
                                 ->insertTimeRange({CompositionTime::zero(), CompositionTime::fromSeconds(3)}, *sound,
                                                   CompositionTime::zero())
                                 .has_value());
            }
        }
        auto item = std::make_shared<PlayerItem>(composition);
        VideoComposition video;
        video.renderSize = QSizeF(320, 180);
        video.frameDuration = CompositionTime::fromSeconds(1.0 / 30);
        video.customVideoCompositorClass = name;
        item->setVideoComposition(video);
        rig.player->replaceCurrentItem(item);
    }
    ~HeldPlayback()
    {
        rig.player->pause();
        while (compositor->pendingCount() > 0)
            compositor->finishOne();
    }
    bool pending() const
    {
        return testing::processEventsUntil([&] { return compositor->pendingCount() > 0; }, 10s);
    }
    // One tick of the clock with the sound for it queued, as the output plays it.
    void tick()
    {
        testing::processEventsUntil([&] { return rig.soundIsQueued(); }, 5s);
        rig.clock->advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(SoftwarePlayer::tickSeconds)));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        testing::processEventsUntil([&] { return rig.soundIsQueued(); }, 5s);
    }
    // Lets a frame the compositor finished reach the player: shown, held for its tick or dropped,
    // whatever the player asked for next is asked, however loaded the machine is.
    void settle()
    {
        testing::processEventsUntil([&] { return compositor->pendingCount() > 0 || !rig.player->isComposingFrame(); }, 10s);
        testing::runEventsPostedSoFar();
    }
    // Plays and lets the first frame, waited for, through.
    bool start()
    {
        rig.player->play();
        if (!pending())
            return false;
        compositor->finishOne();
        return testing::processEventsUntil(
            [&] { return rig.player->timeControlStatus() == SoftwarePlayer::TimeControlStatus::playing; }, 10s);
    }
};

TEST(SoftwarePlayerTest, ASlowCompositorsLateFramesAreDroppedWhileTheClockPlaysOn)
{
    HeldPlayback playback(QStringLiteral("HeldCompositor"));
    PlayerRig &rig = playback.rig;
    HeldCompositor *compositor = playback.compositor.get();

    // Every frame put on screen is within a frame of the clock when it appears.
    double worstShown = 0;
    QObject::connect(rig.player.get(), &SoftwarePlayer::frameChanged, [&] {
        worstShown = std::max(worstShown, std::abs(rig.player->presentedFrameTime()->seconds() - rig.player->currentTime().seconds()));
    });
    const auto pending = [&] { return playback.pending(); };
    const auto tick = [&] { playback.tick(); };
    const auto settle = [&] { playback.settle(); };

    ASSERT_TRUE(playback.start());

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        tick();
        ASSERT_TRUE(pending());
        // The compositor takes four frames' time: the clock and the sound go on meanwhile.
        for (int i = 0; i < 4; ++i)
            tick();
        const quint64 dropped = rig.player->droppedFrameCount();
        compositor->finishOne();
        settle();
        EXPECT_EQ(rig.player->droppedFrameCount(), dropped + 1);
        EXPECT_EQ(rig.player->timeControlStatus(), SoftwarePlayer::TimeControlStatus::playing);
        EXPECT_NEAR(rig.player->currentTime().seconds(), rig.sink->playedSeconds(), 1.0 / 30);
        EXPECT_GE(rig.player->currentTime().seconds(), (5 * round + 5) / 30.0 - 1e-6);
        // The next frame is asked for the time it will be due, four frames on: done at once, it
        // waits for its time, then shows.
        ASSERT_TRUE(pending());
        compositor->finishOne();
        settle();
        for (int i = 0; i < 5 && !rig.frameIsCurrent(); ++i)
            tick();
        EXPECT_TRUE(rig.frameIsCurrent());
        EXPECT_TRUE(closeColour(rgbAt(rig.player->presentedFrame()),
                                testing::colourClipRgb(int(rig.player->presentedFrameTime()->seconds()))));
        while (compositor->pendingCount() > 0)
            compositor->finishOne();
        settle();
    }
    EXPECT_EQ(rig.player->droppedFrameCount(), 3u);
    EXPECT_LE(worstShown, 1.0 / 30 + 1e-6);
}

TEST(SoftwarePlayerTest, AfterASlowStartEveryFrameIsShownOnceComposingIsQuickAgain)
{
    HeldPlayback playback(QStringLiteral("HeldCompositorSlowStart"));
    ASSERT_TRUE(playback.start());
    // The first frames of the play take three frames' time each, as a cold decoder's do.
    for (int slow = 0; slow < 3; ++slow) {
        playback.tick();
        ASSERT_TRUE(playback.pending());
        playback.tick();
        playback.tick();
        playback.compositor->finishOne();
        playback.settle();
    }
    // From here each frame is composed as soon as it is asked for: every one is shown.
    std::vector<double> shown;
    QObject::connect(playback.rig.player.get(), &SoftwarePlayer::frameChanged,
                     [&] { shown.push_back(playback.rig.player->presentedFrameTime()->seconds()); });
    for (int i = 0; i < 30; ++i) {
        playback.tick();
        if (testing::processEventsUntil([&] { return playback.compositor->pendingCount() > 0; }, 200ms)) {
            playback.compositor->finishOne();
            playback.settle();
        }
    }
    ASSERT_GE(shown.size(), 20u);
    for (size_t k = shown.size() - 15; k < shown.size(); ++k)
        EXPECT_NEAR(shown[k] - shown[k - 1], 1.0 / 30, 1e-6) << "frame " << k << " at " << shown[k];
}

// A compositor that takes eight frames' time for every frame (a starved machine, or three
// decoders reading on under a dissolve): each frame comes back after the picture has stood a
// quarter of a second, so it shows late rather than being dropped, and moves the next request at
// least twice as far ahead (raised a frame at a time, the pace took eight), so that after a few
// the frames come back in time and show within a frame of their sound.
TEST(SoftwarePlayerTest, WhenEveryFrameTakesEightFramesTimeThePictureKeepsMovingAndCatchesUpWithTheSound)
{
    HeldPlayback playback(QStringLiteral("HeldCompositorEightFrames"));
    PlayerRig &rig = playback.rig;
    ASSERT_TRUE(playback.start());
    std::vector<double> behind; // how far each frame shown trails the clock as it shows
    QObject::connect(rig.player.get(), &SoftwarePlayer::frameChanged,
                     [&] { behind.push_back(rig.player->currentTime().seconds() - rig.player->presentedFrameTime()->seconds()); });
    for (int request = 0; request < 8; ++request) {
        SCOPED_TRACE(request);
        const size_t shownBefore = behind.size();
        ASSERT_TRUE(playback.pending());
        for (int i = 0; i < 8; ++i)
            playback.tick();
        playback.compositor->finishOne();
        playback.settle();
        // A frame back early waits for its tick.
        for (int i = 0; i < 8 && behind.size() == shownBefore && playback.compositor->pendingCount() == 0; ++i)
            playback.tick();
        EXPECT_EQ(behind.size(), shownBefore + 1) << "every frame composed shows";
    }
    EXPECT_EQ(rig.player->droppedFrameCount(), 0u);
    ASSERT_EQ(behind.size(), 8u);
    EXPECT_LE(behind.front(), 8.0 / 30 + 1e-6);
    for (size_t k = 5; k < behind.size(); ++k)
        EXPECT_LE(std::abs(behind[k]), 1.0 / 30 + 1e-6) << "frame " << k;
    EXPECT_EQ(rig.player->timeControlStatus(), SoftwarePlayer::TimeControlStatus::playing);
}

// Played at 4x, a frame slowed far past its time (a decoder's seek far into a long group of
// pictures) shows once the picture has stood a quarter of a second, and the next frame is asked
// near the clock, not as far ahead as the slow one took: asked there, every source would seek
// again, each frame as slow, and the picture would never move again.
TEST(SoftwarePlayerTest, AtFourTimesTheSpeedAFrameSlowedByASeekShowsAndTheNextIsAskedNearTheClock)
{
    HeldPlayback playback(QStringLiteral("HeldCompositorFastSeek"));
    PlayerRig &rig = playback.rig;
    rig.player->setRate(4.0f);
    ASSERT_TRUE(playback.pending());
    playback.compositor->finishOne();
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return rig.player->timeControlStatus() == SoftwarePlayer::TimeControlStatus::playing; }, 10s));
    playback.tick();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(playback.pending());
        const double asked = playback.compositor->pendingSeconds();
        const quint64 shown = rig.player->presentedFrameCount();
        for (int i = 0; i < 8; ++i) // 0.27 s, over a second of the item
            playback.tick();
        playback.compositor->finishOne();
        playback.settle();
        EXPECT_EQ(rig.player->presentedFrameCount(), shown + 1);
        EXPECT_NEAR(rig.player->presentedFrameTime()->seconds(), asked, 1e-6);
        // Above 1x the next frame is asked at the tick.
        playback.tick();
        ASSERT_TRUE(playback.pending());
        EXPECT_LE(playback.compositor->pendingSeconds() - rig.player->currentTime().seconds(), 4 * 4.0 / 30 + 1e-6);
    }
    EXPECT_EQ(rig.player->timeControlStatus(), SoftwarePlayer::TimeControlStatus::playing);
}

// Frames that come back later and later (a burst of load on the cores): the first, three frames
// late, is dropped; the next, three frames late again when the picture has stood twice as long,
// shows, since at the pace composing now takes the frame after it would come only after the
// picture had stood past a quarter of a second. Dropped, it left the picture standing that long.
TEST(SoftwarePlayerTest, ALateFrameShowsWhenTheNextCouldNotComeBeforeThePictureStoodAQuarterOfASecond)
{
    HeldPlayback playback(QStringLiteral("HeldCompositorSlowingDown"));
    PlayerRig &rig = playback.rig;
    ASSERT_TRUE(playback.start());
    const quint64 shown = rig.player->presentedFrameCount();
    const quint64 dropped = rig.player->droppedFrameCount();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(playback.pending());
        for (int i = 0; i < 3; ++i)
            playback.tick();
        playback.compositor->finishOne();
        playback.settle();
    }
    EXPECT_EQ(rig.player->droppedFrameCount(), dropped + 1);
    EXPECT_EQ(rig.player->presentedFrameCount(), shown + 1);
    EXPECT_EQ(rig.player->timeControlStatus(), SoftwarePlayer::TimeControlStatus::playing);
}

// Play with the still of the time on screen: the clock waits for the first frame composed as
// playing composes them, so the picture starts with its sound however long the decoders take to
// turn from stills to playing; then a frame slowed on the way (a jump) sets the pace of the next
// request by a frame at most, and the next one asked lies within two frames of the clock.
TEST(SoftwarePlayerTest, PlayWaitsForItsFirstFrameAndASlowFrameMovesTheNextRequestByAFrameAtMost)
{
    HeldPlayback playback(QStringLiteral("HeldCompositorWaitedStart"));
    PlayerRig &rig = playback.rig;
    ASSERT_TRUE(playback.pending());
    playback.compositor->finishOne();
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.player->presentedFrameTime().has_value(); }, 10s));

    rig.player->play();
    ASSERT_TRUE(playback.pending());
    for (int i = 0; i < 10; ++i)
        rig.clock->advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(SoftwarePlayer::tickSeconds)));
    playback.settle();
    EXPECT_EQ(rig.player->timeControlStatus(), SoftwarePlayer::TimeControlStatus::waitingToPlayAtSpecifiedRate);
    EXPECT_EQ(rig.player->currentTime().seconds(), 0);
    playback.compositor->finishOne();
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return rig.player->timeControlStatus() == SoftwarePlayer::TimeControlStatus::playing; }, 10s));
    EXPECT_EQ(rig.player->presentedFrameTime()->seconds(), 0);
    EXPECT_NEAR(rig.player->currentTime().seconds(), 0, 1e-6);

    // The frame asked next is held for five frames' time: late, it is dropped (the picture on
    // screen has stood less than a quarter of a second).
    ASSERT_TRUE(playback.pending());
    for (int i = 0; i < 5; ++i)
        playback.tick();
    const quint64 dropped = rig.player->droppedFrameCount();
    playback.compositor->finishOne();
    playback.settle();
    EXPECT_EQ(rig.player->droppedFrameCount(), dropped + 1);
    ASSERT_TRUE(playback.pending());
    EXPECT_GT(playback.compositor->pendingSeconds(), rig.player->currentTime().seconds() - 1e-6);
    EXPECT_LE(playback.compositor->pendingSeconds() - rig.player->currentTime().seconds(), 2.0 / 30 + 1e-6);
    playback.compositor->finishOne();
    playback.settle();
    for (int i = 0; i < 3 && !rig.frameIsCurrent(); ++i)
        playback.tick();
    EXPECT_TRUE(rig.frameIsCurrent());
}

// The sound of a play is read as Play is pressed, beside the first frame the clock waits for
// (composed from cold decoders, a 4K clip's takes a few tenths of a second): that frame comes to a
// clock with sound queued already, not to a read of its own.
TEST(SoftwarePlayerTest, APlaysSoundIsReadWhileItsFirstFrameIsComposed)
{
    HeldPlayback playback(QStringLiteral("HeldCompositorWithSound"), true);
    PlayerRig &rig = playback.rig;
    rig.player->play();
    ASSERT_TRUE(playback.pending());
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.sink->receivedFrameCount() > 0; }, 10s));
    EXPECT_EQ(rig.player->timeControlStatus(), SoftwarePlayer::TimeControlStatus::waitingToPlayAtSpecifiedRate);
    EXPECT_EQ(rig.player->presentedFrameCount(), 0u);
    EXPECT_EQ(rig.sink->playedSeconds(), 0);
    while (playback.compositor->pendingCount() > 0)
        playback.compositor->finishOne();
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return rig.player->timeControlStatus() == SoftwarePlayer::TimeControlStatus::playing; }, 10s));
    EXPECT_GT(rig.sink->queuedSeconds(), SoftwarePlayer::tickSeconds);
    EXPECT_EQ(rig.player->presentedFrameTime()->seconds(), 0);
}

// While no view shows its frames (the editor's canvas edits, its player surface off screen), the
// player composes no still: an item put in place or a paused seek decodes nothing, and the seek is
// done at once. Shown again, the frame at the playhead comes; and a play composes its frames as
// ever, shown or not.
TEST(SoftwarePlayerTest, WhileNoViewShowsItsFramesThePlayerComposesNoStillYetPlays)
{
    PlayerRig rig;
    rig.player->setShowsFrames(false);
    rig.player->replaceCurrentItem(std::make_shared<PlayerItem>(compositionOf(playerMedia().colourClip, CompositionMediaType::video, 3)));
    EXPECT_FALSE(rig.player->isComposingFrame());
    bool finished = false;
    rig.player->seek(CompositionTime::fromSeconds(2.5), CompositionTime::zero(), CompositionTime::zero(),
                     [&finished](bool done) { finished = done; });
    EXPECT_TRUE(finished);
    EXPECT_FALSE(rig.player->isComposingFrame());
    EXPECT_FALSE(rig.player->presentedFrameTime().has_value());
    EXPECT_EQ(rig.player->videoPicturesDecoded(), 0u);

    rig.player->setShowsFrames(true);
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.player->presentedFrameTime().has_value(); }, 10s));
    EXPECT_NEAR(rig.player->presentedFrameTime()->seconds(), 2.5, 1.0 / 30);
    EXPECT_TRUE(closeColour(rgbAt(rig.player->presentedFrame()), testing::colourClipRgb(2)));

    rig.player->setShowsFrames(false);
    ASSERT_TRUE(rig.seekShows(0.5));
    rig.player->play();
    EXPECT_TRUE(rig.player->isComposingFrame());
    rig.runUntil([&] { return rig.player->currentTime().seconds() >= 1.2; });
    EXPECT_EQ(rig.player->timeControlStatus(), SoftwarePlayer::TimeControlStatus::playing);
    EXPECT_TRUE(rig.frameIsCurrent());
    EXPECT_TRUE(closeColour(rgbAt(rig.player->presentedFrame()), testing::colourClipRgb(1)));
}

// The sound is what the clock plays by: while the pictures fall behind (the compositor held up,
// and the player's thread with it, as when the cores are short), the output plays on from what it
// holds ahead, the clock with it, and a frame that comes back late after the picture has stood
// that long shows: fewer pictures, never a frozen one.
TEST(SoftwarePlayerTest, WhilePicturesFallBehindTheSoundPlaysOnAndTheLateOnesStillMoveThePicture)
{
    HeldPlayback playback(QStringLiteral("HeldCompositorStalled"));
    PlayerRig &rig = playback.rig;
    ASSERT_TRUE(playback.start());
    // Playing, the output is given most of a second of sound ahead.
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.sink->queuedSeconds() >= 0.9; }, 10s));
    ASSERT_TRUE(playback.pending());

    double advanced = 0;
    for (int stall = 0; stall < 3; ++stall) {
        SCOPED_TRACE(stall);
        // Two thirds of a second in which neither the compositor nor the player's thread gets
        // anything done: the sound already sent plays all of it.
        const double before = rig.sink->playedSeconds();
        const double itemBefore = rig.player->currentTime().seconds();
        rig.clock->advance(std::chrono::milliseconds(666));
        advanced += 0.666;
        EXPECT_NEAR(rig.sink->playedSeconds() - before, 0.666, 1e-3);
        EXPECT_NEAR(rig.player->currentTime().seconds() - itemBefore, 0.666, 1e-3);
        // The frame the compositor was making comes back late: the picture has stood since before
        // the stall, so it shows.
        const double asked = playback.compositor->pendingSeconds();
        const quint64 shown = rig.player->presentedFrameCount();
        playback.compositor->finishOne();
        playback.settle();
        EXPECT_EQ(rig.player->presentedFrameCount(), shown + 1);
        EXPECT_NEAR(rig.player->presentedFrameTime()->seconds(), asked, 1e-6);
        EXPECT_EQ(rig.player->timeControlStatus(), SoftwarePlayer::TimeControlStatus::playing);
        // The sound is topped up again at once, and the next frame asked for.
        ASSERT_TRUE(testing::processEventsUntil([&] { return rig.sink->queuedSeconds() >= 0.9; }, 10s));
        ASSERT_TRUE(playback.pending());
    }
    EXPECT_NEAR(rig.sink->playedSeconds(), advanced, 1e-3);
    EXPECT_EQ(rig.player->droppedFrameCount(), 0u);
}

// A 720p test pattern at 30 frames a second in H.264 (no B-pictures, a key frame every
// `keyFrameInterval`) as `name` in `folder`, with `filter` on its frames; empty when ffmpeg fails.
QString makePatternClip(const QTemporaryDir &folder, const QString &name, int seconds, int keyFrameInterval, const QString &filter = {})
{
    const QString path = folder.filePath(name);
    QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("testsrc2=s=1280x720:r=30:d=%1").arg(seconds)};
    if (!filter.isEmpty())
        arguments << "-vf" << filter << "-fps_mode" << "passthrough";
    arguments << "-c:v" << "libx264" << "-preset" << "veryfast" << "-bf" << "0" << "-g" << QString::number(keyFrameInterval) << "-pix_fmt"
              << "yuv420p" << path;
    return testing::runMediaTool(QStringLiteral("ffmpeg"), arguments).isEmpty() ? path : QString();
}

// A clip whose frame at 0.97 s stays on screen until 20 s while its packet says it lasts a frame
// of the rate the clip declares (30 a second), as Matroska files of variable rate say: paused,
// sought into that gap and stepped on a frame at a time, each step shows that picture while the
// decoder, reading ahead from the step before, meets it again and again past the step.
TEST(SoftwarePlayerTest, StepsInsideAPictureThatOutlastsItsRateEachShowIt)
{
    const QTemporaryDir folder;
    const QString clip = makePatternClip(folder, QStringLiteral("gap.mkv"), 21, 15, QStringLiteral("select=not(between(n\\,30\\,599))"));
    ASSERT_FALSE(clip.isEmpty());
    const QList<QByteArray> held = testing::decodeFramesWithFFmpeg(clip, 1280, 720, QStringLiteral("select=eq(n\\,29)"));
    ASSERT_EQ(held.size(), 1);
    PlayerRig rig;
    rig.player->replaceCurrentItem(std::make_shared<PlayerItem>(compositionOf(clip, CompositionMediaType::video, 21)));
    for (const double seconds : {1.2, 1.2 + 1 / 30.0, 1.2 + 2 / 30.0, 1.2 + 3 / 30.0, 9.5, 9.5 + 1 / 30.0}) {
        SCOPED_TRACE(seconds);
        ASSERT_TRUE(rig.seekShows(seconds));
        EXPECT_LE(testing::meanChannelDifference(rig.player->presentedFrame(), held.front()), kConversionTolerance);
    }
}

// Played at 4x, a cut to another track 210 pictures into a clip of one group of pictures is
// readied by a decoder of its own, reading at 4x; paused while that read is under way and sought
// to the cut's second frame, the still comes and is that frame: the read ends at the stride the
// still asks, not four frames on with the still's reader waiting for a frame before that.
TEST(SoftwarePlayerTest, PausedWhileAReadBegunAt4xIsUnderWayTheStillAfterItsFrameShows)
{
    const QTemporaryDir folder;
    const QString clip = makePatternClip(folder, QStringLiteral("one-group.mp4"), 10, 300);
    ASSERT_FALSE(clip.isEmpty());
    const QList<QByteArray> around = testing::decodeFramesWithFFmpeg(clip, 1280, 720, QStringLiteral("select=between(n\\,209\\,213)"));
    ASSERT_EQ(around.size(), 5);
    auto composition = std::make_shared<MutableComposition>();
    addEdit(*composition, clip, 0, 0, 2);
    addEdit(*composition, clip, 7, 2, 1.5);
    PlayerRig rig;
    rig.player->replaceCurrentItem(std::make_shared<PlayerItem>(composition));
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.player->presentedFrameTime().has_value(); }, 30s));
    const quint64 still = rig.player->videoPicturesDecoded();
    rig.player->setRate(4);
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return rig.player->timeControlStatus() == SoftwarePlayer::TimeControlStatus::playing; }, 30s));
    rig.step();
    rig.step();
    // The cut's decoder is on its way from the key frame: the first track's frames and those it
    // reads ahead at 4x take fifty pictures at most.
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.player->videoPicturesDecoded() >= still + 80; }, 30s));
    rig.player->pause();
    ASSERT_TRUE(rig.seekShows(2 + 1.5 / 30));
    EXPECT_EQ(testing::nearestDecodedFrame(rig.player->presentedFrame(), around, 2).first, 2);
}

// Paused on the first frame of a clip of one long group of pictures (a key frame in 250), its
// decoders readied to play at 2x where the playhead rested at the end and then at the start
// again (a play ended, the playhead put back): the Play shows the clip's frames from its first
// ones, each the picture ffmpeg decodes near its time, not the first frame's still while the
// decoder reads on where it was readied before.
TEST(SoftwarePlayerTest, AtTwiceTheSpeedAPlayReadiedAtTheEndAndThenAtTheStartMovesFromItsFirstFrames)
{
    const QTemporaryDir folder;
    const QString clip = testing::makeCameraClip(folder.path(), QStringLiteral("long-group.mp4"), 320, 180, 10, 30, 250);
    const QList<QByteArray> frames = testing::decodeFramesWithFFmpeg(clip, 320, 180);
    ASSERT_EQ(frames.size(), 300);
    PlayerRig rig;
    rig.player->replaceCurrentItem(std::make_shared<PlayerItem>(compositionOf(clip, CompositionMediaType::video, 10)));
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.player->presentedFrameTime().has_value(); }, 30s));
    rig.player->preroll(CompositionTime::fromSeconds(9), 2);
    rig.readiedPictures();
    rig.player->preroll(CompositionTime::zero(), 2);
    rig.readiedPictures();
    rig.player->seek(CompositionTime::zero(), CompositionTime::zero(), CompositionTime::zero());
    rig.player->setRate(2);
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return rig.player->timeControlStatus() == SoftwarePlayer::TimeControlStatus::playing; }, 30s));
    for (int tick = 0; tick < 10; ++tick) {
        rig.step();
        SCOPED_TRACE(rig.player->presentedFrameTime()->seconds());
        const int expected = int(std::floor(rig.player->presentedFrameTime()->seconds() * 30 + 1e-3));
        EXPECT_GE(testing::nearestDecodedFrame(rig.player->presentedFrame(), frames, expected, 4).first, expected - 2);
    }
}

// The speeds above 1x a play is tried at.
struct FastRate {
    const char *name;
    float rate;
};
constexpr FastRate kFastRates[] = {{"twice the speed", 2}, {"four times the speed", 4}};

// Played fast over the first second of a clip of one long group of pictures without B-pictures
// (each picture referred to by the next, as encoders write a still scene), the clip is decoded no
// further than its edit: a quarter of a second before the edit's end, its decoder has decoded the
// edit's pictures and stops there, where it read on ten pictures at the stride played, decoding
// every picture on the way, into the part of the file that nothing shows.
TEST(SoftwarePlayerTest, PlayedFastAClipIsDecodedNoFurtherThanItsEdit)
{
    const QTemporaryDir folder;
    const QString clip = makePatternClip(folder, QStringLiteral("cut.mp4"), 4, 300);
    ASSERT_FALSE(clip.isEmpty());
    constexpr quint64 editPictures = 30;
    for (const FastRate &row : kFastRates) {
        SCOPED_TRACE(row.name);
        auto composition = std::make_shared<MutableComposition>();
        addEdit(*composition, clip, 0, 0, 1);
        PlayerRig rig;
        rig.player->replaceCurrentItem(std::make_shared<PlayerItem>(composition));
        ASSERT_TRUE(testing::processEventsUntil([&] { return rig.player->presentedFrameTime().has_value(); }, 30s));
        rig.player->setRate(row.rate);
        ASSERT_TRUE(testing::processEventsUntil(
            [&] { return rig.player->timeControlStatus() == SoftwarePlayer::TimeControlStatus::playing; }, 30s));
        rig.runUntil([&] { return rig.player->currentTime().seconds() >= 0.75; });
        ASSERT_LT(rig.player->currentTime().seconds(), 1.0);
        EXPECT_LE(rig.readiedPictures(), editPictures + 5);
    }
}

// Played fast from a standstill that composed no still (a Play pressed as the item is put in
// place), on the process clock as the editor plays, a clip of one long group of pictures under a
// small inset far into its own group: the first frame comes and the picture moves on with the
// clock, into the clip's last second. The first frame's sources wait for each other there; the
// inset, which gives way to the larger source while that is short of pictures, waited for one held
// at its first frame for good.
TEST(SoftwarePlayerTest, PlayedFastFromAStandstillALongGroupClipUnderASmallInsetMovesOn)
{
    const QTemporaryDir folder;
    const QString clip = testing::makeCameraClip(folder.path(), QStringLiteral("long-group.mp4"), 320, 180, 4, 30, 250);
    const QString inset = testing::makeCameraClip(folder.path(), QStringLiteral("inset.mp4"), 160, 90, 10, 30, 250);
    const QList<QByteArray> frames = testing::decodeFramesWithFFmpeg(clip, 320, 180);
    ASSERT_EQ(frames.size(), 120);
    for (const FastRate &row : kFastRates) {
        SCOPED_TRACE(row.name);
        auto composition = std::make_shared<MutableComposition>();
        addEdit(*composition, clip, 0, 0, 4);
        addEdit(*composition, inset, 5, 0, 4);
        SoftwarePlayer::Options options;
        options.makeAudioOutput = [] { return std::make_unique<NullAudioSink>(); };
        SoftwarePlayer player(options);
        player.replaceCurrentItem(std::make_shared<PlayerItem>(composition));
        int furthest = -1; // the furthest of the clip's pictures shown while playing
        QObject::connect(&player, &SoftwarePlayer::frameChanged, [&] {
            if (player.rate() == 0 || player.presentedFrame().isNull())
                return;
            const auto [index, difference] = testing::nearestDecodedFrame(player.presentedFrame(), frames, 60, 60);
            if (difference <= kConversionTolerance)
                furthest = std::max(furthest, index);
        });
        player.setRate(row.rate);
        const bool started = testing::processEventsUntil(
            [&] { return player.timeControlStatus() == SoftwarePlayer::TimeControlStatus::playing; }, 60s);
        EXPECT_TRUE(started) << "the first frame never came";
        if (started) {
            EXPECT_TRUE(testing::processEventsUntil([&] { return player.rate() == 0; }, 60s)); // paused at the end
            EXPECT_GE(furthest, 90);
        }
        player.replaceCurrentItem(nullptr); // a frame still waited for is left
    }
}

} // namespace
} // namespace quorvel
