/*
 * Checks the plan that a draft is turned into before any FCPXML is written: track order and lanes,
 * numbered resources, stories, gaps and transitions in frames, event clips and warnings. A test
 * fills the inherited draft with assets and tracks, then runs the whole build and inspects the
 * plan or the error it throws. A few tests call a single planning step directly, to hand it values
 * that a whole draft would not easily give. Frame counts from whole builds are at 30 fps.
 */
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeTransitionPlanner.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanBuilder.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSegmentStories.h"
#include "tests/Quorvel/editor/services/fcpxml-export/FCPXMLDraftFixture.h"
#include "platform/foundation/MachineMemory.h"

#include <gtest/gtest.h>

using namespace quorvel;
namespace Plan = quorvel::FCPXMLSemanticPlanning;

namespace {

using quorvel::testing::idOf;
using quorvel::testing::idText;
using Kind = FCPXMLSemanticPlan::TimelineItem::Kind;
using CaptionsMode = FCPXMLSemanticExportOptions::CaptionsMode;

// The draft fixture is a protected base, so its draft and helper functions can be used in the test
// bodies without a prefix. The draft belongs to one test at a time, because GoogleTest makes a new
// fixture object for each.
class FCPXMLPlanBuilderTest : public ::testing::Test, protected quorvel::testing::FCPXMLDraftFixture {
protected:
    // Preflight is skipped so that errors come from the build itself and the warnings are its own.
    // Event clips are off unless asked for, which keeps assets no segment uses from affecting the
    // resource list.
    FCPXMLSemanticPlan build(CaptionsMode captions = CaptionsMode::styledTitles, bool eventClips = false,
                             const AssetSnapshotManager *snapshots = nullptr)
    {
        FCPXMLSemanticExportOptions options;
        options.captions = captions;
        options.includeEventAssetClips = eventClips;
        return Plan::build(draft, options, {.snapshots = snapshots, .skipPreflight = true});
    }

    // Returns the export error so that a test can look at its kind, segment and texts. An
    // exception of another type is not caught here and fails the test through GoogleTest.
    FCPXMLExportError buildError(CaptionsMode captions = CaptionsMode::styledTitles)
    {
        try {
            build(captions);
        } catch (const FCPXMLExportError &error) {
            return error;
        }
        ADD_FAILURE() << "the build succeeded";
        // Only satisfies the return type. The failure recorded just before makes the test fail
        // even if the caller expects this very kind.
        return FCPXMLExportError::noExportableItems();
    }

