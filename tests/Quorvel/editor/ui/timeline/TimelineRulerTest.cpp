/*
 * Tests the timeline ruler through its static tick and label functions, through the pixels of
 * grabbed images, and through seeks sent by a testing hook or by mouse events. Seek positions are
 * lane points counted from time zero's column, and the fixture's 100 points per second turn them
 * into seconds, so 205 means 2.05 s while nothing is scrolled. A seek passes through the ruler
 * into the editor store, where the tests read the playhead and the scrubbing and playing states
 * back. An override that picks the look comes before the ruler is built, because the leading inset
 * differs between the looks.
 */
#include "TimelineTestTracks.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/timeline/TimelineLaneMeasures.h"
#include "Quorvel/editor/ui/timeline/TimelineRuler.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/ui-kit/TextStyles.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

using namespace quorvel;
using namespace quorvel::testing;

namespace {


// Takes an end rather than a length: clipFrom(2.1, 3) lasts 0.9 s. The drag tests snap to these
// two edges, and the track name matches the single row that placeClips makes.
SegmentModel clipFrom(double start, double end)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.trackName = QStringLiteral("Main");
    fields.targetStart = start;
    fields.duration = end - start;
    return SegmentModel::make(fields);
}

// Replaces the store's whole track list with one video row, so a second call in the same test
// drops the earlier clips and their snap edges.
void placeClips(EditorStore &store, QList<SegmentModel> clips)
{
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"), 0,
                                         std::nullopt, std::move(clips))});
}

bool isAmber(const QColor &c)
{
    return c.red() > 180 && c.green() > 120 && c.green() < 210 && c.blue() < 110;
}

// Counts label ink. QRect's right() and bottom() are the last column and row inside the area, so
// the inclusive loops visit 30 by 12 pixels for a 30 by 12 rectangle.
int brightPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y).lightness() > 90;
    return count;
}

