/*
 * Exercises the timeline snapping rules: picking a target within reach of a time, clamping a
 * trimmed edge, collecting segment edges, fitting the zoom, and writing the trim debug log. The
 * rule tests are tables whose rows carry a name that SCOPED_TRACE prints, so a failure points at
 * its row. The log tests write real files in a scratch directory and read the bytes back.
 * Timestamps can be compared literally only where a manual clock has been installed as the shared
 * one.
 */
#include "Quorvel/editor/store/timeline-rules/TimelineSnapping.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/ManualClock.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;
using namespace quorvel::TimelineHelpers;

namespace {

// ASSERT_TRUE needs a void function and, on failure, leaves only this helper; the calling test
// carries on. The bytes are flushed when the local QFile is destroyed, so the caller can read them
// straight after the call.
void writeSnapFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(TimelineSnapping, TargetWithinReachClosestFirstTiesByDirection)
{
    struct Case {
        const char *name;
        double time;
        std::optional<double> previous;
        QList<double> targets;
        double tolerancePoints;
        double pixelsPerSecond;
        std::optional<double> target;
    };
    // Reach is tolerance points divided by pixels per second, here 10 / 100 = 0.1 s, with about
    // 1e-9 s of slack: 5.1 + 5e-10 is still taken and 5.1 + 2e-9 is not. At 5.0 the targets 4.9
    // and 5.1 tie; a previous time of 4.9 means forward motion and picks 5.1, while moving back,
    // standing still or having no previous time picks 4.9. A zero tolerance or zero scale gives no
    // reach, even for a target exactly at the time.
    const Case cases[] = {
        {"tie moving forward", 5.0, 4.9, {4.9, 5.1}, 10, 100, 5.1},
        {"tie moving backward", 5.0, 5.2, {4.9, 5.1}, 10, 100, 4.9},
        {"tie without a previous time", 5.0, std::nullopt, {4.9, 5.1}, 10, 100, 4.9},
        {"tie standing still", 5.0, 5.0, {4.9, 5.1}, 10, 100, 4.9},
        {"closer by more than 1e-9 wins", 5.0, 4.0, {4.95, 5.08}, 10, 100, 4.95},
        {"just out of reach", 5.0, std::nullopt, {5.1 + 2e-9}, 10, 100, std::nullopt},
        {"just in reach", 5.0, std::nullopt, {5.1 + 5e-10}, 10, 100, 5.1 + 5e-10},
        {"zero pixels per second", 5.0, std::nullopt, {5.0}, 10, 0, std::nullopt},
        {"zero tolerance", 5.0, std::nullopt, {5.0}, 0, 100, std::nullopt},
        {"no targets", 5.0, std::nullopt, {}, 10, 100, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The doubles inside the optionals are compared exactly, so the result has to be the
        // listed target itself and not a recomputed time.
        EXPECT_EQ(snapTarget(c.time, c.previous, c.targets, c.tolerancePoints, c.pixelsPerSecond), c.target);
    }
}

TEST(TimelineSnapping, TrimEdgeStaysOnTheTimelineAndReportsOnlyTargetsItSitsOn)
{
    struct Case {
        const char *name;
        std::optional<double> previous;
        QList<double> targets;
        bool snapping;
        double proposed;
        double pixelsPerSecond;
        std::optional<double> snapped;
        double time;
        double unsnapped;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A proposal is held to 0-10 s, and NaN becomes 0. The target 10.05 is within 0.1 s of a
    // proposal at 10, but the edge cannot go past 10, so no target is reported: a snapped target
    // is named only when the edge really rests on it.
    const Case cases[] = {
        {"negative proposal", std::nullopt, {}, true, -3, 100, std::nullopt, 0, 0},
        {"not a number", std::nullopt, {}, true, nan, 100, std::nullopt, 0, 0},
        {"beyond the limit", std::nullopt, {}, true, 12, 100, std::nullopt, 10, 10},
        {"target beyond the limit is clamped away", 9.98, {10.05}, true, 10, 100, std::nullopt, 10, 10},
        {"target reached", 4.0, {5.0}, true, 4.95, 100, 5.0, 5.0, 4.95},
        {"snapping off", 4.0, {5.0}, false, 4.95, 100, std::nullopt, 4.95, 4.95},
        {"no reach at zero pixels", 4.0, {5.0}, true, 4.95, 0, std::nullopt, 4.95, 4.95},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The two tens are the time limit in seconds and the reach in points. The unsnapped time
        // is the clamped proposal before snapping: a proposal of 4.95 near 5.0 gives time 5.0 and
        // unsnapped 4.95.
        const ClampedTrimEdge edge = clampTrimEdge(c.previous, c.targets, c.snapping, c.proposed, 10, 10, c.pixelsPerSecond);
        EXPECT_EQ(edge.snappedTarget, c.snapped);
        EXPECT_DOUBLE_EQ(edge.time, c.time);
        EXPECT_DOUBLE_EQ(edge.unsnappedTime, c.unsnapped);
    }
}

TEST(TimelineSnapping, EdgesAndFitZoom)
{
    SegmentModel first;
    first.targetStart = 0;
    first.duration = 2;
    SegmentModel second;
    second.targetStart = 2;
    second.duration = 3;
    SegmentModel negative;
    negative.targetStart = 7;
    negative.duration = -1;
    // The segments are passed out of order on purpose, since the edges must come back sorted. Time
    // 2 is both the end of one segment and the start of the next, yet appears once. The segment at
    // 7 with length -1 adds its start but no edge at 6.
    const TrackRowModel track =
        TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("main"), {}, {}, {second, first, negative});
    EXPECT_EQ(segmentEdgeTimes({track}), (QList<double>{0, 2, 5, 7}));

    // 1300 less 40 and 60 leaves 1200 points for 60 s, hence 20 points per second. A width of 90
    // leaves nothing after the same deductions, and a zero duration or infinite width has no
    // usable quotient; these give 0.
    EXPECT_DOUBLE_EQ(fitPixelsPerSecond(60, 1300, 40, 60), 20);
    EXPECT_DOUBLE_EQ(fitPixelsPerSecond(60, 90, 40, 60), 0);
    EXPECT_DOUBLE_EQ(fitPixelsPerSecond(0, 1300, 40, 60), 0);
    EXPECT_DOUBLE_EQ(fitPixelsPerSecond(60, std::numeric_limits<double>::infinity(), 40, 60), 0);
}

TEST(TimelineSnapping, TrimLogAppendsDatedLines)
{
    const auto clock = std::make_shared<ManualClock>();
    // The manual clock must be in place before the first append, because each line is stamped when
    // it is written. It does not advance by itself, so both lines carry the same time.
    const ScopedSharedClock scoped(clock);
    const quorvel::testing::ScratchDir scratch;
    const QString path = scratch.filePath(QStringLiteral("quorvel_trim_debug.log"));
    appendTrimDebugLine(path, QStringLiteral("commit CLIP edge=trimRight result=(start: 2.5, dur: 0.1)"));
    appendTrimDebugLine(path, QStringLiteral("second"));
    EXPECT_EQ(quorvel::testing::fileBytes(path), QByteArray("[2024-01-01 00:00:00 +0000] commit CLIP edge=trimRight result=(start: 2.5, dur: 0.1)\n"
                                        "[2024-01-01 00:00:00 +0000] second\n"));
    // Neither the group nor other users may read the log, so the masked permission bits must be
    // empty.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // Where the user is told to find it, whatever TMPDIR says.
    EXPECT_EQ(trimDebugLogPath(), QStringLiteral("/tmp/quorvel_trim_debug.log"));
}

TEST(TimelineSnapping, TrimLogNeverFollowsAPlantedLinkAndGrowsUntilRemoved)
{
    const quorvel::testing::ScratchDir scratch;
    const QString victim = scratch.filePath(QStringLiteral("victim"));
    writeSnapFile(victim, "untouched");
    const QString planted = scratch.filePath(QStringLiteral("planted.log"));
    ASSERT_TRUE(QFile::link(victim, planted));
    // The append must neither write through the symbolic link nor replace it with a regular file,
    // so the linked file keeps its bytes and the link remains.
    appendTrimDebugLine(planted, QStringLiteral("line"));
    EXPECT_EQ(quorvel::testing::fileBytes(victim), QByteArray("untouched"));
    EXPECT_TRUE(QFileInfo(planted).isSymLink());

    const QString large = scratch.filePath(QStringLiteral("large.log"));
    constexpr qint64 eightMiB = 8 * 1024 * 1024;
    {
        // The inner scope closes this handle before the log is appended to. At 10 bytes short of 8
        // MiB, the next line crosses that mark, and the file must still grow by the whole line
        // with nothing dropped from the front.
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(eightMiB - 10));
    }
    appendTrimDebugLine(large, QStringLiteral("after 8 MB"));
    QFile grown(large);
    ASSERT_TRUE(grown.open(QIODevice::ReadOnly));
    // sizeof also counts the terminating zero, hence the - 1. No manual clock is installed in this
    // test, so the literal date serves only for its length, and the content check looks only at
    // what follows the closing bracket.
    EXPECT_EQ(grown.size(), eightMiB - 10 + qint64(sizeof("[2024-01-01 00:00:00 +0000] after 8 MB\n") - 1));
    ASSERT_TRUE(grown.seek(eightMiB - 10));
    EXPECT_TRUE(grown.readAll().endsWith("] after 8 MB\n"));
}


TEST(TimelineSnapping, TrimLogEntriesPrintNumbersAsSwiftDoes)
{
    struct Case {
        const char *name;
        QString line;
        QString expected;
    };
    // Whole numbers keep one decimal (2 prints as 2.0), and other values use the fewest digits
    // that read back as the same double, so 2.0 / 3 prints as 0.6666666666666666. The begin row
    // shortens the segment id to its first six hex digits in upper case, 0A1B2C.
    const Case cases[] = {
        {"speed", speedTrimUpdateLine(QStringLiteral("trimRight"), 12.5, 2, 0.1, 1.5),
         QStringLiteral("updateTrim SPEED edge=trimRight pointer=12.5 curStart=2.0 curDur=0.1 curSpeed=1.5")},
        {"magnetic", magneticLeftTrimUpdateLine(3, -0.5, 1.25, 2.5, 4, true),
         QStringLiteral("updateTrim L-magnetic pointer=3.0 headDelta=-0.5 limit=1.25 curStart=2.5 curDur=4.0 pinned=true")},
        {"legacy", legacyLeftTrimUpdateLine(3, 2.5, 4, false),
         QStringLiteral("updateTrim L-legacy pointer=3.0 curStart=2.5 curDur=4.0 pinned=false")},
        {"commit", clipTrimCommitLine(QStringLiteral("trimLeft"), 2.5, 0.1),
         QStringLiteral("commit CLIP edge=trimLeft result=(start: 2.5, dur: 0.1)")},
        // 0.1 is 0.10000000000000001 at 17 digits; an unbounded length is the largest double.
        {"shortest digits", clipTrimCommitLine(QStringLiteral("trimRight"), 0.1, std::numeric_limits<double>::max()),
         QStringLiteral("commit CLIP edge=trimRight result=(start: 0.1, dur: 1.7976931348623157e+308)")},
        {"two thirds", speedTrimUpdateLine(QStringLiteral("trimLeft"), 12.5, 0, 2.0 / 3, 1.5),
         QStringLiteral("updateTrim SPEED edge=trimLeft pointer=12.5 curStart=0.0 curDur=0.6666666666666666 curSpeed=1.5")},
        {"begin off the spine",
         beginTrimLine({QUuid(QStringLiteral("{0a1b2c3d-4e5f-6789-abcd-ef0123456789}")), QStringLiteral("trimLeft"),
                        QStringLiteral("clip"), 12.5, 3, 0.25, 2, 10, 18.75, false}),
         QStringLiteral("beginTrim seg=0A1B2C zone=trimLeft mode=clip origStart=12.5 origDur=3.0 srcStart=0.25 speed=2.0 "
                        "minStart=10.0 maxEnd=18.75 preserveSpans=false rippleActive=false")},
        {"commit answered", clipTrimCommitResultLine(true), QStringLiteral("commit CLIP didCommit=true")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.line, c.expected);
    }
}
