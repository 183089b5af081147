/*
 * Drives a tooltip through its hover delay, spring, fade and cancellation on a hand-stepped clock,
 * and checks its placement arithmetic apart from any widget. The fixture supplies one shown window
 * with a button; a test attaches a modifier to the button, sends enter and leave events, advances
 * the time and reads bubble(), shown() and presence(). The bubble existing and the bubble being
 * shown are separate states: it is built on entry but counts as shown only once the delay has
 * passed.
 */
#include "shared/ui-kit/TooltipModifier.h"
#include "platform/foundation/ManualClock.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

TEST(TooltipModifierTest, BubbleSitsEightPointsOffTheEdge)
{
    const QRectF control(100, 100, 40, 20);
    const QSizeF bubble(80, 30);
    struct Case {
        const char *name;
        TooltipEdge edge;
        QPointF origin;
        QPointF anchor;
    };
    // For top, x is 100 + (40 - 80) / 2 = 80 and y is 100 - 8 - 30 = 62. The anchor is in the
    // bubble's own coordinates, the middle of the side facing the control: (40, 30) for top.
    const Case cases[] = {
        {"top: centred, bottom 8 above", TooltipEdge::top, {80, 62}, {40, 30}},
        {"leading: centred, trailing 8 before", TooltipEdge::leading, {12, 95}, {80, 15}},
        {"bottom: centred, top 8 below", TooltipEdge::bottom, {80, 128}, {40, 0}},
        {"trailing: centred, leading 8 after", TooltipEdge::trailing, {148, 95}, {0, 15}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tooltipBubbleOrigin(c.edge, control, bubble), c.origin);
        EXPECT_EQ(tooltipScaleAnchor(c.edge, bubble), c.anchor);
    }
}

class TooltipModifierFixture : public ::testing::Test {
protected:
    TooltipModifierFixture()
    {
        window.resize(300, 200);
        control = new QPushButton("Repair", &window);
        // The top edge at 120 leaves room for a bubble above the button, and the position check
        // below counts from it.
        control->setGeometry(120, 120, 60, 24);
        window.show();
    }

    void advance(std::chrono::milliseconds by) { steps.advance(by); }

    // Declared before the window, so the clock is constructed first and outlives the widgets whose
    // animations it drives.
    SteppedClock steps;
    QWidget window;
    QPushButton *control;
};

TEST_F(TooltipModifierFixture, ShowsAfterTheDelayAndOnlyWhileHovering)
{
    ScopedEffects effects(true);
    auto *tooltip = new TooltipModifier(control, "Repair registration", "Re-registers the agent", "⌘R");
    pointerEnters(control);
    ASSERT_NE(tooltip->bubble(), nullptr) << "laid out invisibly during the delay";
    EXPECT_TRUE(tooltip->bubble()->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QMargins margins = ManagerTooltipBubble::shadowMargins();
    // The bubble's widget includes its shadow, so the body starts a top margin below pos().
    // Cutting the height to an int can lose a fraction, hence the tolerance of 1.
    const QPoint bodyBottom = tooltip->bubble()->pos() + QPoint(0, margins.top() + int(tooltip->bubble()->bodySize().height()));
    EXPECT_NEAR(bodyBottom.y(), 120 - 8, 1);

    advance(300ms);
    EXPECT_FALSE(tooltip->shown());
    // Leaving and coming back restarts the wait from the re-entry.
    pointerLeaves(control);
    EXPECT_EQ(tooltip->bubble(), nullptr);
    pointerEnters(control);
    // Had the first wait carried on, 600 ms would have passed by now and the bubble would be
    // showing.
    advance(300ms);
    EXPECT_FALSE(tooltip->shown());
    advance(100ms);
    EXPECT_TRUE(tooltip->shown());

    advance(1s); // the spring settles
    ASSERT_NE(tooltip->bubble(), nullptr);
    EXPECT_DOUBLE_EQ(tooltip->bubble()->presence(), 1);

    // A shown bubble fades out over the quick 0.11 s ease, then goes.
    pointerLeaves(control);
    EXPECT_FALSE(tooltip->shown());
    EXPECT_FALSE(tooltip->hovering());
    advance(50ms);
    ASSERT_NE(tooltip->bubble(), nullptr) << "still fading";
    EXPECT_GT(tooltip->bubble()->presence(), 0);
    EXPECT_LT(tooltip->bubble()->presence(), 1);
    // 50 + 70 = 120 ms, just past the 110 ms fade.
    advance(70ms);
    EXPECT_EQ(tooltip->bubble(), nullptr);
    advance(1s);
    EXPECT_FALSE(tooltip->shown()) << "a cancelled task never shows the bubble";

    // Coming back while it fades keeps it invisible until a new delay has passed.
    pointerEnters(control);
    // Long enough to pass the delay, so the next leave starts a real fade rather than cancelling a
    // wait.
    advance(1s);
    pointerLeaves(control);
    advance(50ms);
    pointerEnters(control);
    advance(300ms);
    ASSERT_NE(tooltip->bubble(), nullptr);
    EXPECT_FALSE(tooltip->shown());
    EXPECT_DOUBLE_EQ(tooltip->bubble()->presence(), 0);
    advance(100ms);
    EXPECT_TRUE(tooltip->shown());

    // A desktop that asks for less motion gets no fade: the bubble goes at once.
    ScopedEffects still(false);
    pointerLeaves(control);
    EXPECT_EQ(tooltip->bubble(), nullptr);
}

TEST_F(TooltipModifierFixture, BubbleGrowsWithItsShortcutAndIsDrawn)
{
    ManagerTooltipBubble plain("Status", std::nullopt, std::nullopt);
    ManagerTooltipBubble twoLines("Status", QStringLiteral("All checks"), std::nullopt);
    ManagerTooltipBubble withKey("Status", std::nullopt, QStringLiteral("⌘2"));
    EXPECT_GT(twoLines.bodySize().height(), plain.bodySize().height());
    // A strict comparison: the shortcut must add more than the bare width of its key cap.
    EXPECT_GT(withKey.bodySize().width(), plain.bodySize().width() + KeyCap::capSize("⌘2").width());

    auto *tooltip = new TooltipModifier(control, "Status", QStringLiteral("All checks passed"), QStringLiteral("⌘2"),
                                        TooltipEdge::top, 400ms);
    pointerEnters(control);
    advance(400ms);
    advance(2s); // the spring settles
    ASSERT_TRUE(tooltip->shown());
    const QImage image = window.grab().toImage();
    EXPECT_TRUE(image.save(binaryDir() + "/tests/shared/ui-kit/tooltip-bubble.png"));
    // The geometry starts at the shadow's outer corner; the margins plus 4 lead to a point within
    // the body.
    const QPoint inside = tooltip->bubble()->geometry().topLeft() +
                          QPoint(ManagerTooltipBubble::shadowMargins().left() + 4, ManagerTooltipBubble::shadowMargins().top() + 4);
    EXPECT_NE(image.pixelColor(inside), window.grab().toImage().pixelColor(5, 5)) << "the bubble is painted";
}
