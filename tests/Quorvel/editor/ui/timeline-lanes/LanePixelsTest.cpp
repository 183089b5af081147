#include "LaneTestRig.h"

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/foundation/ManualClock.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using LanePixelsTest = LaneTestRig;

// Whether two colours are the same to within a few steps per channel (blending rounds).
::testing::AssertionResult near(const QColor &seen, const QColor &expected, int tolerance = 4)
{
    const int worst = std::max({std::abs(seen.red() - expected.red()), std::abs(seen.green() - expected.green()),
                                std::abs(seen.blue() - expected.blue())});
    if (worst <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "saw " << seen.name().toStdString() << ", expected " << expected.name().toStdString();
}

QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

TEST_F(LanePixelsTest, RowsClipsAndThePlayheadAreDrawnWhereTheirLayersSay)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    auto clock = std::make_shared<ManualClock>();
    const ScopedSharedClock frozen(clock); // the playhead's advance holds still for the grab
    host->refreshSnapshot();
    settle();
    host->setPlayheadState(4.5); // clear of the first clips' middles
    host->setIsPlaybackActive(true);
    settle();
    const QImage image = lanes->grab().toImage();
    const TimelineSnapshot &shown = content().snapshot();

    int probed = 0;
    for (const TimelineTrackSnapshot &track : shown.tracks) {
        SCOPED_TRACE(track.name.toStdString());
        const TrackRenderContext context = content().trackContexts().value(track.id);
        const QRectF row = inContent(*context.container);
        const QRectF sidebar = inContent(*context.sidebar);
        // The sidebar band, right of its text and control, and the empty lane past the last clip.
        EXPECT_TRUE(near(image.pixelColor(QPointF(sidebar.right() - 6, row.top() + 5).toPoint()),
                         TimelineLaneStyle::trackBackgroundColor()));
        const TimelineSegmentSnapshot &first = track.segments.first();
        const QRectF clip = inContent(*context.segmentLayers.value(first.id));
        EXPECT_DOUBLE_EQ(clip.left(), row.left() + shown.sidebarWidth + first.start * shown.pixelsPerSecond);
        EXPECT_DOUBLE_EQ(clip.height(), row.height());
        if (clip.right() + 8 < image.width() && std::none_of(track.segments.cbegin(), track.segments.cend(), [&](const auto &s) {
                return std::abs(s.start - first.start - first.duration) < 0.05;
            })) {
            EXPECT_TRUE(near(image.pixelColor(QPointF(clip.right() + 4, row.center().y()).toPoint()),
                             TimelineLaneStyle::laneColor()))
                << "the lane band after the first clip";
        }
        if (clip.right() > image.width() - 4)
            continue;
        const QColor fill = over(TimelineLaneStyle::segmentColor(first.type), TimelineLaneStyle::laneColor());
        // A clip whose picture has arrived shows it under its film band (the previews' own tests
        // read those pixels); the clip is drawn there all the same.
        const SegmentLayer &layer = *context.segmentLayers.value(first.id);
        if (const layers::Layer::Ptr filmstrip = layer.sublayerNamed(QStringLiteral("SegmentFilmstripLayer"));
            filmstrip && !filmstrip->isHidden()) {
            EXPECT_FALSE(near(image.pixelColor(QPointF(clip.center().x(), clip.top() + 5).toPoint()),
                              TimelineLaneStyle::laneColor()));
            ++probed;
            continue;
        }
        EXPECT_TRUE(near(image.pixelColor(QPointF(clip.center().x(), clip.top() + 5).toPoint()), fill))
            << "inside the clip rectangle";
        ++probed;
    }
    EXPECT_GE(probed, 3);

    const QRectF playhead = inContent(*content().playheadLayer());
    EXPECT_DOUBLE_EQ(playhead.center().x(), content().xForTime(4.5));
    const QColor amber = QColor::fromRgbF(0.93, 0.71, 0.26);
    for (const double y : {5.0, playhead.height() / 2, playhead.height() - 5}) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(near(image.pixelColor(QPointF(playhead.left() + 0.5, y).toPoint()), amber));
        EXPECT_FALSE(near(image.pixelColor(QPointF(playhead.right() + 2, y).toPoint()), amber, 30)) << "two points wide";
    }
}

TEST_F(LanePixelsTest, AnEmptySnapshotShowsThePlaceholderText)
{
    store.setTracks({});
    host->refreshSnapshot();
    settle();
    ASSERT_TRUE(content().snapshot().tracks.isEmpty());
    const QImage image = lanes->grab().toImage();
    const QRect label = lanes->placeholderLabel()->geometry();
    ASSERT_TRUE(label.isValid());
    EXPECT_LT(std::abs(label.center().x() - lanes->width() / 2), 2) << "centred";
    const QRect lanesArea = lanes->scrollView()->viewport()->geometry();
    int lit = 0, litOutside = 0;
    for (int y = lanesArea.top(); y <= lanesArea.bottom(); ++y)
        for (int x = lanesArea.left(); x <= lanesArea.right(); ++x)
            if (qGray(image.pixel(x, y)) > 90)
                (label.contains(x, y) ? lit : litOutside) += 1;
    EXPECT_GT(lit, 60) << "the text's strokes";
    EXPECT_EQ(litOutside, 0) << "around it the dark, empty lanes";
}

} // namespace
