/*
 * Checks when a confirmation alert is built and what its two buttons do. The caller's flag and
 * callback are shared with the modifier: the flag must be true for an alert to be made, either
 * answer sets it back to false, and only the confirming one runs the callback.
 */
#include "shared/ui-kit/ConfirmationDialog.h"
#include "shared/ui-kit/SystemColors.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace quorvel;

TEST(ConfirmationDialogTest, TheAlertOffersCancelThenConfirmAndNeverShowsUnderTheHarness)
{
    EXPECT_FALSE(ConfirmationDialogModifier::attachesAlert({"Quorvel", "--run-tests"}));
    // The argument must match as a whole; a prefix match would suppress the alert here as well.
    EXPECT_TRUE(ConfirmationDialogModifier::attachesAlert({"Quorvel", "--run-tests-visible"}));

    auto config = std::make_shared<ConfirmationDialogConfig>("Delete.asset.title", "<b>3</b> segments use it", "Delete",
                                                             "Cancel",
                                                             ConfirmationDialogConfigProtocol::ButtonRole::destructive);
    bool presented = true;
    int confirmed = 0;
    ConfirmationDialogModifier modifier(config, &presented, [&] { ++confirmed; });
    // The flag is true, so the launch argument alone is what prevents the alert.
    EXPECT_EQ(modifier.makeAlert(nullptr, {"Quorvel", "--run-tests"}), nullptr);

    auto alert = modifier.makeAlert(nullptr, {"Quorvel"});
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Delete.asset.title");
    const auto buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), "Cancel");
    EXPECT_EQ(alert->buttonRole(buttons[1]), QMessageBox::DestructiveRole);
    EXPECT_EQ(buttons[1]->palette().color(QPalette::ButtonText), SystemColors::red()) << "the destructive answer in red";
    EXPECT_NE(buttons[0]->palette().color(QPalette::ButtonText), SystemColors::red());
    buttons[0]->click();
    EXPECT_FALSE(presented);
    EXPECT_EQ(confirmed, 0);

    // The cancelled alert cleared the flag, so it has to be raised again before another can be
    // made.
    presented = true;
    auto again = modifier.makeAlert(nullptr, {"Quorvel"});
    again->buttons()[1]->click();
    EXPECT_FALSE(presented);
    EXPECT_EQ(confirmed, 1);

    presented = false;
    EXPECT_EQ(modifier.makeAlert(nullptr, {"Quorvel"}), nullptr);
}
