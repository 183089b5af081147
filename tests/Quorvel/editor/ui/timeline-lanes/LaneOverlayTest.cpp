#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/Quorvel/editor/ui/timeline/TimelineTestTracks.h"
#include "platform/layers/TextLayer.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The story overlays and the tab-complete preview of a lane view laid out from a snapshot:
// a text track above the main video track (clips A 0–2 s and B 4–6 s) and an audio track below.
class LaneOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(900, 400);
        view.setMediaProviders(nullptr, nullptr);
        connectedAbove = clipAt(1, 1, QStringLiteral("text"));
        clipA = clipAt(0, 2);
        clipB = clipAt(4, 2);
        connectedBelow = clipAt(3, 1, QStringLiteral("audio"));
        snapshot = snapshotOf({laneOf(QStringLiteral("Titles"), QStringLiteral("text"), {connectedAbove}),
                               laneOf(QStringLiteral("main"), QStringLiteral("video"), {clipA, clipB}),
                               laneOf(QStringLiteral("Music"), QStringLiteral("audio"), {connectedBelow})});
        snapshot.pixelsPerSecond = 100;
        snapshot.sidebarWidth = 150;
        snapshot.minSegmentWidth = 20;
        show(snapshot);
    }

    void show(const TimelineSnapshot &shown)
    {
        view.apply(shown, false);
        view.layoutPass().layoutIfNeeded();
    }

    const QUuid &trackID(int index) const { return snapshot.tracks[index].id; }
    QRectF rowFrame(int index) const { return view.layoutPass().trackFrames().value(trackID(index)); }
    // Where time 0 lies: the leading inset, then the sidebar.
    double laneOrigin() const { return view.contentInsets().left() + 150; }
    std::shared_ptr<SegmentLayer> layerOf(const TimelineSegmentSnapshot &segment) const
    {
        for (const TrackRenderContext &context : view.layers().trackContexts())
            if (auto layer = context.segmentLayers.value(segment.id))
                return layer;
        return nullptr;
    }

    const LaunchEnvironment::ScopedOverride look{magneticLook, std::nullopt};
    LaneContentView view;
    TimelineSegmentSnapshot connectedAbove, clipA, clipB, connectedBelow;
    TimelineSnapshot snapshot;
};

TabCompletePrediction predictionFor(const QUuid &segmentID, const QUuid &trackID, double start, double duration,
                                    std::optional<double> speed = std::nullopt)
{
    TabCompletePrediction prediction;
    prediction.id = QUuid::createUuid();
    prediction.segmentID = segmentID;
    prediction.trackID = trackID;
    prediction.predictedStart = start;
    prediction.predictedDuration = duration;
    prediction.predictedSpeed = speed;
    return prediction;
}

} // namespace