TEST(TimelineRulerTest, TickSpacingAndLabels)
{
    struct Spacing {
        double pps;
        double interval;
        int majorEvery;
    };
    // At each scale here the interval keeps minor ticks 60 to 100 points apart: 200 points per
    // second times 0.5 s is 100, 800 times 0.1 is 80, 1 times 60 is 60.
    for (const Spacing &c : {Spacing{100, 1, 5}, Spacing{200, 0.5, 10}, Spacing{800, 0.1, 10}, Spacing{1600, 0.05, 10},
                             Spacing{20, 5, 2}, Spacing{1, 60, 2}, Spacing{6.4, 10, 2}}) {
        SCOPED_TRACE(c.pps);
        EXPECT_EQ(TimelineRuler::tickSpacing(c.pps), (TimelineRuler::TickSpacing{c.majorEvery, c.interval}));
    }
    struct Label {
        double seconds;
        const char *text;
    };
    // Labels round to a tenth of a second before minutes are split off, so 59.95 becomes 60.0 and
    // reads 1:00 rather than 0:60. A zero tenth is dropped, and minutes run past 59 because there
    // is no hours part: 3725.5 s is 62 minutes and 5.5 s.
    for (const Label &c : {Label{0, "0:00"}, Label{0.5, "0:00.5"}, Label{65, "1:05"}, Label{12.25, "0:12.3"},
                           Label{59.95, "1:00"}, Label{3600, "60:00"}, Label{3725.5, "62:05.5"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(TimelineRuler::timecodeLabel(c.seconds), QString::fromLatin1(c.text));
    }
}

// The store and the hook are fixture members, so they outlive the ruler that a test body holds as
// a local. The hook gives tests the ruler's seek entry points and its current snap guide without
// any mouse event.
struct RulerFixture : ::testing::Test {
    EditorStore store;
    std::shared_ptr<TimelineRuler::TestingHook> hook = std::make_shared<TimelineRuler::TestingHook>();

    void SetUp() override
    {
        store.viewport().setPixelsPerSecond(100);
        store.viewport().setZoomLevel(1);
        store.viewport().setRulerHeight(28);
    }
    // A ruler whose lane column is 1000 points wide at 100 points per second: 10 s in view.
    std::unique_ptr<TimelineRuler> shownRuler(TimelineRuler::AddTrackButtonFactory addTrack = {})
    {
        auto ruler = std::make_unique<TimelineRuler>(store, std::nullopt, hook, std::move(addTrack));
        ruler->resize(int(TimelineLaneMeasures::effectiveLeadingInset()) + 1000, 28);
        ruler->show();
        return ruler;
    }
};

TEST_F(RulerFixture, TheClassicRulerDrawsTicksEveryHundredPointsAndItsPlayhead)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    store.setPlayhead(2.5);
    auto ruler = shownRuler([](EditorStore &) { return new QPushButton(QStringLiteral("+")); });
    const int inset = int(ruler->leadingInset());
    ASSERT_EQ(inset, 116);
    EXPECT_TRUE(ruler->addTrackButton()->isVisible()) << "the classic look offers the add-track button";
    // Widget points serve as pixel coordinates here, which holds for a grab at a device pixel
    // ratio of 1.
    const QImage image = ruler->grab().toImage();

    // Minor ticks reach 60 % down, major ones (every fifth, labelled) the whole height.
    EXPECT_GT(image.pixelColor(inset + 100, 6).lightness(), 35);
    // 60 % of the 28-point height is 16.8, so a minor tick colours row 6 but leaves row 24 dark;
    // the tick at 500 is the 5 s one and reaches row 24.
    EXPECT_LT(image.pixelColor(inset + 100, 24).lightness(), 30);
    EXPECT_GT(image.pixelColor(inset + 500, 24).lightness(), 50);
    EXPECT_LT(image.pixelColor(inset + 150, 6).lightness(), 30) << "nothing between ticks";
    // Labels sit 4 points right of their tick, 14 points above the bottom.
    EXPECT_GT(brightPixels(image, QRect(inset + 504, 14, 30, 12)), 3) << "0:05";
    EXPECT_EQ(brightPixels(image, QRect(inset + 304, 14, 30, 12)), 0) << "a minor tick has no label";
    // The playhead: a 2-point amber line at 2.5 s.
    EXPECT_TRUE(isAmber(image.pixelColor(inset + 249, 10)));
    EXPECT_TRUE(isAmber(image.pixelColor(inset + 250, 10)));
    EXPECT_FALSE(isAmber(image.pixelColor(inset + 253, 10)));
}

TEST_F(RulerFixture, TheMagneticRulerScrollsItsTicksAndShowsTheHandleWhereThePlayheadIs)
{
    const LaunchEnvironment::ScopedOverride look(magneticLook, std::nullopt);
    store.setPlayhead(4.505); // 450.5 points: the 1-point line fills one column
    auto ruler = shownRuler([](EditorStore &) { return new QPushButton(QStringLiteral("+")); });
    const int inset = int(ruler->leadingInset());
    ASSERT_EQ(inset, 16);
    EXPECT_FALSE(ruler->addTrackButton()->isVisible());
    ruler->setObservedScrollOffsetX(250); // ticks from 2 s (x = -50); the first label at 0:05 (x = 250)
    const QImage image = ruler->grab().toImage();

    EXPECT_GT(image.pixelColor(inset + 50, 18).lightness(), 25) << "the 3 s tick";
    EXPECT_LT(image.pixelColor(inset + 50, 6).lightness(), 25) << "a minor tick starts 15 points down";
    EXPECT_GT(image.pixelColor(inset + 250, 12).lightness(), 35) << "the 5 s major tick from 11 points";
    EXPECT_GT(brightPixels(image, QRect(inset + 254, 2, 30, 12)), 3) << "0:05, 2 points from the top";
    {
        // The label is set in the caption-2 style: its ink is as wide as "0:05" drawn in that style.
        const auto inkWidth = [](const QImage &picture, const QRect &area) {
            // Starts with the bounds crossed, so the first ink pixel sets both. An area with no
            // ink gives minus its width, -40 for the label's and -60 for the reference's, so two
            // blank areas do not compare equal.
            int left = area.right() + 1, right = area.left() - 1;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (picture.pixelColor(x, y).lightness() > 60) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            return right - left + 1;
        };
        QImage reference(60, 20, QImage::Format_RGB32);
        // Ground, font and pen alpha must match what the ruler paints with, since together they
        // decide which antialiased edge pixels pass the threshold of 60 and thereby the measured
        // width.
        reference.fill(QColor::fromRgbF(0.045f, 0.047f, 0.055f));
        {
            QPainter painter(&reference);
            QFont font = textStyleFont(ruler->font(), TextStyle::caption2);
            font.setStyleHint(QFont::Monospace);
            painter.setFont(font);
            painter.setPen(QColor::fromRgbF(1, 1, 1, 0.58f));
            painter.drawText(QPointF(4, 2 + QFontMetricsF(font).ascent()), QStringLiteral("0:05"));
        }
        EXPECT_EQ(inkWidth(image, QRect(inset + 252, 1, 40, 12)), inkWidth(reference, QRect(0, 1, 60, 12)));
    }
    EXPECT_EQ(brightPixels(image, QRect(inset + 54, 2, 30, 9)), 0);
    // The playhead line and its pentagon, centred on it, 1 point below the top.
    const int px = inset + 200;
    // The playhead's 450.5 points less the 250 scrolled are 200.5, the middle of column 200. The
    // nearest ticks lie at 150 and 250, too far away to colour the shadow samples below.
    EXPECT_TRUE(isAmber(image.pixelColor(px, 24)));
    EXPECT_FALSE(isAmber(image.pixelColor(px + 4, 24))) << "the line is one point wide";
    EXPECT_TRUE(isAmber(image.pixelColor(px - 5, 5))) << "the handle's left edge";
    EXPECT_TRUE(isAmber(image.pixelColor(px + 5, 5))) << "the handle's right edge";
    EXPECT_FALSE(isAmber(image.pixelColor(px - 8, 5)));
    {
        // Line and handle cast one soft amber shadow: beside the line it fades over two points to
        // the plain ground, and it rims the handle too.
        const QColor ground = QColor::fromRgbF(0.045f, 0.047f, 0.055f);
        const auto tint = [&](int x, int y) { return image.pixelColor(x, y).red() - ground.red(); };
        EXPECT_GT(tint(px + 1, 24), tint(px + 2, 24));
        EXPECT_GT(tint(px + 2, 24), 0);
        EXPECT_EQ(tint(px + 4, 24), 0);
        EXPECT_GT(tint(px - 2, 24), tint(px - 3, 24)) << "the same on the left";
        EXPECT_GT(tint(px - 7, 5), 0) << "beside the handle";
        EXPECT_GT(tint(px, 15), 0) << "below the handle's tip, round the line";
    }

    store.playback().setIsPlaying(true);
    const QImage playing = ruler->grab().toImage();
    EXPECT_FALSE(isAmber(playing.pixelColor(px, 24))) << "hidden while playing";
}

TEST_F(RulerFixture, ADragSnapsForwardAndBackAndATapDoesNot)
{
    // The edges at 2.0 and 2.1 s are both 0.05 s from the pointer at 205, so distance cannot
    // decide between them and the direction of travel does.
    placeClips(store, {clipFrom(0, 2.0), clipFrom(2.1, 3)});
    auto ruler = shownRuler();
    ASSERT_TRUE(hook->triggerDragSeekChange);
    EXPECT_EQ(ruler->lastKnownLaneWidth(), 1000);

    hook->triggerDragSeekBegin(205);
    EXPECT_DOUBLE_EQ(store.playhead(), 2.0) << "the first step has no direction";
    EXPECT_TRUE(store.playback().isScrubbing());
    EXPECT_EQ(hook->currentSnapGuideTime(), 2.0);
    // The step to 200 only serves to make the next one, to 205, a forward move; 210 does the same
    // for the backward move.
    hook->triggerDragSeekChange(200);
    hook->triggerDragSeekChange(205);
    EXPECT_DOUBLE_EQ(store.playhead(), 2.1) << "moving forward takes the later edge";
    EXPECT_EQ(hook->currentSnapGuideTime(), 2.1);
    hook->triggerDragSeekChange(210);
    hook->triggerDragSeekChange(205);
    EXPECT_DOUBLE_EQ(store.playhead(), 2.0) << "moving backward the earlier";
    const QImage guided = ruler->grab().toImage();
    const int guideX = int(ruler->leadingInset()) + 200;
    EXPECT_GT(guided.pixelColor(guideX + 1, 20).red(), guided.pixelColor(guideX + 10, 20).red() + 30) << "the guide";
    hook->triggerDragSeekEnd();
    EXPECT_FALSE(store.playback().isScrubbing());
    EXPECT_FALSE(hook->currentSnapGuideTime());

    // With the 2.1 s edge gone, 2.0 is the sole edge near the pointer: 0.07 s away leaves the time
    // alone, 0.05 s away snaps.
    placeClips(store, {clipFrom(0, 2.0), clipFrom(5, 9)});
    hook->triggerDragSeekChange(207);
    EXPECT_DOUBLE_EQ(store.playhead(), 2.07) << "0.07 s away does not snap";
    EXPECT_FALSE(hook->currentSnapGuideTime());
    hook->triggerDragSeekChange(205);
    EXPECT_DOUBLE_EQ(store.playhead(), 2.0);
    hook->triggerTapSeek(205);
    EXPECT_DOUBLE_EQ(store.playhead(), 2.05) << "a tap never snaps";
    EXPECT_FALSE(hook->currentSnapGuideTime()) << "and clears the guide";
    hook->triggerDragSeekEnd();

    // The ruler already on screen obeys the switch, so it is looked up during the drag and not
    // fixed at construction.
    const LaunchEnvironment::ScopedOverride off({QStringLiteral("quorvel"), QStringLiteral("--disable-playhead-snapping")},
                                                std::nullopt);
    hook->triggerDragSeekChange(205);
    EXPECT_FALSE(hook->currentSnapGuideTime());
    EXPECT_DOUBLE_EQ(store.playhead(), 2.05);
    hook->triggerDragSeekEnd();
}

TEST_F(RulerFixture, PointerPositionsOutsideTheMarginAreIgnored)
{
    placeClips(store, {clipFrom(0, 20)});
    auto ruler = shownRuler();
    store.viewport().setTimelineScrollOffsetX(300);
    // Position -30 is pulled to 0 and the 300 points scrolled then give 300 / 100 = 3 s; taken as
    // it stands it would give 2.7 s.
    hook->triggerDragSeekChange(-30);
    EXPECT_DOUBLE_EQ(store.playhead(), 3) << "30 points left seeks to the lane's left edge";
    hook->triggerDragSeekChange(-60);
    EXPECT_DOUBLE_EQ(store.playhead(), 3) << "60 points left is ignored";
    hook->triggerDragSeekEnd();

    EditorStore empty;
    empty.viewport().setPixelsPerSecond(50);
    // A hook of its own keeps this second ruler from replacing the callbacks of the fixture's
    // ruler, which is still shown.
    auto hookOfEmpty = std::make_shared<TimelineRuler::TestingHook>();
    TimelineRuler emptyRuler(empty, std::nullopt, hookOfEmpty);
    emptyRuler.resize(int(TimelineLaneMeasures::effectiveLeadingInset()) + 1000, 28);
    emptyRuler.show();
    empty.setCanvasMode(EditorStore::CanvasMode::playback);
    empty.playback().setIsPlaying(true);
    hookOfEmpty->triggerTapSeek(800); // 16 s at 50 points per second
    EXPECT_DOUBLE_EQ(empty.playhead(), 10) << "an empty timeline seeks within 10 s";
    EXPECT_FALSE(empty.playback().isPlaying()) << "a click leaves playback mode";
    emptyRuler.hide();
    EXPECT_FALSE(hookOfEmpty->triggerTapSeek) << "the hook is emptied when the ruler goes";
}

TEST_F(RulerFixture, APressAndDragOfTheMouseScrubsAndAClickSeeks)
{
    placeClips(store, {clipFrom(0, 2.0), clipFrom(2.1, 3)});
    auto ruler = shownRuler();
    const double inset = ruler->leadingInset();
    const auto send = [&](QEvent::Type type, double laneX, Qt::MouseButtons buttons) {
        const QPointF at(inset + laneX, 10);
        QMouseEvent event(type, at, ruler->mapToGlobal(at), Qt::LeftButton, buttons, {});
        QApplication::sendEvent(ruler.get(), &event);
    };
    send(QEvent::MouseButtonPress, 150, Qt::LeftButton);
    // 48 points of travel make this a drag rather than a click, and 1.98 s is 0.02 s short of the
    // clip's end at 2.0, so it snaps.
    send(QEvent::MouseMove, 198, Qt::LeftButton);
    EXPECT_TRUE(store.playback().isScrubbing());
    EXPECT_DOUBLE_EQ(store.playhead(), 2.0);
    send(QEvent::MouseButtonRelease, 198, Qt::NoButton);
    EXPECT_FALSE(store.playback().isScrubbing());
    EXPECT_DOUBLE_EQ(store.playhead(), 2.0) << "a drag ends where it snapped";

    send(QEvent::MouseButtonPress, 198, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, 198, Qt::NoButton);
    EXPECT_DOUBLE_EQ(store.playhead(), 1.98) << "a click ends on the exact time";
    EXPECT_FALSE(store.playback().isScrubbing());

    // The leading column left of time zero is no part of the lane: a click there moves nothing.
    send(QEvent::MouseMove, -20, Qt::NoButton);
    EXPECT_FALSE(ruler->hoverLaneX()) << "no hover line over the leading column";
    send(QEvent::MouseButtonPress, -20, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, -20, Qt::NoButton);
    EXPECT_DOUBLE_EQ(store.playhead(), 1.98);
    EXPECT_FALSE(store.playback().isScrubbing());
    // A drag begun in the lane still counts 48 points past its left edge.
    send(QEvent::MouseButtonPress, 100, Qt::LeftButton);
    // The position that did nothing as a press counts here, because the press was in the lane: -20
    // is pulled to 0, which is 0 s.
    send(QEvent::MouseMove, -20, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(store.playhead(), 0);
    send(QEvent::MouseButtonRelease, -20, Qt::NoButton);
    send(QEvent::MouseMove, 150, Qt::NoButton);
    EXPECT_EQ(ruler->hoverLaneX(), 150);
}

TEST_F(RulerFixture, TheHoverLineFollowsThePointerAndGoesWhenItLeavesOrTheRulerHides)
{
    const LaunchEnvironment::ScopedOverride look(magneticLook, std::nullopt);
    store.setPlayhead(8);
    auto ruler = shownRuler();
    const int inset = int(ruler->leadingInset());
    const auto hover = [&](double laneX) {
        const QPointF at(inset + laneX, 10);
        QMouseEvent event(QEvent::MouseMove, at, ruler->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(ruler.get(), &event);
    };
    // The hover colour (0.19, 0.88, 0.84) in a 2-point line centred on the pointer, the full height.
    const auto isHoverLine = [&](int laneX, int y) {
        // The colour is about 48, 224 and 214 in bytes, well inside these bounds. Each call grabs
        // a new image, so it sees the ruler as it is now.
        const QColor c = ruler->grab().toImage().pixelColor(inset + laneX, y);
        return c.red() < 80 && c.green() > 200 && c.blue() > 190;
    };
    struct Ending {
        const char *name;
        std::function<void()> end;
    };
    const Ending endings[] = {
        {"the pointer leaves", [&] {
             QEvent leave(QEvent::Leave);
             QApplication::sendEvent(ruler.get(), &leave);
         }},
        {"the ruler hides and shows again", [&] {
             ruler->hide();
             // Showing again before the checks proves that the hover position is forgotten, not
             // merely out of sight.
             ruler->show();
         }},
    };
    for (const Ending &ending : endings) {
        SCOPED_TRACE(ending.name);
        hover(155);
        ASSERT_EQ(ruler->hoverLaneX(), 155);
        EXPECT_TRUE(isHoverLine(154, 4));
        EXPECT_TRUE(isHoverLine(155, 26));
        EXPECT_FALSE(isHoverLine(157, 4)) << "two points wide";
        ending.end();
        EXPECT_FALSE(ruler->hoverLaneX());
        EXPECT_FALSE(isHoverLine(154, 4));
        EXPECT_FALSE(isHoverLine(155, 26));
    }
}

} // namespace
