// The background agent: one self-test when a self-test flag asks for it, else the broker.

#include "final-cut-agent/app/TerminationSignals.h"
#include "final-cut-agent/broker/BrokerStartup.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "platform/foundation/ProcessRole.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using namespace quorvel;

namespace {

// The self-tests come with the intent handling they exercise; until then each reports that.
int runSelfTest(const BrokerLaunchMode &mode)
{
    QTextStream out(stdout);
    switch (mode.kind) {
    case BrokerLaunchMode::Kind::runtimeSelfTest:
        out << "FAIL commandpost runtime self-test: not built yet\n";
        return 1;
    case BrokerLaunchMode::Kind::viewSelfTest:
        out << "FAIL fcp view self-test: not built yet\n";
        break;
    case BrokerLaunchMode::Kind::intentSelfTest:
        out << "FAIL fcp intent self-test: not built yet\n";
        break;
    case BrokerLaunchMode::Kind::librarySelfTest:
        out << "FAIL fcp library self-test: not built yet\n";
        break;
    case BrokerLaunchMode::Kind::broker:
        break;
    }
    // A task-based self-test reports through its lines only.
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    setProcessRole(ProcessRole::backgroundAgent);
    QCoreApplication application(argc, argv);
    const BrokerLaunchMode mode = brokerLaunchMode(application.arguments().mid(1));
    if (mode.kind != BrokerLaunchMode::Kind::broker)
        return runSelfTest(mode);

    quitApplicationOnTerminationSignals();
    // Held for the life of the process, as launchd's agent keeps its service object.
    QuorvelFinalCutAgentBrokerService::Parts parts;
    parts.intents = makeFCPIntentChannel();
    static QuorvelFinalCutAgentBrokerService *service = new QuorvelFinalCutAgentBrokerService(parts);
    return service->run();
}