TEST_F(LaneOverlayTest, ConnectedClipsHangFromThePrimaryRowAboveAndBelow)
{
    ASSERT_EQ(snapshot.storyProjection.primaryTrackID, trackID(1));
    const auto &lines = view.storyOverlays().storyAnchorLayers();
    ASSERT_EQ(lines.size(), 2);
    struct Case {
        const char *name;
        QUuid segment;
        double x;
        double top, bottom;
        bool dotAtTop;
    };
    const Case cases[] = {
        {"above", connectedAbove.id, laneOrigin() + 100, rowFrame(0).bottom(), rowFrame(1).top(), true},
        {"below", connectedBelow.id, laneOrigin() + 300, rowFrame(1).bottom(), rowFrame(2).top(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = lines.value(c.segment);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->frame(), QRectF(c.x - 2, c.top, 4, c.bottom - c.top));
        EXPECT_EQ(line->lineDashPattern(), (QList<qreal>{3, 3}));
        EXPECT_EQ(line->lineWidth(), 1);
        const QRectF dot = line->path().boundingRect();
        EXPECT_EQ(line->path().contains(QPointF(2, c.dotAtTop ? 1 : line->frame().height() - 1)), true);
        EXPECT_EQ(dot.height(), std::max(line->frame().height(), 4.0));
        EXPECT_EQ(line->superlayer(), view.layers().layerStack().interactionOverlayLayer.get());
    }

    // Selecting A (0–2 s) draws the clip connected at 1 s stronger; the one at 3 s stays plain.
    snapshot.tracks[1].segments[0].isSelected = true;
    show(snapshot);
    EXPECT_EQ(view.storyOverlays().connectedEmphasisSegmentIDs(), QSet<QUuid>{connectedAbove.id});
    EXPECT_EQ(view.storyOverlays().storyAnchorLayers().value(connectedAbove.id)->lineWidth(), 1.5);
    EXPECT_EQ(view.storyOverlays().storyAnchorLayers().value(connectedBelow.id)->lineWidth(), 1);

    // The classic look draws no storyline.
    const LaunchEnvironment::ScopedOverride classic(classicLook, std::nullopt);
    view.storyOverlays().refresh();
    EXPECT_TRUE(view.storyOverlays().storyAnchorLayers().isEmpty());
    EXPECT_TRUE(view.storyOverlays().storyGapLayers().isEmpty());
}

// A gap trim moves the clips of every row that lie on the moving side of the gap: before the right
// clip for its left edge, from the right clip on for its right edge, within a microsecond. Letting
// go without an editor to take the edit puts every clip back.
TEST_F(LaneOverlayTest, AGapTrimMovesTheClipsOnItsMovingSideOfEveryRow)
{
    struct Case {
        const char *name;
        double below; // where the audio clip starts; the gap runs from 2 s to B's start at 4 s
        bool rightEdge;
        bool moves;
    };
    const Case cases[] = {
        {"at the right clip's start, right edge", 4, true, true},
        {"at the right clip's start, left edge", 4, false, false},
        {"0.1 microsecond earlier counts as at it", 4 - 1e-7, true, true},
        {"10 microseconds earlier lies before it", 4 - 1e-5, true, false},
        {"before it, left edge", 3, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TimelineSnapshot moved = snapshot;
        moved.tracks[2].segments[0].start = c.below;
        show(moved);
        const std::shared_ptr<SegmentLayer> below = layerOf(connectedBelow);
        ASSERT_TRUE(below);
        const double home = below->frame().left();
        const double y = rowFrame(1).center().y();
        const QPoint edge = QPointF(laneOrigin() + (c.rightEdge ? 400 - 2 : 200 + 2), y).toPoint();
        QTest::mousePress(&view, Qt::LeftButton, {}, edge, 1000);
        ASSERT_TRUE(view.gestures().gapTrimGesture().state());
        QTest::mouseMove(&view, edge + QPoint(50, 0));
        const GapTrimState trim = *view.gestures().gapTrimGesture().state();
        const double delta = trim.currentDuration - trim.originalGapDuration;
        ASSERT_GT(std::abs(delta), 0.1);
        const double shift = !c.moves ? 0 : c.rightEdge ? delta : -delta;
        EXPECT_NEAR(below->frame().left(), home + shift * 100, 1e-6);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, edge + QPoint(50, 0));
        EXPECT_NEAR(below->frame().left(), home, 1e-6) << "back once the trim ends";
    }
}

// Putting the clips back and refreshing the storyline needs a scale: a snapshot of none, not
// laid out yet, leaves the clips and the lines as they are.
TEST_F(LaneOverlayTest, AStoryRefreshWithoutAScaleChangesNothing)
{
    ASSERT_EQ(view.storyOverlays().storyAnchorLayers().size(), 2);
    const std::shared_ptr<SegmentLayer> moved = layerOf(clipB);
    ASSERT_TRUE(moved);
    const QRectF shifted = moved->frame().translated(40, 0); // as a gesture left it
    moved->setFrame(shifted);
    TimelineSnapshot unscaled = snapshot;
    unscaled.pixelsPerSecond = 0;
    view.apply(unscaled, false);
    view.storyOverlays().refresh();
    EXPECT_EQ(moved->frame(), shifted);
    EXPECT_EQ(view.storyOverlays().storyAnchorLayers().size(), 2);
}

// A connected clip moved into a new row above its own, drawn before the row it left: its line
// is the new row's, whether the old row stays empty or goes.
TEST_F(LaneOverlayTest, AConnectedClipMovedToARowAboveKeepsItsLine)
{
    for (const bool oldRowStays : {true, false}) {
        SCOPED_TRACE(oldRowStays ? "the old row stays" : "the old row goes");
        SetUp(); // the three rows afresh
        TimelineSnapshot moved = snapshot;
        moved.tracks.prepend(laneOf(QStringLiteral("Titles 2"), QStringLiteral("text"), {connectedAbove}));
        moved.tracks[1].segments.clear();
        if (!oldRowStays)
            moved.tracks.removeAt(1);
        show(moved.withTracks(moved.tracks));
        const auto line = view.storyOverlays().storyAnchorLayers().value(connectedAbove.id);
        EXPECT_TRUE(line) << "the moved clip's line";
        if (!line)
            continue;
        const QRectF newRow = view.layoutPass().trackFrames().value(moved.tracks[0].id);
        EXPECT_EQ(line->frame().top(), newRow.bottom());
        EXPECT_EQ(line->superlayer(), view.layers().layerStack().interactionOverlayLayer.get());
        EXPECT_EQ(view.storyOverlays().storyAnchorLayers().size(), 2);
    }
}

// Two connected titles 6 points apart each hang from the storyline by a line of their own, their
// two dots drawn side by side.
TEST_F(LaneOverlayTest, ConnectedClipsCloseTogetherEachHaveTheirLine)
{
    const TimelineSegmentSnapshot first = clipAt(1, 0.06, QStringLiteral("text"));
    const TimelineSegmentSnapshot second = clipAt(1.06, 0.5, QStringLiteral("text"));
    TimelineSnapshot shown = snapshotOf({laneOf(QStringLiteral("Titles"), QStringLiteral("text"), {first, second}),
                                         laneOf(QStringLiteral("main"), QStringLiteral("video"), {clipA, clipB})});
    shown.pixelsPerSecond = 100;
    shown.sidebarWidth = 150;
    shown.minSegmentWidth = 20;
    show(shown);
    const auto rowFrame = [&](int index) { return view.layoutPass().trackFrames().value(shown.tracks[index].id); };
    const auto &lines = view.storyOverlays().storyAnchorLayers();
    for (const auto &[clip, x] : {std::pair{first.id, laneOrigin() + 100}, std::pair{second.id, laneOrigin() + 106}}) {
        SCOPED_TRACE(x);
        const auto line = lines.value(clip);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->frame(), QRectF(x - 2, rowFrame(0).bottom(), 4, rowFrame(1).top() - rowFrame(0).bottom()));
    }
    const QImage image = view.grab().toImage();
    const auto grey = [&](double x) { return qGray(image.pixelColor(QPointF(x, rowFrame(0).bottom() + 2).toPoint()).rgb()); };
    const double between = grey(laneOrigin() + 103);
    EXPECT_GT(grey(laneOrigin() + 100), between + 20) << "the first dot";
    EXPECT_GT(grey(laneOrigin() + 106), between + 20) << "the second dot";
}

