/*
 * Runs the shell script scripts/ci/run_tests_isolated.sh as a child process and judges it by its
 * exit code and standard output. Two tests put a small shell program in the place of the
 * application, where the name of a suite decides its outcome, so hanging, failing and refused
 * suites can be had on demand. The application path and the timeout reach the script through
 * environment variables, the suite names as arguments. The third test gives it an unusable setting
 * and expects a refusal.
 */
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace quorvel::testing;

namespace {

// Stands in for the application: "HangTests" writes its process id and never ends, every other
// suite prints its name and passes, "BrokenTests" fails, "NoSuchTests" is refused as no suite.
constexpr char standInApplication[] = R"(#!/bin/sh
suite=${2#--test-filter=}
case "$suite" in
  HangTests) echo $$ > "$(dirname "$0")/hung.pid"; exec sleep 1000 ;;
  BrokenTests) echo "ran $suite"; exit 1 ;;
  NoSuchTests) echo "No self-test suite is named \"$suite\"" >&2; exit 2 ;;
  *) echo "ran $suite"; exit 0 ;;
esac
)";

// Starts the script over the stand-in, written into `scratch`.
void startWithStandIn(QProcess &script, const QTemporaryDir &scratch, const QString &timeout, const QStringList &suites)
{
    const QString app = scratch.path() + "/Quorvel";
    QFile file(app);
    // A failed assertion returns from this helper only. The script is then not started, and the
    // caller notices because its waitForFinished returns false.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(standInApplication);
    // Closing flushes the text to disk, and the system may refuse to execute a file that is still
    // open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORVEL_APP", app);
    environment.insert("QUORVEL_SUITE_TIMEOUT", timeout);
    script.setProcessEnvironment(environment);
    script.start(sourceDir() + "/scripts/ci/run_tests_isolated.sh", suites);
}

} // namespace

TEST(IsolatedSuitesScriptTest, AHungSuiteIsEndedByItsTimeoutAndTheOthersStillRun)
{
    QTemporaryDir scratch;
    QProcess script;
    startWithStandIn(script, scratch, "2", {"FirstTests", "HangTests", "BrokenTests", "NoSuchTests", "LastTests"});
    ASSERT_TRUE(script.waitForFinished(60000));
    const QString output = QString::fromUtf8(script.readAllStandardOutput());

    EXPECT_EQ(script.exitCode(), 1) << output.toStdString();
    // HangTests, BrokenTests and NoSuchTests make up the 3 failures out of 5. The last entry
    // begins with two spaces, so the "✘ NoSuchTests" line, which has one, does not satisfy it.
    for (const char *line : {"ran FirstTests", "✔ FirstTests passed", "⏱ HangTests timed out after 2 s", "ran BrokenTests",
                             "✘ BrokenTests failed (exit 1)", "✘ NoSuchTests is not a self-test suite of the application (exit 2)",
                             "ran LastTests", "✔ LastTests passed", "Suites: 5, failed: 3", "  NoSuchTests"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(output.contains(QString::fromUtf8(line))) << output.toStdString();
    }
    EXPECT_LT(output.indexOf("HangTests timed out"), output.indexOf("ran LastTests"));
    // The hung process itself is gone, not left running behind the script.
    QFile pidFile(scratch.path() + "/hung.pid");
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t hung = pidFile.readAll().trimmed().toInt();
    // Unreadable text converts to 0, and kill(0, 0) would probe the test's own process group.
    ASSERT_GT(hung, 0);
    // Signal 0 delivers nothing and just asks whether the process exists.
    EXPECT_NE(::kill(hung, 0), 0);
}

TEST(IsolatedSuitesScriptTest, WithoutArgumentsEveryListedSuiteRunsInItsOrder)
{
    QFile list(sourceDir() + "/scripts/ci/self-test-suites.txt");
    ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    // The default run is the editor's and the companion's names; a suite marked " manual" stays
    // out of it.
    QStringList listed;
    // "BasicTests" and "BasicTests companion" both give "BasicTests"; blank lines and lines with
    // any other ending do not match.
    const QRegularExpression runName(QStringLiteral("^([A-Za-z0-9_]+)( companion)?$"));
    for (const QString &line : QString::fromUtf8(list.readAll()).split('\n'))
        if (const QRegularExpressionMatch name = runName.match(line); name.hasMatch())
            listed.append(name.captured(1));
    // Without this check, a pattern that matches nothing could make two empty lists compare as
    // equal.
    ASSERT_TRUE(listed.contains("BasicTests"));
    ASSERT_FALSE(listed.contains("TestRunnerReportingTests"));

    QTemporaryDir scratch;
    QProcess script;
    startWithStandIn(script, scratch, "20", {});
    ASSERT_TRUE(script.waitForFinished(120000));
    const QString output = QString::fromUtf8(script.readAllStandardOutput());

    EXPECT_EQ(script.exitCode(), 0) << output.toStdString();
    QStringList ran;
    for (const QString &line : output.split('\n'))
        if (line.startsWith("ran "))
            ran.append(line.mid(4));
    EXPECT_EQ(ran, listed) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Suites: %1, failed: 0").arg(listed.size()))) << output.toStdString();
}

TEST(IsolatedSuitesScriptTest, RefusesAMissingApplicationAndABadTimeout)
{
    struct Row {
        const char *name;
        QString app;
        QString timeout;
    };
    // The second row names the real application, which leaves the timeout as the value under test.
    const std::vector<Row> rows{
        {"missing application", "/nonexistent/Quorvel", "5"},
        {"timeout not a number", appExecutablePath("Quorvel"), "5s"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUORVEL_APP", row.app);
        environment.insert("QUORVEL_SUITE_TIMEOUT", row.timeout);
        script.setProcessEnvironment(environment);
        script.start(sourceDir() + "/scripts/ci/run_tests_isolated.sh", {"BasicTests"});
        ASSERT_TRUE(script.waitForFinished(60000));
        // Exit code 2 marks a refused setting, as opposed to the 1 that failed suites give.
        EXPECT_EQ(script.exitCode(), 2);
        EXPECT_TRUE(script.readAllStandardOutput().isEmpty());
    }
}
