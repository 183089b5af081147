/*
 * Builds video compositions from hand-filled inputs and checks the frame duration, the layers and
 * their opacities; the last test turns an audio plan into volume settings on its own.
 * AssemblyFixture holds the inputs: a test sets the fields it cares about, adds tracks, then calls
 * assemble(), which passes them all on as they are at that moment. With no track added, assemble()
 * gives nothing.
 */
#include "CompositionTestSupport.h"

#include "Quorvel/editor/rendering/playback/VideoCompositionAssembly.h"
#include "platform/media/MediaAsset.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace quorvel::testing;
using Opacity = TimedSetting<double>;

// The last video step over a hand-made composition: track 1 holds 5 s of a real clip (but no
// segment entry), so the composition lasts 5 s; the other tracks are empty.
struct AssemblyFixture {
    MutableComposition composition;
    QList<CompositionBuilder::OverlayTrackInfo> overlays;
    // At 25 frames a second one frame lasts 0.04 s, the length the hidden-track test expects for
    // its ramp.
    CaptionOverlayDraftSpec draft = draft1080(25);
    CompositionBuilder::RenderSizes renderSizes;
    QHash<std::int32_t, double> z;
    QHash<std::int32_t, qint64> order;
    QList<CompositionBuilder::VideoTrackSegmentEntry> entries;
    QSet<std::int32_t> transitions;
    QList<CompositionBuilder::TransitionRampPlan> plans;
    std::optional<std::int32_t> background;

    // A length of 0 or less leaves the track in the composition without media. A failed ASSERT
    // ends this helper and not the calling test, so the test goes on with what was added.
    void addTrack(std::int32_t id, double seconds)
    {
        MutableCompositionTrack *track = composition.addMutableTrack(CompositionMediaType::video, id);
        ASSERT_TRUE(track);
        if (seconds <= 0)
            return;
        const auto asset = MediaAsset::open(CompositionTestMedia::colourClip());
        ASSERT_TRUE(asset);
        const auto source = CompositionSourceTrack::video(*asset.value());
        ASSERT_TRUE(source);
        EXPECT_FALSE(track->insertTimeRange({CompositionTime::zero(), CompositionTime::fromSeconds(seconds)}, *source,
                                            CompositionTime::zero()));
    }

    std::optional<VideoComposition> assemble()
    {
        return CompositionBuilder::makeVideoComposition(
            {composition, overlays, draft, background, renderSizes, z, order, entries, transitions, plans, true, false});
    }
};

// Looks in the first instruction alone, which must exist. The pointer is held by the composition
// passed in and must not outlive it; null means the track has no layer there.
const VideoCompositionLayerInstruction *layerFor(const VideoComposition &video, std::int32_t trackID)
{
    for (const auto &layer : video.instructions.first()->layerInstructions())
        if (layer->trackID() == trackID)
            return layer.get();
    return nullptr;
}

TEST(VideoCompositionAssembly, FrameDurationFollowsTheDraftRate)
{
    // A rate of 0 is treated as 1, which gives a frame of one second instead of a division by
    // zero.
    const struct {
        qint64 fps;
        CompositionTime frame;
    } cases[] = {{0, CompositionTime::make(1, 1)}, {1, CompositionTime::make(1, 1)}, {30, CompositionTime::make(1, 30)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fps);
        AssemblyFixture fixture;
        fixture.draft = draft1080(c.fps);
        fixture.addTrack(1, 0);
        const auto video = fixture.assemble();
        ASSERT_TRUE(video);
        EXPECT_EQ(video->frameDuration, c.frame);
        EXPECT_EQ(video->renderSize, QSizeF(1920, 1080));
        EXPECT_EQ(video->colorYCbCrMatrix, VideoColorProperties::yCbCrMatrixITU709());
        ASSERT_EQ(video->instructions.size(), 1);
        EXPECT_TRUE(video->customVideoCompositorClass.isEmpty());
    }
    AssemblyFixture nothing;
    EXPECT_FALSE(nothing.assemble());
}

