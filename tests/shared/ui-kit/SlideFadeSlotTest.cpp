#include "shared/ui-kit/SlideFadeSlot.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <cctype>

#include <gtest/gtest.h>

// Colours as a reader of a failure wants them.
void PrintTo(const QColor &colour, std::ostream *os) { *os << colour.name(QColor::HexArgb).toStdString(); }

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using std::chrono::milliseconds;

constexpr int contentHeight = 40;
const QColor ground(0, 0, 0);
const QColor redBand(255, 0, 0);
const QColor blueBand(0, 0, 255);

// A content of two bands, red over blue, so a grab shows which part of it stands where.
class TwoBands : public QWidget {
public:
    TwoBands() { setFixedHeight(contentHeight); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(0, 0, width(), contentHeight / 2, redBand);
        painter.fillRect(0, contentHeight / 2, width(), contentHeight - contentHeight / 2, blueBand);
    }
};

// A black page with the slot at its top and a marker row below it.
struct Page {
    explicit Page(SlideFadeMotion motion)
    {
        fillWith(window, ground);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        slot = new SlideFadeSlot(motion);
        slot->setContent(new TwoBands);
        column->addWidget(slot);
        marker = new QWidget;
        marker->setFixedHeight(10);
        column->addWidget(marker);
        column->addStretch(1);
        window.resize(200, 200);
        window.show();
        frames();
    }

    // Lets the slot's frame ticker and the layout catch up with the clock. A frame that hides or
    // resizes the slot late in the wait posts a layout request of its own, so those still queued
    // are handled before the page is read.
    void frames()
    {
        processEventsUntil([] { return false; }, milliseconds(50));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }

    QColor at(int y) { return window.grab().toImage().pixelColor(100, y); }

    QWidget window;
    SlideFadeSlot *slot;
    QWidget *marker;
};

// Each channel of `seen` lies `share` of the way from `from` to `to`, within rounding.
void expectBlend(const QColor &seen, const QColor &from, const QColor &to, double share)
{
    EXPECT_NEAR(seen.red(), from.red() + share * (to.red() - from.red()), 6) << "red";
    EXPECT_NEAR(seen.green(), from.green() + share * (to.green() - from.green()), 6) << "green";
    EXPECT_NEAR(seen.blue(), from.blue() + share * (to.blue() - from.blue()), 6) << "blue";
}

struct MotionCase {
    const char *name;
    SlideFadeMotion motion;
    // Half-way in, at the slot's top and 25 points down: what is drawn, at half opacity.
    QColor halfAtTop;
    QColor halfAt25;
    // The marker's top half-way, and once the content stands in place.
    int markerHalf;
};

void PrintTo(const MotionCase &c, std::ostream *os) { *os << c.name; }

const KitTiming fifthOfASecond{KitCurve::easeInOut, 0.2};

const MotionCase motionCases[] = {
    // Down from the top edge while the room opens: half of it shown, its blue band.
    {"from the top, the room opening", {SlideEdge::top, 1, fifthOfASecond, true, true}, blueBand, ground, 20},
    // Up from below in its full room: its red band in the room's blueBand half.
    {"from below, the room there at once", {SlideEdge::bottom, 1, fifthOfASecond, true, false}, ground, redBand, 40},
    // Half the distance: a quarter of the height still to go.
    {"a short way down", {SlideEdge::top, 0.5, fifthOfASecond, true, false}, redBand, blueBand, 40},
    // A still picture moves in place of the content.
    {"a still picture from the top", {SlideEdge::top, 1, fifthOfASecond, true, true, SlideDrawing::still}, blueBand, ground, 20},
    // A picture of the live content moves up from below while the content keeps its place.
    {"a live picture from below", {SlideEdge::bottom, 1, fifthOfASecond, true, false, SlideDrawing::picture}, ground, redBand, 40},
};

class SlideFadeSlotTest : public ::testing::TestWithParam<MotionCase> {
protected:
    const ScopedEffects motion{true};
    SteppedClock time;
};

