/*
 * Runs FinalCutCLI against small shell scripts whose behaviour is known, and compares what it
 * reports about the child with what the script did. The tests that start a child run it in the
 * scratch folder and read the result's exit code, two streams and the texts derived from them.
 * Others check the argument lists without starting anything, and the search for the tool through
 * environment variables. Standard input and the environment belong to the whole process, so
 * changes to them reach beyond the test that makes them.
 */
#include "tests/testkit/TestEnvironment.h"

#include "final-cut-agent/toolapi/FinalCutCLI.h"
#include "final-cut-agent/toolapi/FinalCutLocalAPIError.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

class FinalCutCLITest : public ::testing::Test {
protected:
    // Writing under a name used before replaces the earlier script, so one path can serve a whole
    // table of cases. The body brings its own newlines.
    QString script(const QString &name, const QByteArray &body)
    {
        const QString path = scratch.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        // Closed before it is run: Linux refuses to execute a file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    testing::ScratchDir scratch;
};

TEST_F(FinalCutCLITest, CapturesExitCodeAndBothOutputs)
{
    struct Case {
        const char *name;
        QByteArray body;
        int exitCode;
        QString standardOutput;
        QString standardError;
        QString outputText;
    };
    // The raw streams are kept to the byte while outputText joins them, standard output first, and
    // trims the ends: "a\n" and "b\n" give "a\nb". The byte \377 occurs in no UTF-8 text, so it is
    // read as U+FFFD, which is EF BF BD.
    const Case cases[] = {
        {"success printing an object", "printf '{}'\n", 0, "{}", "", "{}"},
        {"both streams", "echo a; echo b >&2; exit 3\n", 3, "a\n", "b\n", "a\nb"},
        {"trimmed output", "printf '  ok \\n\\n'\n", 0, "  ok \n\n", "", "ok"},
        {"invalid UTF-8 replaced", "printf 'x\\377y'\n", 0, QString::fromUtf8("x\xef\xbf\xbdy"), "", QString::fromUtf8("x\xef\xbf\xbdy")},
        {"working directory", "pwd\n", 0, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = FinalCutCLI::run(script("tool.sh", c.body), {"fcp", "import"}, scratch.path());
        EXPECT_EQ(result.exitCode, c.exitCode);
        // pwd ends its line with a newline, hence the trim; going on to the next row keeps this
        // row's empty texts from being compared with a real path.
        if (std::string(c.name) == "working directory") {
            EXPECT_EQ(result.standardOutput.trimmed(), scratch.path());
            continue;
        }
        EXPECT_EQ(result.standardOutput, c.standardOutput);
        EXPECT_EQ(result.standardError, c.standardError);
        EXPECT_EQ(result.outputText(), c.outputText);
    }
}

// A run is read by the one rule the tools' JavaScript reads it by: the table of cases both tests
// read, each written to the two streams by a real child that ends as the row says.
TEST_F(FinalCutCLITest, ARunIsReadAsTheToolsReadIt)
{
    QFile table(testing::sourceDir() + QStringLiteral("/tests/final-cut-agent/toolapi/QuorvelFailureLines.json"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const nlohmann::json cases = nlohmann::json::parse(table.readAll().toStdString())["cases"];
    // An empty table would pass without checking a single run.
    ASSERT_FALSE(cases.empty());
    for (const nlohmann::json &c : cases) {
        SCOPED_TRACE(c["name"].get<std::string>());
        // The texts reach the child through files and cat, so quotes or percent signs in the table
        // need no shell escaping. Each file is flushed and closed as its QFile goes out of scope,
        // before the child reads it.
        for (const char *stream : {"stdout", "stderr"}) {
            QFile text(scratch.filePath(QString::fromLatin1(stream)));
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
            text.write(QByteArray::fromStdString(c[stream].get<std::string>()));
        }
        const bool signalled = c.contains("signal");
        const int status = signalled ? c["signal"].get<int>() : c["status"].get<int>();
        // A status of 3 gives "exit 3"; a signal of 9 gives "kill -9 $$", where $$ is the script's
        // own shell, so the child itself dies by the signal.
        const QByteArray ending = (signalled ? "kill -" : "exit ") + QByteArray::number(status) + (signalled ? " $$\n" : "\n");
        const QByteArray body = "cat '" + scratch.filePath("stdout").toUtf8() + "'; cat '" + scratch.filePath("stderr").toUtf8()
            + "' >&2; " + ending;
        const auto result = FinalCutCLI::run(script("tool.sh", body), {"fcp", "import"}, scratch.path());
        // For a signalled child the exit code is the bare signal number, not 128 more as a shell
        // would report it.
        EXPECT_EQ(result.exitCode, status);
        EXPECT_EQ(result.endedBySignal, signalled);
        EXPECT_EQ(result.failed(), c["failed"].get<bool>());
        if (result.failed()) {
            EXPECT_EQ(result.failureLine().toStdString(), c["line"].get<std::string>());
        }
    }
}

TEST_F(FinalCutCLITest, TheToolReadsTheAgentsOwnStandardInput)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // The text fits the pipe's buffer, so the write returns though nobody reads yet. The write end
    // is closed next, as cat would otherwise never see the end of its input.
    ASSERT_EQ(::write(ends[1], "from the agent", 14), 14);
    ::close(ends[1]);
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    const auto result = FinalCutCLI::run(script("reader.sh", "cat\n"), {"fcp", "import"}, scratch.path());
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "from the agent");
}

TEST_F(FinalCutCLITest, AWedgedToolIsEndedWithItsDescendants)
{
    const QString pidFile = scratch.filePath("child.pid");
    // The shell waits for a sleep it started in the background, so both outlive the one-second
    // limit, and the file tells the test which process the descendant is.
    const QString tool = script("wedged.sh", "echo stuck >&2\nsleep 60 &\necho $! > '" + pidFile.toUtf8() + "'\nwait\n");
    const auto result = FinalCutCLI::run(tool, {"fcp", "import"}, scratch.path(), 1s);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.standardError, "stuck\n\nFinal Cut CLI timed out after 1s and was force-terminated.");
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t descendant = file.readAll().trimmed().toInt();
    // Text that is no number reads as 0, and kill with 0 would address the test's own process
    // group.
    ASSERT_GT(descendant, 0);
    // Signal 0 only asks whether the process exists. A killed one still does until it is reaped,
    // hence the polling.
    EXPECT_TRUE(testing::eventually([&] { return ::kill(descendant, 0) != 0; }, 5s));
}

TEST_F(FinalCutCLITest, AToolThatCannotStartIsAFailedRun)
{
    const auto result = FinalCutCLI::run(scratch.filePath("missing"), {"fcp"}, scratch.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardOutput.isEmpty());
    EXPECT_FALSE(result.standardError.isEmpty());
}

TEST_F(FinalCutCLITest, CommandLines)
{
    EXPECT_EQ(FinalCutCLI::importProbeArguments("/L", "/in.fcpxml", std::nullopt),
              (QStringList{"fcp", "import", "--copy", "--library", "/L", "--input", "/in.fcpxml"}));
    // An event name of blanks alone counts as none, so the line still ends with the input path.
    EXPECT_EQ(FinalCutCLI::importProbeArguments("/L", "/in.fcpxml", QString("  ")).last(), "/in.fcpxml");
    // Index 7 is just past the seven arguments every probe has; a name that holds text keeps its
    // blanks.
    EXPECT_EQ(FinalCutCLI::importProbeArguments("/L", "/in.fcpxml", QString(" E ")).mid(7), (QStringList{"--event", " E "}));
    EXPECT_EQ(FinalCutCLI::prepareImportArguments("/L", "/s", "/o", "P", ""),
              (QStringList{"fcp", "prepare-import", "--library", "/L", "--input", "/s", "--output", "/o", "--project-name", "P"}));
    EXPECT_EQ(FinalCutCLI::preparedImportArguments("/L", "/c"),
              (QStringList{"fcp", "import", "--prepared", "--library", "/L", "--input", "/c"}));
}

TEST_F(FinalCutCLITest, LocatesTheToolFromTheEnvironment)
{
    const QString tool = script("quorvel", "exit 0\n");
    qputenv("QUORVEL_CLI", (" " + tool + "\n").toUtf8());
    EXPECT_EQ(FinalCutCLI::locateQuorvelCLI(), tool);
    // A path where no file lies does not end the search: it goes on to the resources folder.
    qputenv("QUORVEL_CLI", scratch.filePath("absent").toUtf8());
    const QByteArray resources = qgetenv("QUORVEL_APP_RESOURCES_DIR");
    // The resources override is read like every other reader reads it: trimmed.
    QDir().mkpath(scratch.filePath("res/QuorvelCLI"));
    QFile::copy(tool, scratch.filePath("res/QuorvelCLI/quorvel"));
    qputenv("QUORVEL_APP_RESOURCES_DIR", (" " + scratch.filePath("res") + "\n").toUtf8());
    EXPECT_EQ(FinalCutCLI::locateQuorvelCLI(), scratch.filePath("res/QuorvelCLI/quorvel"));
    qputenv("QUORVEL_APP_RESOURCES_DIR", scratch.filePath("nowhere").toUtf8());
    try {
        FinalCutCLI::locateQuorvelCLI();
        ADD_FAILURE() << "found a tool";
    } catch (const FinalCutLocalAPIError &error) {
        EXPECT_EQ(error.kind(), FinalCutLocalAPIError::Kind::missingQuorvelCLI);
    } catch (...) {
    }
    qunsetenv("QUORVEL_CLI");
    // A null value means the variable was not set at all, which is put back as unset rather than
    // as empty.
    if (resources.isNull())
        qunsetenv("QUORVEL_APP_RESOURCES_DIR");
    else
        qputenv("QUORVEL_APP_RESOURCES_DIR", resources);
}

} // namespace
} // namespace quorvel
