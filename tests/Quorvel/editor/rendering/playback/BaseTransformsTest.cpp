/*
 * Checks which base transform a clip gets in a transition and how transition plans are turned into
 * segment entries that carry those transforms. compositorBaseTransform picks a clip's entry from
 * lists keyed by track, and the expected values come from placedWith, which calls
 * transitionBaseTransform directly; those tests therefore prove the choice of entry and turn, not
 * the geometry itself. The last test pins the geometry down with fixed centres and log text. The
 * log keeps growing across cases, so tests note its length first and read what was added.
 */
#include "CompositionTestSupport.h"

#include "Quorvel/editor/rendering/playback/CompositorBaseTransforms.h"
#include "platform/composition/MutableComposition.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/testkit/LoggedText.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace quorvel::testing;
using namespace quorvel::CompositionBuilder;

// A landscape frame. Most tests place a 1080 by 1920 portrait draft in it, while the last one uses
// a draft of the same size, so that slot and render coordinates agree.
const QSizeF render1080(1920, 1080);

VideoSourceGeometry landscapeSource()
{
    return VideoSourceGeometry(QSizeF(1920, 1080), QTransform());
}

// A phone clip stored landscape and turned a quarter to stand upright.
VideoSourceGeometry uprightPhoneSource()
{
    // Maps (x, y) to (1080 - y, x). The corner (0, 0) goes to (1080, 0) and (1920, 1080) to (0,
    // 1920), so the shift by 1080 keeps the upright picture at coordinates of zero and above.
    return VideoSourceGeometry(QSizeF(1920, 1080), QTransform(0, 1, -1, 0, 1080, 0));
}

// Ties a segment to a source on one track. Callers file the entry under the same track number in
// EntriesByTrack.
VideoTrackSegmentEntry entryOf(const SegmentModel &segment, TrackID trackID, const VideoSourceGeometry &source)
{
    VideoTrackSegmentEntry entry;
    entry.trackID = trackID;
    entry.segment = segment;
    entry.source = source;
    entry.assetPath = QStringLiteral("/clips/a.mov");
    return entry;
}

// Gives the expected transform for the portrait draft used in these tests. A fatal assertion
// cannot be used in a function that returns a value, so a failed placement is recorded and the
// identity returned.
QTransform placedWith(const SegmentModel &segment, const VideoSourceGeometry &source)
{
    const auto placement = transitionBaseTransform(segment, source, 1080, 1920, std::nullopt, render1080);
    EXPECT_TRUE(placement);
    return placement ? placement->transform : QTransform();
}

int countOf(const QString &text, const QString &what)
{
    return int(text.count(what));
}

TEST(CompositorBaseTransform, FindsTheSegmentsFirstEntryOrFallsBackToTheIdentity)
{
    const SegmentModel segment = clipSegment(0, 4);
    const SegmentModel other = clipSegment(4, 4);
    const QString shortID = segment.id.toString(QUuid::WithoutBraces).toUpper().left(8);
    VideoSourceGeometry flat = landscapeSource();
    // Replaces the display size with one of no width. The entry is still found, so this case must
    // give the identity without a "no entry" warning.
    flat.displaySize = QSizeF(0, 1080);
    struct Case {
        const char *name;
        EntriesByTrack entries;
        bool useSourcePreferredTransform;
        QTransform expected;
        int warnings; // "no entry" lines naming the segment on track 2
    };
    // The case with several entries puts another segment's first and gives the wanted segment two
    // different sources. Taking the head of the list or the last match would both return the
    // upright placement instead of the landscape one.
    const Case cases[] = {
        {"no list for the track", {{1, {entryOf(segment, 1, landscapeSource())}}}, true, QTransform(), 1},
        {"only another segment's entry", {{2, {entryOf(other, 2, landscapeSource())}}}, true, QTransform(), 1},
        {"a source of no width", {{2, {entryOf(segment, 2, flat)}}}, true, QTransform(), 0},
        {"the first of two entries",
         {{2, {entryOf(other, 2, uprightPhoneSource()), entryOf(segment, 2, landscapeSource()),
               entryOf(segment, 2, uprightPhoneSource())}}},
         true, placedWith(segment, landscapeSource()), 0},
        {"the source's own turn", {{2, {entryOf(segment, 2, uprightPhoneSource())}}}, true,
         placedWith(segment, uprightPhoneSource()), 0},
        // Not the source's turn but the composition track's; a track that is not there turns nothing.
        {"no composition track", {{2, {entryOf(segment, 2, uprightPhoneSource())}}}, false,
         placedWith(segment, VideoSourceGeometry(QSizeF(1920, 1080), QTransform(), uprightPhoneSource().displaySize)), 0},
    };
    // Has no tracks, so a turn asked of the composition has nowhere to come from.
    const MutableComposition composition;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = loggedText();
        const QTransform got = compositorBaseTransform(segment, 2, c.entries, composition,
                                                       c.useSourcePreferredTransform, 1080, 1920, render1080);
        EXPECT_EQ(got, c.expected);
        // Keeps what this case logged, since warnings from earlier cases name the same segment and
        // track.
        const QString lines = loggedText().mid(before.size());
        EXPECT_EQ(countOf(lines, QStringLiteral("[MultisourceVideoPlayer] ⚠️ compositorBaseTransform: no entry for segment=")
                                     + shortID + QStringLiteral(" trackID=2")),
                  c.warnings);
    }
    // The two sources must be placed differently, or the cases above could not tell a wrong choice
    // from a right one.
    EXPECT_NE(placedWith(segment, landscapeSource()), placedWith(segment, uprightPhoneSource()));
}

