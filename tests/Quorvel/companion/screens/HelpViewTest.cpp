/*
 * Builds the help page once and checks that it draws, has one header, two cards and two Markdown
 * views, and that its activation text still holds the sign-in step.
 */
#include "Quorvel/companion/screens/HelpView.h"

#include "shared/ui-kit/MarkdownView.h"
#include "shared/ui-kit/Surfaces.h"
#include "tests/Quorvel/companion/screens/ScreenGrab.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(HelpViewTest, OneHeaderAndTwoCardsOfHelpText)
{
    HelpView view;
    EXPECT_FALSE(quorvel::testing::grabScreen(view, "help").isNull());
    EXPECT_EQ(view.findChildren<PageHeader *>().size(), 1);
    EXPECT_EQ(view.findChildren<Card *>().size(), 2);
    EXPECT_EQ(view.findChildren<MarkdownView *>().size(), 2);
    EXPECT_TRUE(HelpView::activationText.contains("3. Sign in if prompted"));
}
