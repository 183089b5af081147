/*
 * Checks the layout functions with tables of plain values, without building a widget or a model.
 * Width alone picks a stage or the notice, width and height together give the size to lay out at,
 * and the stage gives accordion defaults that a stored user choice overrides. The values beside
 * each threshold are the contract, so a moved boundary fails under its case name through
 * SCOPED_TRACE.
 */
#include "QuorvelDazovUreZezazadi/views/FCPAccordionSurface.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPLayoutStage.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(FCPLayoutStageTest, WidthPicksNoticeOrStage)
{
    struct Case {
        const char *name;
        double width;
        std::optional<FCPLayoutStage> stage; // none means the notice
    };
    // Widths 0 and 1 count as not yet measured and give mini, while 1.5 is a real width under 160
    // and gives the notice. The upper ends differ: 400 already belongs to floor, but 620 still
    // does and 620.1 does not.
    const Case cases[] = {
        {"unmeasured zero", 0, FCPLayoutStage::mini},
        {"unmeasured one", 1, FCPLayoutStage::mini},
        {"just measured", 1.5, std::nullopt},
        {"narrowest notice", 159, std::nullopt},
        {"just below floor", 159.9, std::nullopt},
        {"mini starts", 160, FCPLayoutStage::mini},
        {"mini ends", 399.9, FCPLayoutStage::mini},
        {"floor starts", 400, FCPLayoutStage::floor},
        {"floor inclusive end", 620, FCPLayoutStage::floor},
        {"full starts", 620.1, FCPLayoutStage::full},
        {"full", 621, FCPLayoutStage::full},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FCPStageChoice choice = chooseLayoutStage(c.width);
        if (!c.stage)
            EXPECT_TRUE(std::holds_alternative<FCPBelowFloorBand>(choice));
        else
            EXPECT_EQ(std::get<FCPLayoutStage>(choice), *c.stage);
    }
}

TEST(FCPLayoutStageTest, ShortPanelsScrollAMinimumHeightView)
{
    struct Case {
        const char *name;
        double width, height;
        FCPStageSizing expected;
    };
    // A height of 559 is laid out at 560 with scrolling on, and the real 559 is kept as the last
    // value. Height 0 means unmeasured, so it gets the minimum without scrolling, and width 0 is
    // raised to 1.
    const Case cases[] = {
        {"short scrolls", 500, 559, {500, 560, true, 559}},
        {"exact minimum", 500, 560, {500, 560, false, 0}},
        {"unmeasured height", 500, 0, {500, 560, false, 0}},
        {"tall", 500, 900, {500, 900, false, 0}},
        {"unmeasured width", 0, 900, {1, 900, false, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stageSizing(c.width, c.height), c.expected);
    }
}

TEST(FCPLayoutStageTest, UserChoiceHoldsAcrossStages)
{
    // Unset means the user has not chosen yet, so the stage's default decides: open in full,
    // closed in floor.
    std::optional<bool> chats;
    EXPECT_TRUE(expansion(chats, accordionDefaults(FCPLayoutStage::full)->chatsExpanded));
    EXPECT_FALSE(expansion(chats, accordionDefaults(FCPLayoutStage::floor)->chatsExpanded));
    EXPECT_FALSE(accordionDefaults(FCPLayoutStage::full)->assetsExpanded);
    // Mini has no defaults at all, so the optional must be tested before it is dereferenced for
    // that stage.
    EXPECT_FALSE(accordionDefaults(FCPLayoutStage::mini));
    chats = false; // the user collapses chats while wide
    EXPECT_FALSE(expansion(chats, accordionDefaults(FCPLayoutStage::floor)->chatsExpanded));
    EXPECT_FALSE(expansion(chats, accordionDefaults(FCPLayoutStage::full)->chatsExpanded));
}

TEST(FCPLayoutStageTest, AssetTreeHeightKeepsLargestAndCaps)
{
    double height = 0;
    // The reports 120, 300, 80 leave 300: a later, smaller report does not shrink the height.
    for (double report : {120.0, 300.0, 80.0})
        height = combineAssetTreeHeight(height, report);
    EXPECT_EQ(height, 300);
    EXPECT_EQ(assetTreeFrameHeight(260), 260);
    EXPECT_EQ(assetTreeFrameHeight(120), 120);
    // The cap of 260 belongs to the frame height, since combining the reports above let 300
    // through.
    EXPECT_EQ(assetTreeFrameHeight(900), 260);
}

TEST(FCPLayoutStageTest, AccordionSurfaces)
{
    const FCPAccordionSurfaceLook plain = accordionSurfaceLook(FCPAccordionSurface::plain);
    EXPECT_EQ(plain.fill, FCPPanelPalette::background());
    EXPECT_FALSE(plain.outline.has_value());
    EXPECT_EQ(plain.padding, QMarginsF(12, 0, 12, 8));
    const FCPAccordionSurfaceLook shaded = accordionSurfaceLook(FCPAccordionSurface::shaded);
    EXPECT_EQ(shaded.fill, QColor::fromRgbF(0.12f, 0.125f, 0.145f));
    EXPECT_EQ(shaded.outline, whiteAt(0.06));
    EXPECT_EQ(shaded.cornerRadius, 10);
    EXPECT_EQ(shaded.padding, QMarginsF(10, 8, 10, 10));
}
