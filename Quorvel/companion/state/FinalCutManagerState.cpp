/*
 * Runs the Final Cut readiness checks and turns their answers into check states, details and a
 * remedy. refresh() fills in the quick results directly, then starts up to three tasks for
 * registration, health and election. Each task carries the refresh generation, and after its wait
 * it applies its answer only if that generation is still current. The apply methods write the
 * public fields and emit changed(), after which readiness() gives the new snapshot.
 */
#include "Quorvel/companion/state/FinalCutManagerState.h"

#include "Quorvel/companion/finalcut/FinalCutAppInfo.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CallHolding.h"
#include "platform/foundation/NumberFormat.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTimer>

#include <cmath>

namespace quorvel {

namespace Registrar = QuorvelFinalCutAgentBrokerRegistrar;

namespace {

const QString emDash = QString(QChar(0x2014));

// Pairs the check with its remedy, so that both are chosen in one place and set together.
struct RegistrationVerdict {
    CheckState check;
    AgentRegistrationRemedy remedy;
};

RegistrationVerdict verdict(BrokerRegistrationState state)
{
    switch (state) {
    case BrokerRegistrationState::registeredToThisBundle:
        return {CheckState::pass, AgentRegistrationRemedy::none};
    case BrokerRegistrationState::requiresApproval:
        return {CheckState::warn, AgentRegistrationRemedy::openLoginItems};
    case BrokerRegistrationState::notRegistered:
        return {CheckState::fail, AgentRegistrationRemedy::repairRegistration};
    case BrokerRegistrationState::registeredToAnotherBundle:
    case BrokerRegistrationState::registeredButUnresolved:
    case BrokerRegistrationState::unavailable:
        break;
    }
    // These three states share the remedy of notRegistered but only warn, where notRegistered
    // fails.
    return {CheckState::warn, AgentRegistrationRemedy::repairRegistration};
}

CheckState electionCheck(ManagerExtensionElectionState state)
{
    switch (state) {
    case ManagerExtensionElectionState::electedToThisBundle:
        return CheckState::pass;
    case ManagerExtensionElectionState::registeredButNotElected:
        return CheckState::warn;
    case ManagerExtensionElectionState::notRegistered:
        return CheckState::fail;
    case ManagerExtensionElectionState::unavailable:
        break;
    }
    // An unavailable election reads as unknown, unlike an unavailable registration, which
    // verdict() turns into a warning.
    return CheckState::unknown;
}

// Ordinary functions, not coroutines, so that no coroutine frame shares the job's captures.
// The waits end with the state (CancelledError); the blocking work, which holds its own copy of
// the check, runs to its end on its thread.
QCoro::Task<ManagerExtensionElectionState> electionOffMainThread(const std::function<ManagerExtensionElectionState()> &query,
                                                                 CancellationToken token)
{
    return BlockingExecutor::shared().runBlocking([query] { return query(); }, std::move(token));
}

QCoro::Task<BrokerRegistrationDetail> registrationOffMainThread(const std::function<BrokerRegistrationDetail()> &lookup,
                                                                CancellationToken token)
{
    return BlockingExecutor::shared().runBlocking([lookup] { return lookup(); }, std::move(token));
}

} // namespace

FinalCutManagerState::Checks FinalCutManagerState::Checks::standard()
{
    // The values are matched to the fields by position, so their order must follow the declaration
    // of Checks. registrationDeadline is left out and keeps its default of 20 seconds.
    return {&Registrar::locateFinalCutPro, &Registrar::registrationDetail, &Registrar::missingBundledPayload,
            &Registrar::ping, &Registrar::extensionElectionState};
}

FinalCutManagerState::FinalCutManagerState(QObject *parent) : FinalCutManagerState(Checks::standard(), parent) {}

FinalCutManagerState::FinalCutManagerState(Checks checks, QObject *parent)
    : QObject(parent), m_checks(std::move(checks))
{
    const RegistrarContext &bundle = RegistrarContext::current();
    // Both versions are read once, here; refresh() leaves them alone. An em dash fills in for a
    // missing value.
    managerVersion = bundle.shortVersion.value_or(emDash);
    managerBuild = bundle.bundleVersion.value_or(emDash);
}

bool FinalCutManagerState::isRunningUnderXCTest()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the presence of a variable counts: one set to an empty value still marks a test run.
    return environment.contains(QStringLiteral("XCTestConfigurationFilePath"))
        || environment.contains(QStringLiteral("XCTestBundlePath"))
        || QCoreApplication::arguments().contains(QStringLiteral("--run-tests"));
}

