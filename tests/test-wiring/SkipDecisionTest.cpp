// CTest reports a test as skipped only when the test skipped itself: a failure whose output holds
// a child's "[  SKIPPED ]" line stays a failure.

#include "tests/test-wiring/BuildCTest.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Set only in the CTest run below; in the build's own run the probes pass doing nothing.
constexpr char probeVariable[] = "QUORVEL_SKIP_DECISION_PROBE";

bool probing()
{
    return qEnvironmentVariableIsSet(probeVariable);
}

// The line of CTest's report that names `test`.
QString reportLine(const QByteArray &report, const QString &test)
{
    for (const QString &line : QString::fromUtf8(report).split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral(": ") + test + QLatin1Char(' ')))
            return line;
    return {};
}

} // namespace

TEST(SkipDecisionProbe, FailsAfterAChildPrintedSkipped)
{
    if (!probing())
        return;
    auto child = ChildProcess::spawn({.program = QStringLiteral("/bin/sh"),
                                      .arguments = {QStringLiteral("-c"), QStringLiteral("echo '[  SKIPPED ] 1 test, listed below:'")},
                                      .environment = QProcessEnvironment::systemEnvironment()});
    const auto output = child->communicate({}, ChildProcess::Clock::now() + quorvel::testing::startupWait());
    (void)child->waitForExit();
    ADD_FAILURE() << "the probe fails after its child printed:\n" << output.standardOutput.toStdString();
}

TEST(SkipDecisionProbe, SkipsItself)
{
    if (!probing())
        return;
    GTEST_SKIP() << "the probe's own decision";
}

TEST(SkipDecisionTest, CTestReportsASkipOnlyWhereTheTestSkippedItself)
{
    const quorvel::testing::ScratchDir scratch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(probeVariable), QStringLiteral("1"));
    const auto run = quorvel::testing::runBuildCTest(
        scratch, {QStringLiteral("-R"), QStringLiteral("^SkipDecisionProbe\\."), QStringLiteral("--output-on-failure")}, environment);
    ASSERT_TRUE(run) << "ctest did not end";
    const std::string report = run->standardOutput.toStdString();

    const QString failed = reportLine(run->standardOutput, QStringLiteral("SkipDecisionProbe.FailsAfterAChildPrintedSkipped"));
    ASSERT_TRUE(run->standardOutput.contains("[  SKIPPED ] 1 test, listed below:")) << report;
    EXPECT_TRUE(failed.contains(QStringLiteral("***Failed"))) << report;
    const QString skipped = reportLine(run->standardOutput, QStringLiteral("SkipDecisionProbe.SkipsItself"));
    EXPECT_TRUE(skipped.contains(QStringLiteral("***Skipped"))) << report;
}
