// The background agent: one self-test when a self-test flag asks for it, else the broker. "--help"
// prints the usage before anything starts; any other argument that names no flag is passed over,
// and the broker starts.

#include "final-cut-agent/app/TerminationSignals.h"
#include "final-cut-agent/broker/BrokerStartup.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/automation/QuorvelCommandPostRuntimeCoordinator.h"
#include "final-cut-agent/intents/BrokerSelfTests.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "final-cut-agent/turns/FCPPreparationIntents.h"
#include "final-cut-agent/turns/FCPTurnIntents.h"
#include "final-cut-agent/turns/FCPBrokerExportCLI.h"
#include "final-cut-agent/turns/FinalCutAgentBrokerRequests.h"
#include "platform/foundation/BuildVersion.h"
#include "shared/config/LaunchOptions.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/process/ChildrenEndedAtExit.h"
#include "shared/process/LoggingService.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

using namespace quorvel;

namespace {

const char *const usage =
    "Usage: QuorvelFinalCutAgent\n"
    "The Quorvel background agent for Final Cut Pro: its service manager starts it, without arguments,\n"
    "and the companion, the panel and the tools talk to it over its socket.\n"
    "\n"
    "Self-tests, each run once and then the agent ends:\n"
    "  --commandpost-runtime-selftest            the automation runtime\n"
    "  --fcp-selftest FOLDER                     the view requests, in the workspace FOLDER\n"
    "  --fcp-selftest-intents FOLDER             the intents, in the workspace FOLDER\n"
    "  --fcp-selftest-library FOLDER LIBRARY     the library reads of LIBRARY, in the workspace FOLDER\n"
    "  -h, --help                                print this and end\n"
    "\n"
    "A flag matches a whole argument only; the launch flags of the shared configuration are taken\n"
    "too, and any other argument is passed over.\n";

// Timeline clip mentions export the targeted project through QuorvelCLI, under the library's
// access gate and the export's deadline.
TimelineProjectExportRun exportProjectThroughCLI(const QString &libraryPath, const QString &projectName,
                                                 const std::optional<QString> &eventName, const QString &outputPath,
                                                 const QString &workingDirectory)
{
    const QStringList arguments =
        FCPBrokerExportCLI::exportArguments(libraryPath, QStringLiteral("project"), outputPath, projectName, eventName);
    const FCPBrokerExportCLI::CLIRun run = FCPBrokerExportCLI::runBrokerCLI(arguments, libraryPath, std::nullopt, workingDirectory);
    return {run.exitCode, run.standardOutput, run.standardError};
}

// Every intent this build answers, the ones of the preparation chain and the chat turns included.
FCPIntentServices agentIntentServices()
{
    FCPIntentServices services;
    services.installers.append([](FCPIntentHandler &handler, const std::shared_ptr<const FCPViewReader> &reader,
                                  FCPBrokerRuntimeDataStore &store) { installPreparationIntents(handler, reader, store); });
    services.installers.append([](FCPIntentHandler &handler, const std::shared_ptr<const FCPViewReader> &reader,
                                  FCPBrokerRuntimeDataStore &store) { installTurnIntents(handler, reader, store); });
    services.timelineProjectExport = &exportProjectThroughCLI;
    return services;
}

// Runs a task-based self-test on a background thread while the main thread keeps its event
// loop turning in 20 ms slices, then ends with status 0: the verdict is in the lines.
int runTaskSelfTest(QCoreApplication &application, std::function<void(QTextStream &)> test)
{
    std::atomic<bool> finished = false;
    std::thread worker([&] {
        QTextStream out(stdout);
        test(out);
        out.flush();
        finished = true;
    });
    while (!finished) {
        application.processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    worker.join();
    return 0;
}

int runSelfTest(QCoreApplication &application, const BrokerLaunchMode &mode)
{
    using Kind = BrokerLaunchMode::Kind;
    if (mode.kind == Kind::runtimeSelfTest) {
        QTextStream out(stdout);
        return BrokerSelfTests::runCommandPostRuntimeSelfTest(QuorvelCommandPostRuntimeCoordinator::shared(), out);
    }
    const std::shared_ptr<FCPIntentHandler> handler = makeFCPIntentHandler(agentIntentServices());
    return runTaskSelfTest(application, [&](QTextStream &out) {
        if (mode.kind == Kind::viewSelfTest)
            BrokerSelfTests::runViewSelfTest(*handler, mode.workspaceFolder, out);
        else if (mode.kind == Kind::intentSelfTest)
            BrokerSelfTests::runIntentSelfTest(*handler, mode.workspaceFolder, out);
        else if (mode.kind == Kind::librarySelfTest)
            BrokerSelfTests::runLibrarySelfTest(*handler, mode.workspaceFolder, mode.libraryPath, out);
    });
}

} // namespace

int main(int argc, char **argv)
{
    // A self-test flag's folder and library are the arguments right after it, whatever they are.
    LaunchOptions::Accepted accepted{.flags = {QStringLiteral("--commandpost-runtime-selftest")},
                                     .followedBy = {{QStringLiteral("--fcp-selftest"), 1},
                                                    {QStringLiteral("--fcp-selftest-intents"), 1},
                                                    {QStringLiteral("--fcp-selftest-library"), 2}},
                                     .othersIgnored = true};
    accepted += LaunchOptions::sharedConfiguration();
    if (const auto answered = LaunchOptions::answerBeforeStart(LaunchOptions::argumentList(argc, argv), accepted, QString::fromLatin1(usage)))
        return *answered;
    setProcessRole(ProcessRole::backgroundAgent);
    // Everything the agent starts (an agent's server or command line, ffmpeg, a tool) works for
    // it alone and ends with it, however it ends; what it opens for the user goes on.
    ChildrenEndedAtExit::coverEveryChild();
    // The guard of the children this program starts, forked while the program is still small.
    ChildrenEndedAtExit::startGuard();
    // The lines of the layers below the log (configuration, paths, clients) reach it from here on.
    LoggingService::installAsLogSink();
    BuildVersion::applyToApplication();
    QCoreApplication application(argc, argv);
    const BrokerLaunchMode mode = brokerLaunchMode(application.arguments().mid(1));
    if (mode.kind != BrokerLaunchMode::Kind::broker)
        return runSelfTest(application, mode);

    quitApplicationOnTerminationSignals();
    // Held for the life of the process, as launchd's agent keeps its service object.
    QuorvelFinalCutAgentBrokerService::Parts parts;
    parts.intents = makeFCPIntentChannel(agentIntentServices());
    parts.requests = FinalCutAgentBrokerRequests::create();
    static QuorvelFinalCutAgentBrokerService *service = new QuorvelFinalCutAgentBrokerService(parts);
    return service->run();
}