void FinalCutManagerState::refresh()
{
    // A newer number retires the ping and the election of every earlier refresh.
    const quint64 generation = ++m_refreshGeneration;
    finalCutPath = m_checks.locateFinalCutPro();
    finalCutInstalled = finalCutPath ? CheckState::pass : CheckState::fail;
    finalCutAppInfo = FinalCutAppInfoReader::read(finalCutPath);
    macOSSupported = CheckState::pass;
    // Any kind other than complete fails the check, and that also keeps the election query below
    // from starting.
    extensionPackaged =
        m_checks.missingBundledPayload().kind == BundledPayloadCheck::Kind::complete ? CheckState::pass : CheckState::fail;
    // The lookup asks the job manager, which may run tools: never on the main thread.
    brokerRegistration = CheckState::checking;
    // The remedy from the previous refresh stays in place until an answer or the deadline replaces
    // it.
    brokerRegistrationDetail = QStringLiteral("Checking the registration…");
    // Started only once the check reads checking, because the deadline inside the task acts on no
    // other state.
    m_tasks.start([this, generation] { return runRegistrationLookup(generation); });
    brokerReachable = CheckState::checking;
    brokerHealthDetail = QStringLiteral("Pinging broker…");
    m_tasks.start([this, generation] { return runHealthPing(generation); });
    // The election is asked about only when the payload is complete. Otherwise it becomes unknown,
    // and an election query of an earlier refresh cannot overwrite that, since its generation is
    // retired.
    if (extensionPackaged == CheckState::pass) {
        extensionElected = CheckState::checking;
        m_tasks.start([this, generation] { return runElection(generation); });
    } else {
        extensionElected = CheckState::unknown;
    }
    lastRefreshLabel = QStringLiteral("moments ago");
    // One signal covers all the fields set above; each later answer sends its own.
    emit changed();
}

void FinalCutManagerState::setRepairing(bool repairing)
{
    if (m_isRepairing == repairing)
        return;
    m_isRepairing = repairing;
    emit changed();
}

FinalCutReadiness FinalCutManagerState::readiness() const
{
    // Filled by position as well: several neighbours have the same type, so a swapped pair would
    // compile and show one check's result under another's name.
    return {managerVersion,     managerBuild,       finalCutInstalled, macOSSupported,       extensionPackaged,
            extensionElected,   brokerRegistration, brokerReachable,   accessibilityTrusted, finalCutAppInfo};
}

QCoro::Task<void> FinalCutManagerState::runRegistrationLookup(quint64 generation)
{
    // The deadline answers for a lookup that hangs; its own answer still lands when it comes.
    QTimer::singleShot(m_checks.registrationDeadline, this, [this, generation] {
        // Both tests are needed. A timer of refresh 7 must not touch refresh 8, and a lookup that
        // already answered must keep its result. If the lookup takes 25 seconds, the warning
        // appears at 20 and applyRegistration() replaces it at 25.
        if (!isCurrent(generation) || brokerRegistration != CheckState::checking)
            return;
        brokerRegistration = CheckState::warn;
        agentRegistrationRemedy = AgentRegistrationRemedy::repairRegistration;
        brokerRegistrationDetail = QStringLiteral("The registration check did not answer in time");
        emit changed();
    });
    // The lookup gets its own copy of the check, so the work on the other thread does not depend
    // on m_checks staying alive.
    auto lookup = registrationOffMainThread(m_checks.registrationDetail, m_tasks.token());
    const BrokerRegistrationDetail registration = co_await std::move(lookup);
    // The state may have been refreshed again during the wait, so the generation is compared after
    // it, not before.
    if (!m_tasks.token().isCancelled() && isCurrent(generation))
        applyRegistration(registration);
}

void FinalCutManagerState::applyRegistration(const BrokerRegistrationDetail &registration)
{
    const RegistrationVerdict registered = verdict(registration.state);
    // Check, remedy and detail change together before the signal, so a listener never sees a new
    // check beside an old remedy.
    brokerRegistration = registered.check;
    agentRegistrationRemedy = registered.remedy;
    brokerRegistrationDetail = registration.detail;
    emit changed();
}

QCoro::Task<void> FinalCutManagerState::runHealthPing(quint64 generation)
{
    // The ping is handed a limit of 3 seconds, and the token ends the wait when the state goes.
    auto ping = unlessCancelled(callHolding(m_checks.pingHealth, healthTimeoutSeconds), m_tasks.token());
    const BrokerHealthResult result = co_await std::move(ping);
    if (!m_tasks.token().isCancelled() && isCurrent(generation))
        applyHealth(result);
}

QCoro::Task<void> FinalCutManagerState::runElection(quint64 generation)
{
    auto query = electionOffMainThread(m_checks.extensionElectionState, m_tasks.token());
    const ManagerExtensionElectionState state = co_await std::move(query);
    if (!m_tasks.token().isCancelled() && isCurrent(generation))
        applyElection(state);
}

void FinalCutManagerState::applyHealth(const BrokerHealthResult &result)
{
    if (result.reachable) {
        brokerReachable = CheckState::pass;
        // The latency is optional: without it the detail says only that the broker responded.
        brokerHealthDetail = result.latencyMS
            ? QStringLiteral("Responded in %1 ms").arg(formatFixed(*result.latencyMS, 0))
            : QStringLiteral("Broker responded");
        // Three outcomes: no answer about trust gives unknown, true gives pass, and false gives a
        // warning, not a failure.
        accessibilityTrusted = !result.accessibilityTrusted ? CheckState::unknown
            : *result.accessibilityTrusted                  ? CheckState::pass
                                                            : CheckState::warn;
    } else {
        brokerReachable = CheckState::fail;
        brokerHealthDetail = result.detail;
        // Without a reachable broker an earlier trust result no longer holds, so it goes back to
        // unknown.
        accessibilityTrusted = CheckState::unknown;
    }
    emit changed();
}

void FinalCutManagerState::applyElection(ManagerExtensionElectionState state)
{
    extensionElected = electionCheck(state);
    emit changed();
}

} // namespace quorvel
