/*
 * Applies a snapshot of real media clips to a single LaneContentView and reads the drawn previews,
 * transition badges and prediction ghost back from grabbed pixels. The order matters: providers
 * are set, the snapshot is applied and laid out, the manual clock is moved on, and events are
 * processed until every clip shows its preview; a grab before that could catch plain fills. A
 * second grab, taken after the prediction is set, serves the ghost checks.
 */
#include "LaneTestMedia.h"

#include "Quorvel/editor/rendering/preview/TimelineAudioVisualizerProvider.h"
#include "Quorvel/editor/rendering/preview/TimelineFilmstripProvider.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/foundation/ManualClock.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/Quorvel/editor/ui/timeline/TimelineTestTracks.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QThreadPool>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

// Blends by the top colour's alpha onto an opaque bottom: black at 0.6 over a channel of 200
// leaves 80.
QColor drawnOver(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)), float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

::testing::AssertionResult nearColour(const QColor &seen, const QColor &expected, int tolerance = 6)
{
    // The largest channel difference decides; alpha plays no part.
    const int worst = std::max({std::abs(seen.red() - expected.red()), std::abs(seen.green() - expected.green()),
                                std::abs(seen.blue() - expected.blue())});
    if (worst <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "saw " << seen.name().toStdString() << ", expected " << expected.name().toStdString();
}

// The content hash is made from the type alone, so clips of one type share it. That fits here
// because both video clips use the same file; a second file of the same type would need a hash of
// its own.
TimelineSegmentSnapshot mediaClip(double start, double duration, const QString &type, const QString &path)
{
    TimelineSegmentSnapshot segment = clipAt(start, duration, type);
    segment.assetURL = path;
    segment.assetContentHash = QStringLiteral("hash-") + type;
    return segment;
}

} // namespace

