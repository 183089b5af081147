#include "tests/testkit/TestEnvironment.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/TaskScope.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvel::testing {

QString isolatedHome()
{
    return QString::fromLocal8Bit(qgetenv("HOME"));
}

ScratchDir::ScratchDir()
    : m_dir(std::make_unique<QTemporaryDir>(isolatedHome() + QStringLiteral("/scratch-XXXXXX")))
{
}

SocketDir::SocketDir()
    : m_dir(std::make_unique<QTemporaryDir>(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/s-XXXXXX")))
{
}

bool processEventsUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound)
{
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool runEventsPostedSoFar(std::chrono::milliseconds bound)
{
    // Posted events of one thread run in the order they were posted, so this one comes after
    // every event already queued. Shared, as it may still come after a bound that ran out.
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    return processEventsUntil([&] { return *reached; }, bound);
}

bool backgroundWorkSettled(std::chrono::milliseconds bound)
{
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
    };
    const auto idle = [] {
        return BlockingExecutor::shared().waitUntilIdle(std::chrono::milliseconds(0)) && handedOnWorkRunning() == 0;
    };
    // An end's posted event may start more work: settled once a round of them started none.
    do {
        if (!processEventsUntil(idle, left()) || !runEventsPostedSoFar(left()))
            return false;
    } while (!idle());
    return true;
}

bool inFreshProcess()
{
    const char *marker = "QUORVEL_TEST_IN_FRESH_PROCESS";
    if (qEnvironmentVariableIsSet(marker))
        return true;
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    const bool ended = child.waitForFinished(int(std::chrono::milliseconds(startupWait() * 2).count()));
    if (!ended)
        child.kill();
    const QString output = QString::fromUtf8(child.readAll());
    const bool exited = ended && child.exitStatus() == QProcess::NormalExit;
    if (exited && child.exitCode() == skippedExitCode) {
        // The test skipped itself in the new process: so does it here.
        [&] { GTEST_SKIP() << output.toStdString(); }();
        return false;
    }
    EXPECT_TRUE(exited && child.exitCode() == 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
    return false;
}

QString fakePath(const QString &name)
{
    return binaryDir() + QStringLiteral("/tests/fakes/") + name;
}

std::chrono::seconds startupWait()
{
    bool ok = false;
    const int seconds = qEnvironmentVariable("QUORVEL_TEST_STARTUP_SECONDS").trimmed().toInt(&ok);
    return std::chrono::seconds(ok && seconds > 0 ? seconds : 90);
}

} // namespace quorvel::testing