// A gap between two drawn clips is drawn however narrow; only one of no width is not.
TEST_F(LaneOverlayTest, ANarrowGapBetweenTwoDrawnClipsIsDrawn)
{
    const struct {
        const char *name;
        double start;
        bool drawn;
    } cases[] = {{"0.8 points", 2.008, true}, {"0.4 points", 2.004, true}, {"none", 2.0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TimelineSegmentSnapshot near = clipAt(c.start, 2);
        TimelineSnapshot shown = snapshotOf({laneOf(QStringLiteral("main"), QStringLiteral("video"), {clipA, near})});
        shown.pixelsPerSecond = 100;
        shown.sidebarWidth = 150;
        shown.minSegmentWidth = 20;
        show(shown);
        const layers::Layer::Ptr gap = view.storyOverlays().storyGapLayers().value(StoryGapLayerKey{clipA.id, near.id});
        EXPECT_EQ(bool(gap), c.drawn);
        if (gap) {
            EXPECT_NEAR(gap->frame().width(), (c.start - 2) * 100, 1e-6);
        }
    }
}

TEST_F(LaneOverlayTest, GapsAndTheSelectedEdgeAreDrawnFromTheClipLayers)
{
    ASSERT_EQ(view.storyOverlays().storyGapLayers().size(), 1);
    const layers::Layer::Ptr gap = view.storyOverlays().storyGapLayers().value(StoryGapLayerKey{clipA.id, clipB.id});
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->frame(), QRectF(200, 0, 200, view.layers().trackContexts().value(trackID(1)).lane->bounds().height()));
    EXPECT_EQ(gap->borderWidth(), 1);
    EXPECT_FALSE(view.storyOverlays().selectedEdgeHighlightLayer());

    // Selecting the boundary after A outlines the gap and puts the 3-point bar on A's right edge.
    snapshot.selectedStorylineEdge =
        TimelineStorylineEdge{TimelineStorylineEdge::Side::internalBoundary, 2, clipA.id, clipB.id};
    show(snapshot);
    EXPECT_EQ(view.storyOverlays().storyGapLayers().value(StoryGapLayerKey{clipA.id, clipB.id})->borderWidth(), 2);
    const auto bar = view.storyOverlays().selectedEdgeHighlightLayer();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->frame(), QRectF(laneOrigin() + 200 - 1.5, rowFrame(1).top(), 3, rowFrame(1).height()));
    snapshot.selectedStorylineEdge.reset();
    show(snapshot);
    EXPECT_FALSE(view.storyOverlays().selectedEdgeHighlightLayer());

    // The text clip dragged onto the storyline between A and B: the gaps beside it have no layer
    // of their own row for it, so none is drawn and the old block goes.
    SegmentDragState drag;
    drag.segmentID = connectedAbove.id;
    drag.originalTrackID = trackID(0);
    drag.trackID = trackID(1);
    drag.originalStart = 1;
    drag.visualStart = 2.5;
    drag.isActive = true;
    ClipDragGesture::syncLiveshotClaim(view.liveshot(), drag);
    view.storyOverlays().refresh();
    EXPECT_TRUE(view.storyOverlays().storyGapLayers().isEmpty());
    EXPECT_EQ(gap->superlayer(), nullptr);
}

