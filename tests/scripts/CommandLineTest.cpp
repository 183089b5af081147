#include "platform/process/ChildProcess.h"
#include "tests/scripts/ProcessesWithHome.h"
#include "tests/testkit/FolderListing.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// A new user asks the companion, the panel and the background agent for their usage, or mistypes
// an option: each answers and ends, and nothing starts (no agent registered, no runtime
// installed, no window, no server), so the fresh home and temporary folder stay empty.
TEST(CommandLine, EveryProgramAnswersHelpAndRefusesAnUnknownOptionStartingNothing)
{
    struct Case {
        const char *name;
        QString program;
        QStringList arguments;
        int status;
        const char *printed; // the start of standard output, else of standard error
    };
    const QString companion = appExecutablePath(QStringLiteral("Quorvel"));
    const Case cases[] = {
        {"companion help", companion, {QStringLiteral("--help")}, 0, "Usage: Quorvel [options] [quorvel://address]\n"},
        {"companion -h after a known option", companion, {QStringLiteral("--background"), QStringLiteral("-h")}, 0, "Usage: Quorvel "},
        {"companion unknown option", companion, {QStringLiteral("--snapshots")}, 2,
         "Quorvel: unknown option --snapshots (see Quorvel --help)\n"},
        {"companion unknown option after a value", companion,
         {QStringLiteral("--capture-window"), QStringLiteral("status.png"), QStringLiteral("--verbose")}, 2,
         "Quorvel: unknown option --verbose"},
        {"panel help", panelExecutablePath(), {QStringLiteral("--help")}, 0, "Usage: QuorvelDazovUreZezazadi [--capture-window FILE.png]\n"},
        {"panel unknown option", panelExecutablePath(), {QStringLiteral("--library=Demo")}, 2,
         "QuorvelDazovUreZezazadi: unknown option --library=Demo (see QuorvelDazovUreZezazadi --help)\n"},
        {"agent help", agentExecutablePath(), {QStringLiteral("--help")}, 0, "Usage: QuorvelFinalCutAgent\n"},
        // A self-test flag joined to its folder is no self-test flag.
        {"agent unknown option", agentExecutablePath(), {QStringLiteral("--fcp-selftest-intents=/tmp/w")}, 2,
         "QuorvelFinalCutAgent: unknown option --fcp-selftest-intents=/tmp/w"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const QString home = scratch.filePath(QStringLiteral("home"));
        const QString temporary = scratch.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(temporary));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.remove(QString::fromLatin1(variable));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        auto child = ChildProcess::spawn({.program = c.program, .arguments = c.arguments, .environment = environment});
        const auto output = child->communicate({}, ChildProcess::Clock::now() + startupWait());
        const auto status = child->waitForExit(std::chrono::seconds(10));
        if (!status)
            child->terminateTree(std::chrono::seconds(2));
        ASSERT_TRUE(status && status->isExit()) << "it started instead of answering";
        EXPECT_EQ(status->code, c.status);
        const QByteArray &answer = c.status == 0 ? output.standardOutput : output.standardError;
        EXPECT_TRUE(answer.startsWith(c.printed)) << answer.toStdString();
        if (c.status != 0) {
            EXPECT_EQ(output.standardOutput, "");
        }
        EXPECT_EQ(processesWithHomeBelow(home), QStringList()) << "a process it started still runs";
        EXPECT_EQ(folderListing(home), "") << "it wrote into the home";
        EXPECT_EQ(folderListing(temporary), "") << "it wrote into the temporary folder";
    }
}

} // namespace
