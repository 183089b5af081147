#include "Quorvel/companion/screens/PreferencesView.h"

#include "tests/Quorvel/companion/screens/ScreenGrab.h"

#include <QCheckBox>
#include <QComboBox>
#include <gtest/gtest.h>

using namespace quorvel;

TEST(PreferencesViewTest, EveryControlIsShownDisabledAtItsFixedValue)
{
    PreferencesView view;
    EXPECT_FALSE(quorvel::testing::grabScreen(view, "preferences", QSize(480, 320)).isNull());
    EXPECT_EQ(view.count(), 3);
    const auto switches = view.findChildren<QCheckBox *>();
    EXPECT_EQ(switches.size(), 6);
    for (auto *box : switches) {
        SCOPED_TRACE(box->text().toStdString());
        EXPECT_FALSE(box->isEnabled());
        box->click();
        EXPECT_FALSE(box->isChecked());
    }
    const auto pickers = view.findChildren<QComboBox *>();
    ASSERT_EQ(pickers.size(), 1);
    EXPECT_FALSE(pickers[0]->isEnabled());
    EXPECT_EQ(pickers[0]->currentText(), "Dashboard");
}