TEST(LanePreviewPixels, ALaneOfAVideoAnImageAnAudioClipAndTransitionsIsDrawnFromItsMedia)
{
    for (const QString &path : {LaneTestMedia::colourClip(), LaneTestMedia::image(), LaneTestMedia::envelopeTone()})
        ASSERT_FALSE(path.isEmpty());
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    const auto clock = std::make_shared<ManualClock>();
    const ScopedSharedClock clockInstalled(clock);
    // Declared before the view, which is given their addresses, so that they are destroyed after
    // it.
    TimelineFilmstripProvider filmstrips;
    TimelineAudioVisualizerProvider audio;

    TimelineSegmentSnapshot first = mediaClip(0, 2, QStringLiteral("video"), LaneTestMedia::colourClip());
    first.assetDuration = 4;
    first.transitionName = QStringLiteral("Cross Dissolve"); // into the clip that abuts it: normal
    TimelineSegmentSnapshot second = mediaClip(2, 2, QStringLiteral("video"), LaneTestMedia::colourClip());
    // The source starts where the first clip's two seconds end, so lane seconds 0 to 3 show media
    // seconds 0 to 3 and the colour loop can use one index for both.
    second.sourceStart = 2;
    second.assetDuration = 4;
    second.transitionName = QStringLiteral("Cross Dissolve"); // into nothing: error
    const TimelineSegmentSnapshot poster = mediaClip(0, 3, QStringLiteral("image"), LaneTestMedia::image());
    const TimelineSegmentSnapshot tone = mediaClip(0, 2, QStringLiteral("audio"), LaneTestMedia::envelopeTone());
    TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Video"), QStringLiteral("video"), {first, second}),
                                            laneOf(QStringLiteral("Images"), QStringLiteral("image"), {poster}),
                                            laneOf(QStringLiteral("Audio"), QStringLiteral("audio"), {tone})});
    // With these numbers second 2 starts 350 points from the row's left, and the clips, ending at
    // 4 s, leave bare lane within the view's 900 points.
    snapshot.pixelsPerSecond = 100;
    snapshot.sidebarWidth = 150;
    snapshot.trackHeight = 60;

    LaneContentView view;
    view.resize(900, 300);
    view.setMediaProviders(&filmstrips, &audio);
    view.show();
    view.apply(snapshot, false);
    view.layoutPass().layoutIfNeeded();
    clock->advance(200ms); // past the previews' wait
    // Looks the layer up anew at each call, and gives null for a clip that has none yet, which the
    // next lambda accepts as not showing.
    const auto layerOf = [&](const TimelineTrackSnapshot &track, const TimelineSegmentSnapshot &segment) {
        return view.layers().trackContexts().value(track.id).segmentLayers.value(segment.id);
    };
    const auto shows = [](const std::shared_ptr<SegmentLayer> &layer) {
        const layers::Layer::Ptr filmstrip = layer ? layer->filmstripLayer() : nullptr;
        // A picture is the filmstrip's contents; a waveform, its bitmaps laid side by side in it.
        return filmstrip && !filmstrip->isHidden() && (!filmstrip->contents().isNull() || !filmstrip->sublayers().empty());
    };
    ASSERT_TRUE(processEventsUntil([&] {
        return shows(layerOf(snapshot.tracks[0], first)) && shows(layerOf(snapshot.tracks[0], second))
               && shows(layerOf(snapshot.tracks[1], poster)) && shows(layerOf(snapshot.tracks[2], tone));
    }));
    const QPixmap shot = view.grab();
    // The image is in device pixels while frames are in points: at a ratio of 2, point (10, 5) is
    // pixel (20, 10).
    const double dpr = shot.devicePixelRatio();
    QImage grabbed = shot.toImage();
    // Captures the image by reference, so after the second grab the same lambda reads the new
    // picture.
    const auto at = [&](double x, double y) { return grabbed.pixelColor(QPointF(x * dpr, y * dpr).toPoint()); };
    const QRectF videoRow = view.layoutPass().trackFrames().value(snapshot.tracks[0].id);
    const QRectF imageRow = view.layoutPass().trackFrames().value(snapshot.tracks[1].id);
    const QRectF audioRow = view.layoutPass().trackFrames().value(snapshot.tracks[2].id);
    const double laneX = videoRow.left() + 150;

    // Each second of the clips shows its decoded colour, between the film bands.
    for (const int second : {0, 1, 2, 3}) {
        SCOPED_TRACE(second);
        // The middle of each second, 50 points from the nearest change of colour: second 2 is read
        // at 250.
        const QColor seen = at(laneX + 100 * second + 50, videoRow.center().y());
        EXPECT_TRUE(nearRgb(seen, colourClipRgb(second), 12)) << seen.name().toStdString();
    }
    EXPECT_TRUE(nearRgb(at(laneX + 150, imageRow.center().y()), LaneTestMedia::imageRgb, 6));

    // The waveform: tall bars over the loud first second, only the hairline over the silent one.
    const QColor audioFill = drawnOver(TimelineLaneStyle::segmentColor(QStringLiteral("audio")), TimelineLaneStyle::laneColor());
    // Counts the pixels in each column that are at least 61 lightness steps above the clip's fill
    // and returns the highest count. In a 60-point row 56 heights are sampled, and the loud second
    // must light 42 of them.
    const auto tallestBar = [&](double x0, double x1) {
        int tallest = 0;
        for (double x = x0; x < x1; x += 0.5) {
            int lit = 0;
            for (double y = audioRow.top() + 2; y < audioRow.bottom() - 2; y += 1)
                lit += at(x, y).lightness() > audioFill.lightness() + 60;
            tallest = std::max(tallest, lit);
        }
        return tallest;
    };
    // Both ranges stay ten points away from the ends of their second, where loud and silent meet.
    EXPECT_GE(tallestBar(laneX + 10, laneX + 90), int(audioRow.height() * 0.7));
    EXPECT_LE(tallestBar(laneX + 110, laneX + 190), 3);

    // The badges in their palettes, over what lies beside them.
    const auto badgeOf = [&](const TimelineSegmentSnapshot &segment) {
        // Badges are kept under the id of the clip that carries the transition; a missing one
        // comes back null and fails the assertion in the loop.
        return view.layers().trackContexts().value(snapshot.tracks[0].id).transitionBadgeLayers.value(segment.id);
    };
    const QColor red = QColor::fromRgbF(1.0f, 0.231f, 0.188f);
    const struct {
        const char *name;
        std::shared_ptr<TransitionBadgeLayer> badge;
        QColor fill;
    } badges[] = {{"normal", badgeOf(first), QColor::fromRgbF(0, 0, 0, 0.6f)},
                  {"error", badgeOf(second), QColor::fromRgbF(red.redF(), red.greenF(), red.blueF(), 0.25f)}};
    for (const auto &badge : badges) {
        SCOPED_TRACE(badge.name);
        ASSERT_TRUE(badge.badge);
        // The badge's frame counts from the lane's left edge and the row's top, so the sidebar's
        // 150 points are added to reach view coordinates.
        const QRectF frame = badge.badge->frame().translated(videoRow.left() + 150, videoRow.top());
        // The fills are translucent, so the pixel just left of the badge, at the same height,
        // stands for what lies beneath it.
        const QColor beside = at(frame.left() - 3, frame.top() + 4);
        EXPECT_TRUE(nearColour(at(frame.left() + 3, frame.top() + 4), drawnOver(badge.fill, beside), 10));
    }

    // A prediction moving the image onto the empty lane after the clips: a translucent green
    // ghost over the lane, the image greyed.
    view.tabCompletePreview().setPrediction(TabCompletePrediction{QUuid::createUuid(), {}, poster.id, snapshot.tracks[0].id, 5, 1, {}, {}});
    grabbed = view.grab().toImage();
    const QRectF ghost = view.tabCompletePreview().ghostLayer()->frame();
    // Probed in its upper right, clear of the arrow that comes from the image's row below.
    const QPointF inside(ghost.right() - 12, ghost.top() + 8);
    // The bare lane three points above the ghost, in the same column, is the base for the expected
    // blend.
    const QColor lane = at(inside.x(), ghost.top() - 3);
    const QColor filled = at(inside.x(), inside.y());
    EXPECT_TRUE(nearColour(filled, drawnOver(QColor::fromRgbF(0.204f, 0.78f, 0.349f, 0.18f), lane)));
    // The outline is dashed and one probe could land in a gap, so the greenest pixel along the
    // right edge is taken.
    int outline = 0;
    for (double y = ghost.top() + 1; y < ghost.bottom() - 1; y += 1)
        outline = std::max(outline, at(ghost.right() - 1, y).green());
    EXPECT_GT(outline, filled.green() + 40) << "the green dashed outline";
    const QColor head = at(ghost.center().x() - 2, ghost.center().y() + 1);
    EXPECT_GT(head.green(), filled.green() + 40) << "the arrow ends in the ghost's middle";
    const QColor greyed = at(laneX + 20, imageRow.top() + 3);
    EXPECT_FALSE(nearRgb(greyed, LaneTestMedia::imageRgb, 40)) << "the predicted clip is greyed";
    // Jobs left on the global pool get up to ten seconds to finish before the view, the providers
    // and the clock are destroyed.
    QThreadPool::globalInstance()->waitForDone(10000);
}
