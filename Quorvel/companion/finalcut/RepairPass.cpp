#include "Quorvel/companion/finalcut/QuorvelFinalCutAgentBrokerRegistrar.h"

#include "platform/foundation/PlatformPaths.h"
#include "shared/process/LoggingService.h"
#include "shared/protocol/FinalCutIdentifiers.h"

#include <QFileInfo>

namespace quorvel {

QString FinalCutRepairReport::summaryText() const
{
    if (!bundleShipsExtension)
        return QStringLiteral("This build ships no Final Cut extension to repair.");
    if (!problems.isEmpty()) {
        QString text = problems.size() == 1 ? problems.front()
                                            : QString::number(problems.size()) + QString::fromUtf8(" issues remain \u2014 ") +
                                                  problems.join(QStringLiteral("; "));
        if (finalCutProRunning)
            text += QStringLiteral(" Quit and reopen Final Cut Pro after repairing.");
        return text;
    }
    QStringList actions;
    if (!removedStaleExtensionCopies.isEmpty())
        actions.append(QStringLiteral("removed ") + QString::number(removedStaleExtensionCopies.size()) +
                       QStringLiteral(" stale extension cop") +
                       (removedStaleExtensionCopies.size() == 1 ? QStringLiteral("y") : QStringLiteral("ies")));
    if (legacyExtensionHandled)
        actions.append(QStringLiteral("retired the old v0.1 extension"));
    if (brokerRestarted)
        actions.append(QStringLiteral("restarted the agent"));
    QString text = actions.isEmpty()
                       ? QString::fromUtf8("Checked the Final Cut integration \u2014 everything is already pointed at this app")
                       : QStringLiteral("Repaired Final Cut: ") + actions.join(QStringLiteral(", "));
    return text + (finalCutProRunning ? QStringLiteral(". Quit and reopen Final Cut Pro to finish.") : QStringLiteral("."));
}

namespace QuorvelFinalCutAgentBrokerRegistrar {

namespace {

using Level = LoggingService::LogLevel;

const QString kRepair = QStringLiteral("FinalCutRepair");

QString registrationProblemPrefix(BrokerRegistrationState state)
{
    switch (state) {
    case BrokerRegistrationState::registeredToAnotherBundle:
        return QStringLiteral("Agent is registered to another Quorvel app: ");
    case BrokerRegistrationState::registeredButUnresolved:
        return QStringLiteral("Agent is registered but its owning app could not be resolved: ");
    case BrokerRegistrationState::requiresApproval:
        return QStringLiteral("Agent registration needs your approval in Login Items: ");
    case BrokerRegistrationState::notRegistered:
        return QStringLiteral("Agent is not registered after the repair pass: ");
    case BrokerRegistrationState::unavailable:
        return QStringLiteral("Agent registration is unavailable: ");
    case BrokerRegistrationState::registeredToThisBundle:
        break;
    }
    return {};
}

} // namespace

FinalCutRepairReport runRepairPass(bool restart)
{
    FinalCutRepairReport report;
    if (missingBundledPayload().kind != BundledPayloadCheck::Kind::complete) {
        LoggingService::write(Level::debug, kRepair, QStringLiteral("Skipping Final Cut repair; this app bundle ships no extension payload."));
        return report;
    }
    report.bundleShipsExtension = true;
    registerBundledBroker();
    if (restart) {
        if (kickstartBroker(QStringLiteral("manual restart from manager")).status == 0)
            report.brokerRestarted = true;
        else
            report.problems.append(QStringLiteral("Requested agent restart did not complete; the previous agent process may still be running."));
    }
    const BrokerRegistrationDetail registration = registrationDetail();
    report.brokerRegisteredToThisBundle = registration.state == BrokerRegistrationState::registeredToThisBundle;
    if (!report.brokerRegisteredToThisBundle)
        report.problems.append(registrationProblemPrefix(registration.state) + registration.detail);

    retireLegacyExtension();
    report.legacyExtensionHandled = legacyExtensionIsRetired();
    if (!report.legacyExtensionHandled)
        report.problems.append(QStringLiteral("The legacy v0.1 Final Cut extension could not be confirmed retired; it may "
                                              "still win Final Cut's selection until repaired."));
    retireLegacyBroker();
    auto [removed, purgeProblems] = purgeStaleExtensionCopies();
    report.removedStaleExtensionCopies = removed;
    report.problems.append(purgeProblems);
    report.ourExtensionRegistered = registerAndElectBundledExtension(report.problems);
    report.finalCutProRunning = isFinalCutProRunning();

    LoggingService::write(Level::info, kRepair, QStringLiteral("Final Cut repair pass complete: ") + report.summaryText());
    for (const QString &problem : report.problems)
        LoggingService::write(Level::warn, kRepair, QStringLiteral("Repair problem: ") + problem);
    return report;
}

void retireLegacyBroker()
{
    const QString category = QStringLiteral("FinalCutAgentBroker");
    if (missingBundledPayload().kind != BundledPayloadCheck::Kind::complete) {
        LoggingService::write(Level::debug, category, QStringLiteral("Skipping legacy broker retirement; manager bundle has no replacement broker."));
        return;
    }
    const QString legacy = QString::fromLatin1(legacyAgentLabel);
    const CommandResult result = runCommand(QString::fromLatin1(launchctlPath), {QStringLiteral("bootout"), serviceTarget(legacy)});
    const bool bootedOut = result.status == 0;
    if (bootedOut)
        LoggingService::write(Level::info, category, QStringLiteral("Booted out legacy v0.1 Final Cut agent broker job ") + legacy + QStringLiteral("."));
    else
        LoggingService::write(Level::debug, category, QStringLiteral("No loaded legacy v0.1 Final Cut agent broker job to bootout (") +
                                                          legacy + QStringLiteral("): ") + commandFailureText(result));
    const int moved = moveLooseLaunchAgentsAside(legacy, QStringLiteral("retiring legacy v0.1 Final Cut agent broker"));
    LoggingService::write(Level::info, category,
                          QStringLiteral("Legacy v0.1 Final Cut agent broker retirement complete: bootout=") +
                              (bootedOut ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", quarantined ") +
                              QString::number(moved) +
                              QStringLiteral(" loose LaunchAgent file(s). The v0.2 broker owns com.quorvellabs.QuorvelApp.FinalCutAgent."));
}

std::optional<QString> locateFinalCutPro()
{
    const RegistrarContext &context = RegistrarContext::current();
    for (const QString &identifier : FinalCutBundleIdentifier::all()) {
        if (const auto path = context.applicationPath(identifier))
            return path;
    }
    const QStringList candidates{QStringLiteral("/Applications/Final Cut Pro.app"),
                                 QStringLiteral("/Applications/Final Cut Pro Creator Studio.app"),
                                 QStringLiteral("/Applications/Final Cut Pro Trial.app"),
                                 context.homeDirectory + QStringLiteral("/Applications/Final Cut Pro.app")};
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

bool isFinalCutProRunning()
{
    for (const auto &[identifier, name] : RegistrarContext::current().runningApplications()) {
        if (FinalCutBundleIdentifier::matches(identifier) || name.contains(QLatin1String("Final Cut"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace QuorvelFinalCutAgentBrokerRegistrar

} // namespace quorvel
