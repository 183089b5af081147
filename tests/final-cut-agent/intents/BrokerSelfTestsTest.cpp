/*
 * Exercises the agent's self-test suites in two ways: in this process, with a handler and a text
 * stream handed to BrokerSelfTests, and through the agent executable started with a flag, whose
 * exit status and standard output are read back. Both ways end in a list of non-empty lines, which
 * the tests compare by position, by prefix or whole, so a changed wording in a suite has to be
 * changed here too. The fixture writes a workspace.json before each test and removes the folder
 * afterwards, and the spawned agent is given the same folder by path.
 */
#include "final-cut-agent/intents/BrokerSelfTests.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/finalcut/FinalCutLibrary.h"
#include "platform/process/ChildProcess.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>

namespace quorvel {
namespace {

using testing::agentExecutablePath;

// A Final Cut chat workspace with one chat thread, in the workspaces folder.
class BrokerSelfTestsTest : public ::testing::Test {
protected:
    BrokerSelfTestsTest()
    {
        // The store is shared by the whole process, so what an earlier test left in it would
        // otherwise reach this one.
        FCPBrokerRuntimeDataStore::shared().resetForTesting();
        QDir().mkpath(workspace);
        const auto metadata = QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/Libraries/Trip.fcpbundle"),
                                                                        std::nullopt, QDateTime::currentDateTimeUtc());
        // The library path is only recorded in the metadata and no bundle is created for it; the
        // test that needs a real library builds its own and passes the path.
        QuorvelFinalCutWorkspaceService::writeMetadata(metadata, workspace + QStringLiteral("/workspace.json"));
    }
    ~BrokerSelfTestsTest() override { QDir(workspace).removeRecursively(); }

    QStringList lines(const std::function<void(QTextStream &)> &test) const
    {
        QString text;
        QTextStream out(&text);
        test(out);
        out.flush();
        // Blank lines are dropped, so the positions and counts in the tests refer to printed lines
        // only: "a\n\nb\n" gives two entries.
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The agent itself, run with the given arguments: its exit status and its standard output.
    static std::pair<int, QStringList> runAgent(const QStringList &arguments)
    {
        auto agent = ChildProcess::spawn({.program = agentExecutablePath(),
                                          .arguments = arguments,
                                          .standardError = StdioMode::null});
        // The output is read before the exit is waited for, since a child that fills its pipe
        // would block if nobody emptied it. The limit is a point in time 60 seconds from now, not
        // a duration.
        const auto output = agent->communicate({}, ChildProcess::Clock::now() + std::chrono::seconds(60));
        const ExitStatus status = agent->waitForExit();
        return {status.code, QString::fromUtf8(output.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
    }

    // The folder has the same name in each test, so the removal in the destructor is what keeps
    // threads created by one test out of the thread count of the next.
    const QString workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/Selftest");
    std::shared_ptr<FCPIntentHandler> handler = makeFCPIntentHandler();
};

TEST_F(BrokerSelfTestsTest, IntentSuiteCreatesAndDeletesItsThread)
{
    const QStringList out = lines([&](QTextStream &stream) { BrokerSelfTests::runIntentSelfTest(*handler, workspace, stream); });
    ASSERT_FALSE(out.isEmpty());
    // A new workspace starts with one chat.
    EXPECT_EQ(out.first(), "SUITE start: 1 threads");
    EXPECT_EQ(out.last(), "SUITE done");
    // These are compared as prefixes and in no particular order, because some lines go on with
    // details that the test leaves open, as after "PASS renameThread:".
    for (const char *expected : {"PASS createThread: success=true (expected true)", "PASS createThread persisted (+1)",
                                 "PASS renameThread:", "PASS setActiveThread:", "PASS deleteThread:",
                                 "PASS deleteThread restored count", "PASS setAssetScope(event): success=true",
                                 "PASS setEventPolicy(no-event-identity)", "PASS cancelTurn(bogus jobID): success=false (expected false)"}) {
        SCOPED_TRACE(expected);
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [&](const QString &line) { return line.startsWith(expected); }))
            << out.join('\n').toStdString();
    }
}

TEST_F(BrokerSelfTestsTest, ViewSuitePrintsTheNineLines)
{
    const QStringList out = lines([&](QTextStream &stream) { BrokerSelfTests::runViewSelfTest(*handler, workspace, stream); });
    // The exact count also guards the at() calls below, which must not be given an index past the
    // end.
    ASSERT_EQ(out.size(), 9) << out.join('\n').toStdString();
    EXPECT_EQ(out.at(0), "SELFTEST viewRequest OK for " + workspace);
    EXPECT_TRUE(out.at(3).startsWith("  chat.threads      : 1  active: ")) << out.at(3).toStdString();
    EXPECT_TRUE(out.at(3).endsWith("  messages: 0")) << out.at(3).toStdString();
    EXPECT_TRUE(out.at(4).endsWith("extVols: []"));
    EXPECT_TRUE(out.at(8).startsWith("  files.roots       : "));
}

TEST_F(BrokerSelfTestsTest, LibrarySuiteAlwaysReportsBothReads)
{
    // The bundle does not exist, so neither read is required to pass; only the name of the read
    // has to appear in the first and the last line.
    const QStringList out = lines([&](QTextStream &stream) {
        BrokerSelfTests::runLibrarySelfTest(*handler, workspace, QStringLiteral("/nowhere/Trip.fcpbundle"), stream);
    });
    ASSERT_GE(out.size(), 2);
    EXPECT_TRUE(out.at(0).contains("readProjectTargetInventory")) << out.join('\n').toStdString();
    EXPECT_TRUE(out.last().contains("readMentionInventory")) << out.join('\n').toStdString();
}

TEST_F(BrokerSelfTestsTest, TheAgentRunsTheSelfTestItsFlagsName)
{
    const auto [status, out] = runAgent({"--fcp-selftest", workspace});
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.first(), "SELFTEST viewRequest OK for " + workspace);

