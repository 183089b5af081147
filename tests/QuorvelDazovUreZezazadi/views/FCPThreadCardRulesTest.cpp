/*
 * Runs tables of card flags through the thread card rules and checks the look, the menu and the
 * close button they give. The rules are plain functions of the flags, so no card is built and the
 * cases do not depend on one another.
 */
#include "QuorvelDazovUreZezazadi/views/FCPThreadCardRules.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(FCPThreadCardRulesTest, LookPerState)
{
    const QColor accent(Qt::blue);
    struct Case {
        const char *name;
        FCPThreadCardFlags flags;
        double fill;
        double borderAlpha;
        bool primaryTitle, dot;
        QString tooltip;
        double opacity;
    };
    // Where flags meet, selection wins the fill (0.12, not unseen's 0.085) but the unseen dot
    // stays. Busy changes the tooltip and the spinner, disabled only the opacity.
    const Case cases[] = {
        {"resting", {}, 0.045, 0.06, false, false, "Cut", 1},
        {"unseen", {.isUnseen = true}, 0.085, 0.24, true, true, "Cut", 1},
        {"selected and unseen", {.isSelected = true, .isUnseen = true}, 0.12, 0.45, true, true, "Cut", 1},
        {"busy", {.isBusy = true}, 0.045, 0.06, false, false, "This chat is running", 1},
        {"disabled", {.isEnabled = false}, 0.045, 0.06, false, false, "Cut", 0.68},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FCPThreadCardLook look = threadCardLook(c.flags, "Cut", accent);
        EXPECT_EQ(look.fillOpacity, c.fill);
        // QColor stores alpha as a 16-bit integer, so 0.06 does not come back exactly.
        EXPECT_NEAR(look.border.alphaF(), c.borderAlpha, 0.005);
        EXPECT_EQ(look.titleIsPrimary, c.primaryTitle);
        EXPECT_EQ(look.showsUnseenDot, c.dot);
        EXPECT_EQ(look.tooltip, c.tooltip);
        EXPECT_EQ(look.opacity, c.opacity);
        EXPECT_EQ(look.showsSpinner, c.flags.isBusy);
    }
}

TEST(FCPThreadCardRulesTest, MenuAndCloseButton)
{
    struct Case {
        const char *name;
        FCPThreadCardFlags flags;
        QStringList titles;
        QList<bool> enabled;
        bool closeButtonOnHover;
    };
    // The busy and disabled cases start from this fully closable card, so what they lose comes
    // from their own flag.
    const FCPThreadCardFlags open{.hasThreadsToRight = true, .canCloseOthers = true, .canCloseToRight = true};
    FCPThreadCardFlags busy = open;
    busy.isBusy = true;
    FCPThreadCardFlags disabled = open;
    disabled.isEnabled = false;
    FCPThreadCardFlags only{.isOnlyThread = true};
    // A card that can't be closed loses its Close entry altogether, while the other entries stay
    // in the menu and are merely disabled.
    const Case cases[] = {
        {"closable", open, {"Rename", "Close", "Close Others", "Close to the Right"}, {true, true, true, true}, true},
        {"busy", busy, {"Rename", "Close Others", "Close to the Right"}, {false, true, true}, false},
        {"disabled", disabled, {"Rename", "Close Others", "Close to the Right"}, {false, false, false}, false},
        {"only thread", only, {"Rename", "Close Others", "Close to the Right"}, {true, false, false}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList titles;
        QList<bool> enabled;
        const QList<FCPThreadCardMenuEntry> entries = threadCardMenu(c.flags);
        for (const FCPThreadCardMenuEntry &e : entries) {
            titles << e.title;
            enabled << e.isEnabled;
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(enabled, c.enabled);
        // Entry 1 is Close on a closable card and Close Others on the rest; the divider follows
        // Rename either way.
        EXPECT_TRUE(entries[1].dividerBefore);
        EXPECT_EQ(showsCloseButton(c.flags, true), c.closeButtonOnHover);
        EXPECT_FALSE(showsCloseButton(c.flags, false));
    }
}
