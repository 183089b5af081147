#pragma once

#include "Quorvel/companion/finalcut/FinalCutAppInfo.h"
#include "Quorvel/companion/finalcut/ManagerContactSupportService.h"
#include "Quorvel/companion/finalcut/QuorvelFinalCutAgentBrokerRegistrar.h"
#include "Quorvel/companion/screens/StatusRemedy.h"

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel {

// The readiness of the Final Cut integration, one check at a time: Final Cut Pro installed, this
// bundle's payload, the extension's election, the agent's registration, its health ping and its
// Accessibility trust. Lives on the main thread. A refresh runs the quick checks at once and
// starts the health ping and the election query; a result of an older refresh is dropped.
class FinalCutManagerState : public QObject {
    Q_OBJECT
public:
    // The checks the state runs; the defaults are the registrar's.
    struct Checks {
        std::function<std::optional<QString>()> locateFinalCutPro;
        // Blocking (it asks the job manager); run off the main thread, under registrationDeadline.
        std::function<BrokerRegistrationDetail()> registrationDetail;
        std::function<BundledPayloadCheck()> missingBundledPayload;
        std::function<QCoro::Task<BrokerHealthResult>(double timeoutSeconds)> pingHealth;
        // Blocking (it runs the extension registry); run off the main thread.
        std::function<ManagerExtensionElectionState()> extensionElectionState;
        // How long the registration lookup may take before the check says it did not answer.
        std::chrono::milliseconds registrationDeadline = std::chrono::seconds(20);

        static Checks standard();
    };

    static constexpr double healthTimeoutSeconds = 3;

    explicit FinalCutManagerState(QObject *parent = nullptr);
    FinalCutManagerState(Checks checks, QObject *parent = nullptr);

    // True under a test run: "XCTestConfigurationFilePath" or "XCTestBundlePath" in the
    // environment, or "--run-tests" among the arguments. Read anew each time.
    static bool isRunningUnderXCTest();

    void refresh();

    QString managerVersion;
    QString managerBuild;
    CheckState finalCutInstalled = CheckState::unknown;
    std::optional<QString> finalCutPath;
    std::optional<FinalCutAppInfo> finalCutAppInfo;
    CheckState macOSSupported = CheckState::unknown;
    CheckState extensionPackaged = CheckState::unknown;
    CheckState extensionElected = CheckState::unknown;
    CheckState brokerRegistration = CheckState::unknown;
    QString brokerRegistrationDetail = QStringLiteral("Not checked yet");
    AgentRegistrationRemedy agentRegistrationRemedy = AgentRegistrationRemedy::none;
    CheckState brokerReachable = CheckState::unknown;
    QString brokerHealthDetail = QStringLiteral("Not checked yet");
    CheckState accessibilityTrusted = CheckState::unknown;
    std::optional<QString> lastRefreshLabel;

    bool isRepairing() const { return m_isRepairing; }
    void setRepairing(bool repairing);
    quint64 refreshGeneration() const { return m_refreshGeneration; }
    // Checks started by refreshes, the newest or an older one, whose answers have not come back;
    // an older refresh's answer ends its check and changes nothing.
    int checksRunning() const { return m_tasks.runningCount(); }

    // What the status screen and the support diagnostic read.
    FinalCutReadiness readiness() const;

    void applyHealth(const BrokerHealthResult &result);
    void applyElection(ManagerExtensionElectionState state);
    void applyRegistration(const BrokerRegistrationDetail &registration);

signals:
    // Any member changed.
    void changed();

private:
    QCoro::Task<void> runRegistrationLookup(quint64 generation);
    QCoro::Task<void> runHealthPing(quint64 generation);
    QCoro::Task<void> runElection(quint64 generation);
    bool isCurrent(quint64 generation) const { return generation == m_refreshGeneration; }

    Checks m_checks;
    bool m_isRepairing = false;
    quint64 m_refreshGeneration = 0;
    // Last: the checks' waits end before the members their results land in go.
    TaskScope m_tasks{QStringLiteral("FinalCutManagerState")};
};

} // namespace quorvel