    // The runtime self-test wins wherever its flag stands; the built runtime answers the probe.
    const auto [runtimeStatus, runtimeOut] = runAgent({"--fcp-selftest-intents", workspace, "--commandpost-runtime-selftest"});
    // Four lines are needed because index 3 is read below; printing the whole output shows what
    // the agent said instead.
    ASSERT_GE(runtimeOut.size(), 4) << runtimeOut.join('\n').toStdString();
    EXPECT_EQ(runtimeOut.at(0), "COMMANDPOST RUNTIME SELFTEST PASS");
    EXPECT_EQ(runtimeOut.at(1), "  timeline mention wire: pass");
    EXPECT_TRUE(runtimeOut.at(3).startsWith("  probe: {"));
    EXPECT_EQ(runtimeStatus, 0);
}

TEST_F(BrokerSelfTestsTest, TheAgentsIntentSuitePassesEveryCheck)
{
    const auto [status, out] = runAgent({"--fcp-selftest-intents", workspace});
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.last(), "SUITE done");
    // Every offending line is reported by itself, so one run shows all the failed checks rather
    // than just a bad exit status.
    for (const QString &line : out)
        EXPECT_FALSE(line.startsWith("FAIL")) << line.toStdString();
    EXPECT_TRUE(out.contains("PASS setTurnTarget wrote fcp_target.json (source=manual)")) << out.join('\n').toStdString();
}

TEST_F(BrokerSelfTestsTest, TheAgentsLibrarySuiteReadsAFixtureLibrary)
{
    // Three events of one project each, and the trash, which is never listed.
    testing::ScratchDir folder;
    const QString library = folder.filePath(QStringLiteral("Trip.fcpbundle"));
    FinalCutLibrary bundle = FinalCutLibrary::create(library);
    // Four events are written but three are expected back: the agent must leave out "_Trash"
    // together with its project.
    for (const char *event : {"Day 1", "Day 2", "Day 3", "_Trash"}) {
        xmlNodePtr project = xmlNewChild(bundle.addEvent(QString::fromLatin1(event)), nullptr, BAD_CAST "project", nullptr);
        Xml::setAttribute(project, "name", QStringLiteral("Cut of ") + QString::fromLatin1(event));
        xmlNewChild(xmlNewChild(project, nullptr, BAD_CAST "sequence", nullptr), nullptr, BAD_CAST "spine", nullptr);
    }
    // The agent is another process and reads the bundle from disk, so the events have to be saved
    // before it starts.
    bundle.save();

    const auto [status, out] = runAgent({"--fcp-selftest-library", workspace, library});
    EXPECT_EQ(status, 0);
    ASSERT_GE(out.size(), 5) << out.join('\n').toStdString();
    EXPECT_EQ(out.at(0), "PASS readProjectTargetInventory: lib='Trip' events=3 projects=3");
    EXPECT_EQ(out.at(1), "   event 'Day 1' projects=Cut of Day 1");
    // Three events and their three projects make the six items; the trash would have raised the
    // number to eight.
    EXPECT_TRUE(out.contains("PASS readMentionInventory: fcpObjectItems=6 workspaceItems=0")) << out.join('\n').toStdString();
    EXPECT_TRUE(out.contains("   event: 'Day 1' -> [FCP::Event::Day 1]")) << out.join('\n').toStdString();
}

} // namespace
} // namespace quorvel