    static QStringList resourceIDs(const FCPXMLSemanticPlan &plan)
    {
        QStringList ids;
        for (const auto &resource : plan.resources)
            ids.append(resource.id);
        return ids;
    }
};

// List order and lanes follow different rules. The list puts audio first, then video, then the
// rest, and sorts by rank within a group. The lanes above the main line count upwards by rank
// across the video and text tracks: text with rank 0 gets 1, the loose track with rank 1 gets 2,
// and the video track with rank 2 gets 3. Audio goes below, at -1.
TEST_F(FCPXMLPlanBuilderTest, TracksAreOrderedAudioVideoOthersAndGetTheirLanes)
{
    addAsset(1, AssetModelType::video, QStringLiteral("a.mov"));
    addAsset(2, AssetModelType::audio, QStringLiteral("b.wav"));
    addTrack(10, AssetModelType::video, QStringLiteral("Video"), {segment(1, AssetModelType::video, 0, 1, 1)}, 2);
    addTrack(11, AssetModelType::audio, QStringLiteral("Audio"), {segment(2, AssetModelType::audio, 0, 1, 2)}, 5);
    addTrack(12, AssetModelType::text, QStringLiteral("Text"), {text(3, 0, 1, QStringLiteral("Hi"))}, 0);
    // A track without a type that holds a video segment is placed among the video tracks. It uses
    // the same asset as track 10, which adds no second resource.
    addTrack(13, std::nullopt, QStringLiteral("Loose"), {segment(4, AssetModelType::video, 0, 1, 1)}, 1);
    // An empty name must not reach the sequence, so a fixed title replaces it.
    draft.name.clear();

    const FCPXMLSemanticPlan plan = build();
    QList<std::pair<QUuid, qint64>> order;
    for (const auto &track : plan.tracks)
        order.append({track.id, track.lane});
    EXPECT_EQ(order, (QList<std::pair<QUuid, qint64>>{{idOf(11), -1}, {idOf(13), 2}, {idOf(10), 3}, {idOf(12), 1}}));
    EXPECT_EQ(plan.sequenceName, QStringLiteral("Untitled Draft"));
    EXPECT_TRUE(plan.includesBasicTitleEffect);
    EXPECT_EQ(resourceIDs(plan), (QStringList{"r3", "r4"})); // "r2" is the Basic Title
}

TEST_F(FCPXMLPlanBuilderTest, EqualRanksFallBackToNameThenIdText)
{
    // Given out of order on purpose. The sticker track has the lowest rank, -5, and still comes
    // last because the type group is compared before the rank. The two tracks named B differ only
    // by id, which puts 1 before 3.
    const QList<TrackRowModel> tracks{
        TrackRowModel::make(idOf(3), AssetModelType::video, QStringLiteral("B"), 0),
        TrackRowModel::make(idOf(2), AssetModelType::video, QStringLiteral("A"), 0),
        TrackRowModel::make(idOf(1), AssetModelType::video, QStringLiteral("B"), 0),
        TrackRowModel::make(idOf(4), AssetModelType::sticker, QStringLiteral("A"), -5),
    };
    QList<QUuid> ids;
    for (const auto &track : Plan::exportTrackOrder(tracks))
        ids.append(track.id);
    EXPECT_EQ(ids, (QList<QUuid>{idOf(2), idOf(1), idOf(3), idOf(4)}));
}

TEST_F(FCPXMLPlanBuilderTest, AClipLaterOnTheTrackGetsAGapBeforeIt)
{
    addAsset(1, AssetModelType::video, QStringLiteral("a.mov"));
    addTrack(10, AssetModelType::video, QStringLiteral("Main"), {segment(1, AssetModelType::video, 2.0, 1.0, 1)});
    draft.duration = 1;

    // The clip starts at 2 s, so 60 frames of gap fill the track from frame 0. The gap takes no
    // story number, and with no title in the draft the first media resource gets r2.
    const FCPXMLSemanticPlan plan = build();
    ASSERT_EQ(plan.tracks.size(), 1);
    const auto &items = plan.tracks.first().items;
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].kind, Kind::gap);
    EXPECT_EQ(items[0].offsetFrames, 0);
    EXPECT_EQ(items[0].durationFrames, 60);
    EXPECT_EQ(items[1].kind, Kind::story);
    EXPECT_EQ(items[1].offsetFrames, 60);
    EXPECT_EQ(items[1].story->id, QStringLiteral("story-1"));
    EXPECT_EQ(items[1].story->resourceID, QStringLiteral("r2"));
    EXPECT_EQ(plan.durationFrames, 90); // the clip's end outlasts the draft's own length
}

