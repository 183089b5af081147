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
    const TrackRowModel track =
        TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("main"), {}, {}, {second, first, negative});
    EXPECT_EQ(segmentEdgeTimes({track}), (QList<double>{0, 2, 5, 7}));

    EXPECT_DOUBLE_EQ(fitPixelsPerSecond(60, 1300, 40, 60), 20);
    EXPECT_DOUBLE_EQ(fitPixelsPerSecond(60, 90, 40, 60), 0);
    EXPECT_DOUBLE_EQ(fitPixelsPerSecond(0, 1300, 40, 60), 0);
    EXPECT_DOUBLE_EQ(fitPixelsPerSecond(60, std::numeric_limits<double>::infinity(), 40, 60), 0);
}

TEST(TimelineSnapping, TrimLogAppendsDatedLines)
{
    const auto clock = std::make_shared<ManualClock>();
    const ScopedSharedClock scoped(clock);
    const quorvel::testing::ScratchDir scratch;
    const QString path = scratch.filePath(QStringLiteral("quorvel_trim_debug.log"));
    appendTrimDebugLine(path, QStringLiteral("commit CLIP edge=trimRight result=(start: 2.5, dur: 0.1)"));
    appendTrimDebugLine(path, QStringLiteral("second"));
    EXPECT_EQ(quorvel::testing::fileBytes(path), QByteArray("[2024-01-01 00:00:00 +0000] commit CLIP edge=trimRight result=(start: 2.5, dur: 0.1)\n"
                                        "[2024-01-01 00:00:00 +0000] second\n"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST(TimelineSnapping, TrimLogNeverFollowsAPlantedLinkNorGrowsPastItsCap)
{
    const quorvel::testing::ScratchDir scratch;
    const QString victim = scratch.filePath(QStringLiteral("victim"));
    writeSnapFile(victim, "untouched");
    const QString planted = scratch.filePath(QStringLiteral("planted.log"));
    ASSERT_TRUE(QFile::link(victim, planted));
    appendTrimDebugLine(planted, QStringLiteral("line"));
    EXPECT_EQ(quorvel::testing::fileBytes(victim), QByteArray("untouched"));
    EXPECT_TRUE(QFileInfo(planted).isSymLink());

    const QString full = scratch.filePath(QStringLiteral("full.log"));
    {
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(trimDebugLogSizeCap - 4));
    }
    appendTrimDebugLine(full, QStringLiteral("too long for the room left"));
    EXPECT_EQ(QFileInfo(full).size(), trimDebugLogSizeCap - 4);
}


TEST(TimelineSnapping, TrimLogEntriesPrintNumbersAsSwiftDoes)
{
    struct Case {
        const char *name;
        QString line;
        QString expected;
    };
    const Case cases[] = {
        {"speed", speedTrimUpdateLine(QStringLiteral("trimRight"), 12.5, 2, 0.1, 1.5),
         QStringLiteral("updateTrim SPEED edge=trimRight pointer=12.5 curStart=2.0 curDur=0.1 curSpeed=1.5")},
        {"magnetic", magneticLeftTrimUpdateLine(3, -0.5, 1.25, 2.5, 4, true),
         QStringLiteral("updateTrim L-magnetic pointer=3.0 headDelta=-0.5 limit=1.25 curStart=2.5 curDur=4.0 pinned=true")},
        {"legacy", legacyLeftTrimUpdateLine(3, 2.5, 4, false),
         QStringLiteral("updateTrim L-legacy pointer=3.0 curStart=2.5 curDur=4.0 pinned=false")},
        {"commit", clipTrimCommitLine(QStringLiteral("trimLeft"), 2.5, 0.1),
         QStringLiteral("commit CLIP edge=trimLeft result=(start: 2.5, dur: 0.1)")},
        // A start of 0.1 s is 0.10000000000000001 at 17 digits; an unbounded end is the largest double.
        {"begin", beginTrimLine(QUuid(QStringLiteral("a1b2c3d4-0000-4000-8000-000000000000")), QStringLiteral("trimLeft"),
                                false, {0.1, 3, 0.3, 1, 0, std::numeric_limits<double>::max()}, true),
         QStringLiteral("beginTrim seg=A1B2C3 zone=trimLeft mode=clip origStart=0.1 origDur=3.0 srcStart=0.3 speed=1.0 "
                        "minStart=0.0 maxEnd=1.7976931348623157e+308 preserveSpans=true rippleActive=true")},
        {"begin speed", beginTrimLine(QUuid(QStringLiteral("a1b2c3d4-0000-4000-8000-000000000000")),
                                      QStringLiteral("trimRight"), true, {12.5, 2.0 / 3, 0, 1.5, 0, 20}, false),
         QStringLiteral("beginTrim seg=A1B2C3 zone=trimRight mode=speed origStart=12.5 origDur=0.6666666666666666 "
                        "srcStart=0.0 speed=1.5 minStart=0.0 maxEnd=20.0 preserveSpans=false rippleActive=false")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.line, c.expected);
    }
}