TEST_P(SlideFadeSlotTest, ComesInFadingAndGoesOutBeforeItHides)
{
    const MotionCase &c = GetParam();
    Page page(c.motion);
    QSignalSpy left(page.slot, &SlideFadeSlot::left);
    EXPECT_FALSE(page.slot->isVisible()) << "a new slot waits hidden";
    EXPECT_EQ(page.marker->y(), 0);

    page.slot->setPresent(true);
    EXPECT_TRUE(page.slot->isVisible());
    time.advance(milliseconds(100));
    page.frames();
    EXPECT_NEAR(page.slot->presence(), 0.5, 0.01);
    EXPECT_EQ(page.marker->y(), c.markerHalf);
    expectBlend(page.at(2), ground, c.halfAtTop, 0.5);
    expectBlend(page.at(25), ground, c.halfAt25, 0.5);
    EXPECT_EQ(page.slot->content()->y() != 0, c.motion.drawing == SlideDrawing::content)
        << "only a content that moves itself leaves its place";

    time.advance(milliseconds(100));
    page.frames();
    EXPECT_EQ(page.slot->presence(), 1);
    EXPECT_EQ(page.at(2), redBand) << "in place and opaque";
    EXPECT_EQ(page.at(contentHeight - 2), blueBand);
    EXPECT_EQ(page.marker->y(), contentHeight);
    EXPECT_EQ(page.slot->content()->geometry(), page.slot->rect());

    page.slot->setPresent(false);
    time.advance(milliseconds(100));
    page.frames();
    EXPECT_TRUE(page.slot->isVisible()) << "still on its way out";
    EXPECT_EQ(left.count(), 0);
    expectBlend(page.at(25), ground, c.halfAt25, 0.5);
    time.advance(milliseconds(100));
    page.frames();
    EXPECT_FALSE(page.slot->isVisible()) << "hidden once it has gone";
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(page.at(2), ground);
    EXPECT_EQ(page.marker->y(), 0);
}

TEST_P(SlideFadeSlotTest, AShowDuringTheExitTurnsItBackFromWhereItStands)
{
    const MotionCase &c = GetParam();
    Page page(c.motion);
    QSignalSpy left(page.slot, &SlideFadeSlot::left);
    page.slot->setPresent(true, false);
    page.frames();
    EXPECT_EQ(page.at(2), redBand) << "a move without animation is there at once";

    page.slot->setPresent(false);
    time.advance(milliseconds(50));
    const double turned = page.slot->presence();
    EXPECT_GT(turned, 0.5);
    EXPECT_LT(turned, 1);
    page.slot->setPresent(true);
    EXPECT_NEAR(page.slot->presence(), turned, 1e-9) << "no jump as it turns";
    page.slot->setPresent(true);
    time.advance(milliseconds(50));
    EXPECT_GT(page.slot->presence(), turned);
    EXPECT_LT(page.slot->presence(), 1) << "asking again does not start the motion over";
    time.advance(milliseconds(200));
    page.frames();
    EXPECT_TRUE(page.slot->isVisible());
    EXPECT_EQ(left.count(), 0);
    EXPECT_EQ(page.at(2), redBand);
    EXPECT_EQ(page.marker->y(), contentHeight);
}

INSTANTIATE_TEST_SUITE_P(Motions, SlideFadeSlotTest, ::testing::ValuesIn(motionCases),
                         [](const auto &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST(SlideFadeSlotReducedMotionTest, JumpsWhenTheDesktopAsksForLessMotion)
{
    const ScopedEffects still(false);
    SteppedClock time;
    Page page({SlideEdge::top, 1, fifthOfASecond, true, true});
    QSignalSpy left(page.slot, &SlideFadeSlot::left);
    page.slot->setPresent(true);
    page.frames();
    EXPECT_EQ(page.slot->presence(), 1);
    EXPECT_EQ(page.at(2), redBand);
    EXPECT_EQ(page.marker->y(), contentHeight);
    page.slot->setPresent(false);
    page.frames();
    EXPECT_FALSE(page.slot->isVisible());
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(page.marker->y(), 0);
}

} // namespace