TEST_F(FCPXMLPlanBuilderTest, TimingThatCannotBeExportedFailsItsSegment)
{
    // The start is rounded to a whole frame before it is judged: -0.02 s is -0.6 frame and becomes
    // -1, which fails, while -0.01 s is -0.3 frame and becomes 0. The range has to be checked
    // before the conversion, because turning a double such as 1e300 into an integer is undefined
    // in C++.
    const struct {
        double start;
        double duration;
        bool fails;
        qint64 frames;
    } cases[] = {
        {0, 0.001, false, 1},     // positive but under a frame: one frame
        {0, 0, true, 0},          // no length
        {-0.02, 1, true, 0},      // starts before frame 0 once rounded
        {1e300, 1, true, 0},      // no frame number holds it
        {-0.01, 1, false, 30},    // rounds to frame 0
    };
    addAsset(1, AssetModelType::video, QStringLiteral("a.mov"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        // Leaves one segment per case, so the error or the first item can only belong to the case
        // being run. The asset is shared by all of them.
        draft.timeline.tracks.clear();
        addTrack(10, AssetModelType::video, QStringLiteral("Main"), {segment(7, AssetModelType::video, c.start, c.duration, 1)});
        if (c.fails) {
            const FCPXMLExportError error = buildError();
            EXPECT_EQ(error.kind(), FCPXMLExportError::Kind::invalidSegmentTiming);
            EXPECT_EQ(error.segmentID(), idOf(7));
        } else {
            EXPECT_EQ(build().tracks.first().items.first().durationFrames, c.frames);
        }
    }
}

TEST_F(FCPXMLPlanBuilderTest, NothingExportableAndMissingMediaAreErrors)
{
    // A draft with a track and a segment can still have nothing to export: a subtitle segment
    // yields no item.
    addTrack(10, AssetModelType::subtitle, QStringLiteral("Subs"), {segment(1, AssetModelType::subtitle, 0, 1)});
    EXPECT_EQ(buildError().kind(), FCPXMLExportError::Kind::noExportableItems);

    // This asset is in the draft but its file is not on disk. The error names the segment that
    // uses it, so the user can be led to the clip.
    addAsset(2, AssetModelType::video, QStringLiteral("gone.mov"), 10, std::nullopt, false);
    addTrack(11, AssetModelType::video, QStringLiteral("Main"), {segment(3, AssetModelType::video, 0, 1, 2)});
    const FCPXMLExportError missing = buildError();
    EXPECT_EQ(missing.kind(), FCPXMLExportError::Kind::unresolvedAsset);
    EXPECT_EQ(missing.segmentID(), idOf(3));
}

TEST_F(FCPXMLPlanBuilderTest, TheBasicTitleTakesR2OnlyWhenTitlesAreWritten)
{
    addAsset(1, AssetModelType::video, QStringLiteral("a.mov"));
    addTrack(10, AssetModelType::video, QStringLiteral("Main"), {segment(1, AssetModelType::video, 0, 2, 1)});
    addTrack(11, AssetModelType::caption, QStringLiteral("Captions"), {caption(2, 0, 2, {QStringLiteral("hello")})});
    // The same draft is built twice and only the caption mode differs. Native captions need no
    // title effect, so the clip's file gets r2; styled titles reserve r2 for the effect and push
    // the file to r3. A test that expects certain ids must therefore take the caption mode into
    // account.
    const FCPXMLSemanticPlan native = build(CaptionsMode::nativeCaptions);
    EXPECT_FALSE(native.includesBasicTitleEffect);
    EXPECT_EQ(resourceIDs(native), QStringList{"r2"});
    const FCPXMLSemanticPlan styled = build(CaptionsMode::styledTitles);
    EXPECT_TRUE(styled.includesBasicTitleEffect);
    EXPECT_EQ(resourceIDs(styled), QStringList{"r3"});
}

TEST_F(FCPXMLPlanBuilderTest, ResourcesAreListedByNumberAndOnePerFile)
{
    QList<SegmentModel> segments;
    // Nine files are needed to reach r10. Sorted as text, r10 would come before r2, so the
    // expected list holds only if the ids are ordered by number. The assets have a duration of 0,
    // which leaves the length of a resource to the source ranges that are used.
    for (int n = 1; n <= 9; ++n) {
        addAsset(n, AssetModelType::video, QStringLiteral("clip%1.mov").arg(n), 0);
        segments.append(segment(n, AssetModelType::video, n - 1, 1, n));
    }
    // A second asset of the first file, used twice, with source ends at 4 s and 9 s.
    addAsset(20, AssetModelType::video, QStringLiteral("./clip1.mov"), 0);
    // Starts at source second 3 and plays for 1 s, so it ends at 4 s. The other segment sets its
    // end at 9 s outright, and the shared resource must reach the further of the two.
    auto early = segment(20, AssetModelType::video, 10, 1, 20);
    early.sourceStart = 3;
    auto late = segment(21, AssetModelType::video, 12, 1, 1);
    late.sourceEnd = 9;
    segments << early << late;
    addTrack(10, AssetModelType::video, QStringLiteral("Main"), segments);

    const FCPXMLSemanticPlan plan = build(CaptionsMode::styledTitles, true);
    EXPECT_EQ(resourceIDs(plan), (QStringList{"r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10"}));
    EXPECT_EQ(plan.resources.first().durationFrames, 270); // the furthest source end: 9 s
    // Ten assets give nine event clips, because two of them point at the same file once the "./"
    // is resolved.
    EXPECT_EQ(plan.eventClips.size(), 9);
    const auto &items = plan.tracks.first().items;
    EXPECT_EQ(items.last().story->resourceID, QStringLiteral("r2"));
    // The track ends with a story, a gap from 11 to 12 s and another story, so the third item from
    // the end is the segment that uses the second asset. Both stories refer to the one resource.
    EXPECT_EQ(items.at(items.size() - 3).story->resourceID, QStringLiteral("r2"));
}

TEST_F(FCPXMLPlanBuilderTest, EventClipsLengthenUnusedStillsToFiveSeconds)
{
    addAsset(1, AssetModelType::image, QStringLiteral("used.png"), 0);
    addAsset(2, AssetModelType::image, QStringLiteral("unused.png"), 0);
    // A text asset gets no event clip, which is why two are expected from three assets.
    addAsset(3, AssetModelType::text, QStringLiteral("note.txt"), 0);
    addTrack(10, AssetModelType::image, QStringLiteral("Pictures"), {segment(1, AssetModelType::image, 0, 3, 1)});

    const FCPXMLSemanticPlan plan = build(CaptionsMode::styledTitles, true);
    ASSERT_EQ(plan.eventClips.size(), 2);
    // Keyed by name, so the test does not depend on the order of the event clips. The used picture
    // keeps the 3 s of its segment, 90 frames, and the unused one gets 5 s, 150 frames.
    QHash<QString, qint64> lengths;
    for (const auto &clip : plan.eventClips) {
        lengths.insert(clip.name, clip.durationFrames);
        EXPECT_TRUE(clip.isStill);
    }
    EXPECT_EQ(lengths.value(QStringLiteral("used.png")), 90);
    EXPECT_EQ(lengths.value(QStringLiteral("unused.png")), 150);
    EXPECT_EQ(plan.tracks.first().items.first().story->kind, FCPXMLSemanticPlan::StoryElement::Kind::video);
}

TEST_F(FCPXMLPlanBuilderTest, AnAnimatedStickerLoopsWithHandlesOnItsOuterPieces)
{
    addAsset(1, AssetModelType::sticker, QStringLiteral("spin.gif"), 1.2);
    addTrack(10, AssetModelType::sticker, QStringLiteral("Stickers"), {segment(1, AssetModelType::sticker, 0, 3, 1)});
    const FCPXMLSemanticPlan plan = build();
    const auto &items = plan.tracks.first().items;
    ASSERT_EQ(items.size(), 3);
    // One loop of 1.2 s is 36 frames and the segment is 90 frames long, so two full loops fit and
    // the last is cut to 90 - 72 = 18.
    const QList<std::pair<qint64, qint64>> expected{{0, 36}, {36, 36}, {72, 18}};
    for (qsizetype index = 0; index < items.size(); ++index) {
        EXPECT_EQ(items[index].offsetFrames, expected[index].first);
        EXPECT_EQ(items[index].durationFrames, expected[index].second);
        EXPECT_EQ(items[index].story->segmentID, idOf(1));
        EXPECT_EQ(items[index].story->metadata, items[0].story->metadata);
        // The pieces share the segment id and metadata, which ties them to one sticker, but each
        // needs a story id of its own.
        EXPECT_EQ(items[index].story->id, QStringLiteral("story-%1").arg(index + 1));
    }

    // The handles go to the first and last pieces only.
    FCPXMLSemanticPlan::Resource noResource;
    // The looping step is called directly from here on, so that handles of 5 and 7 frames can be
    // passed in without building transitions around the sticker.
    const SegmentModel &sticker = draft.timeline.tracks.first().segments.first();
    const QHash<QUuid, AssetModel> assets{{idOf(1), draft.timeline.assets.first()}};
    auto fast = sticker;
    fast.speed = 2; // a time map carries the handles
    FCPXMLPlanBuildState state;
    const FCPXMLSegmentContext context{fast, sticker, draft.timeline.tracks.first(), draft, assets, 5, 7, FCPXMLAssetPreparationResult::empty()};
    const auto pieces = Plan::loopedStickerStories(context, state);
    ASSERT_EQ(pieces.size(), 5); // 0.6 s loops over 3 s
    for (qsizetype index = 0; index < pieces.size(); ++index) {
        ASSERT_TRUE(pieces[index].timeMap);
        EXPECT_EQ(pieces[index].timeMap->incomingHandleFrames, index == 0 ? 5 : 0);
        EXPECT_EQ(pieces[index].timeMap->outgoingHandleFrames, index == pieces.size() - 1 ? 7 : 0);
    }

    // A short loop over a very long segment is refused when its pieces would pass the machine's
    // memory (8 MB holds 1024).
    MachineMemory::setPhysicalBytesForTesting(qint64(8) << 20);
    // 2000 s divided by loops of 1.2 s gives 1667 pieces, more than the 1024 that the reduced
    // memory allows. The refusal is reported as a timing error of the segment.
    auto endless = sticker;
    endless.duration = 2000;
    const FCPXMLSegmentContext endlessContext{endless, endless, draft.timeline.tracks.first(), draft, assets, 0, 0,
                                              FCPXMLAssetPreparationResult::empty()};
    try {
        FCPXMLPlanBuildState fresh;
        Plan::loopedStickerStories(endlessContext, fresh);
        ADD_FAILURE() << "looped 1667 times";
    } catch (const FCPXMLExportError &error) {
        EXPECT_EQ(error.kind(), FCPXMLExportError::Kind::invalidSegmentTiming);
        EXPECT_EQ(error.segmentID(), idOf(1));
        EXPECT_EQ(error.description(), QStringLiteral("Segment %1 has invalid timing for FCPXML export.").arg(fcpxmlUUIDText(idOf(1))));
    }
    // The override is set through a static function and outlives this test, so it has to be
    // cleared or later tests would run with 8 MB. Failed checks above do not leave the function,
    // so this line is still reached after them.
    MachineMemory::setPhysicalBytesForTesting(std::nullopt);
}

TEST_F(FCPXMLPlanBuilderTest, AStillStickerIsOnePicture)
{
    // Has the same 1.2 s duration and 3 s segment as the animated sticker, which came out as three
    // pieces. Only the file differs, and the upper-case extension must still be recognised as a
    // still.
    addAsset(1, AssetModelType::sticker, QStringLiteral("smile.PNG"), 1.2);
    addTrack(10, AssetModelType::sticker, QStringLiteral("Stickers"), {segment(1, AssetModelType::sticker, 0, 3, 1)});
    const FCPXMLSemanticPlan plan = build();
    ASSERT_EQ(plan.tracks.first().items.size(), 1);
    EXPECT_EQ(plan.tracks.first().items.first().story->kind, FCPXMLSemanticPlan::StoryElement::Kind::video);
    EXPECT_TRUE(plan.resources.first().isStill);
}

TEST_F(FCPXMLPlanBuilderTest, ATransitionIsCentredOnItsCut)
{
    // The start is the cut minus half the length. With 15 frames at 30 fps and a cut at 100 that
    // is 92.5: the frame number rounds to 93, while the time keeps the half by doubling the scale,
    // (200 - 15)/60. An even length needs no doubling, as in 50 - 5 = 45. A transition reaching
    // back before frame 0, 10 - 20, is held at 0.
    const struct {
        qint64 fps;
        qint64 frames;
        qint64 end;
        double nextGap; // seconds between the cut and the next segment's start
        std::optional<qint64> offset;
        QString offsetTime;
    } cases[] = {
        {30, 15, 100, 0, 93, QStringLiteral("185/60s")},
        {25, 10, 50, 0, 45, QStringLiteral("45/25s")},
        {25, 9, 50, 0, 46, QStringLiteral("91/50s")},
        {25, 9, 50, 0.01, 46, QStringLiteral("91/50s")}, // under half a frame apart
        {25, 9, 50, 0.03, std::nullopt, {}},
        {30, 40, 10, 0, 0, QStringLiteral("0s")},
    };
    FCPXMLNativeTransitionTrackPlan trackPlan;
    // Whether the clips touch is judged from their times in seconds, not from the end frame passed
    // in. At 25 fps a gap of 0.01 s is 0.25 frame and counts as touching; 0.03 s is 0.75 frame and
    // does not.
    const auto outgoing = segment(1, AssetModelType::video, 0, 2);
    trackPlan.transitionsByOutgoingSegmentID.insert(idOf(1), {{QStringLiteral("Dissolve"), QStringLiteral("Cross Dissolve"), {}, {}, {}}, 0});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offsetTime.toStdString());
        // Replaces the length of 0 the entry was inserted with. A single entry serves all cases
        // because the outgoing segment stays the same.
        trackPlan.transitionsByOutgoingSegmentID[idOf(1)].durationFrames = c.frames;
        const auto next = segment(2, AssetModelType::video, 2 + c.nextGap, 2);
        const auto item = Plan::transitionItem(outgoing, &next, c.fps, trackPlan, c.end);
        ASSERT_EQ(item.has_value(), c.offset.has_value());
        if (!item)
            continue;
        EXPECT_EQ(item->kind, Kind::transition);
        EXPECT_EQ(item->offsetFrames, *c.offset);
        EXPECT_EQ(item->offsetTime, c.offsetTime);
        EXPECT_EQ(item->durationFrames, c.frames);
        EXPECT_EQ(item->transitionName, QStringLiteral("Cross Dissolve"));
    }
    // The plan still holds a transition for this segment, so the missing next segment alone is the
    // reason for an empty result.
    EXPECT_FALSE(Plan::transitionItem(outgoing, nullptr, 30, trackPlan, 60));
}

