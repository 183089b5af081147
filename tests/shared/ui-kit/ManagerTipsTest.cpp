#include "shared/ui-kit/ManagerTips.h"
#include "shared/ui-kit/SystemColors.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/testkit/TestEnvironment.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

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

    // The title in the headline style (13 semibold, primary), the message in the subheadline style
    // (11 regular, secondary), the close mark 10 semibold in the secondary style.
    const ManagerTip tip = ManagerTip::workspaceAssets();
    const QLabel *title = nullptr;
    const QLabel *message = nullptr;
    for (const QLabel *label : content.findChildren<QLabel *>()) {
        if (label->text() == tip.title)
            title = label;
        if (label->text() == *tip.message)
            message = label;
    }
    ASSERT_TRUE(title && message);
    EXPECT_EQ(title->font().pixelSize(), 13);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), SystemColors::primaryText());
    EXPECT_EQ(message->font().pixelSize(), 11);
    EXPECT_EQ(message->font().weight(), QFont::Normal);
    EXPECT_EQ(message->palette().color(QPalette::WindowText), SystemColors::secondaryText());
    EXPECT_EQ(content.closeButton()->font().pixelSize(), 10);
    EXPECT_EQ(content.closeButton()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(content.closeButton()->palette().color(QPalette::ButtonText), SystemColors::secondaryText());
}

// Laid out at its 320: the symbol's 28 frame 14 in, the texts 12 after it, and between the texts
// and the 22 close button a spacer of at least 4 with 12 on either side; the close button keeps
// 14 from the trailing edge.
TEST(ManagerTipsTest, ThePopoverKeepsItsTextsClearOfTheCloseButton)
{
    const ManagerTip tip = ManagerTip::workspaceAssets();
    ManagerTipPopoverContent content(tip, [] {});
    content.resize(content.width(), content.minimumHeight());
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    const QLabel *title = nullptr;
    for (const QLabel *label : content.findChildren<QLabel *>())
        if (label->text() == tip.title)
            title = label;
    ASSERT_TRUE(title && content.iconView());
    const QRect icon = content.iconView()->geometry();
    const QRect close = content.closeButton()->geometry();
    EXPECT_EQ(icon, QRect(14, 14, 28, 28));
    EXPECT_EQ(title->geometry().left(), icon.right() + 1 + 12);
    EXPECT_EQ(close.size(), QSize(22, 22));
    EXPECT_EQ(close.right(), 320 - 14 - 1);
    EXPECT_EQ(close.top(), 14);
    EXPECT_GE(close.left() - (title->geometry().right() + 1), 12 + 4 + 12);
}
