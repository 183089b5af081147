/*
 * Compares what SoftwarePlayer shows with ffmpeg's decode of the same tagged clip, first on a
 * sought still, then while playing. For each clip the test decodes reference frames and builds a
 * ColourRig, which puts the file in a one-track composition behind a player on a ManualClock.
 * Playback moves only as the test advances that clock and runs the event loop, and it carries on
 * from the sought time.
 */
#include "platform/composition/MutableComposition.h"
#include "platform/foundation/ManualClock.h"
#include "platform/media/MediaAsset.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/SoftwarePlayer.h"
#include "tests/testkit/DecodedFramePixels.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TaggedColourClips.h"
#include "tests/testkit/TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace quorvel {
namespace playercolour {

using namespace std::chrono_literals;

// A player on a clock the test moves, with the sink that plays to no device.
struct ColourRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<SoftwarePlayer> player;

    explicit ColourRig(const QString &clip)
    {
        SoftwarePlayer::Options options;
        options.clock = clock;
        // The sink shares the player's clock, so one advance moves both. The lambda holds this, so
        // the rig must stay where it was built.
        options.makeAudioOutput = [this] { return std::make_unique<NullAudioSink>(clock); };
        player = std::make_unique<SoftwarePlayer>(options);
        auto composition = std::make_shared<MutableComposition>();
        const auto asset = MediaAsset::open(clip);
        // ASSERT macros return from the function, which a constructor does not allow, so failures
        // are recorded with EXPECT and a clip that won't open leaves the composition empty.
        EXPECT_TRUE(asset.ok());
        const auto source = asset ? CompositionSourceTrack::video(*asset.value()) : std::nullopt;
        EXPECT_TRUE(source.has_value());
        if (source) {
            EXPECT_FALSE(composition->addMutableTrack(CompositionMediaType::video)
                             ->insertTimeRange({CompositionTime::zero(), CompositionTime::fromSeconds(0.4)}, *source, CompositionTime::zero())
                             .has_value());
        }
        player->replaceCurrentItem(std::make_shared<PlayerItem>(composition));
    }

    bool frameIsCurrent() const
    {
        const auto shown = player->presentedFrameTime();
        // No frame yet counts as not current. Otherwise one frame either way is allowed, with 1e-6
        // for rounding.
        return shown && std::abs(shown->seconds() - player->currentTime().seconds()) <= 1.0 / 30.0 + 1e-6;
    }

    // Plays, a tick of the clock at a time, until the playhead passes `seconds`, each tick's frame on
    // screen.
    void playTo(double seconds)
    {
        player->play();
        // The tick limit ends the loop if the playhead stalls. A frame that misses its 5 s wait
        // isn't reported here, so callers check the result themselves.
        for (int tick = 0; tick < 100 && player->currentTime().seconds() < seconds; ++tick) {
            clock->advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(SoftwarePlayer::tickSeconds)));
            QCoreApplication::processEvents();
            testing::processEventsUntil([this] { return frameIsCurrent(); }, 5s);
        }
    }
};

// Footage tagged as cameras and phones tag it, paused on a frame and playing: the player shows the
// colours ffmpeg's own conversion of the same frames to RGB gives, not those of BT.601.
TEST(PlayerColourTest, TaggedFootageShowsTheColoursFFmpegConvertsItTo)
{
    QTemporaryDir folder;
    for (const testing::TaggedColourClip &clip : testing::taggedColourClips()) {
        SCOPED_TRACE(clip.name);
        const QString path = testing::makeTaggedColourClip(folder.path(), clip);
        ASSERT_FALSE(path.isEmpty());
        const QList<QByteArray> decoded = testing::decodeTaggedColourClipWithFFmpeg(path, clip);
        ASSERT_EQ(decoded.size(), 12);
        ColourRig rig(path);

        bool finished = false;
        // 5.5 / 30 is the middle of frame 5, clear of both its edges, and the zero tolerances ask
        // for exactly that time.
        rig.player->seek(CompositionTime::fromSeconds(5.5 / 30), CompositionTime::zero(), CompositionTime::zero(),
                         [&finished](bool done) { finished = done; });
        ASSERT_TRUE(testing::processEventsUntil([&] { return finished; }, 10s));
        const auto [still, stillDifference] = testing::nearestDecodedFrame(rig.player->presentedFrame(), decoded, 5);
        EXPECT_EQ(still, 5);
        EXPECT_LE(stillDifference, 2.0);

        rig.playTo(0.3);
        ASSERT_TRUE(rig.player->presentedFrameTime());
        // The small addition keeps a time on a frame's edge in that frame: 8.9999999 gives 9, not
        // 8.
        const int shown = int(std::floor(rig.player->presentedFrameTime()->seconds() * 30 + 1e-6));
        const auto [playing, playingDifference] = testing::nearestDecodedFrame(rig.player->presentedFrame(), decoded, shown);
        EXPECT_EQ(playing, shown);
        EXPECT_LE(playingDifference, 2.0);
    }
}

} // namespace playercolour
} // namespace quorvel
