#include "Quorvel/companion/finalcut/FinalCutLogReader.h"
#include "Quorvel/companion/finalcut/FinalCutPaths.h"
#include "Quorvel/companion/finalcut/QuorvelFinalCutAgentBrokerRegistrar.h"
#include "platform/xpc/XpcListener.h"
#include "tests/Quorvel/companion/finalcut/RegistrarFixture.h"
#include "tests/testkit/LoggedText.h"

#include <QFileInfo>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::testing;
namespace Registrar = quorvel::QuorvelFinalCutAgentBrokerRegistrar;

namespace {

// Joins the lines as launchctl prints them, with a line break after the last one too: {"a", "b"}
// becomes "a\nb\n". That final break lets a test append a further line directly to the result.
QString printOutput(const QStringList &lines)
{
    return lines.join('\n') + '\n';
}

} // namespace

// Each row sets up the service status, the launchctl answer, the loose file and the payload, then
// compares both the state and the exact text of registrationDetail().
TEST_F(RegistrarFixture, RegistrationRows)
{
    const QString expected = Registrar::expectedAgentPath();
    // Output with no "program = " line. The owner has to be worked out from the parent bundle
    // identifier and the app-relative program identifier, and the running job state is what adds
    // "and running" to the expected text.
    const QString managed = printOutput({"\tmanaged_by = com.apple.xpc.ServiceManagement",
                                         "\tparent bundle identifier = com.quorvellabs.QuorvelApp",
                                         "\tprogram identifier = Contents/Library/LaunchServices/QuorvelFinalCutAgent",
                                         "\tjob state = running"});
    // One combination of inputs to registrationDetail() and the answer it must give. An absent
    // print makes the fake command fail, as if launchd had no such job.
    struct Case {
        const char *name;
        AgentServiceStatus status;
        std::optional<QString> print; // launchctl print output (status 0), or no job
        std::optional<QString> loosePlistBundleProgram;
        bool payloadComplete;
        BrokerRegistrationDetail detail;
    };
    // The rows also fix which source wins. A status of notRegistered still yields
    // registeredToThisBundle when launchctl prints this bundle's program, and the missing payload
    // is reported when neither the status nor launchctl knows a registration.
    const Case cases[] = {
        {"waiting for approval", AgentServiceStatus::requiresApproval, std::nullopt, std::nullopt, true,
         {BrokerRegistrationState::requiresApproval, QString::fromUtf8("Registered \u2014 approve it in Login Items")}},
        {"enabled, this bundle's program", AgentServiceStatus::enabled, printOutput({"\tprogram = " + expected}), std::nullopt,
         true, {BrokerRegistrationState::registeredToThisBundle, "Registered to this app"}},
        {"enabled, another copy's program", AgentServiceStatus::enabled,
         printOutput({"\tprogram = /Applications/Old/Quorvel.app/Contents/Library/LaunchServices/QuorvelFinalCutAgent"}),
         std::nullopt, true,
         {BrokerRegistrationState::registeredToAnotherBundle,
          "Registered by another Quorvel app: /Applications/Old/Quorvel.app/Contents/Library/LaunchServices/QuorvelFinalCutAgent"}},
        {"enabled, relative BundleProgram in a loose file", AgentServiceStatus::enabled, std::nullopt,
         QStringLiteral("Contents/Library/LaunchServices/QuorvelFinalCutAgent"), true,
         {BrokerRegistrationState::registeredButUnresolved,
          "Registered with app-relative BundleProgram: Contents/Library/LaunchServices/QuorvelFinalCutAgent"}},
        {"enabled, managed by this bundle without a program line", AgentServiceStatus::enabled, managed, std::nullopt, true,
         {BrokerRegistrationState::registeredToThisBundle, "Registered to this app and running"}},
        {"enabled, nothing exposed", AgentServiceStatus::enabled, std::nullopt, std::nullopt, true,
         {BrokerRegistrationState::registeredButUnresolved, "Registered, but launchd did not expose the broker path"}},
        {"not registered, but launchd knows the job", AgentServiceStatus::notRegistered,
         printOutput({"\tprogram = " + expected}), std::nullopt, true,
         {BrokerRegistrationState::registeredToThisBundle, "Registered to this app"}},
        {"not registered, no payload", AgentServiceStatus::notRegistered, std::nullopt, std::nullopt, false,
         {BrokerRegistrationState::unavailable, "Broker payload is not bundled in this app yet"}},
        {"not registered", AgentServiceStatus::notFound, std::nullopt, std::nullopt, true,
         {BrokerRegistrationState::notRegistered, "Not registered"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Loose files from the previous row must go, or the row with a relative BundleProgram
        // would leak its answer into "enabled, nothing exposed", which expects that no path can be
        // found.
        QDir(looseAgents()).removeRecursively();
        if (c.loosePlistBundleProgram)
            writeBytes(looseAgents() + "/com.quorvellabs.QuorvelApp.FinalCutAgent.plist",
                       PropertyList::serialize(QVariantMap{{"Label", "com.quorvellabs.QuorvelApp.FinalCutAgent"},
                                                           {"BundleProgram", *c.loosePlistBundleProgram}}));
        // Removing the bundled property list makes the payload incomplete. Rows with
        // payloadComplete set get it back from makeBundle below, so the outcome does not depend on
        // the order of the rows.
        QFile::remove(bundle() + "/Contents/Library/LaunchAgents/com.quorvellabs.QuorvelApp.FinalCutAgent.plist");
        if (c.payloadComplete)
            makeBundle(bundle());
        RegistrarContext fake = context();
        QStringList commands;
        fake.serviceStatus = [status = c.status] { return status; };
        // Answers whatever tool is called and records the call as one string, for example
        // "launchctl print ...". The status and print text are captured by value, while commands
        // is shared with the checks after the call.
        fake.runCommand = [&commands, print = c.print](const QString &tool, const QStringList &arguments) -> CommandResult {
            commands.append(tool + " " + arguments.join(' '));
            if (print)
                return {0, *print, {}};
            return {113, {}, "Could not find service"};
        };
        install(fake);
        EXPECT_EQ(Registrar::registrationDetail(), c.detail);
        // Approval is decided from the service status alone, so this path must finish without
        // starting a process.
        if (c.status == AgentServiceStatus::requiresApproval) {
            EXPECT_TRUE(commands.isEmpty()) << "no launchctl for a registration waiting for approval";
        }
        EXPECT_LE(commands.size(), 2) << "at most two prints per call";
    }
}

// Covers the helpers that turn command results into text and recognise one particular launch
// failure.
TEST_F(RegistrarFixture, PrintOutputTests)
{
    // Output that is blank after trimming counts as no output, so the message falls back to the
    // exit status, here 7.
    EXPECT_EQ(Registrar::commandFailureText({7, "  \n", "\n"}), "launchctl exited 7");
    // Standard output comes first, then standard error, each trimmed and joined by one space: "
    // out \n" and " err\n" give "out err".
    EXPECT_EQ(Registrar::commandFailureText({7, " out \n", " err\n"}), "out err");
    // A failed spawn alone is not enough for isUnresolvedSpawnFailure(). The exit reason about
    // resolving the program must be there as well, which the second check adds as a further line.
    const QString spawnFailed = printOutput({"\tprogram identifier = Contents/Library/LaunchServices/QuorvelFinalCutAgent",
                                             "\tjob state = spawn failed"});
    EXPECT_FALSE(Registrar::isUnresolvedSpawnFailure(spawnFailed)) << "spawn failed without resolve program";
    EXPECT_TRUE(Registrar::isUnresolvedSpawnFailure(spawnFailed + "\tlast exit reason = could not resolve program\n"));
}

// Takes the payload away in stages, from complete to incomplete to notPackaged, and then checks
// that a repair pass on such a bundle stops early. The stages build on each other, so their order
// matters.
TEST_F(RegistrarFixture, PayloadChecks)
{
    EXPECT_EQ(Registrar::missingBundledPayload().kind, BundledPayloadCheck::Kind::complete);
    QFile::remove(bundle() + "/Contents/Library/LaunchAgents/com.quorvellabs.QuorvelApp.FinalCutAgent.plist");
    // With one piece gone the kind is incomplete, and the missing piece is named by its path
    // relative to the bundle.
    EXPECT_EQ(Registrar::missingBundledPayload(),
              (BundledPayloadCheck{BundledPayloadCheck::Kind::incomplete,
                                   {"Contents/Library/LaunchAgents/com.quorvellabs.QuorvelApp.FinalCutAgent.plist"}}));
    QDir(bundle()).removeRecursively();
    // The file exists at the right path but has no execute permission. If existence were enough,
    // the agent would count as present and the kind would be incomplete instead of notPackaged.
    writeBytes(bundle() + "/Contents/Library/LaunchServices/QuorvelFinalCutAgent", "not executable");
    EXPECT_EQ(Registrar::missingBundledPayload().kind, BundledPayloadCheck::Kind::notPackaged)
        << "an agent that is not executable counts as missing";

    // Counts each command, whatever the tool, so that zero proves the repair pass and its checks
    // ran none.
    int commands = 0;
    RegistrarContext fake = context();
    fake.runCommand = [&](const QString &, const QStringList &) {
        ++commands;
        return CommandResult{};
    };
    install(fake);
    // Even with a restart requested, the pass has to give up before it touches the job or the
    // extension registry.
    const FinalCutRepairReport report = Registrar::runRepairPass(true);
    EXPECT_FALSE(report.bundleShipsExtension);
    EXPECT_EQ(report.summaryText(), "This build ships no Final Cut extension to repair.");
    EXPECT_EQ(commands, 0) << "no launchctl or pluginkit without a payload";
    // With no extension in the bundle there is nothing to elect, so the answer is unavailable and
    // not notRegistered.
    EXPECT_EQ(Registrar::extensionElectionState(), ManagerExtensionElectionState::unavailable);
}

TEST_F(RegistrarFixture, RepairPassRegistersRestartsRetiresAndElectsThenTheAgentAnswers)
{
    // Everything a computer may hold from other copies and the earlier generation.
    const QString otherCopy = m_scratch.filePath("Old/Quorvel.app");
    makeBundle(otherCopy);
    const QString legacyCopy = m_scratch.filePath("Legacy/Quorvel.app");
    // The second argument gives this bundle's extension the legacy identifier, so the pass must
    // treat it as the old extension to retire and not as a stale copy of the current one. That is
    // why just one removed copy is expected below.
    makeBundle(legacyCopy, Registrar::legacyExtensionIdentifier);
    ASSERT_EQ(ExtensionRegistry::pluginkit({"-a", otherCopy + "/Contents/PlugIns/QuorvelDazovUreZezazadi.appex"}).status, 0);
    ASSERT_EQ(ExtensionRegistry::pluginkit({"-a", legacyCopy + "/Contents/PlugIns/QuorvelDazovUreZezazadi.appex"}).status, 0);
    const QString handInstalled = looseAgents() + "/com.quorvellabs.QuorvelApp.FinalCutAgent.plist";
    writeBytes(handInstalled, PropertyList::serialize(QVariantMap{{"Label", "com.quorvellabs.QuorvelApp.FinalCutAgent"},
                                                                  {"Program", "/usr/local/bin/old-agent"}}));
    const QString legacyAgent = looseAgents() + "/legacy.plist";
    // The label is unrelated here. The file is recognised by the legacy name among its
    // MachServices, so a search that looked at Label alone would leave it behind.
    writeBytes(legacyAgent, PropertyList::serialize(QVariantMap{
                                {"Label", "other"}, {"MachServices", QVariantMap{{Registrar::legacyAgentLabel, true}}}}));
    // Mentions the agent's label but is no property list file, so it must survive the clean-up.
    writeBytes(looseAgents() + "/notes.txt", "Label com.quorvellabs.QuorvelApp.FinalCutAgent");
    // The agent's standard error goes to the broker's debug log, as the job definition says.
    writeBytes(bundle() + "/Contents/Library/LaunchAgents/com.quorvellabs.QuorvelApp.FinalCutAgent.plist",
               PropertyList::serialize(QVariantMap{{"Label", "com.quorvellabs.QuorvelApp.FinalCutAgent"},
                                                   {"BundleProgram", "Contents/Library/LaunchServices/QuorvelFinalCutAgent"},
                                                   {"StandardErrorPath", FinalCutPaths::brokerDebugLog()}}));
    // Starts from no log, so anything read from it at the end was written during this test.
    QFile::remove(FinalCutPaths::brokerDebugLog());
    // Taken before the repair, to show that the pass changes the answer to electedToThisBundle.
    EXPECT_EQ(Registrar::extensionElectionState(), ManagerExtensionElectionState::registeredButNotElected)
        << "another copy is registered";

    // Passing true requests a restart even if nothing has changed; the later pass with false
    // restarts only for a reason.
    const FinalCutRepairReport report = Registrar::runRepairPass(true);
    EXPECT_TRUE(report.problems.isEmpty()) << report.problems.join("; ").toStdString();
    EXPECT_TRUE(report.brokerRegisteredToThisBundle);
    EXPECT_TRUE(report.brokerRestarted);
    EXPECT_TRUE(report.legacyExtensionHandled);
    EXPECT_TRUE(report.ourExtensionRegistered);
    // The path of the other copy's extension is reported, not that of its application bundle.
    EXPECT_EQ(report.removedStaleExtensionCopies, QStringList{otherCopy + "/Contents/PlugIns/QuorvelDazovUreZezazadi.appex"});
    EXPECT_EQ(report.summaryText(),
              "Repaired Final Cut: removed 1 stale extension copy, retired the old v0.1 extension, restarted the agent.");
    EXPECT_EQ(Registrar::extensionElectionState(), ManagerExtensionElectionState::electedToThisBundle);
    EXPECT_FALSE(QFileInfo::exists(handInstalled)) << "the hand-installed file was moved aside";
    EXPECT_FALSE(QFileInfo::exists(legacyAgent)) << "a file serving the legacy label was moved aside";
    // Two backups match the two files moved aside, the hand-installed one and the one serving the
    // legacy label. They are renamed within the folder, not deleted.
    EXPECT_EQ(QDir(looseAgents()).entryList({"*.bak.*"}, QDir::Files).size(), 2);
    EXPECT_TRUE(QFileInfo::exists(looseAgents() + "/notes.txt"));
    const auto context = RegistrarContext::current();
    // Both stored fingerprints must equal the current one. A later pass compares against them, and
    // a value left stale would make it restart the agent again.
    EXPECT_EQ(context.defaults->string(Registrar::installFingerprintKey), Registrar::installFingerprint());
    EXPECT_EQ(context.defaults->string(Registrar::registrationFingerprintKey), Registrar::installFingerprint());

    // The agent that the job manager started answers its health ping.
    BrokerHealthResult health;
    // The agent is a separate process and may not be listening yet, so the ping is repeated until
    // it succeeds. The last result stays in health for the checks below and for the failure text.
    ASSERT_TRUE(eventually([&] {
        health = runTask(Registrar::ping(3.0));
        return health.reachable;
    })) << health.detail.toStdString();
    EXPECT_EQ(health.detail, "Broker responded to health ping.");
    EXPECT_EQ(health.accessibilityTrusted, false);
    // The size is that of the raw JSON reply, which ties payloadBytes to the bytes received and
    // not to a parsed form.
    EXPECT_EQ(health.payloadBytes, QByteArray(R"({"ok":true,"accessibilityTrusted":false})").size());
    // The latency may be absent, so its presence is tested before it is read. Zero is allowed
    // because a local answer can take less than the unit measured.
    EXPECT_TRUE(health.latencyMS && *health.latencyMS >= 0);
    EXPECT_EQ(Registrar::registrationDetail(),
              (BrokerRegistrationDetail{BrokerRegistrationState::registeredToThisBundle, "Registered to this app"}));

    // A second pass finds nothing to do and no reason to restart.
    const FinalCutRepairReport again = Registrar::runRepairPass(false);
    EXPECT_TRUE(again.problems.isEmpty()) << again.problems.join("; ").toStdString();
    // The legacy clause appears again although the old extension was already retired, while the
    // clauses for removed copies and the restart are gone. The clause is therefore no sign that
    // this pass changed something.
    EXPECT_EQ(again.summaryText(), "Repaired Final Cut: retired the old v0.1 extension.");
    // The process number has to be taken before the bootout, since the job manager no longer
    // reports a running process afterwards.
    const auto pid = LaunchdStandIn::runningProcess(Registrar::agentLabel);
    ASSERT_TRUE(pid);

    // Its log, as the job manager collected it: a launch and a health call that go well write
    // nothing there.
    ASSERT_TRUE(Registrar::bootoutBroker("end of test"));
    // Signal 0 sends nothing and just asks whether the process can be signalled. Waiting for the
    // end of the job comes before reading the log, so that late output is not missed.
    ASSERT_TRUE(eventually([&] { return ::kill(pid_t(*pid), 0) != 0 || !LaunchdStandIn::runningProcess(Registrar::agentLabel); }));
    const auto tail = FinalCutLogReader::tailBrokerLog(5, FinalCutPaths::brokerDebugLog());
    EXPECT_TRUE(tail.exists);
    EXPECT_TRUE(tail.lines.isEmpty()) << tail.lines.join(u'\n').toStdString();
}

// Combines a job that waits for approval with a restart that fails, and checks that both end up in
// the report as separate problems without stopping the pass.
TEST_F(RegistrarFixture, ApprovalAndFailedRestartBecomeProblems)
{
    ASSERT_NO_THROW(LaunchdStandIn::registerAgent(bundle(), Registrar::agentPlistName, "com.quorvellabs.QuorvelApp"));
    LaunchdStandIn::setRequiresApproval(Registrar::agentLabel, true);
    RegistrarContext fake = context();
    // Supplies an application with a name but no bundle identifier, so Final Cut can be recognised
    // by its name alone.
    fake.runningApplications = [] {
        return QList<std::pair<std::optional<QString>, QString>>{{std::nullopt, "Final Cut Pro Creator Studio"}};
    };
    // Keeps the original function before it is replaced. The replacement forwards to this copy;
    // calling through fake.runCommand would lead back into itself.
    const auto standIn = fake.runCommand;
    fake.runCommand = [standIn](const QString &tool, const QStringList &arguments) {
        if (arguments.value(0) == "kickstart")
            return CommandResult{1, {}, "kickstart refused"};
        return standIn(tool, arguments);
    };
    install(fake);
    const FinalCutRepairReport report = Registrar::runRepairPass(true);
    EXPECT_FALSE(report.brokerRestarted);
    EXPECT_FALSE(report.brokerRegisteredToThisBundle);
    EXPECT_TRUE(report.finalCutProRunning) << "a running application named Final Cut counts";
    // Must stop the test on a mismatch, because the next lines index into the list. The order is
    // fixed too: the restart problem precedes the approval problem.
    ASSERT_EQ(report.problems.size(), 2);
    EXPECT_EQ(report.problems[0], "Requested agent restart did not complete; the previous agent process may still be running.");
    EXPECT_EQ(report.problems[1], QString::fromUtf8("Agent registration needs your approval in Login Items: Registered \u2014 approve it in Login Items"));
    // Two or more problems get a count and are joined with "; ". The closing advice is added
    // because Final Cut counts as running here.
    EXPECT_EQ(report.summaryText(), QString::fromUtf8("2 issues remain \u2014 ") + report.problems.join("; ") +
                                        " Quit and reopen Final Cut Pro after repairing.");
}

// Checks the wording of summaryText() on reports filled in by hand, with no registrar or fixture
// involved.
TEST(FinalCutRepairReportTest, Summaries)
{
    struct Case {
        const char *name;
        FinalCutRepairReport report;
        QString summary;
    };
    // Base for the other reports. The extension flag must be set, since a report without it gets
    // the sentence about a build that ships no extension.
    FinalCutRepairReport nothing;
    nothing.bundleShipsExtension = true;
    FinalCutRepairReport restartOnly = nothing;
    restartOnly.legacyExtensionHandled = true;
    restartOnly.brokerRestarted = true;
    FinalCutRepairReport twoCopies = nothing;
    // Two entries call for the plural "copies", where one entry gives "1 stale extension copy".
    twoCopies.removedStaleExtensionCopies = {"/a", "/b"};
    twoCopies.finalCutProRunning = true;
    FinalCutRepairReport oneProblem = nothing;
    // A single problem is shown as it stands, without the "issues remain" count that two problems
    // get.
    oneProblem.problems = {"Agent is not registered after the repair pass: Not registered"};
    const Case cases[] = {
        {"nothing to do", nothing, QString::fromUtf8("Checked the Final Cut integration \u2014 everything is already pointed at this app.")},
        {"restart", restartOnly, "Repaired Final Cut: retired the old v0.1 extension, restarted the agent."},
        {"two copies, Final Cut running", twoCopies,
         "Repaired Final Cut: removed 2 stale extension copies. Quit and reopen Final Cut Pro to finish."},
        {"one problem", oneProblem, "Agent is not registered after the repair pass: Not registered"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.report.summaryText(), c.summary);
    }
}

// Feeds listings to the election check and then single rows to the legacy check. In a listing, a
// header line starts with a mark, and the Path line below it belongs to that header.
TEST_F(RegistrarFixture, ElectionRecordsFromTheListing)
{
    const QString ours = Registrar::extensionPath();
    // A second path to the same extension. The match has to follow the link, as comparing the two
    // strings would report our own extension as some other copy.
    const QString linked = m_scratch.filePath("link.appex");
    QFile::link(ours, linked);
    struct Case {
        const char *name;
        QString listing;
        ManagerExtensionElectionState state;
    };
    // In "elected elsewhere" the "+" record points to /Old/x.appex and ours follows under "?",
    // giving registeredButNotElected. A Path before any header belongs to no record, so even our
    // own path there counts as notRegistered.
    const Case cases[] = {
        {"ours elected", "+    id(1.0)\n\t    Path = " + ours + "\n", ManagerExtensionElectionState::electedToThisBundle},
        {"a link to ours elected", "+    id(1.0)\n\t    Path = " + linked + "\n", ManagerExtensionElectionState::electedToThisBundle},
        {"elected elsewhere", "+    id(1.0)\n\t    Path = /Old/x.appex\n?    id(1.0)\n\t    Path = " + ours + "\n",
         ManagerExtensionElectionState::registeredButNotElected},
        {"paths before any header", "\t    Path = " + ours + "\n", ManagerExtensionElectionState::notRegistered},
        {"nothing", "", ManagerExtensionElectionState::notRegistered},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RegistrarContext fake = context();
        fake.runCommand = [listing = c.listing](const QString &, const QStringList &) { return CommandResult{0, listing, {}}; };
        install(fake);
        EXPECT_EQ(Registrar::extensionElectionState(), c.state);
    }
    // A raw command result and whether it proves that the legacy extension is out of use.
    struct Retired {
        const char *name;
        CommandResult row;
        bool retired;
    };
    // Of the marked rows, "+" means still in use, while "-" and "=" count as retired. A failure
    // with blank error text is read as no match, but one with a real message proves nothing and
    // must not count as retired.
    const Retired rows[] = {
        {"empty row", {0, "\n", {}}, true},
        {"ignored", {0, "-    id(1.0)\n", {}}, true},
        {"superseded", {0, "=    id(1.0)\n", {}}, true},
        {"elected", {0, "+    id(1.0)\n", {}}, false},
        {"failed quietly", {1, {}, "  "}, true},
        {"failed with an error", {1, {}, "registry unavailable"}, false},
    };
    for (const Retired &r : rows) {
        SCOPED_TRACE(r.name);
        RegistrarContext fake = context();
        fake.runCommand = [row = r.row](const QString &, const QStringList &) { return row; };
        install(fake);
        EXPECT_EQ(Registrar::legacyExtensionIsRetired(), r.retired);
    }
}

// Covers a ping that ends with no listener, with an unreadable answer and with no answer at all.
TEST_F(RegistrarFixture, HealthPingEndings)
{
    // No listener has been started for the label yet, so the connection is invalidated, and the
    // ping reports that at once instead of as a timeout.
    const BrokerHealthResult nobody = runTask(Registrar::ping(3.0));
    EXPECT_FALSE(nobody.reachable);
    EXPECT_EQ(nobody.detail, QString::fromUtf8("Connection invalidated \u2014 the broker is not running or not registered."));

    // An agent that answers garbage, and one that never answers.
    struct Case {
        const char *name;
        std::optional<QByteArray> answer;
        double timeout;
    };
    // The silent case uses 0.3 seconds to keep the test short. The message shows whole seconds,
    // which is why it reads "0s" below.
    const Case cases[] = {{"garbage", QByteArray("not json"), 3.0}, {"silent", std::nullopt, 0.3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        XpcListener listener(Registrar::agentLabel);
        listener.setNewConnectionHandler([answer = c.answer](const std::shared_ptr<XpcConnection> &connection) {
            // The exported interface and method must match what ping() calls, or the request would
            // not reach this handler.
            connection->exportObject({"FinalCutBrokerHealthXPC", {XpcMethod{"healthWithReply:", {}, QList<XpcArgumentKind>{XpcArgumentKind::data}}}},
                                     [answer](const XpcIncomingCall &call) {
                                         // Without an answer the call is left open and no reply is
                                         // sent, so only the ping's own timeout can end it.
                                         if (answer)
                                             call.reply({*answer});
                                     });
            return true;
        });
        listener.resume();
        const BrokerHealthResult result = runTask(Registrar::ping(c.timeout));
        if (c.answer) {
            // Reachable means that a reply came back, not that it could be parsed. The size is the
            // 8 bytes of "not json".
            EXPECT_TRUE(result.reachable);
            EXPECT_EQ(result.detail, "Broker responded to health ping.");
            EXPECT_EQ(result.payloadBytes, 8);
            EXPECT_FALSE(result.accessibilityTrusted);
        } else {
            EXPECT_FALSE(result.reachable);
            EXPECT_EQ(result.detail, "Timed out after 0s waiting for the broker.");
        }
        // Gives up the label, so the next row can listen under the same name.
        listener.invalidate();
    }
}

// Follows registerBundledBroker() through a first registration, an unchanged repeat, a changed
// bundle and a job owned by another copy. The kickstart list grows across all stages, so each
// expected size includes the earlier ones.
TEST_F(RegistrarFixture, EnabledRegistrationRestartsOnlyAfterTheBundleChanged)
{
    QStringList kickstarts;
    RegistrarContext counting = context();
    const auto standIn = counting.runCommand;
    counting.runCommand = [&kickstarts, standIn](const QString &tool, const QStringList &arguments) {
        if (arguments.value(0) == "kickstart") {
            kickstarts.append(arguments.join(' '));
            return CommandResult{};
        }
        return standIn(tool, arguments);
    };
    install(counting);

    Registrar::registerBundledBroker();
    ASSERT_EQ(LaunchdStandIn::status(bundle(), Registrar::agentPlistName), AgentServiceStatus::enabled);
    Registrar::registerBundledBroker();
    EXPECT_TRUE(kickstarts.isEmpty()) << "unchanged: no kickstart and no re-registration";

    // A newer build: the property list inside the bundle changed.
    const QString plist = bundle() + "/Contents/Library/LaunchAgents/com.quorvellabs.QuorvelApp.FinalCutAgent.plist";
    QFile file(plist);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // One added byte is enough to make the bundle's fingerprint differ from the stored one.
    file.write("\n");
    file.close();
    Registrar::registerBundledBroker();
    ASSERT_EQ(kickstarts.size(), 1);
    // The -k option makes launchctl stop a running instance first; without it, an agent from the
    // earlier build would keep running.
    EXPECT_TRUE(kickstarts.front().startsWith("kickstart -k gui/"));
    EXPECT_EQ(RegistrarContext::current().defaults->string(Registrar::installFingerprintKey), Registrar::installFingerprint());
    Registrar::registerBundledBroker();
    EXPECT_EQ(kickstarts.size(), 1) << "the new fingerprint was stored";

    // Registered by a copy of the application elsewhere: unregistered, registered and kickstarted.
    const QString other = m_scratch.filePath("Elsewhere/Quorvel.app");
    makeBundle(other);
    // Its agent is another program (both bundles' agents would otherwise resolve to one file).
    const QString otherAgent = other + "/Contents/Library/LaunchServices/QuorvelFinalCutAgent";
    QFile::remove(otherAgent);
    QFile::link("/usr/bin/yes", otherAgent);
    LaunchdStandIn::registerAgent(other, Registrar::agentPlistName, "com.quorvellabs.QuorvelApp");
    // Starts from the counting context, so kickstarts still go to the same list, and replaces just
    // the service functions.
    RegistrarContext pointing = counting;
    pointing.serviceStatus = [] { return AgentServiceStatus::enabled; };
    // Removes the job that the other copy registered. Its path is captured by value, and the new
    // registration can take over the label after this.
    pointing.unregisterService = [other] { LaunchdStandIn::unregisterAgent(other, Registrar::agentPlistName); };
    install(pointing);
    EXPECT_EQ(Registrar::registrationDetail().state, BrokerRegistrationState::registeredToAnotherBundle);
    Registrar::registerBundledBroker();
    EXPECT_EQ(kickstarts.size(), 2);
    install(context());
    EXPECT_EQ(Registrar::registrationDetail(),
              (BrokerRegistrationDetail{BrokerRegistrationState::registeredToThisBundle, "Registered to this app"}));
}

// A hand-installed file that cannot go to its backup name (here the name would grow past the
// file system's limit) stays where it is, and the log says why in the system's words.
// A file's signature keeps its modification time to the shortest text that reads back to it.
TEST_F(RegistrarFixture, TheFingerprintKeepsTheFilesTimeInSeconds)
{
    struct Row {
        const char *name;
        struct timespec modified;
        const char *written;
    };
    // Near 1767312000 a double steps by about 0.00000024 seconds, so the nanoseconds 123456789
    // need just seven decimals, .1234567, to read back to the same value. Whole seconds keep one
    // decimal, ".0".
    const Row rows[] = {
        {"below a millisecond", {1767312000, 123456789}, ":1767312000.1234567"},
        {"whole seconds", {1767312000, 0}, ":1767312000.0"},
    };
    // The bundle's agent is a link to the built program, which other tests run at the same time:
    // the times are set on a file of this test's own.
    const QString agent = Registrar::expectedAgentPath();
    // Removes the link itself and leaves the program it points to alone. Writing without this step
    // would go through the link into the shared file.
    ASSERT_TRUE(QFile::remove(agent));
    writeBytes(agent, "#!/bin/sh\n");
    // The execute bit is needed because an agent that is not executable counts as missing.
    ASSERT_TRUE(QFile::setPermissions(agent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The first entry is the access time and the second the modification time; utimensat needs
        // both.
        const struct timespec times[2] = {row.modified, row.modified};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(agent).constData(), times, 0), 0);
        const auto fingerprint = Registrar::installFingerprint();
        ASSERT_TRUE(fingerprint);
        // The fields are separated by "|", and index 3 picks the fourth, which holds the agent's
        // path and time.
        const QString broker = fingerprint->section(QLatin1Char('|'), 3, 3);
        EXPECT_TRUE(broker.startsWith("broker=" + agent + ":")) << broker.toStdString();
        EXPECT_TRUE(broker.endsWith(QLatin1String(row.written))) << broker.toStdString();
    }
}

// Puts one file that can be moved next to one that cannot, to show that a failed move is logged
// and does not stop the other.
TEST_F(RegistrarFixture, ALooseFileThatCannotMoveStaysAndTheLogSaysWhy)
{
    QDir().mkpath(looseAgents());
    // The name is 246 characters long, which still fits a usual limit of 255, but the added backup
    // suffix takes it over.
    const QString longName = looseAgents() + "/" + QString(240, QLatin1Char('x')) + ".plist";
    writeBytes(longName, PropertyList::serialize(QVariantMap{{"Label", Registrar::agentLabel}}));
    const QString movable = looseAgents() + "/com.quorvellabs.QuorvelApp.FinalCutAgent.plist";
    writeBytes(movable, PropertyList::serialize(QVariantMap{{"Label", Registrar::agentLabel}}));

    // The result counts files actually moved, so the one that stayed is left out.
    EXPECT_EQ(Registrar::moveLooseLaunchAgentsAside(Registrar::agentLabel, "test"), 1);
    EXPECT_TRUE(QFileInfo::exists(longName));
    EXPECT_FALSE(QFileInfo::exists(movable));
    const QString logged = loggedText();
    const QString line = "Could not move legacy Final Cut broker LaunchAgent aside at " + longName + ": ";
    // Has to hold before the reason is cut out, because the next line takes the position of this
    // text for granted.
    ASSERT_TRUE(logged.contains(line)) << logged.right(600).toStdString();
    // Skips the known prefix and keeps the text up to the line break, which leaves the reason
    // alone.
    const QString reason = logged.mid(logged.indexOf(line) + line.size()).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(reason.contains(QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)))) << reason.toStdString();
}
