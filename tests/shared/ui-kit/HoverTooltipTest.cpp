/*
 * Checks where tooltip bubbles are placed, when they wrap, and how they wait, show and fade.
 * Placement and wrapping are static functions tested from tables. The rest runs on a fixture with
 * one view nested in another and a layer for both, where simulated pointer entries start the waits
 * and a stepped clock ends them; the bubbles the layer reports as drawn are then compared.
 */
#include "shared/ui-kit/HoverTooltip.h"
#include "platform/foundation/ManualClock.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

TEST(HoverTooltipLayerTest, BubblePlacement)
{
    struct Case {
        const char *name;
        QRectF anchor;
        QSizeF bubble;
        QSizeF container;
        QPointF centre;
    };
    // The result is the bubble's centre. Above the view that is 100 - 8 - 10 = 82; for a view at y
    // 10 it would be outside the container, so it goes below, to 30 + 8 + 10 = 48. Sideways it
    // keeps 12 from the edge: 12 + 30 = 42 on the left, 400 - 12 - 30 = 358 on the right. A width
    // of 390 plus both margins exceeds 400, so that bubble is centred.
    const Case cases[] = {
        {"above, centred on the view", {100, 100, 40, 20}, {60, 20}, {400, 300}, {120, 82}},
        {"near the top: below, top edge 8 under the view", {100, 10, 40, 20}, {60, 20}, {400, 300}, {120, 48}},
        {"pushed in from the left edge", {0, 100, 10, 10}, {60, 20}, {400, 300}, {42, 82}},
        {"pushed in from the right edge", {390, 100, 10, 10}, {60, 20}, {400, 300}, {358, 82}},
        {"wider than the container: centred", {10, 100, 10, 10}, {390, 20}, {400, 300}, {200, 82}},
        {"taller than the container below: centred", {10, 5, 10, 10}, {60, 290}, {400, 300}, {42, 150}},
        {"unmeasured counts as 1 x 1", {100, 100, 40, 20}, {0, 0}, {400, 300}, {120, 91.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HoverTooltipLayer::bubblePosition(c.anchor, c.bubble, c.container), c.centre);
    }
}

TEST(HoverTooltipLayerTest, WrapWidth)
{
    struct Case {
        const char *name;
        std::optional<double> narrow;
        double width;
        std::optional<double> wrap;
    };
    // The rows fit the container's width less 40, with 60 as the floor: 200 gives 160, and 80
    // gives 40, raised to 60. A width of exactly 300 does not count as narrow.
    const Case cases[] = {
        {"narrow container", 300.0, 200, 160.0},
        {"very narrow: at least 60", 300.0, 80, 60.0},
        {"wide enough", 300.0, 300, std::nullopt},
        {"no narrow width", std::nullopt, 100, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HoverTooltipLayer::wrapWidth(c.narrow, c.width), c.wrap);
    }
    const TooltipBubble wrapped{"a tooltip that is long enough to wrap at least once here", 160.0};
    EXPECT_LE(wrapped.size().width(), 160 + 16);
    const TooltipBubble oneLine{"one line", std::nullopt};
    EXPECT_GT(wrapped.size().height(), oneLine.size().height());
}

// The container is declared after the clock and so is destroyed before it, taking its child views
// along.
class HoverTooltipFixture : public ::testing::Test {
protected:
    HoverTooltipFixture()
    {
        container.resize(400, 300);
        outer = new QWidget(&container);
        outer->setGeometry(50, 100, 200, 100);
        inner = new QWidget(outer);
        inner->setGeometry(10, 10, 50, 30);
        layer = new HoverTooltipLayer(&container, 300.0);
        container.show();
    }

    void advance(std::chrono::milliseconds by) { steps.advance(by); }

    SteppedClock steps;
    QWidget container;
    QWidget *outer;
    QWidget *inner;
    HoverTooltipLayer *layer;
};

TEST_F(HoverTooltipFixture, PublishesAfter300MsAndNestedViewsKeepViewOrder)
{
    auto *outerTip = hoverTooltip(outer, "Outer");
    auto *innerTip = hoverTooltip(inner, "Inner");
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(HoverTooltipLayer::of(inner), layer);

    pointerEnters(inner);
    advance(299ms);
    EXPECT_FALSE(innerTip->isTooltipVisible());
    pointerLeaves(inner);
    // By the next check 598 ms have passed since the first entry, so a wait that outlived the
    // leave would show the bubble.
    pointerEnters(inner);
    advance(299ms);
    EXPECT_FALSE(innerTip->isTooltipVisible()) << "re-entry starts a new wait";
    advance(1ms);
    EXPECT_TRUE(innerTip->isTooltipVisible());
    // The pointer enters outer without a leave for inner, so both bubbles are up together.
    pointerEnters(outer);
    advance(300ms);
    ASSERT_TRUE(outerTip->isTooltipVisible());

    const auto bubbles = layer->drawnBubbles();
    ASSERT_EQ(bubbles.size(), 2);
    // Inner was shown first, yet Outer is listed first: the order does not follow the time of
    // showing.
    EXPECT_EQ(bubbles[0].text, "Outer");
    EXPECT_EQ(bubbles[1].text, "Inner");
    // The anchor is in the container's coordinates: 50 + 10 across and 100 + 10 down.
    EXPECT_EQ(bubbles[1].anchor, QRectF(60, 110, 50, 30));
    EXPECT_TRUE(container.grab().toImage().save(binaryDir() + "/tests/shared/ui-kit/hover-tooltips.png"));
}

TEST_F(HoverTooltipFixture, RemovedViewTakesItsBubbleAwayWithTheFade)
{
    auto *tip = hoverTooltip(inner, "Inner");
    pointerEnters(inner);
    advance(300ms);
    ASSERT_TRUE(tip->isTooltipVisible());
    advance(200ms);
    delete inner;
    auto bubbles = layer->drawnBubbles();
    ASSERT_EQ(bubbles.size(), 1) << "still fading out";
    advance(200ms);
    // repaint() draws at once, so the list is read after the layer has painted past the end of the
    // fade.
    layer->repaint();
    EXPECT_TRUE(layer->drawnBubbles().isEmpty());
    EXPECT_EQ(steps.clock().pendingTimerCount(), 0u) << "no pending show task is left";
}