TEST_F(FCPXMLPlanBuilderTest, AClipAfterATransitionClosesAOneFrameGap)
{
    // The 60 s of media, entered at 5 s and 20 s, leave spare frames on both sides of the cut. No
    // handle comes out of a clip body, so the second clip's move from 61 to 60 is the closing of
    // the gap and not a ripple.
    addAsset(1, AssetModelType::video, QStringLiteral("a.mov"), 60);
    auto first = segment(1, AssetModelType::video, 0.016, 2.0, 1); // frames 0…60, cut at 60.48
    first.sourceStart = 5;
    first.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 0.5};
    auto second = segment(2, AssetModelType::video, 2.032, 2.0, 1); // frame 60.96 rounds to 61
    second.sourceStart = 20;
    addTrack(10, AssetModelType::video, QStringLiteral("Main"), {first, second});

    const FCPXMLSemanticPlan plan = build();
    const auto &items = plan.tracks.first().items;
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[1].kind, Kind::transition);
    EXPECT_EQ(items[2].offsetFrames, 60);

    // Without the transition nothing snaps: a one-frame gap stays.
    draft.timeline.tracks.first().segments[0].transition.reset();
    // Kept in a named variable because the items are used through a reference into it; taken from
    // a temporary plan, the reference would dangle.
    const FCPXMLSemanticPlan plainPlan = build();
    const auto &plain = plainPlan.tracks.first().items;
    ASSERT_EQ(plain.size(), 3);
    EXPECT_EQ(plain[1].kind, Kind::gap);
    EXPECT_EQ(plain[2].offsetFrames, 61);
}