// What the overlays draw, grabbed offscreen: the grey block of the gap between A and B, the dot
// where the connected clip above meets the storyline, and, once the edge after A is selected, the
// amber outline of that gap and the blue bar on A's right edge.
// A gap's key tells its sides apart: a gap before a clip, after it and between it and itself
// are three gaps, each finding its own layer.
TEST(StoryGapLayerKeyTest, AnAbsentSideIsAValueOfItsOwn)
{
    const QUuid id = QUuid::createUuid();
    const StoryGapLayerKey keys[] = {{id, std::nullopt}, {std::nullopt, id}, {id, id}};
    QHash<StoryGapLayerKey, int> layers;
    for (int i = 0; i < 3; ++i)
        layers.insert(keys[i], i);
    ASSERT_EQ(layers.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(layers.value(keys[i], -1), i);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(keys[i] == keys[j], i == j);
    }
    EXPECT_NE(qHash(keys[0]), qHash(keys[1])) << "the hash takes the sides in order";
}

TEST_F(LaneOverlayTest, TheStoryOverlaysArePaintedOverTheLanes)
{
    const auto colourAt = [](const QImage &image, double x, double y) { return image.pixelColor(QPointF(x, y).toPoint()); };
    const auto near = [](const QColor &seen, const QColor &expected) {
        return std::max({std::abs(seen.red() - expected.red()), std::abs(seen.green() - expected.green()),
                         std::abs(seen.blue() - expected.blue())})
               <= 6;
    };
    const QColor gapGrey = QColor::fromRgbF(0.3f, 0.3f, 0.3f);
    const QColor amber = QColor::fromRgbF(0.93f, 0.71f, 0.26f);
    const QColor accent(10, 132, 255); // the system accent
    const QRectF primary = rowFrame(1);
    const double gapCentre = laneOrigin() + 300; // between A's end at 2 s and B's start at 4 s

    QImage image = view.grab().toImage();
    EXPECT_TRUE(near(colourAt(image, gapCentre, primary.center().y()), gapGrey)) << "the gap's block";
    EXPECT_FALSE(near(colourAt(image, gapCentre, primary.top() + 0.5), amber)) << "no outline while unselected";
    // The line hangs from the clip at 1 s down to the storyline, with its dot at the top.
    const double lineX = laneOrigin() + 100, dotY = rowFrame(0).bottom() + 2;
    EXPECT_GT(qGray(colourAt(image, lineX, dotY).rgb()), qGray(colourAt(image, lineX + 8, dotY).rgb()) + 20)
        << "the connection's dot, lighter than the spacing beside it";
    EXPECT_FALSE(near(colourAt(image, laneOrigin() + 200, primary.center().y()), accent)) << "no edge selected";

    snapshot.selectedStorylineEdge =
        TimelineStorylineEdge{TimelineStorylineEdge::Side::internalBoundary, 2, clipA.id, clipB.id};
    show(snapshot);
    image = view.grab().toImage();
    EXPECT_TRUE(near(colourAt(image, laneOrigin() + 200, primary.center().y()), accent)) << "the bar on A's right edge";
    EXPECT_TRUE(near(colourAt(image, gapCentre, primary.top() + 0.5), amber)) << "the selected gap's outline";
    EXPECT_TRUE(near(colourAt(image, gapCentre, primary.center().y()), gapGrey)) << "inside the outline, the block";

    // The classic look draws none of them: the gap is the lane's own colour again.
    const LaunchEnvironment::ScopedOverride classic(classicLook, std::nullopt);
    view.layoutPass().setNeedsLayout();
    view.layoutPass().layoutIfNeeded();
    image = view.grab().toImage();
    EXPECT_FALSE(near(colourAt(image, gapCentre, primary.center().y()), gapGrey));
    EXPECT_FALSE(near(colourAt(image, laneOrigin() + 200, primary.center().y()), accent));
}