TEST(VideoCompositionAssembly, TracksWithoutSegmentsAreHiddenAndTheBackgroundKeptInvisible)
{
    AssemblyFixture fixture;
    fixture.addTrack(1, 5);
    fixture.addTrack(2, 0);
    fixture.addTrack(3, 0);
    fixture.background = 3;
    // A track that is both a transition track and the background takes the background's settings.
    fixture.transitions = {3};
    const auto video = fixture.assemble();
    ASSERT_TRUE(video);
    ASSERT_EQ(video->instructions.size(), 1);
    const auto &instruction = *video->instructions.first();
    EXPECT_EQ(instruction.timeRange(), CompositionTimeRange(CompositionTime::zero(), CompositionTime::fromSeconds(5)));
    ASSERT_EQ(instruction.layerInstructions().size(), 3);

    // At 25 fps a 5 s composition hides an empty track over its first frame, then pins it at 0.
    const QList<Opacity> hidden{Opacity::ramp(1, 0, {CompositionTime::zero(), CompositionTime::fromSeconds(0.04)}),
                                Opacity::setPoint(0, CompositionTime::fromSeconds(0.04) + CompositionTime::make(1, 600))};
    // Track 1 has media but no segment entry, so it is hidden just like the empty track 2. The
    // ramp ends at 0.04 s, tick 24 of 600, and the pin lands on tick 25.
    for (const std::int32_t id : {1, 2}) {
        SCOPED_TRACE(id);
        const auto *layer = layerFor(*video, id);
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->opacitySettings(), hidden);
    }
    const auto *background = layerFor(*video, 3);
    ASSERT_TRUE(background);
    // The background needs no ramp: one point at zero keeps it dark from the start.
    EXPECT_EQ(background->opacitySettings(), QList<Opacity>{Opacity::setPoint(0, CompositionTime::zero())});

    // In a composition of no length an empty track keeps only its transform.
    AssemblyFixture still;
    still.addTrack(1, 0);
    const auto empty = still.assemble();
    ASSERT_TRUE(empty);
    const auto *layer = layerFor(*empty, 1);
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->opacitySettings().isEmpty());
    EXPECT_EQ(layer->transformSettings().size(), 1);
}

TEST(VideoCompositionAssembly, TheLastHoldOfAnAudioPlanLastsOneTick)
{
    CompositionBuilder::AudioMixTrackInfo info;
    info.trackID = 4;
    info.volume = 1;
    AudioTrackPlan plan;
    // A constant runs to the next event as a ramp between equal values: the first lasts from 0 to
    // 1 s, 60000 ticks, and the volume ramp 0.5 s, 30000 ticks. No event follows the one at 1.5 s,
    // so it gets a single tick.
    plan.events = {AudioVolumeConstant{0, 0.5f}, AudioVolumeRamp{1, 0.5, 0.5f, 1.0f}, AudioVolumeConstant{1.5, 1.0f}};
    // The plan is keyed by the track ID written as text, so the key 4 has to match info.trackID.
    const auto parameters = CompositionBuilder::audioMixInputParameters(info, {{QStringLiteral("4"), plan}}, 60000);
    using Volume = TimedSetting<float>;
    const QList<Volume> expected{
        Volume::ramp(0.5f, 0.5f, {CompositionTime::zero(), CompositionTime::fromSeconds(1, 60000)}),
        Volume::ramp(0.5f, 1.0f, {CompositionTime::fromSeconds(1, 60000), CompositionTime::fromSeconds(0.5, 60000)}),
        Volume::ramp(1.0f, 1.0f, {CompositionTime::fromSeconds(1.5, 60000), CompositionTime::make(1, 60000)}),
    };
    EXPECT_EQ(parameters.volumeSettings(), expected);
}

} // namespace
} // namespace quorvel