TEST_F(FCPXMLPlanBuilderTest, OverlappingCaptionGroupsAreBothKept)
{
    // Each group gives the first and last word it covers, and word 1 belongs to two of them. Word
    // times count from the start of the segment, which is at 1 s, so a word at 3.5 s lands at 4.5
    // s on the timeline, frame 135.
    auto captions = caption(1, 1, 4, {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}, 1,
                            {{idOf(50), 0, 1, CaptionRenderGroupAlignment::center},
                             {idOf(51), 1, 1, CaptionRenderGroupAlignment::left},
                             {idOf(52), 2, 2, CaptionRenderGroupAlignment::right}});
    captions.caption->words[2] = {QStringLiteral("three"), 3.5, 4, std::nullopt, std::nullopt};
    addTrack(10, AssetModelType::caption, QStringLiteral("Captions"), {captions});

    const FCPXMLSemanticPlan plan = build();
    // Kind, offset and length are compared for the whole track at once, so an extra, missing or
    // reordered item fails the test too. No gap stands before the second story, as it starts at 60
    // while the first lasts until 90.
    QList<std::tuple<Kind, qint64, qint64>> placed;
    for (const auto &item : plan.tracks.first().items)
        placed.append({item.kind, item.offsetFrames, item.durationFrames});
    EXPECT_EQ(placed, (QList<std::tuple<Kind, qint64, qint64>>{
                          {Kind::gap, 0, 30},
                          {Kind::story, 30, 60},  // words 0…1
                          {Kind::story, 60, 30},  // word 1 again, inside the first
                          {Kind::gap, 90, 45},
                          {Kind::story, 135, 15}, // word 2
                      }));
}

