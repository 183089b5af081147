/*
 * Checks the sign-in button in two ways: its static look and colour functions are compared with
 * fixed values, and two live buttons are driven by sent events while a manual clock moves the
 * sweep. The live buttons, one enabled and one disabled, share one click counter, so a stray click
 * from either shows in it. The steps of that test build on each other: the hover state and the
 * count of one click carry on to the end.
 */
#include "shared/ui-kit/GlowingSignInButton.h"
#include "platform/foundation/ManualClock.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QHBoxLayout>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

// sendEvent delivers at once, so a caller can read the button's state on the next line.
void mouse(QWidget *widget, QEvent::Type type)
{
    const QPointF at = QRectF(widget->rect()).center();
    // A release reports no button as still held, as Qt does for a real one.
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(GlowingSignInButtonTest, LooksOfItsStates)
{
    using Look = GlowingSignInButton::Look;
    struct Case {
        const char *name;
        bool hovered, pressed, disabled;
        Look look;
    };
    // Hover sets the first four numbers and press leaves them alone. The fifth and sixth go to
    // press when both apply, so 1.02 and -3 become 1 and -1. Disabling changes just the last, from
    // 1 to 0.6.
    const Case cases[] = {
        {"at rest", false, false, false, {0, 0.4, 10, 4, 1, 0, 1}},
        {"hovered", true, false, false, {0.6, 0.5, 16, 8, 1.02, -3, 1}},
        {"pressed", false, true, false, {0, 0.4, 10, 4, 1, -1, 1}},
        {"pressed while hovered", true, true, false, {0.6, 0.5, 16, 8, 1, -1, 1}},
        {"disabled", false, false, true, {0, 0.4, 10, 4, 1, 0, 0.6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GlowingSignInButton::look(c.hovered, c.pressed, c.disabled), c.look);
    }
}

TEST(GlowingSignInButtonTest, Lightened)
{
    EXPECT_EQ(GlowingSignInButton::lightened(Qt::white, 0.1), QColor(Qt::white));
    // The amount is added to each colour channel and stops at 1: 0.2 becomes 0.3, while 0.95 + 0.1
    // = 1.05 becomes 1. Alpha keeps its 0.5.
    const QColor lighter = GlowingSignInButton::lightened(QColor::fromRgbF(0.2f, 0.5f, 0.95f, 0.5f), 0.1);
    EXPECT_NEAR(lighter.redF(), 0.3, 1e-3);
    EXPECT_NEAR(lighter.greenF(), 0.6, 1e-3);
    EXPECT_NEAR(lighter.blueF(), 1.0, 1e-3);
    EXPECT_NEAR(lighter.alphaF(), 0.5, 1e-3);
    EXPECT_FALSE(GlowingSignInButton::lightened(QColor(), 0.1).isValid()) << "no RGB form: unchanged";
}

TEST(GlowingSignInButtonTest, HoverSweepPressAndDisabled)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    QWidget sheet;
    auto *layout = new QHBoxLayout(&sheet);
    int runs = 0;
    auto *button = new GlowingSignInButton("Continue with Google", QColor(66, 133, 244), Qt::white, {}, false, QIcon(),
                                           [&] { ++runs; });
    auto *disabled = new GlowingSignInButton("Continue with Apple", QColor(40, 40, 40), Qt::white,
                                             {QColor(Qt::red), QColor(Qt::blue)}, true, QIcon(), [&] { ++runs; });
    // The layout puts both buttons under sheet, which then owns and deletes them.
    layout->addWidget(button);
    layout->addWidget(disabled);
    sheet.show();
    EXPECT_EQ(button->glowColors(), QList<QColor>{QColor(66, 133, 244)}) << "an empty glow list takes the face colour";
    EXPECT_EQ(button->shimmerOffset(), -1);

    pointerEnters(button);
    EXPECT_TRUE(button->isHovered());
    EXPECT_EQ(button->shimmerOffset(), -0.5);
    clock->advance(300ms);
    // Half way through the 600 ms the test asks for movement alone, so it does not depend on the
    // easing curve.
    EXPECT_GT(button->shimmerOffset(), -0.5);
    clock->advance(300ms);
    EXPECT_EQ(button->shimmerOffset(), 1.5);
    EXPECT_TRUE(sheet.grab().toImage().save(binaryDir() + "/tests/shared/ui-kit/glowing-sign-in.png"));
    pointerLeaves(button);
    EXPECT_EQ(button->shimmerOffset(), 1.5) << "leaving does not move the sweep";
    pointerEnters(button);
    EXPECT_EQ(button->shimmerOffset(), -0.5) << "each entry restarts the sweep";

    mouse(button, QEvent::MouseButtonPress);
    EXPECT_TRUE(button->isPressed());
    mouse(button, QEvent::MouseButtonRelease);
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(runs, 1);

    pointerEnters(disabled);
    EXPECT_FALSE(disabled->isHovered());
    EXPECT_EQ(disabled->shimmerOffset(), -1) << "no sweep on a disabled button";
    // Neither click() nor a sent press and release may run the callback, so the count stays at the
    // enabled button's 1.
    disabled->click();
    mouse(disabled, QEvent::MouseButtonPress);
    EXPECT_FALSE(disabled->isPressed());
    mouse(disabled, QEvent::MouseButtonRelease);
    EXPECT_EQ(runs, 1);

    // A press that the button's disabling ends (a sign-in starting elsewhere) leaves no pressed look.
    mouse(button, QEvent::MouseButtonPress);
    ASSERT_TRUE(button->isPressed());
    button->setDisabled(true);
    EXPECT_FALSE(button->isPressed());
    clock->advance(200ms);
    // Enabling comes before the release so that the button can receive it; a disabled one would
    // ignore it, which would prove nothing about the ended press.
    button->setDisabled(false);
    mouse(button, QEvent::MouseButtonRelease);
    EXPECT_EQ(runs, 1) << "the ended press clicks nothing";
}