TEST_F(LaneOverlayTest, APredictionShowsItsGhostArrowGreyingAndSpeedBadge)
{
    // Moving A down onto the audio row at 3 s for a third of its speed.
    const std::shared_ptr<SegmentLayer> layerA = layerOf(clipA);
    const QColor fill = *layerA->backgroundColor();
    const QImage bare = view.grab().toImage();
    view.tabCompletePreview().setPrediction(predictionFor(clipA.id, trackID(1), 0, 2, 1.0 / 3));
    const auto ghost = view.tabCompletePreview().ghostLayer();
    ASSERT_TRUE(ghost);
    EXPECT_FALSE(ghost->isHidden());
    EXPECT_EQ(ghost->frame(), QRectF(laneOrigin(), rowFrame(1).top() + 6, 200, rowFrame(1).height() - 12));
    EXPECT_EQ(ghost->lineDashPattern(), (QList<qreal>{6, 4}));
    EXPECT_EQ(view.tabCompletePreview().speedBadgeTextLayer()->string(), QStringLiteral("Apply 0.33x"));
    const QRectF badge = view.tabCompletePreview().speedBadgeLayer()->frame();
    EXPECT_EQ(badge.top(), std::max(2.0, rowFrame(1).top() - badge.height() - 10));
    EXPECT_EQ(badge.center().x(), std::max(0.0, ghost->frame().center().x() - badge.width() / 2) + badge.width() / 2);
    // The same place: the arrow has no head and its frame is the 10-point margin around one point.
    EXPECT_FALSE(view.tabCompletePreview().arrowLayer()->isHidden());
    EXPECT_EQ(view.tabCompletePreview().arrowLayer()->frame().size(), QSizeF(20, 20));
    EXPECT_EQ(layerA->opacity(), 0.35);
    const QColor grey = *layerA->backgroundColor();
    EXPECT_NEAR(grey.redF(), fill.redF() + (0.3 - fill.redF()) * 0.85, 0.01);
    EXPECT_NEAR(grey.alphaF(), fill.alphaF() / 2, 0.01);

    // A layout pass greys the clip afresh from its true colour.
    show(snapshot.withTracks(snapshot.tracks));
    view.layoutPass().setNeedsLayout();
    view.layoutPass().layoutIfNeeded();
    EXPECT_NEAR(layerA->backgroundColor()->alphaF(), fill.alphaF() / 2, 0.01);

    // A second prediction, straight down onto the audio row, gives A back and greys B.
    view.tabCompletePreview().setPrediction(predictionFor(clipB.id, trackID(2), 4, 2, 1.5));
    EXPECT_EQ(*layerA->backgroundColor(), fill);
    EXPECT_EQ(layerA->opacity(), 1);
    EXPECT_EQ(layerOf(clipB)->opacity(), 0.35);
    EXPECT_EQ(view.tabCompletePreview().arrowLayer()->frame().width(), 20) << "a vertical arrow";
    {
        // The ghost on the empty audio row: the system green (48, 209, 88) at 0.18 over the lane.
        const QPoint inside = QPointF(ghost->frame().left() + 40, ghost->frame().center().y()).toPoint();
        const QColor under = bare.pixelColor(inside), tinted = view.grab().toImage().pixelColor(inside);
        EXPECT_NEAR(tinted.red(), under.red() * 0.82 + 48 * 0.18, 2);
        EXPECT_NEAR(tinted.green(), under.green() * 0.82 + 209 * 0.18, 2);
        EXPECT_NEAR(tinted.blue(), under.blue() * 0.82 + 88 * 0.18, 2);
        EXPECT_EQ(ghost->fillColor()->rgb(), QColor(48, 209, 88).rgb());
        EXPECT_EQ(ghost->strokeColor()->rgb(), QColor(48, 209, 88).rgb());
    }
    EXPECT_EQ(view.tabCompletePreview().speedBadgeTextLayer()->string(), QStringLiteral("Apply 1.50x"));

    // A clip no longer in the snapshot: the ghost alone, no arrow, nothing greyed, the badge gone.
    view.tabCompletePreview().setPrediction(predictionFor(QUuid::createUuid(), trackID(1), 3, 1));
    EXPECT_FALSE(ghost->isHidden());
    EXPECT_TRUE(view.tabCompletePreview().arrowLayer()->isHidden());
    EXPECT_FALSE(view.tabCompletePreview().greyedSegmentID());
    EXPECT_EQ(layerOf(clipB)->opacity(), 1);
    EXPECT_TRUE(view.tabCompletePreview().speedBadgeLayer()->isHidden());

    // A track that is not laid out clears everything.
    view.tabCompletePreview().setPrediction(predictionFor(clipA.id, QUuid::createUuid(), 3, 1));
    EXPECT_TRUE(ghost->isHidden());
    EXPECT_FALSE(view.tabCompletePreview().prediction());
}