TEST_F(FCPXMLPlanBuilderTest, OverlayCaptionsNeedTheirRenderedMovie)
{
    addTrack(10, AssetModelType::caption, QStringLiteral("Captions"), {caption(1, 0, 2, {QStringLiteral("hi")})});
    FCPXMLSemanticExportOptions options;
    options.captions = CaptionsMode::faithfulOverlay;
    options.includeEventAssetClips = false;
    // The overlay is supplied in three steps, and their order matters: first no entry for the
    // segment, then an entry whose file does not exist, then the file itself. The first two fail
    // with different texts, and the second names the path that was looked for.
    try {
        Plan::build(draft, options, {.skipPreflight = true});
        ADD_FAILURE() << "built without the overlay";
    } catch (const FCPXMLExportError &error) {
        EXPECT_EQ(error.kind(), FCPXMLExportError::Kind::assetPreparationFailed);
        EXPECT_EQ(error.description(), QStringLiteral("Caption overlay media is missing for segment %1.").arg(idText(1)));
    }

    FCPXMLAssetPreparationResult prepared;
    const QString moviePath = mediaPath(QStringLiteral("overlay.mov"));
    prepared.captionOverlaysBySegmentID.insert(idOf(1), {idOf(1), QStringLiteral("Overlay"), QUrl::fromLocalFile(moviePath), 2, true, false, false});
    try {
        Plan::build(draft, options, {.preparedMedia = prepared, .skipPreflight = true});
        ADD_FAILURE() << "built without the overlay file";
    } catch (const FCPXMLExportError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Prepared FCPXML media is missing for segment %1: %2").arg(idText(1), moviePath));
    }

    // An empty file is enough, since the build succeeds without any movie data in it. The 60
    // frames expected below match the 2 s given in the prepared entry.
    QFile movie(moviePath);
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    movie.close();
    const FCPXMLSemanticPlan plan = Plan::build(draft, options, {.preparedMedia = prepared, .skipPreflight = true});
    const auto &story = *plan.tracks.first().items.first().story;
    EXPECT_EQ(story.kind, FCPXMLSemanticPlan::StoryElement::Kind::assetClip);
    EXPECT_EQ(story.videoRole, QStringLiteral("video.Captions"));
    // The last metadata entry records the caption mode, so the clip can still be told from an
    // ordinary video clip in the document.
    EXPECT_EQ(story.metadata.last().value, QStringLiteral("faithful_overlay"));
    EXPECT_EQ(plan.resources.first().durationFrames, 60);
}

