#include "tests/testkit/TestEnvironment.h"

#include <QDir>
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
// process at scratch folders, and the child inherits them; the hidden run picks the offscreen
// platform itself, so no display is named here.
SelfTestRun runApplication(const QStringList &arguments)
{
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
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

QString applicationLog()
{
    QFile log(QDir::homePath() + "/.local/share/Quorvel/logs/quorvel.log");
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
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

TEST(SelfTestRunTest, FilterRunsTheNamedSuite)
{
    struct Row {
        const char *name;
        QString filter;
        QString expectedOutput;
    };
    const std::vector<Row> rows{
        {"passing suite on the offscreen platform", "--test-filter=BasicTests", summary(3, 0)},
        // Its window is the only one and goes when the case ends: the run still reports.
        {"suite that closes the last window", "--test-filter=AssetPickerModalActionDiagnosticsTests", summary(1, 0)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const SelfTestRun run = runApplication({"--run-tests", row.filter});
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
