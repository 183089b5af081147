/*
 * Checks the remedies StatusRemedies builds: which buttons each offers, in which order, and what
 * command each button carries. A table of cases covers titles, command kinds and the first URL.
 * The checks after the table cover what it leaves out, which is message texts and target pages.
 * The permission messages depend on the process environment, so they are built again under an
 * overridden XDG_CONFIG_HOME.
 */
#include "Quorvel/companion/screens/StatusRemedy.h"
#include "tests/platform/foundation/ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(StatusRemediesTest, ActionsOpenTheRightPlaces)
{
    // An empty firstURL means the row expects no URL, and the loop then skips that check.
    struct Case {
        const char *name;
        StatusRemedy remedy;
        QStringList titles;
        QList<StatusCommand::Kind> kinds;
        QString firstURL;
    };
    using K = StatusCommand::Kind;
    // The update rows differ only in edition. Creator Studio leads to the App Store search, while
    // standard, trial and unknown lead to the app's store page, so unknown falls in with the
    // standard edition.
    const QList<Case> cases = {
        {"final cut missing", StatusRemedies::finalCutMissingRemedy(), {"Get with Creator Studio", "Buy a license"},
         {K::openURL, K::openURL}, StatusRemedies::appStoreSearchURL},
        {"update creator studio", StatusRemedies::finalCutUpdateRemedy({FinalCutEdition::creatorStudio, {}, 11}),
         {"Update in App Store"}, {K::openURL}, StatusRemedies::appStoreSearchURL},
        {"update standard", StatusRemedies::finalCutUpdateRemedy({FinalCutEdition::standard, {}, 11}),
         {"Update in App Store"}, {K::openURL}, StatusRemedies::appStorePageURL},
        {"update trial", StatusRemedies::finalCutUpdateRemedy({FinalCutEdition::trial, {}, 11}),
         {"Update in App Store"}, {K::openURL}, StatusRemedies::appStorePageURL},
        {"update unknown edition", StatusRemedies::finalCutUpdateRemedy({FinalCutEdition::unknown, {}, 11}),
         {"Update in App Store"}, {K::openURL}, StatusRemedies::appStorePageURL},
        {"extension", StatusRemedies::extensionRemedy("x"), {"Repair", "Contact support"},
         {K::runRepair, K::contactSupport}, {}},
        {"agent", StatusRemedies::agentRemedy(AgentRegistrationRemedy::repairRegistration),
         {"Auto-fix", "Contact support"}, {K::runRepair, K::contactSupport}, {}},
        {"agent login items", StatusRemedies::agentRemedy(AgentRegistrationRemedy::openLoginItems),
         {"Open Login Items", "Contact support"}, {K::openLoginItems, K::contactSupport}, {}},
        {"permission", StatusRemedies::permissionRemedy(), {"Allow Control", "Contact support"},
         {K::allowControl, K::contactSupport}, {}},
        {"permission to confirm", StatusRemedies::permissionConfirmRemedy(), {"Allow Control", "Contact support"},
         {K::allowControl, K::contactSupport}, {}},
        {"choose agent", StatusRemedies::chooseAgentRemedy(), {"Open Agents"}, {K::selectPage}, {}},
        {"sign in", StatusRemedies::signInRemedy(), {"Open Account"}, {K::selectPage}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList titles;
        QList<K> kinds;
        // Comparing whole lists checks count and order as well as content, so an extra, missing or
        // swapped button fails the row.
        for (const auto &action : c.remedy.actions) {
            titles << action.title;
            kinds << action.command.kind;
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(kinds, c.kinds);
        if (!c.firstURL.isEmpty()) {
            EXPECT_EQ(c.remedy.actions.first().command.url, c.firstURL);
        }
    }
    // The permission's remedy is the Linux one: the agent's setting, named where the agent reads
    // it, which follows the user's XDG_CONFIG_HOME.
    const quorvel::testing::ScopedEnvironment configHome("XDG_CONFIG_HOME", "/srv/settings of ada");
    // The remedies are built here, after the override, because the path is read from the
    // environment when the message is made. The spaces in the folder name show that the path goes
    // into the text unescaped.
    for (const StatusRemedy &permission : {StatusRemedies::permissionRemedy(), StatusRemedies::permissionConfirmRemedy()}) {
        EXPECT_TRUE(permission.message.contains(QStringLiteral("“AccessibilityTrusted” setting in /srv/settings of ada/"
                                                               "Quorvel/com.quorvellabs.QuorvelApp.FinalCutAgent.json")))
            << permission.message.toStdString();
        EXPECT_FALSE(permission.message.contains(QStringLiteral("System Settings")));
    }
    // The table compares only the command's kind, so the page that selectPage leads to is checked
    // here.
    EXPECT_EQ(StatusRemedies::chooseAgentRemedy().actions[0].command.page, NavItem::of(NavItem::Page::agents));
    EXPECT_EQ(StatusRemedies::signInRemedy().actions[0].command.page, NavItem::of(NavItem::Page::account));
    // Without a version the message falls back to "Your version of Final Cut Pro" in place of a
    // number.
    EXPECT_EQ(StatusRemedies::finalCutUpdateRemedy({}).message,
              QString::fromUtf8("Your version of Final Cut Pro is older than Quorvel needs. Update to the latest "
                                "version to continue."));
}