// With the magnetic look the story's main row sits in the middle of the visible height, whichever
// row it is; a story without a main row centres the first.
TEST_F(LaneOverlayTest, TheMainRowIsCentredInTheVisibleHeight)
{
    struct Case {
        const char *name;
        std::optional<int> mainRow;
        int centredRow;
    };
    for (const Case &c : {Case{"main second", 1, 1}, Case{"main third", 2, 2}, Case{"no main row", std::nullopt, 0}}) {
        SCOPED_TRACE(c.name);
        TimelineSnapshot shown = snapshot;
        shown.storyProjection.primaryTrackID = c.mainRow ? std::optional<QUuid>(trackID(*c.mainRow)) : std::nullopt;
        show(shown);
        ASSERT_EQ(view.height(), 400);
        EXPECT_DOUBLE_EQ(rowFrame(c.centredRow).center().y(), 200);
    }
}

// The speed badge stays inside the view's insets however far the ghost lies to either side.
TEST_F(LaneOverlayTest, TheSpeedBadgeKeepsWithinTheInsetsAtBothEdges)
{
    struct Case {
        const char *name;
        double start; // seconds
        bool atRightEdge;
    };
    for (const Case &c : {Case{"ghost left of the lanes", -3, false}, Case{"ghost past the view's right", 20, true}}) {
        SCOPED_TRACE(c.name);
        view.tabCompletePreview().setPrediction(predictionFor(clipA.id, trackID(1), c.start, 2, 1.5));
        const QRectF badge = view.tabCompletePreview().speedBadgeLayer()->frame();
        ASSERT_GT(badge.width(), 20);
        if (c.atRightEdge)
            EXPECT_DOUBLE_EQ(badge.right(), view.width() - view.contentInsets().right());
        else
            EXPECT_DOUBLE_EQ(badge.left(), view.contentInsets().left());
    }
}

