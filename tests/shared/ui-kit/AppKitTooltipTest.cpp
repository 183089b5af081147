/*
 * Checks where a tooltip window is put and how it lives from request to release. The placement
 * cases are pure geometry, with no window needed. The lifecycle test drives the one shared tooltip
 * on a manual clock, so delays and fades pass only when a step advances the time, and each phase
 * starts from the state the phase before it left.
 */
#include "shared/ui-kit/AppKitTooltip.h"
#include "platform/foundation/ManualClock.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

TEST(AppKitTooltipTest, Placement)
{
    const QRect visible(0, 25, 1000, 700); // below a 25-point menu bar
    const QSize window(100, 24);
    struct Case {
        const char *name;
        QPoint point;
        QPoint origin;
    };
    // With a 100 by 24 window, point (500, 400) gives x = 500 - 50 = 450 and y = 400 - 8 - 24 =
    // 368. Near the right edge x would be 940, so it is held at 1000 - 12 - 100 = 888.
    const Case cases[] = {
        {"centred 8 above the point", {500, 400}, {450, 368}},
        {"near the top: 8 below the point", {500, 40}, {450, 48}},
        {"pushed in from the left", {20, 400}, {12, 368}},
        {"pushed in from the right", {990, 400}, {888, 368}},
        {"near the bottom: still above the point", {500, 720}, {450, 688}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppKitTooltip::placement(c.point, window, visible), c.origin);
    }
    // Above the point y would be 20 - 32 = -12 and below it 28, but the bottom margin caps it at
    // 40 - 12 - 24 = 4.
    EXPECT_EQ(AppKitTooltip::placement({500, 20}, window, QRect(0, 0, 1000, 40)), QPoint(450, 4))
        << "flipped below on a short screen, it never goes below the bottom margin";
    // The left margin asks for x = 12 and the right one for 110 - 12 - 100 = -2, so the order of
    // the two clamps decides the result.
    EXPECT_EQ(AppKitTooltip::placement({50, 400}, {100, 24}, QRect(0, 0, 110, 700)).x(), -2)
        << "on a screen too narrow for both margins the right one wins";
}

TEST(AppKitTooltipTest, ShowsTheLastTextAfterTheDelayFollowsThePointerAndNeverTakesFocus)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    QWidget lane;
    lane.resize(400, 80);
    lane.show();
    lane.activateWindow();
    AppKitTooltip &tooltip = AppKitTooltip::shared();
    // Advancing the clock comes first, so that the event pass after it sees the new time.
    const auto step = [&](std::chrono::milliseconds by) {
        clock->advance(by);
        QCoreApplication::processEvents();
    };

    tooltip.show("Clip A", &lane, {300, 300});
    step(200ms);
    tooltip.show("Clip B", &lane, {310, 300});
    step(200ms);
    // 400 ms after the first show but only 200 ms after the second: each new text has to restart
    // the delay, or a window would already be up here.
    EXPECT_EQ(tooltip.tooltipWindow(), nullptr) << "several shows within the delay show nothing yet";
    step(100ms);
    ASSERT_NE(tooltip.tooltipWindow(), nullptr);
    EXPECT_EQ(tooltip.currentText(), "Clip B");
    QWidget *window = tooltip.tooltipWindow();
    EXPECT_TRUE(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_FALSE(window->isActiveWindow());
    EXPECT_NE(QApplication::activeWindow(), window);

    auto *content = window->findChild<TooltipContentView *>();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->size(), content->labelSize() + QSize(16, 8));
    // The window casts its own shadow round the plate.
    const QImage drawn = window->grab().toImage();
    const QRect plate = content->geometry();
    // QRect's bottom() and right() are the last pixels inside the plate, so + 2 samples the second
    // pixel outside it.
    for (const QPoint outside : {QPoint(plate.center().x(), plate.bottom() + 2), QPoint(plate.left() - 2, plate.center().y()),
                                 QPoint(plate.right() + 2, plate.center().y())})
        EXPECT_GT(qAlpha(drawn.pixel(outside)), 0) << "shadow at " << outside.x() << "," << outside.y();

    // The same text moves with the pointer at once.
    const QPoint before = window->pos();
    tooltip.show("Clip B", &lane, {360, 300});
    EXPECT_EQ(window->pos(), before + QPoint(50, 0));

    tooltip.hide();
    // The text is cleared at once, while the window may live on until the fade ends.
    EXPECT_FALSE(tooltip.currentText());
    step(150ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(tooltip.tooltipWindow(), nullptr) << "released after the fade";
    tooltip.hide(); // nothing shown: harmless

    tooltip.show("Clip C", &lane, {300, 300});
    step(100ms);
    tooltip.hide();
    step(1s);
    EXPECT_EQ(tooltip.tooltipWindow(), nullptr) << "hovering less than the delay shows nothing";
}
