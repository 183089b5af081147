#include "Quorvel/companion/screens/StatusRemedy.h"

#include "platform/foundation/PlatformPaths.h"

namespace quorvel::StatusRemedies {

const QString extensionNotInstalledMessage = QStringLiteral(
    "The Quorvel extension isn’t fully installed. Quorvel can repair it for you. If repair doesn’t help, "
    "contact support.");
const QString extensionDifferentCopyMessage = QStringLiteral(
    "A different copy of the Quorvel extension is currently active in Final Cut, so your edits could use the "
    "wrong one. Quorvel can repair it so Final Cut uses this app. If repair doesn’t help, contact support.");

QString agentDefaultsFile()
{
    return PlatformPaths::defaultsDirectory() + QStringLiteral("/com.quorvellabs.QuorvelApp.FinalCutAgent.json");
}

namespace {

StatusCommand openURL(const QString &url)
{
    StatusCommand command;
    command.kind = StatusCommand::Kind::openURL;
    command.url = url;
    return command;
}

StatusCommand selectPage(NavItem page)
{
    StatusCommand command;
    command.kind = StatusCommand::Kind::selectPage;
    command.page = page;
    return command;
}

StatusCommand runRepair(const QString &title, const QString &message)
{
    StatusCommand command;
    command.kind = StatusCommand::Kind::runRepair;
    command.title = title;
    command.message = message;
    return command;
}

StatusRemedyAction allowControlAction()
{
    return {QStringLiteral("Allow Control"), QStringLiteral("lock.shield"), AppButtonKind::primary,
            StatusCommand{StatusCommand::Kind::allowControl, {}, NavItem{}, {}, {}}};
}

} // namespace

StatusRemedyAction contactSupportAction()
{
    return {QStringLiteral("Contact support"), QStringLiteral("lifepreserver"), AppButtonKind::secondary,
            StatusCommand{StatusCommand::Kind::contactSupport, {}, NavItem{}, {}, {}}};
}

StatusRemedy finalCutMissingRemedy()
{
    return {QStringLiteral("Final Cut Pro"),
            QStringLiteral("Quorvel works inside Final Cut Pro. Get Final Cut from the App Store — choose the option "
                           "that fits you."),
            {{QStringLiteral("Get with Creator Studio"), QStringLiteral("sparkles"), AppButtonKind::primary,
              openURL(QString::fromLatin1(appStoreSearchURL))},
             {QStringLiteral("Buy a license"), QStringLiteral("cart"), AppButtonKind::secondary,
              openURL(QString::fromLatin1(appStorePageURL))}}};
}

StatusRemedy finalCutUpdateRemedy(const FinalCutAppInfo &appInfo)
{
    const QString subject = appInfo.shortVersion ? QStringLiteral("Final Cut Pro ") + *appInfo.shortVersion
                                                 : QStringLiteral("Your version of Final Cut Pro");
    const char *url = appInfo.edition == FinalCutEdition::creatorStudio ? appStoreSearchURL : appStorePageURL;
    return {QStringLiteral("Final Cut Pro"),
            subject + QStringLiteral(" is older than Quorvel needs. Update to the latest version to continue."),
            {{QStringLiteral("Update in App Store"), QStringLiteral("arrow.up.forward.app"), AppButtonKind::primary,
              openURL(QString::fromLatin1(url))}}};
}

StatusRemedy extensionRemedy(const QString &message)
{
    return {QStringLiteral("Extension"),
            message,
            {{QStringLiteral("Repair"), QStringLiteral("wrench.and.screwdriver"), AppButtonKind::primary,
              runRepair(QStringLiteral("Repairing extension"),
                        QStringLiteral("Repairing the Quorvel Final Cut extension…"))},
             contactSupportAction()}};
}

StatusRemedy agentRemedy(AgentRegistrationRemedy registrationRemedy)
{
    if (registrationRemedy == AgentRegistrationRemedy::openLoginItems)
        return {QStringLiteral("Agent"),
                QStringLiteral("macOS needs your approval before the Quorvel agent can run. Open Login Items, turn on "
                               "Quorvel, then come back."),
                {{QStringLiteral("Open Login Items"), QStringLiteral("switch.2"), AppButtonKind::primary,
                  StatusCommand{StatusCommand::Kind::openLoginItems, {}, NavItem{}, {}, {}}},
                 contactSupportAction()}};
    return {QStringLiteral("Agent"),
            QStringLiteral("The Quorvel agent isn’t responding. Quorvel can restart and repair it for you. If it still "
                           "doesn’t respond, contact support."),
            {{QStringLiteral("Auto-fix"), QStringLiteral("wrench.and.screwdriver"), AppButtonKind::primary,
              runRepair(QStringLiteral("Fixing agent"), QStringLiteral("Restarting and repairing the Quorvel agent…"))},
             contactSupportAction()}};
}

StatusRemedy permissionConfirmRemedy()
{
    return {QStringLiteral("Permission"),
            QStringLiteral("Quorvel can’t confirm it has permission to control Final Cut Pro yet. On Linux that "
                           "permission is the agent’s “AccessibilityTrusted” setting in %1; Allow Control turns it on — "
                           "if it already is, this clears once the agent finishes updating.")
                .arg(agentDefaultsFile()),
            {allowControlAction(), contactSupportAction()}};
}

StatusRemedy permissionRemedy()
{
    return {QStringLiteral("Permission"),
            QStringLiteral("Quorvel needs permission to control Final Cut Pro. On Linux that permission is the agent’s "
                           "“AccessibilityTrusted” setting in %1: Allow Control turns it on.")
                .arg(agentDefaultsFile()),
            {allowControlAction(), contactSupportAction()}};
}

StatusRemedy chooseAgentRemedy()
{
    return {QStringLiteral("Subscription"),
            QStringLiteral("Configure Quorvel Agent, Claude Code, or ChatGPT Codex to start editing."),
            {{QStringLiteral("Open Agents"), QStringLiteral("cpu.fill"), AppButtonKind::primary,
              selectPage(NavItem::of(NavItem::Page::agents))}}};
}

StatusRemedy signInRemedy()
{
    return {QStringLiteral("Subscription"),
            QStringLiteral("Sign in to Quorvel before using an agent in Final Cut Pro."),
            {{QStringLiteral("Open Account"), QStringLiteral("person.crop.circle"), AppButtonKind::primary,
              selectPage(NavItem::of(NavItem::Page::account))}}};
}

} // namespace quorvel::StatusRemedies
