/*
 * Checks the README and the pages under docs/ against the source tree they describe. Helpers read
 * a page and reduce it to its fenced commands, heading anchors or regex captures, and the tests
 * compare these with files, executable bits and pinned versions, or run the commands as child
 * processes. Paths are built from sourceDir(), so the working directory of the test run does not
 * matter. Where a scan could find nothing and so pass without testing, a separate check demands a
 * minimum of finds.
 */
#include "platform/process/ChildProcess.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Gives an empty string for a file that cannot be opened, the same as for an empty one, so callers
// have to turn an empty page or a missing match into a failure themselves.
QString readPage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// README.md comes first, then the *.md files directly in docs/, sorted by name so that failures
// appear in a stable order. Subfolders of docs/ are not entered.
QStringList pages()
{
    const QString root = quorvel::testing::sourceDir();
    QStringList found{root + QStringLiteral("/README.md")};
    for (const QString &name : QDir(root + QStringLiteral("/docs")).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
        found.append(root + QStringLiteral("/docs/") + name);
    return found;
}

// The lines of a page's fenced blocks that start with `make ` or `scripts/`, their comments cut.
QStringList fencedCommands(const QString &page)
{
    QStringList commands;
    bool fenced = false;
    for (const QString &line : page.split(QLatin1Char('\n'))) {
        // The opening and the closing fence both flip the flag, and an opening one may carry a
        // language, as in "```sh".
        if (line.startsWith(QLatin1String("```"))) {
            fenced = !fenced;
            continue;
        }
        // "make demo  # opens it" becomes "make demo". A line that is wholly a comment becomes
        // empty and matches neither prefix below.
        const QString command = line.section(QLatin1Char('#'), 0, 0).trimmed();
        if (fenced && (command.startsWith(QLatin1String("make ")) || command.startsWith(QLatin1String("scripts/"))))
            commands.append(command);
    }
    return commands;
}

// `output` holds standard output followed by standard error, not interleaved as they were written;
// `errors` holds standard error alone, for checks that care which stream was used. `succeeded` is
// false after a timeout, whatever `status` says.
struct CommandRun {
    bool succeeded = false;
    QString output;
    ExitStatus status;
    QString errors;
};

// Runs a program with the test's own environment and empty input, and waits up to startupWait()
// for its output.
CommandRun run(const QString &program, const QStringList &arguments)
{
    auto child = ChildProcess::spawn({.program = program, .arguments = arguments,
                                      .environment = QProcessEnvironment::systemEnvironment()});
    const auto output = child->communicate({}, ChildProcess::Clock::now() + quorvel::testing::startupWait());
    // A command past its deadline may still be running, so its process tree is ended first;
    // otherwise the wait below could last as long as the command does.
    if (output.timedOut)
        child->terminateTree(std::chrono::seconds(2));
    const ExitStatus status = child->waitForExit();
    return {!output.timedOut && status.succeeded(), QString::fromUtf8(output.standardOutput + output.standardError), status,
            QString::fromUtf8(output.standardError)};
}

// A heading's anchor as the page renderers make it: lower case, punctuation dropped, blanks as "-".
QString anchorOf(const QString &heading)
{
    QString anchor;
    // "What's new in 2.0" becomes "whats-new-in-20". Blanks are not merged: "A & B" loses the "&"
    // but keeps a dash for both blanks, giving "a--b".
    for (const QChar c : heading.toLower()) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            anchor.append(c);
        else if (c == QLatin1Char(' '))
            anchor.append(QLatin1Char('-'));
    }
    return anchor;
}

// The anchors of a page's headings, in page order. Fenced lines are left out because a shell
// comment there also starts with "#". The text after the first blank is the heading, so "## Get
// started" gives "get-started" at whatever level it stands.
QStringList anchorsOf(const QString &page)
{
    QStringList anchors;
    bool fenced = false;
    for (const QString &line : page.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("```")))
            fenced = !fenced;
        else if (!fenced && line.startsWith(QLatin1Char('#')))
            anchors.append(anchorOf(line.section(QLatin1Char(' '), 1).trimmed()));
    }
    return anchors;
}

