/*
 * Checks that the preferences tabs show fixed values in disabled controls and set each section's
 * footer outside its group box. Controls are counted across the whole view, while footers are
 * looked up tab by tab.
 */
#include "Quorvel/companion/screens/PreferencesView.h"

#include "shared/ui-kit/ToggleSwitch.h"
#include "tests/Quorvel/companion/screens/ScreenGrab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <gtest/gtest.h>

using namespace quorvel;

TEST(PreferencesViewTest, EveryControlIsShownDisabledAtItsFixedValue)
{
    PreferencesView view;
    EXPECT_FALSE(quorvel::testing::grabScreen(view, "preferences", QSize(480, 320)).isNull());
    EXPECT_EQ(view.count(), 3);
    const auto switches = view.findChildren<QCheckBox *>();
    EXPECT_EQ(switches.size(), 6);
    EXPECT_EQ(view.findChildren<ToggleSwitch *>().size(), 6) << "switches, not check boxes";
    for (auto *box : switches) {
        SCOPED_TRACE(box->text().toStdString());
        EXPECT_FALSE(box->isEnabled());
        // Qt ignores click() on a disabled button, so a switch found unchecked afterwards was off
        // from the start.
        box->click();
        EXPECT_FALSE(box->isChecked());
    }
    const auto pickers = view.findChildren<QComboBox *>();
    ASSERT_EQ(pickers.size(), 1);
    EXPECT_FALSE(pickers[0]->isEnabled());
    EXPECT_EQ(pickers[0]->currentText(), "Dashboard");
}

// A section's footer stands below its box, as a grouped form sets it.
TEST(PreferencesViewTest, FootersStandBelowTheirSections)
{
    PreferencesView view;
    for (int tab : {0, 1}) {
        SCOPED_TRACE(tab);
        // The tab is made current before the grab, so its page is laid out when positions are
        // read.
        view.setCurrentIndex(tab);
        EXPECT_FALSE(quorvel::testing::grabScreen(view, "preferences-footer", QSize(480, 320)).isNull());
        const auto footers = view.widget(tab)->findChildren<QLabel *>("SectionFooter");
        ASSERT_EQ(footers.size(), 1);
        const QGroupBox *box = view.widget(tab)->findChildren<QGroupBox *>().value(0);
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->isAncestorOf(footers[0]));
        // The mapped point is one past the box's last row, so the footer may touch the box but not
        // overlap it.
        EXPECT_GE(footers[0]->mapTo(view.widget(tab), QPoint()).y(), box->mapTo(view.widget(tab), QPoint(0, box->height())).y());
    }
}
