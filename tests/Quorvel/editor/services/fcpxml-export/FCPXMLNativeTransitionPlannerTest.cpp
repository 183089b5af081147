/*
 * Checks how native transitions are planned on one track: which cuts get one, how long it may be,
 * and which handle frames each side lends. A test fills the fixture's asset map and segment list
 * through its helpers, and plan() turns both into a fresh track plan on each call. The tests then
 * compare the plan's transitions, handle counts, adjustments and warnings, with expected values in
 * frames at 30 fps. Segments must be added in timeline order, since the helper appends them as
 * they come.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeTransitionPlanner.h"
#include "tests/Quorvel/editor/services/fcpxml-export/FCPXMLExportTestIds.h"

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <gtest/gtest.h>

using namespace quorvel;
using Planner = FCPXMLNativeTransitionTrackPlan;
using Adjustment = FCPXMLNativeTransitionTrackPlan::SegmentAdjustment;

namespace {

using quorvel::testing::idOf;
using quorvel::testing::idText;

// A track at 30 fps; times are given in frames to keep the cases readable.
class PlannerTest : public ::testing::Test {
protected:
    static constexpr qint64 fps = 30;

    // Nothing creates the media file, so the plans rest on the type, duration and URL given here.
    // Adding 1000 to the number keeps asset ids apart from the segment ids, which start at 1.
    QUuid addAsset(int n, double frames, AssetModelType type = AssetModelType::video, const QString &name = QString())
    {
        AssetModel asset;
        asset.assetKey = idOf(1000 + n);
        asset.type = type;
        asset.duration = frames / fps;
        asset.fileURL = QUrl::fromLocalFile("/media/" + (name.isEmpty() ? QString::number(n) + ".mov" : name));
        m_assets.insert(asset.assetKey, AssetModel::make(asset));
        return asset.assetKey;
    }

    // The returned reference points into m_segments, and the next append may move the list's
    // storage. Finish changing a segment, such as giving it a transition, before adding another.
    SegmentModel &add(int n, double startFrames, double lengthFrames, std::optional<QUuid> asset, double sourceStartFrames = 0,
                      double speed = 1)
    {
        SegmentModel segment;
        segment.id = idOf(n);
        segment.type = AssetModelType::video;
        segment.targetStart = startFrames / fps;
        segment.duration = lengthFrames / fps;
        segment.sourceStart = sourceStartFrames / fps;
        segment.speed = speed;
        segment.assetKey = asset;
        m_segments.append(segment);
        return m_segments.last();
    }

    static void transition(SegmentModel &segment, double frames, const QString &name = QStringLiteral("Dissolve"))
    {
        // Since frames is a double, a part of a frame survives the division: 0.3 becomes 0.01 s.
        segment.transition = SegmentTransitionModel{name, frames / fps};
    }

    Planner plan() const
    {
        return FCPXMLNativeTransitionPlanner::plan(TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "V", std::nullopt,
                                                                       std::nullopt, m_segments),
                                                   m_assets, fps);
    }

    QHash<QUuid, AssetModel> m_assets;
    QList<SegmentModel> m_segments;
};

} // namespace

TEST_F(PlannerTest, PairsThatAreNotPlanned)
{
    // With an in-point of 100 in 3000 frames, a 60-frame clip has 100 spare frames before it and
    // 2840 after it. Lack of handles therefore cannot be why the cases that use this asset on both
    // sides are rejected.
    const auto ample = addAsset(1, 3000);
    const auto empty = addAsset(2, 0);
    const struct {
        const char *label;
        std::optional<QUuid> outgoingAsset;
        std::optional<QUuid> incomingAsset;
        double gapFrames;
        QString name;
        bool onLast;
    } cases[] = {
        {"transition on the last segment", ample, ample, 0, "Dissolve", true},
        {"a gap of more than half a frame", ample, ample, 0.6, "Dissolve", false},
        {"no asset key (a title)", std::nullopt, ample, 0, "Dissolve", false},
        {"an asset the map lacks", idOf(4242), ample, 0, "Dissolve", false},
        {"media of no length", ample, empty, 0, "Dissolve", false},
        {"no Final Cut counterpart", ample, ample, 0, "Glitch", false},
    };
    // The segments are rebuilt for each case while the asset map stays, so one case cannot leave a
    // neighbour or a transition behind for the next.
    for (const auto &c : cases) {
        m_segments.clear();
        auto &first = add(1, 0, 60, c.outgoingAsset, 100);
        if (!c.onLast)
            transition(first, 10, c.name);
        auto &second = add(2, 60 + c.gapFrames, 60, c.incomingAsset, 100);
        if (c.onLast)
            transition(second, 10, c.name);
        // Comparing with a default plan also proves that no warning or adjustment is left behind,
        // not just that the transition is absent.
        EXPECT_EQ(plan(), Planner{}) << c.label;
    }
    m_segments.clear();
    transition(add(1, 0, 60, ample), 10);
    EXPECT_EQ(plan(), Planner{}) << "one segment";
    // A segment the plan holds no adjustment for comes back unchanged.
    EXPECT_EQ(plan().adjustedSegment(m_segments[0], fps), m_segments[0]);
}

TEST_F(PlannerTest, HandlesTakenFromTheBodyRippleLaterClips)
{
    // The first clip uses all 60 frames of its media, so its half of the 10-frame transition, 5
    // frames, has to come out of its body and leaves 55. The second starts at source frame 0 and
    // has nothing before it, so its in-point moves to 5, while its ample media lets it keep 60
    // frames. Both later clips start 5 frames earlier: 60 becomes 55 and 120 becomes 115.
    const auto sixty = addAsset(1, 60, AssetModelType::video, "out.mov");
    const auto ample = addAsset(2, 3000);
    transition(add(1, 0, 60, sixty), 10);
    add(2, 60, 60, ample);
    add(3, 120, 30, ample, 500);
    const Planner result = plan();

    ASSERT_TRUE(result.transitionsByOutgoingSegmentID.contains(idOf(1)));
    EXPECT_EQ(result.transitionsByOutgoingSegmentID[idOf(1)].durationFrames, 10);
    EXPECT_EQ(result.transitionsByOutgoingSegmentID[idOf(1)].mapping.fcpName, QStringLiteral("Cross Dissolve"));
    EXPECT_EQ(result.outgoingHandleFramesBySegmentID, (QHash<QUuid, qint64>{{idOf(1), 5}}));
    EXPECT_EQ(result.incomingHandleFramesBySegmentID, (QHash<QUuid, qint64>{{idOf(2), 5}}));
    EXPECT_EQ(result.adjustmentsBySegmentID[idOf(1)], (Adjustment{0, 55, 0, 55, 60}));
    EXPECT_EQ(result.adjustmentsBySegmentID[idOf(2)], (Adjustment{55, 60, 5, 60, 60})) << "the in-point moves after the head";
    EXPECT_EQ(result.adjustmentsBySegmentID[idOf(3)], (Adjustment{115, 30, 500, 30, 30})) << "rippled without a window change";
    EXPECT_EQ(result.warnings, QStringList{"Segment " + idText(1) + ": native FCP transition handles consume 5 frame(s) of the exported "
                                                                    "clip body; later clips on the same FCPXML storyline are rippled "
                                                                    "earlier."});

    const SegmentModel first = result.adjustedSegment(m_segments[0], fps);
    EXPECT_DOUBLE_EQ(first.duration, 55.0 / 30);
    EXPECT_EQ(first.sourceEnd, std::nullopt) << "speed 1 with span equal to length keeps no out-point";
    const SegmentModel third = result.adjustedSegment(m_segments[2], fps);
    EXPECT_DOUBLE_EQ(third.targetStart, 115.0 / 30);
    EXPECT_DOUBLE_EQ(third.sourceStart, 500.0 / 30);
}

TEST_F(PlannerTest, RequestedLengthsAndStills)
{
    const auto ample = addAsset(1, 3000);
    // A third of a frame would round to nothing, but a positive request still yields a transition
    // of one frame.
    transition(add(1, 0, 30, ample, 100), 0.3); // 0.01 s
    add(2, 30, 30, ample, 100);
    EXPECT_EQ(plan().transitionsByOutgoingSegmentID[idOf(1)].durationFrames, 1);

    m_segments.clear();
    // The request is capped at the 30 frames of the clips beside it. Their media can lend 15
    // frames on each side, so the cap alone produces no warning.
    transition(add(1, 0, 30, ample, 100), 60); // 2 s between two 1 s clips
    add(2, 30, 30, ample, 100);
    auto result = plan();
    EXPECT_EQ(result.transitionsByOutgoingSegmentID[idOf(1)].durationFrames, 30);
    EXPECT_TRUE(result.warnings.isEmpty());

    m_segments.clear();
    // A duration of 0 rules out a video but not a still, and the .heic sticker counts as a still
    // just as the image does.
    const auto picture = addAsset(2, 0, AssetModelType::image);
    const auto sticker = addAsset(3, 0, AssetModelType::sticker, "smile.heic");
    transition(add(1, 0, 30, picture), 20);
    add(2, 30, 30, sticker);
    result = plan();
    EXPECT_EQ(result.transitionsByOutgoingSegmentID[idOf(1)].durationFrames, 20);
    EXPECT_TRUE(result.adjustmentsBySegmentID.isEmpty()) << "stills lend any number of frames";
    EXPECT_TRUE(result.warnings.isEmpty());
}

TEST_F(PlannerTest, SpeedScalesHandles)
{
    const auto ample = addAsset(1, 3000);
    // Handles are counted in source frames, so half the transition is multiplied by the clip's
    // speed and rounded up. The middle clip lends on both sides, 2.5 frames rounded to 3 each
    // time.
    transition(add(1, 0, 60, ample, 100, 2), 10);
    transition(add(2, 60, 60, ample, 100, 0.5), 10);
    add(3, 120, 60, ample, 100);
    const auto result = plan();
    EXPECT_EQ(result.outgoingHandleFramesBySegmentID[idOf(1)], 10) << "2 × 10 × 0.5";
    EXPECT_EQ(result.outgoingHandleFramesBySegmentID[idOf(2)], 3) << "ceil(0.5 × 10 × 0.5)";
    EXPECT_EQ(result.incomingHandleFramesBySegmentID[idOf(2)], 3);
    EXPECT_EQ(result.transitionsByOutgoingSegmentID.size(), 2) << "a clip can be both sides";
    EXPECT_TRUE(result.warnings.isEmpty());
}

TEST_F(PlannerTest, ShorteningAndMetadataOnly)
{
    // The first clip plays 12 of 14 frames and has 2 to spare. For the 8-frame transition it must
    // lend 4, so the other 2 come from its body, which is the amount in the second warning. The
    // next clip has 30 frames before its in-point and gives up none of its body.
    const auto short14 = addAsset(1, 14, AssetModelType::video, "a.mov");
    const auto ample = addAsset(2, 3000);
    transition(add(1, 0, 12, short14), 12);
    add(2, 12, 12, ample, 30);
    auto result = plan();
    EXPECT_EQ(result.transitionsByOutgoingSegmentID[idOf(1)].durationFrames, 8);
    EXPECT_EQ(result.warnings,
              (QStringList{"Segment " + idText(1) + " field transition=Dissolve: native FCP transition duration was shortened from 12/30s "
                                                    "to 8/30s so the adjacent source ranges can expose valid handles.",
                           "Segment " + idText(1) + ": native FCP transition handles consume 2 frame(s) of the exported clip body; "
                                                    "later clips on the same FCPXML storyline are rippled earlier."}));

    m_segments.clear();
    // The incoming clip is one frame long and so is its media, so lending even a single frame
    // would leave it no body. The transition is dropped and a warning naming both files takes its
    // place.
    const auto oneFrame = addAsset(3, 1, AssetModelType::video, "b.mov");
    transition(add(1, 0, 12, short14), 12, QStringLiteral("Wipe_left"));
    add(2, 12, 1, oneFrame);
    result = plan();
    EXPECT_TRUE(result.transitionsByOutgoingSegmentID.isEmpty());
    EXPECT_EQ(result.warnings, QStringList{"Segment " + idText(1) + " field transition=Wipe_left: native FCP transition duration 0s cannot "
                                                                    "leave a positive exported body plus source handles on a.mov and "
                                                                    "b.mov; the transition is stored as Quorvel metadata only."});
}