TEST(CompositorBaseTransform, ACompositionTracksTurnIsUsedWhenTheSourcesIsNot)
{
    const SegmentModel segment = clipSegment(0, 4);
    MutableComposition composition;
    MutableCompositionTrack *track = composition.addMutableTrack(CompositionMediaType::video, 2);
    ASSERT_TRUE(track);
    // The turn sits on the composition's track 2, while the entry below has an identity transform
    // and the upright display size. With the flag false, the two together must equal the upright
    // phone source.
    track->setPreferredTransform(uprightPhoneSource().preferredTransform);
    const EntriesByTrack entries{{2, {entryOf(segment, 2, VideoSourceGeometry(QSizeF(1920, 1080), QTransform(),
                                                                               uprightPhoneSource().displaySize))}}};
    EXPECT_EQ(compositorBaseTransform(segment, 2, entries, composition, false, 1080, 1920, render1080),
              placedWith(segment, uprightPhoneSource()));
}

TEST(CompositorBaseTransform, EachPlanBecomesOneTransitionInOrder)
{
    // The clips run 0 to 1.5, 1 to 3 and 2.5 to 4.5, so they overlap from 1 to 1.5 and from 2.5 to
    // 3, the windows of the first two plans. Clips that overlap are on different tracks.
    const SegmentModel a = clipSegment(0, 1.5), b = clipSegment(1, 2), c = clipSegment(2.5, 2);
    const EntriesByTrack entries{{1, {entryOf(a, 1, landscapeSource()), entryOf(c, 1, uprightPhoneSource())}},
                                 {2, {entryOf(b, 2, landscapeSource())}}};
    // Derives the duration from the window, so the two cannot disagree.
    const auto plan = [](TrackID out, TrackID in, double start, double end, TimelineTransitionType type,
                         const SegmentModel &outgoing, const SegmentModel &incoming) {
        TransitionRampPlan made;
        made.outgoingTrackID = out;
        made.incomingTrackID = in;
        made.windowStart = start;
        made.windowEnd = end;
        made.duration = end - start;
        made.type = type;
        made.outgoing = outgoing;
        made.incoming = incoming;
        return made;
    };
    const QList<TransitionRampPlan> plans{
        plan(1, 2, 1.0, 1.5, TimelineTransitionType::spin, a, b),
        plan(2, 1, 2.5, 3.0, TimelineTransitionType::dissolve, b, c),
        // A side with no entry still gives a transition, drawn untransformed.
        plan(2, 1, 3.0, 3.5, TimelineTransitionType::spin, b, clipSegment(9, 1)),
    };
    const MutableComposition composition;
    const auto made = makeTransitionSegmentEntries(plans, entries, composition, true, 1080, 1920, render1080);
    ASSERT_EQ(made.size(), 3);
    // Times are counted in 600ths of a second: 1.0 s is 600 and 1.5 s is 900. The third plan's
    // start of 3.0 s becomes 1800 in the same way.
    EXPECT_EQ(made[0].timeRange, CompositionTimeRange::fromStartEnd(CompositionTime::make(600, 600),
                                                                    CompositionTime::make(900, 600)));
    EXPECT_EQ(made[0].type, TimelineTransitionType::spin);
    EXPECT_EQ(made[0].outgoingTrackID, 1);
    EXPECT_EQ(made[0].incomingTrackID, 2);
    EXPECT_EQ(made[0].outgoingBaseTransform, placedWith(a, landscapeSource()));
    EXPECT_EQ(made[1].type, TimelineTransitionType::dissolve);
    EXPECT_EQ(made[1].incomingBaseTransform, placedWith(c, uprightPhoneSource()));
    EXPECT_EQ(made[2].timeRange.start, CompositionTime::make(1800, 600));
    // The incoming clip of this plan is in no list. Its side falls back to the identity, and the
    // transition keeps its place in the result.
    EXPECT_EQ(made[2].incomingBaseTransform, QTransform());
}

