#include "Quorvel/editor/services/audio/BounceRenderLoop.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace quorvel;

namespace {

const QString kTrack = QStringLiteral("audio::A::0");

// A clip of constant samples (both channels at `value`) written as the loop reads clips.
QString constantClip(const quorvel::testing::ScratchDir &scratch, const QString &name, qint64 frames, float value)
{
    const QString path = scratch.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    const std::vector<float> samples(std::size_t(frames * 2), value);
    file.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * sizeof(float)));
    return path;
}

struct Rendered {
    std::vector<float> left; // channel 0 of every frame
    QList<qint64> blockSizes;
    QList<qint64> progressBlocks;
};

Rendered render(QList<BounceNodeInfo> nodes, QList<BounceVolumeEvent> events, qint64 total)
{
    Rendered out;
    BounceRenderLoop loop(std::move(nodes), std::move(events), total);
    loop.run(
        [&](const float *interleaved, qint64 frames) {
            out.blockSizes.append(frames);
            for (qint64 i = 0; i < frames; ++i)
                out.left.push_back(interleaved[i * 2]);
        },
        [&](qint64 block, qint64) { out.progressBlocks.append(block); });
    return out;
}

} // namespace

TEST(BounceVolumeEvents, RampsBecomeTwoToTenStepsAtRenderFrames)
{
    struct Case {
        const char *name;
        double duration;
        qsizetype events;
    };
    const Case cases[] = {{"3 ms (144 frames): 9 steps", 0.003, 10},
                          {"1 ms (48 frames): 3 steps", 0.001, 4},
                          {"0 s: 2 steps at one frame", 0.0, 3},
                          {"1 s: at most 10 steps", 1.0, 11}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<BounceVolumeEvent> events =
            bounceVolumeEvents({AudioTrackPlan{kTrack, {AudioVolumeRamp{1.0, c.duration, 0.0f, 1.0f}}}});
        ASSERT_EQ(events.size(), c.events);
        EXPECT_EQ(events.first().samplePosition, 48000);
        EXPECT_EQ(events.last().samplePosition, qint64((1.0 + c.duration) * 48000));
        EXPECT_FLOAT_EQ(events.first().volume, 0.0f);
        EXPECT_FLOAT_EQ(events.last().volume, 1.0f); // applied last at a shared frame, so it wins
    }
    // Sorted by frame, keeping the made order at one frame; a time with no frame is left out.
    const QList<BounceVolumeEvent> merged = bounceVolumeEvents(
        {AudioTrackPlan{QStringLiteral("b"), {AudioVolumeConstant{2, 0.5f}, AudioVolumeConstant{1, 0.25f}}},
         AudioTrackPlan{QStringLiteral("a"),
                        {AudioVolumeConstant{1, 0.75f}, AudioVolumeConstant{std::numeric_limits<double>::quiet_NaN(), 1}}}});
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0].trackIdentifier, QStringLiteral("b"));
    EXPECT_FLOAT_EQ(merged[0].volume, 0.25f);
    EXPECT_EQ(merged[1].trackIdentifier, QStringLiteral("a"));
    EXPECT_EQ(merged[2].samplePosition, 96000);
}

TEST(BounceRenderLoop, VolumeChangesLandOnTheirOwnFrame)
{
    quorvel::testing::ScratchDir scratch;
    BounceNodeInfo clip{kTrack, constantClip(scratch, QStringLiteral("one.f32"), 10000, 0.5f), 0, 10000, 1.0f};
    // Silent from the start, full at frame 100, half from frame 5000 on.
    const Rendered out = render({clip},
                                {BounceVolumeEvent{0, kTrack, 0.0f}, BounceVolumeEvent{100, kTrack, 1.0f},
                                 BounceVolumeEvent{5000, kTrack, 0.5f}},
                                10000);
    ASSERT_EQ(out.left.size(), 10000u);
    EXPECT_EQ(out.blockSizes, (QList<qint64>{100, 4096, 804, 4096, 904}));
    EXPECT_EQ(out.left[99], 0.0f);
    EXPECT_EQ(out.left[100], 0.5f);
    EXPECT_EQ(out.left[4999], 0.5f);
    EXPECT_EQ(out.left[5000], 0.25f);
    EXPECT_EQ(out.progressBlocks, (QList<qint64>{1, 2, 3, 4, 5}));
}

TEST(BounceRenderLoop, ClipsMixAtTheirPlaceWithTheirTracksVolume)
{
    quorvel::testing::ScratchDir scratch;
    const QString other = QStringLiteral("video::V::1");
    // Until its track's first event a clip plays at its own volume; events of another track leave it alone.
    const QList<BounceNodeInfo> nodes{
        BounceNodeInfo{kTrack, constantClip(scratch, QStringLiteral("a.f32"), 300, 0.25f), 100, 300, 2.0f},
        BounceNodeInfo{other, constantClip(scratch, QStringLiteral("b.f32"), 100, 0.125f), 350, 100, 1.0f},
    };
    const Rendered out = render(nodes, {BounceVolumeEvent{200, other, 0.0f}, BounceVolumeEvent{380, other, 2.0f}}, 500);
    ASSERT_EQ(out.left.size(), 500u);
    EXPECT_EQ(out.left[99], 0.0f);
    EXPECT_EQ(out.left[100], 0.5f);    // a alone, at 2 × 0.25
    EXPECT_EQ(out.left[360], 0.5f);    // b silenced since frame 200
    EXPECT_EQ(out.left[380], 0.75f);   // b back at 2 × 0.125
    EXPECT_EQ(out.left[399], 0.75f);
    EXPECT_EQ(out.left[400], 0.25f);   // a has ended
    EXPECT_EQ(out.left[450], 0.0f);    // so has b
}

// The planner's edge ramps as the loop applies them: a clip that starts from silence rises to its
// level over 3 ms in steps of 16 frames, and falls back to silence over its last 3 ms.
TEST(BounceRenderLoop, AnEdgeRampRisesInStepsFromSilence)
{
    quorvel::testing::ScratchDir scratch;
    BounceNodeInfo clip{kTrack, constantClip(scratch, QStringLiteral("ramp.f32"), 960, 1.0f), 480, 960, 1.0f};
    const QList<AudioTrackPlan> plans =
        AudioEnvelopePlanner::plan({AudioPlanInput{kTrack, {AudioPlanRange{kTrack, 0.01, 0.03, 1.0}}}}, true);
    const Rendered out = render({clip}, bounceVolumeEvents(plans), 1500);
    EXPECT_EQ(out.left[479], 0.0f);
    EXPECT_EQ(out.left[480], 0.0f); // the first step is the ramp's start level
    EXPECT_NEAR(out.left[480 + 16], 1.0f / 9, 1e-6);
    EXPECT_NEAR(out.left[480 + 80], 5.0f / 9, 1e-6);
    EXPECT_EQ(out.left[480 + 144], 1.0f);
    for (int frame = 481; frame < 480 + 144; ++frame)
        EXPECT_GE(out.left[frame], out.left[frame - 1]) << frame;
    EXPECT_EQ(out.left[1000], 1.0f);
    EXPECT_LT(out.left[1439], 0.2f);
    EXPECT_EQ(out.left[1440], 0.0f);
}
