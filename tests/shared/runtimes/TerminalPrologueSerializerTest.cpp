/*
 * Checks the one-line shell script handed to a terminal's bash, first as exact text and then by
 * its effect. The text test compares the result of script with literal strings, while the effect
 * test runs the script in a real bash through runPrologue and reads what env prints. Both rely on
 * the start-up file being sourced before the exports and on exec coming last. A further test
 * covers the Node.js variables and path entries chosen per agent, with callbacks standing in for
 * the runtime lookup.
 */
#include "shared/runtimes/TerminalPrologueSerializer.h"

#include "platform/process/ChildProcess.h"
#include "shared/runtimes/TerminalLaunchSupport.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace quorvel;
namespace Prologue = quorvel::TerminalPrologueSerializer;

namespace {

// Runs the prologue the way a terminal does (login shell, "-c") with a start-up file in a
// scratch home (also the working folder), and returns what the final command printed.
ChildProcess::Output runPrologue(const QString &startupScript, const QMap<QString, QString> &updates,
                                 const QStringList &pathEntries, const QStringList &banner,
                                 const QString &command, const QString &flag)
{
    const QString home = quorvel::testing::isolatedHome();
    QFile rc(QDir(home).filePath(QStringLiteral(".bashrc")));
    // EXPECT is used because the ASSERT macros return without a value, which this function cannot
    // do. Truncate drops any start-up text left by an earlier run.
    EXPECT_TRUE(rc.open(QIODevice::WriteOnly | QIODevice::Truncate));
    rc.write(startupScript.toUtf8());
    // Closing flushes the buffered text, so bash finds the whole file when it sources it.
    rc.close();
    // Built from empty rather than from the test's own environment, so the expected PATH can be
    // spelled out in full. HOME must be the scratch folder because the script names the start-up
    // file as ~/.bashrc.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("QUORVEL_LOCAL_SECRET"), QStringLiteral("from-environment"));
    SpawnOptions options;
    options.program = QStringLiteral("/bin/bash");
    options.arguments = {QStringLiteral("-c"),
                         Prologue::script(QStringLiteral("~/.bashrc"), updates, pathEntries, banner, command, flag)};
    options.environment = environment;
    options.workingDirectory = home;
    auto child = ChildProcess::spawn(options);
    auto output = child->communicate({}, ChildProcess::Clock::now() + std::chrono::seconds(20));
    child->waitForExit(std::chrono::seconds(5));
    return output;
}

} // namespace

TEST(TerminalPrologueSerializer, statementsForTheLaunchSpecValues)
{
    struct Case {
        const char *name;
        QMap<QString, QString> updates;
        QStringList entries;
        QStringList banner;
        QString command;
        QString flag;
        QString expected;
    };
    // In the second case the entries " /a ", "/b", "" and "/a" become '/a:/b:', being trimmed,
    // with the empty one and the repeat dropped. "$PATH" stays in double quotes so that it expands
    // after the start-up file has run. A single quote inside a value closes the quoted part, adds
    // "'" and reopens it, which turns x'y into 'x'"'"'y'. In the third case the whole command is
    // quoted as one word, so its semicolon cannot start a second command.
    const Case cases[] = {
        {"banner and bare command", {}, {}, {QStringLiteral("careful")}, QStringLiteral("codex"), {},
         QStringLiteral("source ~/.bashrc 2>/dev/null; printf '%s\\n' 'careful' >&2; exec codex")},
        {"exports sorted, quotes escaped, secret left out",
         {{QStringLiteral("B"), QStringLiteral("x'y")}, {QStringLiteral("A"), QStringLiteral("1")},
          {QStringLiteral("QUORVEL_LOCAL_SECRET"), QStringLiteral("s")}},
         {QStringLiteral(" /a "), QStringLiteral("/b"), QString(), QStringLiteral("/a")}, {},
         QStringLiteral("claude"), QStringLiteral("--dangerously-skip-permissions"),
         QStringLiteral("source ~/.bashrc 2>/dev/null; export PATH='/a:/b:'\"$PATH\"; export A='1'; "
                        "export B='x'\"'\"'y'; exec claude --dangerously-skip-permissions")},
        {"names with shell syntax dropped, command with shell syntax quoted",
         {{QStringLiteral("X;rm -rf ~"), QStringLiteral("1")}}, {}, {}, QStringLiteral("my agent;id"), {},
         QStringLiteral("source ~/.bashrc 2>/dev/null; exec 'my agent;id'")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Prologue::script(QStringLiteral("~/.bashrc"), test.updates, test.entries, test.banner, test.command, test.flag),
                  test.expected);
    }
}