TEST(CompositorBaseTransform, OnlyAClipInASlotLogsItsGeometryAndItsPivotIsTheContentsCentre)
{
    // On for the whole test, so the full-frame case stays silent because of its layout and not
    // because logging is off.
    const LaunchEnvironment::ScopedOverride debug({QStringLiteral("--log-debug-playback")}, std::nullopt);
    SegmentModel full = clipSegment(0, 4);
    SegmentModel quad = clipSegment(0, 4);
    quad.layoutPreset = VideoLayoutPreset::bottomRightQuad;
    // Keeps the middle half of the width. The crop is symmetric, so the content's centre is the
    // slot's centre: 960 + 480 = 1440 and 540 + 270 = 810, not the frame's 960 and 540.
    quad.cropRect = SegmentCropRect{0.25, 0, 0.75, 1};
    struct Case {
        const char *name;
        SegmentModel segment;
        QSize draft;
        QPointF centre;
        QString line; // the geometry line's text from "context=" up to " renderRect=", or none
    };
    SegmentModel nothing = quad;
    // A scale of zero leaves content of no size, for which no placement comes back.
    nothing.transform.scaleX = nothing.transform.scaleY = 0;
    const Case cases[] = {
        {"full frame", full, {1920, 1080}, {960, 540}, {}},
        {"bottom right quarter", quad, {1920, 1080}, {1440, 810},
         QStringLiteral("context=pullIn preset=bottom_right_quad fit=fill source=1920.0x1080.0"
                        " slot=x=960.0 y=540.0 w=960.0 h=540.0 slotRender=x=960.0 y=540.0 w=960.0 h=540.0")},
    };
    // Content of no size, or no draft, cannot be placed at all: the caller leaves that side untransformed.
    EXPECT_FALSE(transitionBaseTransform(nothing, landscapeSource(), 1920, 1080, QStringLiteral("pullIn"), render1080));
    EXPECT_FALSE(transitionBaseTransform(quad, landscapeSource(), 0, 0, QStringLiteral("pullIn"), render1080));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken after the two failed placements above, so nothing they may have logged is counted.
        const QString before = loggedText();
        const auto placement = transitionBaseTransform(c.segment, landscapeSource(), c.draft.width(), c.draft.height(),
                                                       QStringLiteral("pullIn"), render1080);
        ASSERT_TRUE(placement);
        EXPECT_NEAR(placement->center.x(), c.centre.x(), 1e-6);
        EXPECT_NEAR(placement->center.y(), c.centre.y(), 1e-6);
        const QString lines = loggedText().mid(before.size());
        EXPECT_EQ(countOf(lines, QStringLiteral("[PlaybackGeometry] ")), c.line.isEmpty() ? 0 : 1) << lines.toStdString();
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(lines.contains(c.line)) << lines.toStdString();
            // Checked apart from the first half because the renderRect values stand between the
            // two and are left open.
            EXPECT_TRUE(lines.contains(QStringLiteral(" crop=minX=0.250 minY=0.000 maxX=0.750 maxY=1.000 transform=x=0.000"
                                                      " y=0.000 sx=1.000 sy=1.000 rot=0.0 a=1.000 render=1920.0x1080.0"
                                                      " draft=1920.0x1080.0")))
                << lines.toStdString();
        }
    }
}

} // namespace
} // namespace quorvel
