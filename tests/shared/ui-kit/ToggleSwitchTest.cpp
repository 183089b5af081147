#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/ToggleSwitch.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A click slides the knob across over 0.2 s, easing in and out, as the track turns to the accent;
// a value set from outside (a stored setting read again) shows at once; with less motion the
// click jumps too. The whole row takes the click, its title included.
TEST(ToggleSwitchTest, AClickSlidesTheKnobOverAFifthOfASecond)
{
    const testing::ScopedEffects motion(true);
    testing::SteppedClock time;
    QWidget page;
    testing::fillWith(page, QColor(25, 28, 33));
    auto *toggle = new ToggleSwitch(QStringLiteral("Terminal Mode"), &page);
    toggle->resize(300, ToggleSwitch::trackHeight);
    page.resize(300, ToggleSwitch::trackHeight);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QSignalSpy toggled(toggle, &ToggleSwitch::toggled);

    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    EXPECT_TRUE(toggle->isChecked()) << "the title takes the click";
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggle->knobPosition(), 0) << "nothing has moved yet";
    time.advance(std::chrono::milliseconds(100));
    EXPECT_NEAR(toggle->knobPosition(), 0.5, 0.05) << "half way at half the time";
    time.advance(std::chrono::milliseconds(30));
    const double late = toggle->knobPosition();
    time.advance(std::chrono::milliseconds(80));
    EXPECT_EQ(toggle->knobPosition(), 1);
    EXPECT_GT(late, 0.6);
    const QImage on = page.grab().toImage();
    const QRect track = toggle->trackRect();
    EXPECT_EQ(on.pixelColor(track.left() + 6, track.center().y()), SystemColors::accent()) << "the accent track";

    toggle->setChecked(false);
    EXPECT_EQ(toggle->knobPosition(), 0) << "a stored value shows at once";
    const testing::ScopedEffects still(false);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(toggle->width() - 6, toggle->height() / 2));
    EXPECT_EQ(toggle->knobPosition(), 1) << "with less motion the knob jumps";
}

} // namespace
} // namespace quorvel
