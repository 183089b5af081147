/*
 * Checks the functions that turn a button's state into its look: fill, outline, shadow, scale and
 * label opacity. The input flags are enabled, pressed and hovered in that order, and a disabled
 * button is expected to ignore the pointer. The looks are plain values, so no widget has to be
 * created.
 */
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {
double alpha(const QColor &c) { return double(c.alphaF()); }
} // namespace

TEST(FCPButtonStylesTest, IconStyleFillAndShadow)
{
    struct Case {
        const char *name;
        FCPButtonInput input;
        double fill;
        bool shadow;
        double scale;
    };
    const Case cases[] = {
        {"rest", {true, false, false}, 0.07, false, 1},
        {"hover", {true, false, true}, 0.11, true, 1},
        {"pressed", {true, true, true}, 0.14, true, 0.97},
        {"disabled while hovered", {false, false, true}, 0.04, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FCPButtonLook look = iconHoverLook(c.input);
        // The tolerance of 0.005 leaves room for rounding in the stored colour, yet still tells
        // the closest expected fills, 0.11 and 0.14, apart.
        EXPECT_NEAR(alpha(look.fill), c.fill, 0.005);
        EXPECT_EQ(look.shadow.opacity > 0, c.shadow);
        EXPECT_EQ(look.scale, c.scale);
        EXPECT_EQ(look.timings, (FCPAnimationTimings{0.12, 0.1}));
    }
}

TEST(FCPButtonStylesTest, ChipAndRowStyles)
{
    const QColor accent(Qt::blue);
    const FCPButtonLook rest = libraryChipLook({}, accent);
    EXPECT_EQ(alpha(rest.fill), 0);
    EXPECT_EQ(alpha(rest.outline), 0);
    EXPECT_NEAR(alpha(libraryChipLook({true, false, true}, accent).outline), 0.4, 0.005);

    // The bound row shows the hover fill while hovered and the accent tint once the pointer leaves.
    const FCPButtonLook hoveredBound = libraryPickerRowLook({true, false, true}, true, accent);
    EXPECT_EQ(hoveredBound.fill.rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(libraryPickerRowLook({}, true, accent).fill.rgb(), accent.rgb());

    // Disabled wins over hovered: the row gets no fill, and its label is dimmed to 0.9.
    const FCPButtonLook disabledRow = popoverRowLook({false, false, true});
    EXPECT_EQ(alpha(disabledRow.fill), 0);
    EXPECT_NEAR(disabledRow.labelOpacity, 0.9, 1e-9);
}

TEST(FCPButtonStylesTest, DisabledMenuChromeKeepsBaseFill)
{
    // The first argument is the fill at rest. Disabled but hovered, the chrome keeps that 0.055,
    // while enabled it rises to 0.12.
    const FCPButtonLook disabled = menuHoverChromeLook(0.055, false, true);
    EXPECT_NEAR(alpha(disabled.fill), 0.055, 0.005);
    EXPECT_EQ(alpha(disabled.outline), 0);
    EXPECT_FALSE(disabled.pushesPointingCursor);
    const FCPButtonLook hovered = menuHoverChromeLook(0.055, true, true);
    EXPECT_NEAR(alpha(hovered.fill), 0.12, 0.005);
    EXPECT_NEAR(alpha(hovered.outline), 0.14, 0.005);
}

TEST(FCPButtonStylesTest, PaletteIsSharedAndFixed)
{
    // Comparing addresses shows that both calls return a reference to the same colour object and
    // not to a fresh one.
    EXPECT_EQ(&FCPPanelPalette::chipFill(), &FCPPanelPalette::chipFill());
    EXPECT_EQ(FCPPanelPalette::background(), QColor::fromRgbF(0.075f, 0.078f, 0.088f));
    EXPECT_NEAR(alpha(FCPPanelPalette::hairline()), 0.06, 0.005);
}