TEST_F(FCPXMLPlanBuilderTest, ASnapshotIsTheFileTheDocumentNames)
{
    AssetModel &asset = addAsset(1, AssetModelType::video, QStringLiteral("original.mov"));
    addTrack(10, AssetModelType::video, QStringLiteral("Main"), {segment(1, AssetModelType::video, 0, 1, 1)});
    const QString clone = mediaPath(QStringLiteral("clone.mov"));
    QFile cloneFile(clone);
    ASSERT_TRUE(cloneFile.open(QIODevice::WriteOnly));
    cloneFile.close();
    AssetSnapshotManager snapshots(QUuid::createUuid());
    // The snapshot is filed under the asset's key, which is how the build can find the clone for a
    // segment that refers only to the asset.
    snapshots.retainSnapshot(asset.assetKey, clone);
    // The original moved away while the export reads its snapshot.
    ASSERT_TRUE(QFile::remove(mediaPath(QStringLiteral("original.mov"))));

    // The segment and the event clip both use the asset, yet one resource is expected, and its URL
    // is the clone's. With the original deleted, a build that looked only at the asset's own path
    // would throw, as the last check shows.
    const FCPXMLSemanticPlan plan = build(CaptionsMode::styledTitles, true, &snapshots);
    ASSERT_EQ(plan.resources.size(), 1);
    EXPECT_EQ(plan.resources.first().url, QUrl::fromLocalFile(clone));
    EXPECT_EQ(buildError().kind(), FCPXMLExportError::Kind::unresolvedAsset); // without the snapshot
}

