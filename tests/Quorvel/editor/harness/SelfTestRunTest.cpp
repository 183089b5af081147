#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QUuid>
#include <QProcess>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

struct SelfTestRun {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// The real application in self-test mode. The test kit points HOME and the XDG folders of this
// process at scratch folders, and the child inherits them unless given a home of its own; the
// hidden run picks the offscreen platform itself, so no display is named here.
SelfTestRun runApplication(const QStringList &arguments, const QString &home = QString(),
                           const QString &platform = QString())
{
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    if (!platform.isEmpty())
        environment.insert("QT_QPA_PLATFORM", platform);
    if (!home.isEmpty()) {
        environment.insert("HOME", home);
        environment.insert("XDG_DATA_HOME", home + "/.local/share");
        environment.insert("XDG_CONFIG_HOME", home + "/.config");
        environment.insert("XDG_CACHE_HOME", home + "/.cache");
        environment.insert("XDG_STATE_HOME", home + "/.local/state");
    }
    application.setProcessEnvironment(environment);
    application.start(appExecutablePath("Quorvel"), arguments);
    SelfTestRun run;
    if (!application.waitForFinished(120000)) {
        application.kill();
        application.waitForFinished();
        return run;
    }
    run.exitCode = application.exitStatus() == QProcess::NormalExit ? application.exitCode() : -1;
    run.standardOutput = QString::fromUtf8(application.readAllStandardOutput());
    run.standardError = QString::fromUtf8(application.readAllStandardError());
    return run;
}

QString rule()
{
    return QString(70, QLatin1Char('='));
}

QString summary(int passed, int failed)
{
    return rule() + "\n✅ Passed: " + QString::number(passed) + "\n❌ Failed: " + QString::number(failed) +
           "\n📦 Total: " + QString::number(passed + failed) + "\n" + rule() + "\n\n";
}

QString applicationLog(const QString &home = QDir::homePath())
{
    QFile log(home + "/.local/share/Quorvel/logs/quorvel.log");
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// The runner's entries of the application log, in order, each as its text alone.
QStringList runnerLogLines(const QString &home)
{
    const QString marker = "[INFO] [TestFramework] ";
    QStringList lines;
    for (const QString &line : applicationLog(home).split('\n')) {
        if (const qsizetype at = line.indexOf(marker); at >= 0)
            lines << line.mid(at + marker.size());
    }
    return lines;
}

// A project as the application keeps it under its data folder: the workspace with its metadata,
// the project file and the internal-assets folder.
void makeProject(const QString &dataFolder, const QString &id, const QByteArray &metadata)
{
    const auto write = [&](const QString &relative, const QByteArray &contents) {
        const QString path = dataFolder + '/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    };
    write("Workspaces/" + id + "/.project_metadata.json", metadata);
    write("Workspaces/" + id + "/project.yaml", "tracks: []\n");
    write("Projects/" + id + ".json", "{}");
    write("InternalAssets/" + id + "/clip.mov", "bytes");
}

// Every file below a folder, relative to it, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

TEST(SelfTestRunTest, WithoutFilterRefusesSilentlyOnStandardOutputAndExitsOne)
{
    const SelfTestRun run = runApplication({"--run-tests"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardOutput, QString());
    const QString log = applicationLog();
    EXPECT_TRUE(log.contains("🧪 Quorvel Test Runner")) << log.toStdString();
    EXPECT_TRUE(log.contains("❌ --run-tests requires --test-filter=<SuiteName>"));
    EXPECT_TRUE(log.contains("  ./scripts/ci/run_tests_isolated.sh"));
    EXPECT_TRUE(log.contains("TestFramework"));
}

// What earlier runs left of their test projects goes when a suite starts, and only then: a run
// refused for want of a suite name removes nothing. The user's own project always stays.
TEST(SelfTestRunTest, ARunRemovesTestProjectsLeftByEarlierRunsAndLogsIt)
{
    struct Row {
        const char *name;
        QStringList arguments;
        int exitCode;
        QStringList runnerLog;
        bool testProjectRemoved;
    };
    const QStringList banner{rule(), "🧪 Quorvel Test Runner", rule()};
    const std::vector<Row> rows{
        {"a named suite",
         {"--run-tests", "--test-filter=BasicTests"},
         0,
         banner + QStringList{"🔎 Test filter: BasicTests", "🧹 Cleaned up 3 test project artifact(s)",
                              "   (test projects identified: 1)",
                              "🧹 Cleaned up 3 orphaned test project(s) from previous runs", "Exiting with code 0"},
         true},
        {"no suite name",
         {"--run-tests"},
         1,
         banner + QStringList{"❌ --run-tests requires --test-filter=<SuiteName>",
                              "Running all suites in one process is not supported because",
                              "background threads from earlier tests can access deallocated",
                              "state and crash the process.", "To run the full suite with process isolation:",
                              "  ./scripts/ci/run_tests_isolated.sh", "To run a single suite:",
                              "  .../Quorvel --run-tests --test-filter=BasicTests", rule()},
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir home;
        const QString dataFolder = home.path() + "/.local/share/Quorvel";
        const QString leftover = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        makeProject(dataFolder, leftover, R"({"draftName": "CopyProject-4F2A", "id": 1})");
        const QString users = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        makeProject(dataFolder, users, R"({"draftName": "Holiday in Lisbon", "id": 2})");
        const QStringList before = filesBelow(dataFolder);

        const SelfTestRun run = runApplication(row.arguments, home.path());

        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_EQ(runnerLogLines(home.path()), row.runnerLog);
        QStringList expected = before;
        if (row.testProjectRemoved)
            expected.removeIf([&](const QString &file) { return file.contains(leftover); });
        QStringList after = filesBelow(dataFolder);
        after.removeIf([](const QString &file) { return file.startsWith("logs/"); });
        EXPECT_EQ(after, expected);
        EXPECT_TRUE(after.contains("Workspaces/" + users + "/project.yaml"));
    }
}

TEST(SelfTestRunTest, FilterRunsTheNamedSuite)
{
    struct Row {
        const char *name;
        QStringList arguments;
        QString platform;
        QString expectedOutput;
    };
    const std::vector<Row> rows{
        // The suite checks that the run is hidden, on the offscreen platform, with its windows
        // transparent and parked off screen.
        {"passing suite on the offscreen platform", {"--run-tests", "--test-filter=BasicTests"}, {}, summary(6, 0)},
        // The same suite sees an ordinary window when the run is asked to be visible.
        {"visible run", {"--run-tests", "--run-tests-visible", "--test-filter=BasicTests"}, "offscreen", summary(6, 0)},
        // Its window is the only one and goes when the case ends: the run still reports.
        {"suite that closes the last window",
         {"--run-tests", "--test-filter=AssetPickerModalActionDiagnosticsTests"},
         {},
         summary(1, 0)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const SelfTestRun run = runApplication(row.arguments, QString(), row.platform);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.standardOutput, row.expectedOutput);
    }
}

TEST(SelfTestRunTest, AFilterThatNamesNoSuiteIsAnErrorNamingIt)
{
    struct Row {
        const char *name;
        QString filter;
        QString named;
    };
    const std::vector<Row> rows{
        {"unknown suite", "--test-filter=NoSuchSuiteTests", "\"NoSuchSuiteTests\""},
        {"a case of a suite is no suite", "--test-filter=testPassingCase", "\"testPassingCase\""},
        {"empty filter counts as given and names no suite", "--test-filter=", "\"\""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const SelfTestRun run = runApplication({"--run-tests", row.filter});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.standardOutput, QString());
        EXPECT_TRUE(run.standardError.contains(row.named)) << run.standardError.toStdString();
    }
}

TEST(SelfTestRunTest, FailingCaseIsReportedAtOnceAndInTheSummaryAndExitsOne)
{
    const SelfTestRun run = runApplication({"--run-tests", "--test-filter=TestRunnerReportingTests"});
    EXPECT_EQ(run.exitCode, 1);
    const QString error = "expected failure of the reporting suite";
    const QString expected = "❌ FAIL: testFailingCase\n  Error: " + error + "\n\n" + summary(1, 1) +
                             "Failed tests:\n  • testFailingCase\n    " + error + "\n\n";
    EXPECT_EQ(run.standardOutput, expected);
    EXPECT_TRUE(applicationLog().contains("Exiting with code 1"));
}
