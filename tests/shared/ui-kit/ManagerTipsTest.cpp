#include "shared/ui-kit/ManagerTips.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

TEST(ManagerTipsTest, ATipShowsUntilClosedAndNeverAgain)
{
    ScratchDir scratch;
    auto store = std::make_shared<UserDefaults>("tips", scratch.path());
    ManagerTips tips(store);

    ManagerTipPresenter status(tips, ManagerTip::statusReady());
    status.viewAppeared();
    EXPECT_TRUE(status.presented());
    // A click outside the popover retires an eligible tip.
    status.setPresented(false);
    status.viewAppeared();
    EXPECT_FALSE(status.presented());

    // The close button retires a tip whether or not it is still eligible.
    ManagerTipPresenter activity(tips, ManagerTip::activityFeed());
    activity.close();
    activity.viewAppeared();
    EXPECT_FALSE(activity.presented());
    EXPECT_TRUE(tips.shouldDisplay(ManagerTip::workspaceAssets()));

    // After a relaunch the closed tips stay closed.
    ManagerTips relaunched(std::make_shared<UserDefaults>("tips", scratch.path()));
    EXPECT_FALSE(relaunched.shouldDisplay(ManagerTip::statusReady()));
    EXPECT_FALSE(relaunched.shouldDisplay(ManagerTip::activityFeed()));
    EXPECT_TRUE(relaunched.shouldDisplay(ManagerTip::workspaceAssets()));
    EXPECT_TRUE(ManagerTip::activityFeed().message->contains(QChar(0x2014)));
}

TEST(ManagerTipsTest, ThePopoverIs320WideAndOffersDismiss)
{
    int closed = 0;
    ManagerTipPopoverContent content(ManagerTip::workspaceAssets(), [&] { ++closed; });
    EXPECT_EQ(content.width(), 320);
    const auto buttons = content.findChildren<QWidget *>();
    bool found = false;
    for (QWidget *widget : buttons)
        found = found || widget->toolTip() == "Dismiss tip";
    EXPECT_TRUE(found);
}