TEST_F(LaneOverlayTest, ATenPointTrackInsetsThePreviewByHalfItsHeight)
{
    snapshot.trackHeight = 10;
    show(snapshot);
    ASSERT_EQ(rowFrame(1).height(), 10);
    view.tabCompletePreview().setPrediction(predictionFor(clipA.id, trackID(1), 1, 0.1));
    const QRectF ghost = view.tabCompletePreview().ghostLayer()->frame();
    EXPECT_EQ(ghost.top(), rowFrame(1).top() + 5);
    EXPECT_EQ(ghost.height(), 0);
    EXPECT_EQ(ghost.width(), 20) << "at least the smallest clip width";
}

namespace {

// Where a text layer's glyphs land, painted alone into an image of its frame's size.
QRect readoutInkOf(const layers::TextLayer &text)
{
    QImage image(text.frame().size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        text.paint(painter, 0);
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 96)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// The readouts size their pill from their 12-pixel text: the glyphs fill the pill but for its
// padding of 10 a side, where text measured in points left a wide empty margin.
TEST_F(LaneOverlayTest, TheReadoutsPillsFitTheirTwelvePixelText)
{
    view.tabCompletePreview().setPrediction(predictionFor(clipA.id, trackID(1), 0, 2, 1.0 / 3));
    struct Case {
        const char *name;
        std::function<std::shared_ptr<layers::TextLayer>()> place;
    };
    const Case cases[] = {
        {"clip trim readout",
         [&] {
             view.trimReadout().placeHUD(QStringLiteral("+00:00:01:15"), Qt::white, 400, 200, true);
             return view.trimReadout().speedTrimHUDTextLayer();
         }},
        {"gap trim readout",
         [&] {
             view.trimReadout().placeHUD(QStringLiteral("Gap -00:00:00:02"), Qt::white, 400, 200, true);
             return view.trimReadout().speedTrimHUDTextLayer();
         }},
        {"prediction speed badge", [&] { return view.tabCompletePreview().speedBadgeTextLayer(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<layers::TextLayer> text = c.place();
        ASSERT_TRUE(text);
        const QRect ink = readoutInkOf(*text);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GE(ink.width(), text->frame().width() - 4) << "the text fills its pill's inner width";
        EXPECT_LE(ink.height(), 13);
    }
}

} // namespace
