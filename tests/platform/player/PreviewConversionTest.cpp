// The size a playing preview converts a 1080p source at, for the views a window's layout gives.
#include "platform/composition/MutableComposition.h"
#include "platform/composition/VideoCompositing.h"
#include "platform/composition/VideoComposition.h"
#include "platform/composition/VideoCompositionLayerInstruction.h"
#include "platform/foundation/ManualClock.h"
#include "platform/media/MediaAsset.h"
#include "platform/player/SoftwarePlayer.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// Composes by handing on the first source frame, and remembers the pixel size it came in.
class SourceSizeRecorder : public VideoCompositing {
public:
    void startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override
    {
        const QList<std::int32_t> tracks = request->sourceTrackIDs();
        const QImage frame = tracks.isEmpty() ? QImage() : *request->sourceFrameByTrackID(tracks.first());
        {
            // The lock lets the test read the size while another thread composes. It is released
            // before the request is finished, so whatever finishing sets off never runs under it.
            const std::lock_guard lock(m_mutex);
            m_last = frame.size();
        }
        request->finishWithComposedVideoFrame(frame);
    }
    QSize lastSourceSize() const
    {
        const std::lock_guard lock(m_mutex);
        return m_last;
    }

private:
    mutable std::mutex m_mutex;
    QSize m_last;
};

// Plays the same 1080p clip once per view size, with a new composition, recorder, clock and player
// each time, and reads from the recorder how large the source frames were when they reached the
// compositor.
TEST(PreviewConversionTest, APlayingViewConvertsItsSourcesAtTheStepItsDevicePixelsNeed)
{
    QTemporaryDir folder;
    const QString clip = testing::makeColourClip(folder.path(), QStringLiteral("hd.mp4"), 1920, 1080, 2, 30);
    ASSERT_FALSE(clip.isEmpty());
    const auto asset = MediaAsset::open(clip);
    ASSERT_TRUE(asset.ok());
    const auto source = CompositionSourceTrack::video(*asset.value());
    ASSERT_TRUE(source.has_value());

    struct Case {
        QSize view;
        // The expected sizes are quarters of 1920 × 1080: 480 × 270 is one, 960 × 540 two, 1440 ×
        // 810 three. A 964-wide view is 4 pixels past the half and stays there, 1100 is far enough
        // past to need three quarters, and 900 takes the half above it.
        QSize converted;
    };
    // A few pixels past a step converts at that step; well past it, at the next.
    for (const Case &c : {Case{{964, 542}, {960, 540}}, Case{{960, 540}, {960, 540}}, Case{{900, 506}, {960, 540}},
                          Case{{1100, 619}, {1440, 810}}, Case{{484, 272}, {480, 270}}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.view.width()).arg(c.view.height()).toStdString());
        auto composition = std::make_shared<MutableComposition>();
        MutableCompositionTrack *track = composition->addMutableTrack(CompositionMediaType::video);
        ASSERT_FALSE(track->insertTimeRange({CompositionTime::zero(), CompositionTime::fromSeconds(2)}, *source, CompositionTime::zero())
                         .has_value());
        auto recorder = std::make_shared<SourceSizeRecorder>();
        // The registry is reached by name and outlives a case, so each case needs its own name.
        // The view widths in the table differ, which keeps the names apart; a new case that
        // repeats a width would need another way to tell them apart.
        const QString name = QStringLiteral("SourceSizeRecorder%1").arg(c.view.width());
        // The factory hands out the recorder the test holds, so the size read at the end comes
        // from the object that did the composing.
        VideoCompositorRegistry::registerClass(name, [recorder] { return recorder; });
        VideoComposition video;
        video.renderSize = QSizeF(1920, 1080);
        video.frameDuration = CompositionTime::fromSeconds(1.0 / 30);
        video.customVideoCompositorClass = name;
        video.instructions = {std::make_shared<VideoCompositionInstruction>(
            CompositionTimeRange{CompositionTime::zero(), CompositionTime::fromSeconds(2)},
            LayerInstructionList{std::make_shared<VideoCompositionLayerInstruction>(track->trackID())})};
        auto item = std::make_shared<PlayerItem>(composition);
        item->setVideoComposition(video);

        auto clock = std::make_shared<ManualClock>();
        SoftwarePlayer::Options options;
        options.clock = clock;
        options.makeAudioOutput = [clock] { return std::make_unique<NullAudioSink>(clock); };
        SoftwarePlayer player(options);
        // Set before the item is put in place, so the view's size is known before any frame of it
        // is asked for.
        player.setPreviewSize(c.view);
        player.replaceCurrentItem(item);
        player.play();
        // Playing, each frame is composed at the view's size from sources converted for it.
        for (int i = 0; i < 10 && player.presentedFrameCount() < 3; ++i) {
            clock->advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(SoftwarePlayer::tickSeconds)));
            // A still composed before playback is full size, so the wait wants a second frame and
            // one narrower than 1920. After 200 ms it gives up and the loop moves the clock
            // another tick.
            testing::processEventsUntil([&] { return player.presentedFrameCount() >= 2 && player.presentedFrame().width() < 1920; },
                                        200ms);
        }
        // Checked first because a frame still 1920 wide would mean the recorded size may belong to
        // a full-size still, not to playback.
        ASSERT_LT(player.presentedFrame().width(), 1920);
        EXPECT_EQ(recorder->lastSourceSize(), c.converted);
    }
}

} // namespace
} // namespace quorvel