// Every command of the README's fenced blocks as a fresh clone has it: a make target that a dry
// run accepts with the same arguments, a script that is there and executable and, where it offers
// --help, answers it.
TEST(Docs, TheReadmesCommandsRunAsWritten)
{
    const QString root = quorvel::testing::sourceDir();
    const QStringList commands = fencedCommands(readPage(root + QStringLiteral("/README.md")));
    // These two commands are known to be in the README. Without them, a page that could not be
    // read or a fence that was misparsed would leave the loop empty and the test green.
    EXPECT_TRUE(commands.contains(QStringLiteral("make demo"))) << commands.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(commands.contains(QStringLiteral("make test"))) << commands.join(QLatin1Char('\n')).toStdString();
    for (const QString &command : commands) {
        SCOPED_TRACE(command.toStdString());
        QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString program = words.takeFirst();
        if (program == QLatin1String("make")) {
            // With -n make resolves the target and prints the recipe instead of building; a target
            // it does not know gives a nonzero exit.
            const CommandRun dryRun = run(QStringLiteral("make"), QStringList{QStringLiteral("-n"), QStringLiteral("-C"), root} + words);
            EXPECT_TRUE(dryRun.succeeded) << dryRun.output.toStdString();
            continue;
        }
        const QFileInfo script(root + QLatin1Char('/') + program);
        ASSERT_TRUE(script.isFile() && script.isExecutable());
        // A script whose text does not mention --help is not started, since it might ignore the
        // argument and do its real work.
        if (readPage(script.filePath()).contains(QLatin1String("--help"))) {
            const CommandRun help = run(script.filePath(), {QStringLiteral("--help")});
            EXPECT_TRUE(help.succeeded) << help.output.toStdString();
            EXPECT_TRUE(help.output.contains(program)) << help.output.toStdString();
        }
    }
}

// Every relative link of README.md and docs/ leads to a file that exists and, with an anchor, to
// a heading of that page.
TEST(Docs, EveryLinkBetweenThePagesLeadsSomewhere)
{
    // Captures the target between "](" and ")": "[Setup](docs/setup.md#first-run)" gives
    // "docs/setup.md#first-run".
    static const QRegularExpression link(QStringLiteral(R"(\]\(([^)\s]+)\))"));
    for (const QString &path : pages()) {
        const QString page = readPage(path);
        // An unreadable page has no links and would otherwise pass.
        ASSERT_FALSE(page.isEmpty()) << path.toStdString();
        for (auto match = link.globalMatch(page); match.hasNext();) {
            const QString target = match.next().captured(1);
            if (target.contains(QLatin1String("://")) || target.startsWith(QLatin1String("mailto:")))
                continue;
            SCOPED_TRACE((QFileInfo(path).fileName() + QStringLiteral(": ") + target).toStdString());
            // "agent.md#tools" splits into the file "agent.md", looked up from the folder of the
            // linking page, and the anchor "tools". A bare "#tools" has no file part and means the
            // linking page itself.
            const QString file = target.section(QLatin1Char('#'), 0, 0);
            const QString anchor = target.section(QLatin1Char('#'), 1);
            const QString resolved = file.isEmpty() ? path : QFileInfo(path).dir().filePath(file);
            const bool exists = QFileInfo::exists(resolved);
            EXPECT_TRUE(exists);
            if (exists && !anchor.isEmpty()) {
                EXPECT_TRUE(anchorsOf(readPage(resolved)).contains(anchor));
            }
        }
    }
}