TEST_F(FCPXMLPlanBuilderTest, PreflightErrorsStopTheBuildAndItsWarningsComeFirst)
{
    addAsset(1, AssetModelType::video, QStringLiteral("a.mov"));
    addTrack(10, AssetModelType::video, QStringLiteral("Main"), {segment(1, AssetModelType::video, 0, 1, 1)});
    draft.fps = 0;
    try {
        // Calls the build directly, because the helper always skips preflight. The empty last
        // argument leaves preflight on and passes no snapshots or prepared media.
        Plan::build(draft, {}, {});
        ADD_FAILURE() << "built a draft without a frame rate";
    } catch (const FCPXMLExportError &error) {
        EXPECT_EQ(error.kind(), FCPXMLExportError::Kind::preflightFailed);
        EXPECT_EQ(error.errors(), QStringList{QStringLiteral("Draft FPS must be greater than zero.")});
    }

    // A retouched clip (a preflight warning) that plays its media to the end before a transition,
    // so it must lend handle frames from its body (a warning of the transition planner, which the
    // preflight repeats).
    draft.fps = 30;
    draft.timeline.tracks.clear();
    auto retouched = segment(1, AssetModelType::video, 0, 2, 1);
    // Starting at 8 s and playing for 2 s, the clip ends at source second 10. The 0.4 s transition
    // is 12 frames long, so 6 of them are asked of this side.
    retouched.sourceStart = 8;
    retouched.beautyFilters = {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.5}};
    retouched.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 0.4};
    addTrack(10, AssetModelType::video, QStringLiteral("Main"), {retouched, segment(2, AssetModelType::video, 2, 2, 1)});
    // Without preflight only the planner's warning is left. It serves as the reference for the
    // second build, where the retouch warning and the repeated one come before it.
    const QStringList transitionWarnings = build().warnings;
    ASSERT_EQ(transitionWarnings.size(), 1) << transitionWarnings.join(u'\n').toStdString();
    const QStringList warnings = Plan::build(draft, {}, {}).warnings;
    ASSERT_EQ(warnings.size(), 3) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Retouch export policy drop: 1 retouched segment(s)")));
    EXPECT_EQ(warnings.last(), transitionWarnings.first());
}

TEST_F(FCPXMLPlanBuilderTest, ARateOrSizeThePlanCannotHoldIsRefused)
{
    addAsset(1, AssetModelType::video, QStringLiteral("a.mov"));
    addTrack(10, AssetModelType::video, QStringLiteral("Main"), {segment(1, AssetModelType::video, 0, 1, 1)});
    // These values pass for harmless ones if they are narrowed to 32 bits too early: 4294967296
    // and its negative become 0, and 4294967296 + 1920 becomes 1920. The checks must therefore run
    // on the full 64-bit numbers, and the error texts show which limit was hit.
    const struct {
        qint64 fps;
        qint64 width;
        QString error;
    } cases[] = {
        {qint64(1) << 32, 1920, QStringLiteral("Draft FPS must be at most 2147483647.")},
        {-(qint64(1) << 32), 1920, QStringLiteral("Draft FPS must be greater than zero.")},
        {30, (qint64(1) << 32) + 1920, QStringLiteral("Draft width and height must be between 1 and 2147483647.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        // Both fields are set in each case, so a bad rate from an earlier case cannot hide the
        // width error of the last one.
        draft.fps = c.fps;
        draft.width = c.width;
        // The helper skips preflight and the error is still of the preflight kind, so these limits
        // hold for callers that skip it as well.
        const FCPXMLExportError error = buildError();
        EXPECT_EQ(error.kind(), FCPXMLExportError::Kind::preflightFailed);
        EXPECT_EQ(error.errors(), QStringList{c.error});
    }
}

} // namespace
