#pragma once

#include "Quorvel/companion/finalcut/FinalCutAppInfo.h"
#include "Quorvel/companion/screens/NavItem.h"
#include "shared/ui-kit/AppButtonStyle.h"

#include <QList>
#include <QString>

namespace quorvel {

// What a remedy button does, as data, so the choice is testable and the running lives in one
// place (StatusActions).
struct StatusCommand {
    enum class Kind { openURL, openLoginItems, selectPage, runRepair, contactSupport, allowControl };
    Kind kind = Kind::contactSupport;
    QString url;                 // openURL
    NavItem page;                 // selectPage
    QString title;               // runRepair: the progress toast
    QString message;
    bool operator==(const StatusCommand &) const = default;
};

struct StatusRemedyAction {
    QString title;
    QString icon;
    AppButtonKind kind = AppButtonKind::primary;
    StatusCommand command;
    bool operator==(const StatusRemedyAction &) const = default;
};

struct StatusRemedy {
    QString pillarTitle;
    QString message;
    QList<StatusRemedyAction> actions;
    bool operator==(const StatusRemedy &) const = default;
};

enum class AgentRegistrationRemedy { none, openLoginItems, repairRegistration };

namespace StatusRemedies {

// Linux has no Accessibility list to add the agent to: the permission is the boolean setting
// "AccessibilityTrusted" in the agent's defaults domain, which the agent reads at every check.
// The file of that domain, where the agent reads it (below $XDG_CONFIG_HOME when that is set).
QString agentDefaultsFile();
inline constexpr auto appStoreSearchURL = "macappstore://apps.apple.com/search?term=Final%20Cut%20Pro";
inline constexpr auto appStorePageURL = "macappstore://apps.apple.com/app/final-cut-pro/id424389933";

extern const QString extensionNotInstalledMessage;
extern const QString extensionDifferentCopyMessage;

StatusRemedyAction contactSupportAction();
StatusRemedy finalCutMissingRemedy();
StatusRemedy finalCutUpdateRemedy(const FinalCutAppInfo &appInfo);
StatusRemedy extensionRemedy(const QString &message);
StatusRemedy agentRemedy(AgentRegistrationRemedy registrationRemedy);
StatusRemedy permissionConfirmRemedy();
StatusRemedy permissionRemedy();
StatusRemedy chooseAgentRemedy();
StatusRemedy signInRemedy();

} // namespace StatusRemedies

} // namespace quorvel