TEST(TerminalPrologueSerializer, aLoginShellReappliesValuesLiterallyAfterTheStartupFile)
{
    // Holds a quote, two forms of command substitution, separators, a backslash and a variable. If
    // the shell expanded any of them, the printed value would differ from this text.
    const QString hostile = QStringLiteral("it's $(touch pwned) `id` \"q\" ; & | \\ $HOME");
    // The start-up file sets QUORVEL_NODE too, so the passed value survives only if its export
    // runs after the source statement.
    const auto printed = runPrologue(
        QStringLiteral("export QUORVEL_NODE=overwritten\nexport PATH=/startup/bin:$PATH\necho noise >&2\n"),
        {{QStringLiteral("QUORVEL_NODE"), hostile}, {QStringLiteral("QUORVEL_LOCAL_SECRET"), QStringLiteral("in-command")}},
        {QStringLiteral("/managed/bin")}, {QStringLiteral("Bundled Node.js runtime is missing. it's")},
        QStringLiteral("env"), {});
    // The added newline lets the first printed variable match a "\nNAME=" search like the others,
    // which ties each match to the start of a line.
    const QString out = QLatin1Char('\n') + QString::fromUtf8(printed.standardOutput);
    EXPECT_TRUE(out.contains(QStringLiteral("\nQUORVEL_NODE=") + hostile + QLatin1Char('\n'))) << out.toStdString();
    // Built in three steps: the child starts with /usr/bin:/bin, the start-up file puts
    // /startup/bin in front, and the script then puts /managed/bin before that.
    EXPECT_TRUE(out.contains(QStringLiteral("\nPATH=/managed/bin:/startup/bin:/usr/bin:/bin\n"))) << out.toStdString();
    // The update for this name is left out of the script, so the value from the process
    // environment remains.
    EXPECT_TRUE(out.contains(QStringLiteral("\nQUORVEL_LOCAL_SECRET=from-environment\n"))) << out.toStdString();
    // Full equality also proves that the start-up file's "noise" was discarded and did not mix
    // with the banner.
    EXPECT_EQ(QString::fromUtf8(printed.standardError), QStringLiteral("Bundled Node.js runtime is missing. it's\n"));
    EXPECT_FALSE(QFile::exists(QDir(quorvel::testing::isolatedHome()).filePath(QStringLiteral("pwned"))));
}

namespace {

// The Node.js variables of the agents, and the warning of a runtime that cannot be found, logged
// under the instance manager's category.
TEST(TerminalInstanceManagerNodeEnvironment, VariablesPerAgentAndTheMissingRuntimeWarning)
{
    using Agent = quorvel::TerminalInstanceManager::TerminalModeAgent;
    // Shows that a plain shell never triggers the runtime lookup, not merely that its result is
    // ignored.
    bool asked = false;
    const auto shell = quorvel::TerminalInstanceManager::bundledNodeEnvironment(Agent::shell, [&] {
        asked = true;
        return QStringLiteral("/node/bin");
    });
    EXPECT_FALSE(asked);
    EXPECT_TRUE(shell.environment.isEmpty() && shell.pathEntries.isEmpty() && !shell.warning);

    const auto codex = quorvel::TerminalInstanceManager::bundledNodeEnvironment(Agent::codex, [] { return QStringLiteral("/n/bin"); });
    EXPECT_EQ(codex.environment.value(QStringLiteral("QUORVEL_NPX")), QStringLiteral("/n/bin/npx"));
    EXPECT_EQ(codex.pathEntries, QStringList{QStringLiteral("/n/bin")});
    // Unlike codex, claude gets the variables but no path entry, although the lookup gives the
    // same folder.
    const auto claude = quorvel::TerminalInstanceManager::bundledNodeEnvironment(Agent::claude, [] { return QStringLiteral("/n/bin"); });
    EXPECT_EQ(claude.environment.value(QStringLiteral("QUORVEL_NODE")), QStringLiteral("/n/bin/node"));
    EXPECT_TRUE(claude.pathEntries.isEmpty());

    // The log is compared as a whole list below, so messages from earlier calls must be gone
    // first.
    quorvel::testing::resetApplicationLog();
    // The return type is written out because a body that only throws would be deduced as void. The
    // exception does not reach the caller; its text becomes part of the warning.
    const auto missing = quorvel::TerminalInstanceManager::bundledNodeEnvironment(Agent::codex, []() -> QString {
        throw std::runtime_error("no node here");
    });
    const QString warning = QStringLiteral("Bundled Node.js runtime is missing. no node here Quorvel could not expose QUORVEL_NODE "
                                           "or add bundled node to PATH, so .quorvel/tools/*.js commands and Remotion bootstrap "
                                           "commands may fail until the bundled runtime is restored.");
    EXPECT_EQ(missing.warning, warning);
    EXPECT_TRUE(missing.environment.isEmpty() && missing.pathEntries.isEmpty());
    EXPECT_EQ(quorvel::testing::applicationLogMessages(QStringLiteral("TerminalInstanceManager")),
              QStringList{QStringLiteral("[TerminalInstanceManager] ") + warning});
}

} // namespace
