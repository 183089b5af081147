/*
 * Grabs the lanes as images and compares single pixels with colours blended from the lane style,
 * at points worked out from the snapshot, the layer frames or the layout pass. The tests change
 * the store, the scroll bar or the zoom, let the events settle, and only then read frames and
 * grab, because an earlier image would show the former layout. The scrolled and the crowded test
 * also run the hit test or send a click at a computed point, so drawing and pointer handling are
 * held to the same geometry.
 */
#include "LaneTestRig.h"

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/foundation/ManualClock.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using LanePixelsTest = LaneTestRig;

// Whether two colours are the same to within a few steps per channel (blending rounds).
::testing::AssertionResult near(const QColor &seen, const QColor &expected, int tolerance = 4)
{
    // The worst single channel decides, and alpha is not compared: (100, 50, 20) against (103, 50,
    // 15) gives 5, which fails at the default tolerance of 4.
    const int worst = std::max({std::abs(seen.red() - expected.red()), std::abs(seen.green() - expected.green()),
                                std::abs(seen.blue() - expected.blue())});
    if (worst <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "saw " << seen.name().toStdString() << ", expected " << expected.name().toStdString();
}

// Blends a translucent colour onto an opaque one; the bottom's alpha is ignored and the result is
// opaque. A red of 1.0 at alpha 0.25 over a red of 0.2 gives 0.25 + 0.15 = 0.4.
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
    // The scrolling lanes, whose top-left corner is the content's while nothing is scrolled.
    const QImage image = lanes->scrollView()->viewport()->grab().toImage();
    const TimelineSnapshot &shown = content().snapshot();

    // Counts the clips whose own pixels were read. Clips running past the right edge are skipped,
    // so without the minimum checked after the loop the test could pass having looked at no clip
    // at all.
    int probed = 0;
    for (const TimelineTrackSnapshot &track : shown.tracks) {
        SCOPED_TRACE(track.name.toStdString());
        const TrackRenderContext context = content().layers().trackContexts().value(track.id);
        const QRectF row = inContent(*context.container);
        const QRectF sidebar = inContent(*context.sidebar);
        // The sidebar band, right of its text and control, and the empty lane past the last clip.
        EXPECT_TRUE(near(image.pixelColor(QPointF(sidebar.right() - 6, row.top() + 5).toPoint()),
                         TimelineLaneStyle::trackBackgroundColor()));
        // first() needs a non-empty list, so each track the rig shows must hold at least one clip.
        const TimelineSegmentSnapshot &first = track.segments.first();
        const QRectF clip = inContent(*context.segmentLayers.value(first.id));
        // Seconds become points to the right of the sidebar: with a 150-point sidebar and 100
        // points a second, a clip starting at 2 s has its left edge 350 points from the row's.
        EXPECT_DOUBLE_EQ(clip.left(), row.left() + shown.sidebarWidth + first.start * shown.pixelsPerSecond);
        EXPECT_DOUBLE_EQ(clip.height(), row.height());
        // The bare lane can be probed only where the image reaches far enough and no other clip
        // begins within 0.05 s of this one's end. After a clip from 0 to 2 s, one starting at 2.03
        // s would put its own fill under the probe, while one at 2.5 s does not rule the probe
        // out.
        if (clip.right() + 8 < image.width() && std::none_of(track.segments.cbegin(), track.segments.cend(), [&](const auto &s) {
                return std::abs(s.start - first.start - first.duration) < 0.05;
            })) {
            EXPECT_TRUE(near(image.pixelColor(QPointF(clip.right() + 4, row.center().y()).toPoint()),
                             TimelineLaneStyle::laneColor()))
                << "the lane band after the first clip";
        }
        // The middle of a clip that runs off the image may lie outside it, where QImage has no
        // colour to give.
        if (clip.right() > image.width() - 4)
            continue;
        const QColor fill = over(TimelineLaneStyle::segmentColor(first.type), TimelineLaneStyle::laneColor());
        // A clip whose picture has arrived shows it under its film band (the previews' own tests
        // read those pixels); the clip is drawn there all the same.
        const SegmentLayer &layer = *context.segmentLayers.value(first.id);
        // Without a filmstrip layer, or with a hidden one, the clip falls through to the exact
        // check of its plain fill.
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

    const QRectF playhead = inContent(*content().playhead().layer());
    EXPECT_DOUBLE_EQ(playhead.center().x(), content().xForTime(4.5));
    const QColor amber = QColor::fromRgbF(0.93, 0.71, 0.26);
    // Three heights, so that a line which stops short of the top or the bottom is noticed. The
    // probe beside the line uses a tolerance of 30 because a wider one makes EXPECT_FALSE
    // stricter: even a faint spill of amber there fails.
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
    // The rectangle's centre and the halved width are both whole numbers, so a difference of one
    // pixel from rounding is let through.
    EXPECT_LT(std::abs(label.center().x() - lanes->width() / 2), 2) << "centred";
    const QRect lanesArea = lanes->scrollView()->viewport()->geometry();
    // Bright pixels are split by whether they fall inside the label's rectangle. The inside count
    // has to pass a floor, or a blank label would do, and a single bright pixel outside is a
    // failure.
    int lit = 0, litOutside = 0;
    // QRect's bottom() and right() name the last pixel inside it, hence the <=: a top of 0 and a
    // height of 100 give a bottom of 99.
    for (int y = lanesArea.top(); y <= lanesArea.bottom(); ++y)
        for (int x = lanesArea.left(); x <= lanesArea.right(); ++x)
            if (qGray(image.pixel(x, y)) > 90)
                (label.contains(x, y) ? lit : litOutside) += 1;
    EXPECT_GT(lit, 60) << "the text's strokes";
    EXPECT_EQ(litOutside, 0) << "around it the dark, empty lanes";
}

// Takes the position in the coordinates of the receiving widget. sendEvent runs the handlers
// before it returns, so the event can live on the stack; a posted event could not.
void sendWheel(QWidget &to, const QPointF &at, QPoint pixels, QPoint angle, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(at, to.mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&to, &event);
}

// After any way of moving about a timeline far longer than the view, the title clips at the middle
// and at the right edge of what the view shows are drawn there and answer a click.
TEST_F(LanePixelsTest, ClipsBroughtIntoViewByAScrollOrAZoomAreDrawnAndHit)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    QScrollBar &bar = *lanes->scrollView()->horizontalScrollBar();
    QWidget &viewport = *lanes->scrollView()->viewport();
    // Sends one Control-wheel event of 120 for each notch, positive counts zooming in. The
    // viewport point stays put while the content moves and rescales beneath it, so it is mapped
    // into the content afresh each time, after the previous notch has settled.
    const auto zoomAt = [&](double viewportX, int notches) {
        for (int i = 0; i < std::abs(notches); ++i) {
            const QPointF at(viewportX, viewport.height() / 2.0);
            sendWheel(content(), content().mapFrom(&viewport, at), {}, QPoint(0, notches > 0 ? 120 : -120),
                      Qt::ControlModifier);
            settle();
        }
    };
    struct Case {
        const char *name;
        std::function<void()> navigate;
    };
    const std::vector<Case> cases{
        {"the scroll bar dragged to the end", [&] { bar.setValue(bar.maximum()); }},
        {"forty wheel steps to the right",
         [&] {
             for (int i = 0; i < 40; ++i) {
                 // A negative horizontal delta moves the view to the right, as the assertion on
                 // the bar's value after navigating requires.
                 sendWheel(viewport, QPointF(viewport.width() / 2.0, viewport.height() / 2.0), QPoint(-40, 0),
                           QPoint(-120, 0), Qt::NoModifier);
                 settle();
             }
         }},
        {"the middle, zoomed in at the view's right part",
         [&] {
             bar.setValue(bar.maximum() / 2);
             settle();
             zoomAt(viewport.width() * 0.8, 3);
         }},
        {"zoomed out at the view's right part, then to the end",
         [&] {
             zoomAt(viewport.width() * 0.8, -2);
             // The maximum is read after the zoom has settled, since zooming out shortens the
             // content and with it the bar's range.
             bar.setValue(bar.maximum());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same zoom and from the far left. A scroll position left by the
        // case before would let the check that the view moved pass without any movement.
        store.viewport().setZoomLevel(1);
        host->refreshSnapshot();
        settle();
        bar.setValue(0);
        settle();
        c.navigate();
        settle();
        ASSERT_GT(bar.value(), 0) << "the view moved along the timeline";

        const TimelineSnapshot &shown = content().snapshot();
        const TrackRowModel &titles = trackNamed(QStringLiteral("Titles"));
        const QRectF row = content().layoutPass().trackFrames().value(titles.id);
        const double laneLeft = row.left() + shown.sidebarWidth;
        // The stretch of lane in view, in content coordinates, without the sidebar's width at the
        // left and four points at the right. Scrolled to 1000 with a 150-point sidebar and a
        // 900-point viewport, it runs from 1150 to 1896.
        const double shownLeft = bar.value() + shown.sidebarWidth, shownRight = bar.value() + viewport.width() - 4;
        const QImage image = lanes->grab().toImage();
        const QColor fill = over(TimelineLaneStyle::segmentColor(QStringLiteral("text")), TimelineLaneStyle::laneColor());
        for (const double target : {(shownLeft + shownRight) / 2, shownRight}) {
            // The clip nearest the target whose start is in view, probed inside its own stretch.
            const SegmentModel *nearest = nullptr;
            for (const SegmentModel &clip : titles.segments) {
                const double x = laneLeft + clip.targetStart * shown.pixelsPerSecond;
                // A clip that starts left of the view is passed over even if its end shows. Only a
                // strictly closer clip takes over, so of two equally near ones the earlier in the
                // list stays.
                if (x >= shownLeft && x < shownRight
                    && (!nearest || std::abs(x - target) < std::abs(laneLeft + nearest->targetStart * shown.pixelsPerSecond - target)))
                    nearest = &clip;
            }
            ASSERT_TRUE(nearest);
            const double start = laneLeft + nearest->targetStart * shown.pixelsPerSecond;
            const double width = std::max(shown.minSegmentWidth, nearest->duration * shown.pixelsPerSecond);
            // The clip's middle, held inside the view when the right edge cuts the clip: with the
            // view ending at 1896, a clip at 1890 that is 40 wide is probed at 1895 and not at
            // 1910.
            const QPointF point(std::min(start + width / 2, shownRight - 1), row.top() + 5);
            const std::optional<SegmentHit> hit = content().hits().segmentHit(point);
            ASSERT_TRUE(hit) << "at x " << point.x();
            EXPECT_EQ(hit->segment.id, nearest->id);
            // The hit test takes content coordinates, but the image is of the whole lanes widget,
            // so the point is mapped through the current scroll position before its pixel is read.
            const QPoint pixel = content().mapTo(lanes.get(), point).toPoint();
            EXPECT_TRUE(near(image.pixelColor(pixel), fill)) << "at x " << point.x();
        }
    }
}

// A lane of 10,000 short clips seen whole, beside a lane of three clips far apart: the crowded
// clips fill the stretch they cover with their colour and stop where it ends, the far-apart clips
// are drawn one by one with the lane between them, and a click at fit still picks the one clip
// under the pointer, which is then drawn selected.
TEST_F(LanePixelsTest, TenThousandClipsSeenWholeFillTheirStretchAndAClickSelectsTheClipUnderIt)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    QList<SegmentModel> crowd, sparse;
    // The crowd ends at 1999.95 s and the sparse lane at 2391 s, so at fit the crowd covers about
    // five sixths of the lane and leaves bare lane after it to probe.
    for (int i = 0; i < 10000; ++i)
        crowd.append(clip(AssetModelType::video, QStringLiteral("Crowd"), i * 0.2, 0.15));
    for (const double start : {0.0, 1200.0, 2390.0})
        sparse.append(clip(AssetModelType::sticker, QStringLiteral("Sparse"), start, 1));
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Crowd"), 0, std::nullopt, crowd),
                     TrackRowModel::make(QUuid::createUuid(), AssetModelType::sticker, QStringLiteral("Sparse"), 1,
                                         std::nullopt, sparse)});
    host->refreshSnapshot();
    settle();
    ASSERT_TRUE(host->fitToFullTimelineHandler && host->fitToFullTimelineHandler());
    settle();

    const TimelineSnapshot &shown = content().snapshot();
    const double pps = shown.pixelsPerSecond;
    // True below 5 points a second. 2,400 seconds across 1,200 points would give 0.5, with starts
    // 0.1 points apart.
    ASSERT_LT(pps * 0.2, 1) << "every clip of the crowd starts within a pixel of the next";
    const TrackRowModel &crowdTrack = trackNamed(QStringLiteral("Crowd"));
    const TrackRowModel &sparseTrack = trackNamed(QStringLiteral("Sparse"));
    const QRectF crowdRow = content().layoutPass().trackFrames().value(crowdTrack.id);
    const QRectF sparseRow = content().layoutPass().trackFrames().value(sparseTrack.id);
    const double laneLeft = crowdRow.left() + shown.sidebarWidth;
    // The left and right edges a clip is drawn with. The minimum width takes over for short clips,
    // so neighbours can overlap: at 0.5 points a second and a minimum of, say, 4, a clip at 100 s
    // spans 50 to 54 past the lane's left, and the next starts at 50.1.
    const auto frameOf = [&](const SegmentModel &segment) {
        return std::pair(laneLeft + segment.targetStart * pps,
                         laneLeft + segment.targetStart * pps + std::max(shown.minSegmentWidth, segment.duration * pps));
    };
    const auto pixelAt = [&](const QImage &image, double x, double y) {
        return image.pixelColor(content().mapTo(lanes.get(), QPointF(x, y)).toPoint());
    };
    const double playheadX = content().xForTime(content().playhead().seconds());
    const double crowdEnd = frameOf(crowdTrack.segments.last()).second;
    ASSERT_LT(crowdEnd + 8, lanes->scrollView()->viewport()->width()) << "the whole crowd is in view";

    const QImage image = lanes->grab().toImage();
    const QColor crowdFill = over(TimelineLaneStyle::segmentColor(QStringLiteral("video")), TimelineLaneStyle::laneColor());
    int probed = 0;
    for (double x = laneLeft + 1; x < crowdEnd - 1; x += 5) {
        // The playhead is drawn over the clips, so its surroundings are left out.
        if (std::abs(x - playheadX) < 4)
            continue;
        ASSERT_TRUE(near(pixelAt(image, x, crowdRow.center().y()), crowdFill)) << "at x " << x;
        ++probed;
    }
    // At five points a step this also demands a crowd more than 500 points wide.
    EXPECT_GT(probed, 100);
    EXPECT_TRUE(near(pixelAt(image, crowdEnd + 4, crowdRow.center().y()), TimelineLaneStyle::laneColor()))
        << "past the last clip, the lane";
    const QColor stickerFill = over(TimelineLaneStyle::segmentColor(QStringLiteral("sticker")), TimelineLaneStyle::laneColor());
    const auto [middleLeft, middleRight] = frameOf(sparseTrack.segments[1]);
    EXPECT_TRUE(near(pixelAt(image, (middleLeft + middleRight) / 2, sparseRow.center().y()), stickerFill));
    for (const double x : {middleLeft - 40, middleRight + 40})
        EXPECT_TRUE(near(pixelAt(image, x, sparseRow.center().y()), TimelineLaneStyle::laneColor()))
            << "between far-apart clips, the lane at x " << x;

    // A click two thirds along the crowd: the first clip in the row whose drawn stretch holds it.
    const QPointF point(laneLeft + (crowdEnd - laneLeft) * 2 / 3, crowdRow.center().y());
    QUuid under;
    // Drawn stretches may overlap, so several clips can hold the point; the search stops at the
    // first in list order, which the click is expected to pick.
    for (const SegmentModel &segment : crowdTrack.segments)
        if (const auto [left, right] = frameOf(segment); left <= point.x() && point.x() < right) {
            under = segment.id;
            break;
        }
    ASSERT_FALSE(under.isNull());
    // Press and release share one point, so there is no travel that could count as a drag. Qt
    // reports in buttons() what is still held after the event, hence no button on the release.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, point, content().mapToGlobal(point), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&content(), &event);
        settle();
    }
    EXPECT_EQ(store.selection().selectedSegmentIDs(), QSet<QUuid>{under});
    EXPECT_EQ(trackNamed(QStringLiteral("Crowd")).segments.size(), 10000) << "a click moves nothing";
    const QImage selected = lanes->grab().toImage();
    const auto [left, right] = frameOf(*store.segment(under));
    // The wide tolerance asks for a clear change of colour, not a rounding difference.
    EXPECT_FALSE(near(pixelAt(selected, (left + right) / 2, crowdRow.center().y()), crowdFill, 30))
        << "the selected clip drawn over the crowd";
    EXPECT_TRUE(near(pixelAt(selected, right + 12, crowdRow.center().y()), crowdFill)) << "its neighbours still a band";
}

} // namespace