// The versions and counts the pages name are the code's: the pins of the installers, of
// scripts/deps and of the Remotion template, and the command-line tools the build ships.
TEST(Docs, ThePinnedVersionsAndTheToolCountAreTheCodes)
{
    const QString root = quorvel::testing::sourceDir();
    // Returns the first group of the pattern's first match in a source file. A missing match is
    // recorded as a failure and yields an empty version; ASSERT cannot be used here because it
    // needs a function returning void.
    const auto pinned = [&](const QString &file, const QString &pattern) {
        const QRegularExpressionMatch found = QRegularExpression(pattern).match(readPage(root + u'/' + file));
        EXPECT_TRUE(found.hasMatch()) << file.toStdString();
        return found.captured(1);
    };
    struct Pin {
        QString version;
        QString inPages; // what names it in the pages; its first group is the version named
    };
    // The patterns contain `)"`, which would end a plain raw string, hence the `re` delimiter.
    // Alternatives in a page pattern go in a non-capturing group so that group 1 stays the
    // version.
    const Pin pins[] = {
        {pinned("shared/runtimes/OpenCodeInstaller.h", R"re(pinnedVersion = "([^"]+)")re"),
         R"re((?:opencode-ai@|OpenCode is pinned at |OpenCode )(\d+\.\d+\.\d+))re"},
        {pinned("shared/runtimes/CursorAgentInstaller.h", R"re(pinnedVersion = "([^"]+)")re"), R"re(pinned version (\S+?),)re"},
        {pinned("scripts/deps", R"re(@anthropic-ai/claude-code@(\S+) )re"), R"re(Claude Code (\d+\.\d+\.\d+))re"},
        {pinned("resources/agent-tools/RemotionTemplate/package.json", R"re("remotion": "([^"]+)")re"),
         R"re(Remotion template pinned to (\d+\.\d+\.\d+))re"},
    };
    for (const Pin &pin : pins) {
        // Counts the mentions over all pages. A sentence reworded so that its pattern no longer
        // matches then fails the test instead of silently ending the comparison.
        int named = 0;
        for (const QString &path : pages())
            for (auto match = QRegularExpression(pin.inPages).globalMatch(readPage(path)); match.hasNext(); ++named)
                EXPECT_EQ(match.next().captured(1), pin.version) << QFileInfo(path).fileName().toStdString() << ": " << pin.inPages.toStdString();
        EXPECT_GT(named, 0) << "no page names " << pin.version.toStdString();
    }

    QDir tools(root + QStringLiteral("/resources/agent-tools/TerminalModeTools"));
    int executables = 0;
    // A .js file without the executable bit does not count as a tool.
    for (const QFileInfo &tool : tools.entryInfoList({QStringLiteral("*.js")}, QDir::Files))
        executables += tool.isExecutable() ? 1 : 0;
    const QRegularExpressionMatch counted =
        QRegularExpression(QStringLiteral(R"re((\d+) command-line tools in `TerminalModeTools`)re")).match(readPage(root + QStringLiteral("/docs/agent.md")));
    // Without a match the captured text is empty and would read as 0 below.
    ASSERT_TRUE(counted.hasMatch());
    EXPECT_EQ(counted.captured(1).toInt(), executables);
}

// Every script answers --help with its usage and refuses an option it does not know, never
// taking it for a folder or passing it on.
TEST(Docs, EveryScriptAnswersHelpAndRefusesAnUnknownOption)
{
    const QString root = quorvel::testing::sourceDir();
    // Listed by hand because the scan below covers only the files directly in scripts/.
    QStringList scripts{root + QStringLiteral("/.ci/run"), root + QStringLiteral("/scripts/ci/run_tests_isolated.sh")};
    for (const QFileInfo &script : QDir(root + QStringLiteral("/scripts")).entryInfoList(QDir::Files, QDir::Name))
        if (script.isExecutable())
            scripts.append(script.filePath());
    // Guards against a scan that finds next to nothing: beside the two fixed entries, at least
    // nine scripts must come from the folder.
    ASSERT_GT(scripts.size(), 10);
    for (const QString &script : scripts) {
        SCOPED_TRACE(script.toStdString());
        const CommandRun help = run(script, {QStringLiteral("--help")});
        EXPECT_TRUE(help.succeeded) << help.output.toStdString();
        EXPECT_TRUE(help.output.contains(QLatin1String("Usage: ")) || help.output.contains(QLatin1String("usage: ")))
            << help.output.toStdString();
        const CommandRun refused = run(script, {QStringLiteral("--no-such-option")});
        // The exact status 2 is required, not just a failure, and the message has to be on
        // standard error.
        EXPECT_EQ(refused.status, ExitStatus::exited(2));
        EXPECT_TRUE(refused.errors.contains(QLatin1String("unknown option --no-such-option"))) << refused.output.toStdString();
    }
}

} // namespace
